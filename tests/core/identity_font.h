#pragma once
// A Type0 font of a TrueType program with Identity-H codes and an identity CID-to-glyph map and
// no ToUnicode, and a word's codes in it: the codes are the program's own glyph ids, found
// through its cmap independently of the code under test.

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/syntax/obj.h"
#include "core/text/text.h"

namespace quorsel_core::testing {

// "<hex codes>" of the word, or "" when the program has no glyph for one of its characters.
inline std::string identity_h_codes(std::span<const std::uint8_t> program, std::u32string_view word) {
  const auto gids = text::reverse_cmap(program);
  std::map<char32_t, std::size_t> gid_of;
  for (std::size_t g = 0; g < gids.size(); ++g)
    if (gids[g] && !gid_of.count(gids[g])) gid_of[gids[g]] = g;
  std::string hex = "<";
  char buf[8];
  for (char32_t c : word) {
    if (!gid_of.count(c)) return {};
    std::snprintf(buf, sizeof buf, "%04zX", gid_of[c]);
    hex += buf;
  }
  return hex + ">";
}

// The Type0 font dictionary over `font_file` (the FontFile2 stream or a reference to it).
inline obj::Dict identity_h_font(std::string_view base_font, obj::Object font_file) {
  using obj::Dict;
  using obj::Object;
  const std::string base(base_font);
  Dict descriptor = Dict::typed("FontDescriptor")
                        .with("FontName", Object::name(base))
                        .with("Flags", Object(4))
                        .with("FontBBox", Object::rect({-1021, -463, 1793, 1232}))
                        .with("ItalicAngle", Object(0))
                        .with("Ascent", Object(928))
                        .with("Descent", Object(-236))
                        .with("CapHeight", Object(729))
                        .with("StemV", Object(80))
                        .with("FontFile2", std::move(font_file));
  Dict cid = Dict::typed("Font")
                 .with("Subtype", Object::name("CIDFontType2"))
                 .with("BaseFont", Object::name(base))
                 .with("CIDSystemInfo", Object(Dict()
                                                   .with("Registry", Object::string("Adobe"))
                                                   .with("Ordering", Object::string("Identity"))
                                                   .with("Supplement", Object(0))))
                 .with("FontDescriptor", Object(std::move(descriptor)))
                 .with("CIDToGIDMap", Object::name("Identity"))
                 .with("DW", Object(600));
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type0"))
      .with("BaseFont", Object::name(base))
      .with("Encoding", Object::name("Identity-H"))
      .with("DescendantFonts", Object(obj::Array{Object(std::move(cid))}));
}

}  // namespace quorsel_core::testing
