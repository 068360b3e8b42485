#include "core/contentedit/runtext.h"

#include <algorithm>

#include "core/contentedit/fontchoice.h"
#include "core/marks/marks.h"
#include "core/syntax/utf8.h"
#include "core/text/fontenc.h"
#include "core/text/unifont.h"

namespace quorsel_core::contentedit {

namespace {

bool shapes_all(const unifont::UniFont& font, std::string_view text) {
  const auto glyphs = unifont::shape_line(font, text);
  if (glyphs.empty() && !text.empty()) return false;
  return std::none_of(glyphs.begin(), glyphs.end(), [](const unifont::ShapedGlyph& g) { return g.glyph == 0; });
}

bool latin1_printable(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    const char32_t c = utf8::next(text, p);
    if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))) return false;
  }
  return true;
}

std::string latin1_bytes(std::string_view text) {
  std::string bytes;
  for (std::size_t p = 0; p < text.size();) bytes.push_back(static_cast<char>(static_cast<unsigned char>(utf8::next(text, p))));
  return bytes;
}

// Codes a piece shows: one per cluster, a cluster being a glyph with text and the glyphs
// without text after it (a glyph without text at the start stands alone).
std::size_t shown_codes(const std::vector<unifont::ShapedGlyph>& glyphs) {
  std::size_t n = 0;
  bool after_text = false;
  for (const auto& g : glyphs) {
    if (!g.text.empty()) {
      ++n;
      after_text = true;
    } else if (!after_text) {
      ++n;
    }
  }
  return n;
}

}  // namespace

RunText::RunText(const edit::Edit& edit, const PageContent& content, std::vector<std::string>& taken)
    : edit_(edit), content_(content), taken_(taken) {}

std::optional<RunPiece> RunText::encode(const TextRun& run, std::string_view text, bool own) {
  return write(run, text, own, true);
}

std::optional<double> RunText::advance(const TextRun& run, std::string_view text, bool own) {
  auto piece = write(run, text, own, false);
  if (!piece) return std::nullopt;
  return piece->advance;
}

std::string RunText::face(std::string_view resource) const {
  for (const Substitute& s : subs_)
    if (s.use.name() == resource) return s.use.font().name;
  return {};
}

std::vector<Resource> RunText::resources(const std::set<std::string>& used) const {
  std::vector<Resource> out;
  for (const Substitute& s : subs_) {
    if (!used.contains(s.use.name())) continue;
    if (auto d = s.use.font_dict()) out.push_back({"Font", s.use.name(), obj::Object(std::move(*d))});
  }
  return out;
}

std::optional<RunPiece> RunText::substitute(const TextRun& run, std::string_view text, bool record) {
  Substitute* sub = nullptr;
  for (Substitute& s : subs_)
    if (s.bold == run.bold && s.italic == run.italic && s.family == run.family && s.vertical == run.vertical &&
        shapes_all(s.use.font(), text)) {
      sub = &s;
      break;
    }
  if (!sub) {
    auto font = unifont::styled_font(style_families(run.family), run.bold, run.italic, text);
    if (!font || !unifont::covers(*font, text)) return std::nullopt;
    const std::string name = unused(content_.fonts, taken_, "QrsE");
    // In a vertical column the new text goes down the column too.
    subs_.push_back(Substitute{run.bold, run.italic, run.vertical, run.family,
                               unifont::FontUse(std::move(*font), name, run.vertical)});
    sub = &subs_.back();
  }
  const auto glyphs = run.vertical ? unifont::shape_column(sub->use.font(), text)
                                   : unifont::shape_line(sub->use.font(), text);
  RunPiece piece;
  piece.font = sub->use.name();
  piece.units_per_em = sub->use.font().units_per_em;
  double em = 0;
  std::size_t codes = 0;
  if (record) {
    auto line = sub->use.tj_items(glyphs, run.font_size != 0 ? run.char_spacing / run.font_size : 0);
    em = line.width;
    codes = line.codes;
    piece.items = std::move(line.items);
    piece.outlines = std::move(line.outlines);
  } else if (piece.units_per_em > 0) {
    for (const auto& g : glyphs) em += g.advance / piece.units_per_em;
    codes = shown_codes(glyphs);
  }
  const double along = run.font_size * em + run.char_spacing * static_cast<double>(codes);
  piece.advance = run.vertical ? along : run.h_scale * along;
  return piece;
}

const std::optional<RunText::PageFont>& RunText::page_font(const std::string& name) {
  const auto it = fonts_.find(name);
  if (it != fonts_.end()) return it->second;
  std::optional<PageFont> font;
  if (const auto fd = font_dict(edit_, content_, name))
    font = PageFont{redact::FontMetrics::from(edit_, *fd), fontenc::Encoder::create(edit_, *fd, seen_codes(content_.runs, name))};
  return fonts_.emplace(name, std::move(font)).first->second;
}

std::optional<RunPiece> RunText::write(const TextRun& run, std::string_view text, bool own, bool record) {
  if (text.empty()) return RunPiece{};
  const std::optional<PageFont>* font = own ? &page_font(run.font) : nullptr;
  if (!font || !*font) return substitute(run, text, record);
  const redact::FontMetrics& metrics = (*font)->metrics;
  if (run.reusable && latin1_printable(text)) {
    const std::string bytes = latin1_bytes(text);
    RunPiece piece;
    piece.advance = encode_in_run(run, metrics, bytes);
    piece.items.push_back(obj::Object::string(bytes));
    return piece;
  }
  const auto& enc = (*font)->encoder;
  if (!enc) return substitute(run, text, record);
  if (auto whole = enc->encode(text)) {
    RunPiece piece;
    piece.advance = encode_in_run(run, metrics, *whole);
    piece.items.push_back(obj::Object::string(*whole));
    return piece;
  }
  // The font has no space: words a quarter em apart.
  RunPiece piece;
  std::size_t from = 0;
  bool first = true;
  while (true) {
    const std::size_t sp = text.find(' ', from);
    const std::string_view word = text.substr(from, sp == std::string_view::npos ? std::string_view::npos : sp - from);
    if (!first) {
      // A quarter em on: to the right, or down a vertical column.
      piece.items.emplace_back(run.vertical ? 250.0 : -250.0);
      piece.advance += (run.vertical ? 1 : run.h_scale) * 0.25 * run.font_size;
    }
    first = false;
    if (!word.empty()) {
      auto codes = enc->encode(word);
      if (!codes) return substitute(run, text, record);
      piece.advance += encode_in_run(run, metrics, *codes);
      piece.items.push_back(obj::Object::string(*codes));
    }
    if (sp == std::string_view::npos) break;
    from = sp + 1;
  }
  return piece;
}

double encode_in_run(const TextRun& run, const redact::FontMetrics& metrics, std::string_view bytes) {
  double w = 0;
  for (const auto& code : metrics.codes(bytes)) {
    const double own = metrics.vertical ? -metrics.vertical_metrics(code.code)[0] : metrics.width(code.code);
    double one = run.font_size * own * metrics.scale + run.char_spacing;
    if (code.bytes.size() == 1 && code.code == 32) one += run.word_spacing;
    w += (metrics.vertical ? 1 : run.h_scale) * one;
  }
  return w;
}

std::string fill_outlines(const TextRun& run, const RunPiece& piece, Point origin) {
  if (piece.outlines.empty() || run.render_mode == 3 || run.render_mode == 7 || !(piece.units_per_em > 0)) return {};
  const Matrix m = run.tm * run.ctm;
  const Matrix to_page{m.a, m.b, m.c, m.d, origin.x, origin.y};
  const double k = run.font_size / piece.units_per_em;
  std::string out = "q " + pagemarks::num(run.colour.r) + " " + pagemarks::num(run.colour.g) + " " +
                    pagemarks::num(run.colour.b) + " rg\n";
  for (const auto& o : piece.outlines) {
    const double spacing = run.char_spacing * static_cast<double>(o.codes_before);
    const Matrix glyph = run.vertical ? Matrix{k, 0, 0, k, k * o.x, k * o.y - spacing} * to_page
                                      : Matrix{run.h_scale * k, 0, 0, k, run.h_scale * (k * o.x + spacing), k * o.y} * to_page;
    out += "q " + pagemarks::matrix_text(glyph.values()) + " cm\n" + o.path + "f\nQ\n";
  }
  out += "Q\n";
  return out;
}

}  // namespace quorsel_core::contentedit
