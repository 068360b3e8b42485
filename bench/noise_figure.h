#pragma once
// An incompressible form XObject for generated inputs: files as large as real ones without
// the cost of drawing anything.

#include <cstddef>
#include <cstdint>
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

}  // namespace tirven::bench
