#pragma once
// Fonts for new and retyped text: keep the page's own font when it can show the text, else
// embed a covering installed font as a subset, else fall back to a standard font. Also the
// measure and line breaking of text in the chosen font, and the one-call typesetter that
// turns text into content operations plus the font resource the page must receive.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/contentedit/model.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/text/fontenc.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"
#include "core/text/redact_metrics.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

struct ParagraphStyle {
  double size = 12;  // points
  Rgb colour;        // fill, 0..1
  Align align = Align::Left;
  Family family = Family::Sans;
  bool bold = false;
  bool italic = false;
};

// The font chosen for a piece of text.
struct SetFont {
  // A page font shown with single-byte codes equal to the characters' code points.
  struct Page {
    std::string name;
    redact::FontMetrics metrics;
    double ascent = 0.72;
  };
  // A page font reached through its own codes.
  struct Encoded {
    std::string name;
    std::shared_ptr<const fontenc::Encoder> encoder;
    double ascent = 0.72;
  };
  // Installed fonts, each embedded as a subset of the glyphs drawn with it: one face, or a
  // face per run of the text when no single face covers it all.
  struct Embedded {
    unifont::LineFont line;
  };
  // A standard font under a new resource name, in WinAnsiEncoding.
  struct Standard {
    std::string name;
    metrics::StdFont font;
  };

  std::variant<Page, Encoded, Embedded, Standard> font;

  // Advance of the text in points; 0 for the empty text.
  double width(std::string_view text, double size) const;
  // The font resources the page must receive (name, dictionary): none for page fonts, one
  // for a standard font, one per face for embedded fonts; nothing when a subset cannot be
  // made. Costs a subset per face for Embedded: take them once the text is drawn.
  std::optional<std::vector<std::pair<std::string, obj::Dict>>> resources() const;
  // The ascent as a fraction of the em, for placing the first baseline.
  double ascent() const;
  // Resource name of page fonts, BaseFont of standard fonts, the face's name when embedded.
  std::string font_name() const;
  bool kept() const noexcept {
    return std::holds_alternative<Page>(font) || std::holds_alternative<Encoded>(font);
  }
};

struct TypesetReport {
  std::string ops;
  std::string font_name;
  std::vector<std::pair<std::string, obj::Dict>> resources;
  bool kept_font = false;
};

// Picks the font for `text` (see the header comment); never fails. An installed face in the
// style's family when one covers the text, else any installed face that does, else a face per
// run (unifont::fonts_for_text). `taken` receives the new resource names when fonts are
// substituted. `run`: the run whose font the edited text used.
SetFont choose_font(const edit::Edit& edit, const PageContent& content, std::vector<std::string>& taken,
                    std::string_view text, const ParagraphStyle& style, const TextRun* run);

// The font dictionary /Resources /Font /name of the page (inherited entries included,
// pending changes of the edit seen); none when any step is missing.
std::optional<obj::Dict> font_dict(const edit::Edit& edit, std::size_t page, std::string_view name);
// The same for the content scanned: a form's own /Resources when it has them.
std::optional<obj::Dict> font_dict(const edit::Edit& edit, const PageContent& content, std::string_view name);
// The descriptor's Ascent / 1000 (of the first descendant for Type0) when strictly between
// 0.2 and 2; else 0.72.
double font_ascent(const edit::Edit& edit, const obj::Dict& font);
// (code, text) of every glyph that the runs using font `name` show with some text.
std::vector<fontenc::ShownCode> seen_codes(const std::vector<TextRun>& runs, std::string_view name);

// Greedy lines no wider than `width` (not positive: no limit): line feeds end paragraphs,
// words split at U+0020 only. A word too wide on its own overflows, except one holding Han,
// kana or Hangul, which breaks between grapheme clusters.
std::vector<std::string> wrap(const SetFont& font, std::string_view text, double size, double width);
// The same with the measure of a piece of text given (vertical text: its length down the column)
// and, when given, another width for each paragraph's first line (an indented one).
std::vector<std::string> wrap_measured(const std::function<double(std::string_view)>& measure, std::string_view text,
                                       double width, std::optional<double> first_width = std::nullopt);

// choose_font, wrap, lines_ops and the resources. `leading` none: 1.2 × size. Fails, before
// anything is drawn, with LineFont::require_faces' Unsupported message naming the characters
// no installed face covers when the page's font cannot show the text either; with Unsupported
// "no installed font can show this text" when the text ends up in a standard font (its subset
// cannot be made) that cannot show it all.
std::expected<TypesetReport, Error> typeset_report(const edit::Edit& edit, const PageContent& content,
                                                   std::vector<std::string>& taken, std::string_view text,
                                                   const ParagraphStyle& style, std::optional<double> leading,
                                                   double width, const Matrix& matrix, bool origin_on_baseline,
                                                   const TextRun* run);

// typeset_report's steps after the font choice, for a font already chosen: wrap, lines_ops and
// the resources. An embedded font whose subset cannot be made gives way to the standard font of
// the style under the same resource name; the same refusal when that font cannot show the text.
std::expected<TypesetReport, Error> typeset_with(SetFont font, std::string_view text, const ParagraphStyle& style,
                                                 std::optional<double> leading, double width, const Matrix& matrix,
                                                 bool origin_on_baseline);

// The installed families tried first for new text of a family, in order.
std::span<const std::string_view> style_families(Family family);

// The standard font of a family (Helvetica-Bold only for bold Sans).
metrics::StdFont standard_font(Family family, bool bold) noexcept;

}  // namespace quorsel_core::contentedit
