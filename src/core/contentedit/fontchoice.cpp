#include "core/contentedit/fontchoice.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/contentedit/lines.h"
#include "core/contentedit/write.h"
#include "core/organize/organize.h"
#include "core/syntax/utf8.h"
#include "core/text/unifont.h"
#include "core/text/winansi.h"

namespace quorsel_core::contentedit {

namespace {

using obj::Dict;
using obj::Object;

constexpr std::array<std::string_view, 7> kSans = {"Helvetica",  "Arial",       "Liberation Sans", "Helvetica Neue",
                                                    "Arimo",      "DejaVu Sans", "Noto Sans"};
constexpr std::array<std::string_view, 6> kSerif = {"Times", "Times New Roman", "Liberation Serif",
                                                     "Tinos", "DejaVu Serif",    "Noto Serif"};
constexpr std::array<std::string_view, 6> kMono = {"Courier", "Courier New", "Liberation Mono",
                                                    "Cousine", "Menlo",       "DejaVu Sans Mono"};

std::u32string chars_of(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8::next(text, pos));
  return out;
}

std::string without(std::string_view text, char drop) {
  std::string out;
  for (char c : text)
    if (c != drop) out += c;
  return out;
}

// A run's font takes the characters as its own single-byte codes: WinAnsi holds Latin-1
// there; a font without /Encoding is in StandardEncoding, which agrees with ASCII only
// outside the quote characters.
bool takes_directly(const Dict& font, std::string_view text) {
  const bool winansi = font.get_name("Encoding") == "WinAnsiEncoding";
  if (!winansi && font.contains("Encoding")) return false;
  for (char32_t c : chars_of(text)) {
    if (c == U'\n') continue;
    const bool ascii = c >= 0x20 && c <= 0x7E;
    if (winansi ? !(ascii || (c >= 0xA0 && c <= 0xFF)) : (!ascii || c == U'\'' || c == U'`')) return false;
  }
  return true;
}

bool winansi_shows(std::string_view text) {
  for (char32_t c : chars_of(text))
    if (c != U'\n' && !winansi::encode(c)) return false;
  return true;
}

double number(const Object* o) {
  if (!o) return NAN;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return NAN;
}

// Han, kana and Hangul: scripts written without spaces between words.
bool unspaced_script(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3005 && c <= 0x3007) ||
         (c >= 0x3021 && c <= 0x3029) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

std::vector<std::string> clusters_of(std::string_view word) {
  std::vector<std::string> out;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = -1;
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t start = pos;
    const auto cp = static_cast<utf8proc_int32_t>(utf8::next(word, pos));
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) out.emplace_back();
    out.back().append(word, start, pos - start);
    prev = cp;
  }
  return out;
}

}  // namespace

std::span<const std::string_view> style_families(Family f) {
  switch (f) {
    case Family::Serif: return kSerif;
    case Family::Mono: return kMono;
    case Family::Sans: break;
  }
  return kSans;
}

metrics::StdFont standard_font(Family family, bool bold) noexcept {
  switch (family) {
    case Family::Serif: return metrics::StdFont::Times;
    case Family::Mono: return metrics::StdFont::Courier;
    case Family::Sans: break;
  }
  return bold ? metrics::StdFont::HelveticaBold : metrics::StdFont::Helvetica;
}

double SetFont::width(std::string_view text, double size) const {
  if (text.empty()) return 0;
  if (const auto* p = std::get_if<Page>(&font)) {
    double sum = 0;
    for (char32_t c : chars_of(text)) sum += p->metrics.width(static_cast<std::uint32_t>(c));
    return size * p->metrics.scale * sum;
  }
  if (const auto* e = std::get_if<Encoded>(&font)) return e->encoder ? e->encoder->width(text, size) : 0;
  if (const auto* m = std::get_if<Embedded>(&font)) return m->line.width(text, size);
  return std::get<Standard>(font).font.text_width(text, size);
}

std::optional<std::vector<std::pair<std::string, obj::Dict>>> SetFont::resources() const {
  std::vector<std::pair<std::string, obj::Dict>> out;
  if (const auto* s = std::get_if<Standard>(&font)) {
    Dict d;
    d.set("Type", Object::name("Font"));
    d.set("Subtype", Object::name("Type1"));
    d.set("BaseFont", Object::name(metrics::name(s->font)));
    d.set("Encoding", Object::name("WinAnsiEncoding"));
    out.emplace_back(s->name, std::move(d));
  } else if (const auto* m = std::get_if<Embedded>(&font)) {
    return m->line.resources();
  }
  return out;
}

double SetFont::ascent() const {
  if (const auto* p = std::get_if<Page>(&font)) return p->ascent;
  if (const auto* e = std::get_if<Encoded>(&font)) return e->ascent;
  if (const auto* m = std::get_if<Embedded>(&font)) {
    const auto& f = m->line.embedded()->font();
    return f.units_per_em > 0 ? f.ascender / f.units_per_em : 0.72;
  }
  switch (std::get<Standard>(font).font) {
    case metrics::StdFont::Times: return 0.683;
    case metrics::StdFont::Courier: return 0.629;
    default: return 0.718;
  }
}

std::string SetFont::font_name() const {
  if (const auto* p = std::get_if<Page>(&font)) return p->name;
  if (const auto* e = std::get_if<Encoded>(&font)) return e->name;
  if (const auto* m = std::get_if<Embedded>(&font)) {
    std::string names;
    for (const unifont::FontUse* u : m->line.embedded_all()) names += (names.empty() ? "" : ", ") + u->font().name;
    return names;
  }
  return std::string(metrics::name(std::get<Standard>(font).font));
}

std::optional<obj::Dict> font_dict(const edit::Edit& edit, std::size_t page, std::string_view name) {
  const auto ref = edit.page_ref(page);
  if (!ref) return std::nullopt;
  const auto flat = organize::flattened_page(edit, *ref);
  if (!flat) return std::nullopt;
  const auto resources = fontenc::resolve(flat->get("Resources"), edit);
  if (!resources) return std::nullopt;
  const auto fonts = fontenc::resolve(resources->get("Font"), edit);
  if (!fonts) return std::nullopt;
  return fontenc::resolve(fonts->get(name), edit);
}

std::optional<obj::Dict> font_dict(const edit::Edit& edit, const PageContent& content, std::string_view name) {
  if (content.form) {
    const auto form = edit.dict(*content.form);
    if (form && form->get("Resources")) {
      const auto resources = fontenc::resolve(form->get("Resources"), edit);
      const auto fonts = resources ? fontenc::resolve(resources->get("Font"), edit) : std::nullopt;
      return fonts ? fontenc::resolve(fonts->get(name), edit) : std::nullopt;
    }
  }
  return font_dict(edit, content.page, name);
}

double font_ascent(const edit::Edit& edit, const obj::Dict& font) {
  std::optional<Dict> holder = font;
  if (font.get_name("Subtype") == "Type0") {
    holder.reset();
    const Object* desc = font.get("DescendantFonts");
    std::optional<Object> resolved;
    if (desc && desc->as_ref()) {
      resolved = edit.object(*desc->as_ref());
      desc = resolved ? &*resolved : nullptr;
    }
    if (const obj::Array* a = desc ? desc->as_array() : nullptr; a && !a->empty())
      holder = fontenc::resolve(&(*a)[0], edit);
  }
  if (!holder) return 0.72;
  const auto descriptor = fontenc::resolve(holder->get("FontDescriptor"), edit);
  if (!descriptor) return 0.72;
  const double a = number(descriptor->get("Ascent")) / 1000;
  return a > 0.2 && a < 2 ? a : 0.72;
}

std::vector<fontenc::ShownCode> seen_codes(const std::vector<TextRun>& runs, std::string_view name) {
  std::vector<fontenc::ShownCode> out;
  std::vector<std::string> texts;
  for (const TextRun& run : runs) {
    if (run.font != name) continue;
    texts.assign(run.glyphs.size(), std::string());
    for (const auto& [c, glyph] : run.chars)
      if (glyph && *glyph < texts.size()) utf8::append(texts[*glyph], c);
    for (std::size_t g = 0; g < texts.size(); ++g)
      if (!texts[g].empty()) out.emplace_back(run.glyphs[g].code, std::move(texts[g]));
  }
  return out;
}

SetFont choose_font(const edit::Edit& edit, const PageContent& content, std::vector<std::string>& taken,
                    std::string_view text, const ParagraphStyle& style, const TextRun* run) {
  if (run && style.family == run->family && style.bold == run->bold && style.italic == run->italic) {
    if (auto dict = font_dict(edit, content, run->font)) {
      const std::string flat = without(text, '\n');
      if (run->reusable && takes_directly(*dict, flat))
        return SetFont{SetFont::Page{run->font, redact::FontMetrics::from(edit, *dict), font_ascent(edit, *dict)}};
      const auto shown = seen_codes(content.runs, run->font);
      if (auto enc = fontenc::Encoder::create(edit, *dict, shown)) {
        const std::string bare = without(flat, ' ');
        const bool spaced = bare.size() != flat.size();
        if (enc->can_encode(bare) && (!spaced || enc->can_encode(" ")))
          return SetFont{SetFont::Encoded{run->font, std::make_shared<const fontenc::Encoder>(std::move(*enc)),
                                          font_ascent(edit, *dict)}};
      }
    }
  }
  std::string stripped;
  for (char32_t c : chars_of(text))
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) utf8::append(stripped, c);
  std::string name = unused(content.fonts, taken, "QrsE");
  if (auto face = unifont::styled_font(style_families(style.family), style.bold, style.italic,
                                       stripped.empty() ? "A" : stripped))
    return SetFont{SetFont::Embedded{unifont::LineFont(unifont::LineFont::Embedded{unifont::FontUse(std::move(*face), std::move(name))})}};
  // No one face covers it all: a face per run, as new text of any other kind gets.
  unifont::FontChoice choice = unifont::fonts_for_text(stripped);
  if (!choice.fonts.empty()) {
    unifont::LineFont::Embedded e{unifont::FontUse(std::move(choice.fonts[0]), std::move(name))};
    for (std::size_t i = 1; i < choice.fonts.size(); ++i)
      e.more.emplace_back(std::move(choice.fonts[i]), unused(content.fonts, taken, "QrsE"));
    return SetFont{SetFont::Embedded{unifont::LineFont(std::move(e))}};
  }
  return SetFont{SetFont::Standard{std::move(name), standard_font(style.family, style.bold)}};
}

std::vector<std::string> wrap(const SetFont& font, std::string_view text, double size, double width) {
  return wrap_measured([&](std::string_view t) { return font.width(t, size); }, text, width);
}

std::vector<std::string> wrap_measured(const std::function<double(std::string_view)>& measure, std::string_view text,
                                       double full_width, std::optional<double> first_width) {
  std::vector<std::string> lines;
  const bool limited = full_width > 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view para = text.substr(start, end - start);
    const std::size_t para_start = lines.size();
    // The width of the line being filled: the paragraph's first may be shorter.
    const auto width = [&] { return lines.size() == para_start ? first_width.value_or(full_width) : full_width; };
    std::string line;
    std::size_t w = 0;
    while (true) {
      const std::size_t we = std::min(para.find(' ', w), para.size());
      const std::string word(para.substr(w, we - w));
      std::string candidate = line.empty() ? word : line + " " + word;
      if (limited && !line.empty() && measure(candidate) > width()) {
        lines.push_back(std::move(line));
        candidate = word;
      }
      line = std::move(candidate);
      // Words of scripts written without spaces would otherwise run out of the box.
      if (limited && measure(line) > width()) {
        const auto cs = chars_of(line);
        if (std::any_of(cs.begin(), cs.end(), unspaced_script)) {
          std::string current;
          for (const std::string& c : clusters_of(line)) {
            std::string next = current + c;
            if (!current.empty() && measure(next) > width()) {
              lines.push_back(std::move(current));
              next = c;
            }
            current = std::move(next);
          }
          line = std::move(current);
        }
      }
      if (we >= para.size()) break;
      w = we + 1;
    }
    lines.push_back(std::move(line));
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::expected<TypesetReport, Error> typeset_report(const edit::Edit& edit, const PageContent& content,
                                                   std::vector<std::string>& taken, std::string_view text,
                                                   const ParagraphStyle& style, std::optional<double> leading,
                                                   double width, const Matrix& matrix, bool origin_on_baseline,
                                                   const TextRun* run) {
  return typeset_with(choose_font(edit, content, taken, text, style, run), text, style, leading, width, matrix,
                      origin_on_baseline);
}

std::expected<TypesetReport, Error> typeset_with(SetFont font, std::string_view text, const ParagraphStyle& style,
                                                 std::optional<double> leading, double width, const Matrix& matrix,
                                                 bool origin_on_baseline) {
  const double size = style.size >= 1 ? style.size : 1;
  const double lead = leading.value_or(1.2 * size);
  TypesetReport report;
  // New text in installed fonts: a character none of them covers is refused by name before
  // anything is drawn (a face's missing glyph or a standard font's "?" would stand for it).
  if (!font.kept())
    if (auto faces = unifont::LineFont::require_faces(text); !faces) return std::unexpected(faces.error());
  report.ops = lines_ops(font, wrap(font, text, size, width), style, matrix, origin_on_baseline, width, lead);
  auto resources = font.resources();
  if (auto* m = std::get_if<SetFont::Embedded>(&font.font); m && !resources) {
    // No subset could be made of an installed font: the standard font under the main name.
    font = SetFont{SetFont::Standard{m->line.embedded()->name(), standard_font(style.family, style.bold)}};
    report.ops = lines_ops(font, wrap(font, text, size, width), style, matrix, origin_on_baseline, width, lead);
    resources = font.resources();
  }
  if (resources) report.resources = std::move(*resources);
  // A standard font would show what WinAnsi lacks as "?".
  if (std::holds_alternative<SetFont::Standard>(font.font) && !winansi_shows(text))
    return std::unexpected(Error::unsupported("no installed font can show this text"));
  report.font_name = font.font_name();
  report.kept_font = font.kept();
  return report;
}

}  // namespace quorsel_core::contentedit
