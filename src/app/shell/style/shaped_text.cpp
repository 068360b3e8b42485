#include "app/shell/style/shaped_text.h"

#include <hb.h>

#include <algorithm>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/shell/style/style.h"
#include "core/syntax/utf8.h"
#include "platform/gui/glyph_slots.h"

namespace tirven::style {

namespace {

namespace glyph_slots = platform::gui::glyph_slots;

// Indic letters and signs, and the joiners that steer their conjuncts.
bool shaped_char(char32_t c) { return (c >= 0x0900 && c <= 0x0DFF) || c == 0x200C || c == 0x200D; }

struct HbFont {
  hb_font_t* font = nullptr;
  float upem = 1000;
  ~HbFont() {
    if (font) hb_font_destroy(font);
  }
};

struct Shaper {
  // Per face number, its HarfBuzz font (none: the face's bytes could not be read).
  std::unordered_map<std::uint32_t, std::unique_ptr<HbFont>> fonts;
  // Per Indic block (128 code points), the face that covers its first character asked for.
  std::unordered_map<char32_t, std::optional<std::uint32_t>> block_face;
  std::unordered_map<std::string, std::vector<ShapedRun>> lines;
  // The glyph slot lendings the kept lines were shaped after.
  std::uint64_t lendings = 0;
  hb_buffer_t* buffer = hb_buffer_create();
};

Shaper& shaper() {
  static const std::unique_ptr<Shaper> s = std::make_unique<Shaper>();
  return *s;
}

HbFont* hb_font_of(Shaper& s, std::uint32_t face_no) {
  auto [it, fresh] = s.fonts.try_emplace(face_no);
  if (fresh) {
    const auto face = shaping_face(face_no);
    const auto bytes = face ? font_bytes(face->path) : std::span<const unsigned char>{};
    if (!bytes.empty()) {
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(face->font_no));
      hb_blob_destroy(blob);
      auto f = std::make_unique<HbFont>();
      f->font = hb_font_create(hb_face);
      f->upem = static_cast<float>(std::max(1u, hb_face_get_upem(hb_face)));
      hb_face_destroy(hb_face);
      it->second = std::move(f);
    }
  }
  return it->second.get();
}

std::optional<std::uint32_t> face_for(Shaper& s, char32_t c) {
  auto [it, fresh] = s.block_face.try_emplace(c >> 7);
  if (fresh)
    if (auto face = covering_face(c)) it->second = shaping_face_number(*face);
  return it->second;
}

// Shapes bytes [begin, end) of the line into `run`; false when it cannot be.
bool shape_run(Shaper& s, std::string_view line, ShapedRun& run, char32_t first) {
  const auto face_no = face_for(s, first);
  HbFont* font = face_no ? hb_font_of(s, *face_no) : nullptr;
  if (!font) return false;
  hb_buffer_clear_contents(s.buffer);
  hb_buffer_add_utf8(s.buffer, line.data(), static_cast<int>(line.size()), static_cast<unsigned>(run.begin),
                     static_cast<int>(run.end - run.begin));
  hb_buffer_guess_segment_properties(s.buffer);
  hb_shape(font->font, s.buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(s.buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(s.buffer, &count);
  for (unsigned i = 0; i < count; ++i) {
    const char32_t slot = glyph_slots::slot_for_glyph({*face_no, info[i].codepoint});
    if (slot == 0) return false;
    run.glyphs.push_back({slot, static_cast<float>(pos[i].x_offset) / font->upem,
                          -static_cast<float>(pos[i].y_offset) / font->upem,
                          static_cast<float>(pos[i].x_advance) / font->upem, info[i].cluster});
  }
  run.shaped = true;
  return true;
}

}  // namespace

bool needs_shaping(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // U+0900-U+0DFF: E0 A4 80 - E0 B7 BF.
    if (b == 0xE0) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0xA4 && n <= 0xB7) return true;
    }
  }
  return false;
}

const std::vector<ShapedRun>& shape_line(std::string_view line) {
  Shaper& s = shaper();
  // A slot lent to another glyph no longer draws the kept lines that hold it.
  const auto forget_lent = [&s] {
    if (const std::uint64_t now = glyph_slots::lendings(); now != s.lendings) {
      s.lines.clear();
      s.lendings = now;
    }
  };
  forget_lent();
  if (auto it = s.lines.find(std::string(line)); it != s.lines.end()) return it->second;
  // Lines come and go with what the window shows: the cache starts over rather than grow.
  if (s.lines.size() >= 512) s.lines.clear();
  std::vector<ShapedRun> runs;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    const char32_t c = quorsel_core::utf8::next(line, i);
    const bool indic = shaped_char(c);
    if (runs.empty() || runs.back().shaped != indic) {
      ShapedRun run;
      run.begin = at;
      run.shaped = indic;
      runs.push_back(run);
    }
    runs.back().end = i;
  }
  for (ShapedRun& run : runs) {
    if (!run.shaped) continue;
    std::size_t i = run.begin;
    const char32_t first = quorsel_core::utf8::next(line, i);
    run.shaped = false;
    if (!shape_run(s, line, run, first)) run.glyphs.clear();
  }
  // Neighbouring runs left as they are are one run.
  std::vector<ShapedRun> merged;
  for (ShapedRun& run : runs) {
    if (!merged.empty() && !run.shaped && !merged.back().shaped)
      merged.back().end = run.end;
    else
      merged.push_back(std::move(run));
  }
  forget_lent();
  return s.lines.emplace(std::string(line), std::move(merged)).first->second;
}

}  // namespace tirven::style
