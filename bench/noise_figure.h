#pragma once
// An incompressible form XObject for generated inputs: files as large as real ones without
// the cost of drawing anything.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "core/write/builder.h"

namespace tirven::bench {

// A 1 × 1 form of `size` bytes of xorshift noise; `state` carries the generator between calls.
inline quorsel_core::obj::ObjRef noise_figure(quorsel_core::builder::PdfBuilder& b, std::size_t size,
                                              std::uint64_t& state) {
  namespace obj = quorsel_core::obj;
  obj::Bytes noise(size);
  for (auto& byte : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state);
  }
  return b.add(obj::Stream{obj::Dict::typed("XObject")
                               .with("Subtype", obj::Object::name("Form"))
                               .with("BBox", obj::Object::rect({0, 0, 1, 1})),
                           std::move(noise)});
}

// A document of `pages` pages, each reading "Page N" in Helvetica over a noise figure of
// `per_page` bytes.
inline std::expected<quorsel_core::obj::Bytes, quorsel_core::Error> noise_document(std::size_t pages,
                                                                                   std::size_t per_page) {
  namespace obj = quorsel_core::obj;
  quorsel_core::builder::PdfBuilder b;
  const obj::ObjRef font = b.add(obj::Dict::typed("Font")
                                     .with("Subtype", obj::Object::name("Type1"))
                                     .with("BaseFont", obj::Object::name("Helvetica")));
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < pages; ++i) {
    const obj::ObjRef figure = noise_figure(b, per_page, state);
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET /Fig Do";
    const obj::ObjRef contents = b.add(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())});
    b.add_page_dict(obj::Dict::typed("Page")
                        .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                        .with("Resources", obj::Dict()
                                               .with("Font", obj::Dict().with("F1", obj::Object(font)))
                                               .with("XObject", obj::Dict().with("Fig", obj::Object(figure))))
                        .with("Contents", obj::Object(contents)));
  }
  return std::move(b).finish_with(obj::Dict{}, std::nullopt, std::nullopt);
}

}  // namespace tirven::bench
