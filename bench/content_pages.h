// The generated pages of the content benchmarks: a large page shaped like real content and
// two pages hostile to the editing scan, each also as a one-page document. Shared by the
// benchmark and the instruction-count driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/document/document.h"
#include "core/write/builder.h"

namespace content_pages {

using namespace quorsel_core;

// Shaped like real page content: text blocks with TJ kerning arrays, paths with real
// coordinates, marked content with property dictionaries, and small inline images.
inline std::string make_stream(std::size_t target_bytes) {
  std::string s;
  s.reserve(target_bytes + 4096);
  std::uint32_t seed = 12345;
  const auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (std::uint32_t i = 0; s.size() < target_bytes; ++i) {
    switch (i % 4) {
      case 0:
        s += "/P <</MCID " + std::to_string(i) + ">> BDC\nBT\n/F1 9.5 Tf\n1 0 0 1 72 " +
             std::to_string(700 - i % 600) + ".25 Tm\n";
        for (int k = 0; k < 6; ++k) {
          s += "[(Lorem ipsum) -250 (dolor sit) 120.5 (amet, consectetur) -33 (adipiscing)] TJ\n"
               "0 -11.4 Td\n(elit, sed do eiusmod tempor) Tj\n";
        }
        s += "ET\nEMC\n";
        break;
      case 1:
        s += "q\n0.5 0 0 0.5 10.25 20.125 cm\n0.2 0.4 0.6 rg\n1.5 w\n";
        for (int k = 0; k < 12; ++k) {
          s += std::to_string(rnd() % 600) + "." + std::to_string(rnd() % 100) + " " +
               std::to_string(rnd() % 800) + ".5 m " + std::to_string(rnd() % 600) + " " +
               std::to_string(rnd() % 800) + " l 100.25 200.5 300.75 400 500 600.125 c\n";
        }
        s += "h f*\nQ\n";
        break;
      case 2:
        s += "/Artifact <</Type /Pagination /Subtype /Header /Attached [/Top]>> BDC\n"
             "/GS0 gs /Im" + std::to_string(i % 17) + " Do\nEMC\n";
        break;
      default: {
        s += "q 16 0 0 16 300 400 cm\nBI /W 16 /H 16 /BPC 8 /CS /RGB /F /Fl ID ";
        for (int k = 0; k < 768; ++k) {
          char c = static_cast<char>(rnd() & 0xFF);
          // Keep the data free of a white-space-framed "EI".
          if (c == 'E') c = 'e';
          s.push_back(c);
        }
        s += "\nEI\nQ\n";
        break;
      }
    }
  }
  return s;
}

// A one-page document around the content, with the resources the generated page names.
inline document::Document page_document(const std::string& content, double width, double height) {
  builder::PdfBuilder b;
  const obj::ObjRef font = b.add(obj::Dict::typed("Font")
                                     .with("Subtype", obj::Object::name("Type1"))
                                     .with("BaseFont", obj::Object::name("Helvetica"))
                                     .with("Encoding", obj::Object::name("WinAnsiEncoding")));
  obj::Dict xobjects;
  const obj::Bytes px{128};
  for (int i = 0; i < 17; ++i) {
    std::string name = "Im";
    name += std::to_string(i);
    xobjects.set(name,
                 obj::Object(b.add(obj::Stream{obj::Dict::typed("XObject")
                                                   .with("Subtype", obj::Object::name("Image"))
                                                   .with("Width", obj::Object(1))
                                                   .with("Height", obj::Object(1))
                                                   .with("ColorSpace", obj::Object::name("DeviceGray"))
                                                   .with("BitsPerComponent", obj::Object(8)),
                                               px})));
  }
  const obj::Bytes bytes(content.begin(), content.end());
  b.add_page(bytes,
             obj::Dict()
                 .with("Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))
                 .with("XObject", obj::Object(std::move(xobjects)))
                 .with("ExtGState", obj::Object(obj::Dict().with("GS0", obj::Object(obj::Dict())))),
             width, height);
  auto file = std::move(b).finish_with(obj::Dict{}, std::nullopt, std::nullopt);
  auto doc = document::Document::from_bytes(std::move(*file));
  if (!doc) std::fprintf(stderr, "bench page does not open\n");
  return std::move(*doc);
}

// `glyphs` one-glyph runs three sizes apart in both directions: none joins a line or a block.
inline std::string lonely_runs(int glyphs = 100000) {
  std::string s = "BT /F1 1 Tf\n";
  for (int i = 0; i < glyphs; ++i) {
    s += "1 0 0 1 ";
    s += std::to_string(10 + 3 * (i % 400));
    s += ' ';
    s += std::to_string(10 + 3 * (i / 400));
    s += " Tm (x) Tj\n";
  }
  s += "ET\n";
  return s;
}

// `glyphs` glyphs (whole thousands) within one 4-unit cell: a tiny horizontal scaling packs
// 100,000 of them into 3.4 units. The letters cycle so that the extraction keeps every one (it
// drops a glyph that repeats the one before it at the same place).
inline std::string crowded_cell(int glyphs = 100000) {
  const std::string alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s = "BT /F1 10 Tf 0.0006 Tz 100.3 100.5 Td\n";
  for (int k = 0; k < glyphs / 1000; ++k) {
    s += '(';
    for (int i = 0; i < 1000; ++i) s += alnum[static_cast<std::size_t>(k * 1000 + i) % alnum.size()];
    s += ") Tj\n";
  }
  s += "ET\n";
  return s;
}

}  // namespace content_pages
