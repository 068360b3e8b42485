// Retyping blocks of vertical writing: the text goes down columns, right to left, read back by
// our own extraction, pdftotext, mutool and pdffonts; columns whose text stays keep their content.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ci_need.h"
#include "core/contentedit/columns.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "render_check.h"

namespace quorsel_core::contentedit {
namespace {

using testing::Bytes;

Bytes vertical_fixture(const char* name) {
  return testing::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / name);
}

ParagraphStyle style_of(const TextBlock& b) {
  ParagraphStyle style;
  style.size = b.size;
  style.colour = b.colour;
  style.family = b.family;
  style.bold = b.bold;
  style.italic = b.italic;
  style.align = b.align;
  return style;
}

Bytes retyped(const Bytes& in, std::size_t block, const std::string& text) {
  return testing::scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& c) -> std::expected<void, Error> {
    if (block >= c.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
    return replace_text(e, c, block, text, style_of(c.blocks[block]));
  });
}

// One character mutool's structured text places: the character reference, and its origin.
struct Placed {
  std::string c;
  double x = 0, y = 0;
};
std::vector<Placed> stext(const Bytes& b) {
  const std::string xml = testing::tool_text(b, {"mutool", "draw", "-q", "-F", "stext", "-o", "-"});
  std::vector<Placed> out;
  static const std::regex ch(R"re(<char [^>]*\bx="([-0-9.]+)" y="([-0-9.]+)"[^>]*\bc="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), ch); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[3].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  return out;
}

// White space dropped, and the vertical forms of 、 and 。 (which pdftotext keeps) as those.
std::string without_white(const std::string& s) {
  std::string out;
  for (std::size_t p = 0; p < s.size();) {
    const char32_t c = utf8::next(s, p);
    if (c == U' ' || c == U'\n' || c == U'\f' || c == U'\t') continue;
    utf8::append(out, c == U'\uFE11' ? U'\u3001' : c == U'\uFE12' ? U'\u3002' : c);
  }
  return out;
}

// The font lines pdffonts prints (header dropped) whose name is not in `before`.
std::vector<std::string> new_fonts(const Bytes& before, const Bytes& after) {
  const auto names = [](const Bytes& b) {
    std::vector<std::string> lines;
    std::string all = testing::tool_text(b, {"pdffonts"});
    std::size_t at = 0, line = 0;
    while (at < all.size()) {
      const std::size_t end = std::min(all.find('\n', at), all.size());
      if (line++ >= 2) lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  };
  std::vector<std::string> out;
  const auto old = names(before);
  for (const std::string& l : names(after))
    if (std::find(old.begin(), old.end(), l) == old.end()) out.push_back(l);
  return out;
}

// The lines of our own extraction drawn down columns, in reading order, with the x of each.
struct Column {
  std::string text;
  double x = 0;
};
std::vector<Column> extracted_columns(const Bytes& b) {
  auto doc = document::Document::from_bytes(b);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  auto page = text::extract(*doc, 0);
  EXPECT_TRUE(page);
  if (!page) return {};
  std::vector<Column> out;
  for (const text::Line& l : page->lines()) {
    if (l.start >= l.end || !page->chars[l.start].vertical) continue;
    std::string t;
    for (std::size_t i = l.start; i < l.end; ++i)
      if (!page->chars[i].inserted) utf8::append(t, page->chars[i].ch);
    out.push_back({t, page->chars[l.start].origin.x});
  }
  return out;
}

// The editor's blocks of vertical writing are its paragraphs: a column joins the one before it
// only when that one was full, did not end a sentence, and this one starts no lower.
TEST(VerticalBlocks, ColumnsMakeOneBlockOnlyWhereTheyContinue) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"vertical-paragraphs-uplatex.pdf",
       {"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で泣"
        "いていた事だけは記憶している。",
        "吾輩はここで始めて人間というものを見た。", "しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。"}},
      {"vertical-columns.pdf",
       {"縦書きの文章を読む。ここで縦書きの文章を探し、縦書きの文章を消す。", "次の段落にも縦書きの文章がある。",
        "横書きの文章と縦書きの文章"}},
  };
  for (const auto& [file, blocks] : cases) {
    const PageContent c = testing::scanned(vertical_fixture(file));
    std::vector<std::string> texts;
    for (const TextBlock& b : c.blocks) texts.push_back(b.text);
    EXPECT_EQ(texts, blocks) << file;
  }
}

struct ColumnCase {
  const char* name;
  std::string text;   // typed over the first block, long enough for several columns
  bool own_font;      // every character is in the block's vertical font
};

class VerticalRetype : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(VerticalRetype, TextGoesDownColumnsRightToLeft) {
  TIRVEN_NEED(testing::have({"mutool", "pdftotext", "pdffonts", "qpdf"}), "needs mutool, pdftotext, pdffonts and qpdf");
  const ColumnCase& c = GetParam();
  const Bytes in = vertical_fixture("vertical-columns.pdf");
  const PageContent before = testing::scanned(in);
  ASSERT_GE(before.blocks.size(), 1u);
  ASSERT_TRUE(vertical_block(before, before.blocks[0]));
  const double height = before.blocks[0].bbox.y1 - before.blocks[0].bbox.y0;
  const Bytes out = retyped(in, 0, c.text);
  ASSERT_FALSE(out.empty());

  // Our extraction: one line per column, the typed text in order, each column further left.
  std::vector<Column> columns = extracted_columns(out);
  std::string joined;
  std::vector<Column> typed;
  for (const Column& col : columns) {
    if (without_white(c.text).find(col.text) == std::string::npos) continue;
    typed.push_back(col);
    joined += col.text;
  }
  ASSERT_GE(typed.size(), 2u) << "the text wraps into a second column";
  EXPECT_EQ(joined, without_white(c.text));
  for (std::size_t i = 1; i < typed.size(); ++i) EXPECT_LT(typed[i].x, typed[i - 1].x - 5) << typed[i].text;

  // pdftotext reads the same columns in the same order.
  const std::string peer = without_white(testing::pdftotext(out));
  EXPECT_NE(peer.find(joined), std::string::npos) << testing::pdftotext(out);

  // mutool: down a column at one x, then the next column to the left, none below the block.
  const auto placed = stext(out);
  std::vector<std::string> refs;
  for (std::size_t p = 0; p < c.text.size();) {
    const char32_t ch = utf8::next(c.text, p);
    char buf[16];
    std::snprintf(buf, sizeof buf, "&#x%x;", static_cast<unsigned>(ch));
    refs.emplace_back(ch < 0x80 ? std::string(1, static_cast<char>(ch)) : std::string(buf));
  }
  std::size_t at = 0;
  for (; at + refs.size() <= placed.size(); ++at) {
    bool all = true;
    for (std::size_t k = 0; k < refs.size() && all; ++k) all = placed[at + k].c == refs[k];
    if (all) break;
  }
  ASSERT_LE(at + refs.size(), placed.size()) << "mutool reads the typed text in order";
  const double top = placed[at].y;
  std::size_t turns = 0;
  for (std::size_t k = at + 1; k < at + refs.size(); ++k) {
    const Placed &a = placed[k - 1], &b = placed[k];
    if (std::abs(b.x - a.x) < 1) {
      EXPECT_GT(b.y, a.y) << "down the column at " << k - at;
    } else {
      ++turns;
      EXPECT_LT(b.x, a.x - 5) << "the next column stands to the left";
      EXPECT_NEAR(b.y, top, 1.0) << "and starts at the top";
    }
    EXPECT_LE(b.y - top, height + 1) << "no column is taller than the block";
  }
  EXPECT_EQ(turns + 1, typed.size());

  // The block's vertical font, or an installed face written for vertical writing.
  const auto added = new_fonts(in, out);
  if (c.own_font) {
    EXPECT_TRUE(added.empty()) << added.front();
  } else {
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find("Identity-V"), std::string::npos) << added[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, VerticalRetype,
    ::testing::Values(
        // Characters of the page's two columns, in the font that shows them.
        ColumnCase{"blockFont",
                   "\u6B21\u306E\u6BB5\u843D\u3092\u8AAD\u3080\u3053\u3053\u3067\u7E26\u66F8\u304D\u306E\u6587"
                   "\u7AE0\u3092\u63A2\u3057\u6B21\u306E\u6BB5\u843D\u306B\u3082\u7E26\u66F8\u304D\u306E\u6587"
                   "\u7AE0\u304C\u3042\u308B\u7E26\u66F8\u304D\u306E\u6587\u7AE0\u3092\u6D88\u3059",
                   true},
        // New characters the font lacks: an installed face, down the column too.
        ColumnCase{"installedFace",
                   "\u65B0\u3057\u3044\u6BB5\u843D\u3092\u66F8\u304F\u3002\u7A7A\u306F\u9752\u304F\u3001\u6D77\u306F"
                   "\u9759\u304B\u3067\u3001\u98A8\u304C\u65B0\u3057\u3044\u8349\u306E\u9999\u308A\u3092\u904B\u3093"
                   "\u3067\u304F\u308B\u3002\u5C71\u306E\u5411\u3053\u3046\u306B\u96F2\u304C\u6D41\u308C\u308B\u3002",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorsel_core::contentedit

namespace quorsel_core::contentedit {
namespace {

// What happens to each column of one of upLaTeX's paragraphs (the first column indented) when
// the paragraph is retyped.
enum class Fate { Kept, MovedLeft, Retyped };
struct KeepCase {
  const char* name;
  std::size_t block;
  std::size_t at;        // the column before which `insert` goes, or that `replace` retypes
  std::string insert;    // typed in front of that column
  std::string replace;   // the column's new text (empty: the column stays)
  std::vector<Fate> fates;
};

class VerticalKeep : public ::testing::TestWithParam<KeepCase> {};

TEST_P(VerticalKeep, ColumnsWhoseTextStaysKeepTheirContent) {
  TIRVEN_NEED(testing::have({"pdftotext", "qpdf"}), "needs pdftotext and qpdf");
  const KeepCase& c = GetParam();
  const Bytes in = vertical_fixture("vertical-paragraphs-uplatex.pdf");
  const PageContent before = testing::scanned(in);
  ASSERT_GT(before.blocks.size(), c.block);
  const TextBlock& b = before.blocks[c.block];
  ASSERT_EQ(b.lines.size(), c.fates.size()) << b.text;
  // The editor's text: the columns read on without a space.
  std::string text, expected;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    const std::string& column = before.runs[b.lines[i].front()].text;
    text += column;
    if (i == c.at) expected += c.insert;
    expected += i == c.at && !c.replace.empty() ? c.replace : column;
  }
  ASSERT_EQ(b.text, text);
  const Bytes out = retyped(in, c.block, expected);
  ASSERT_FALSE(out.empty());
  EXPECT_NE(without_white(testing::pdftotext(out)).find(without_white(expected)), std::string::npos)
      << testing::pdftotext(out);

  const PageContent after = testing::scanned(out);
  for (std::size_t i = 0; i < c.fates.size(); ++i) {
    const TextRun& old = before.runs[b.lines[i].front()];
    // The same show operation, drawing the same codes from the same text state.
    const auto same = std::find_if(after.runs.begin(), after.runs.end(), [&](const TextRun& r) {
      return r.items == old.items && r.font == old.font && std::abs(r.origin.y - old.origin.y) < 1e-6;
    });
    SCOPED_TRACE(old.text);
    switch (c.fates[i]) {
      case Fate::Kept:
        ASSERT_NE(same, after.runs.end());
        EXPECT_EQ(same->origin.x, old.origin.x);
        EXPECT_EQ(same->tm, old.tm) << "its operations are the file's own";
        break;
      case Fate::MovedLeft: {
        // Into the place of the column after it (past the last, one column's pitch on).
        ASSERT_NE(same, after.runs.end());
        const double to = i + 1 < b.lines.size() ? before.runs[b.lines[i + 1].front()].origin.x : old.origin.x - b.leading;
        EXPECT_NEAR(same->origin.x, to, 1e-3);
        break;
      }
      case Fate::Retyped:
        EXPECT_TRUE(same == after.runs.end() || std::abs(same->origin.x - old.origin.x) > 1) << "the old column is gone";
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, VerticalKeep,
    ::testing::Values(
        // は記憶している。 → は記憶していない。
        KeepCase{"lastColumn", 0, 4, "", "\u306F\u8A18\u61B6\u3057\u3066\u3044\u306A\u3044\u3002",
                 {Fate::Kept, Fate::Kept, Fate::Kept, Fate::Kept, Fate::Retyped}},
        // A whole column's worth (fourteen characters) typed in front of the last paragraph's second column.
        KeepCase{"newColumn", 2, 1, "\u3068\u3093\u3068\u898B\u5F53\u304C\u3064\u304B\u306C\u4F55\u3067\u3082\u8584\u6697", "",
                 {Fate::Kept, Fate::MovedLeft, Fate::MovedLeft}},
        // 吾輩は猫である。名前はまだ → 吾輩は猫である。: every column from the first on flows again.
        KeepCase{"firstColumn", 0, 0, "", "\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002",
                 {Fate::Retyped, Fate::Retyped, Fate::Retyped, Fate::Retyped, Fate::Retyped}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorsel_core::contentedit
