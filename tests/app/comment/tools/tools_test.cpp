#include "app/comment/tools/tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/document/tabs/tab.h"
#include "certified.h"
#include "core/document/crypt.h"
#include "core/syntax/textstr.h"
#include "core/write/save.h"
#include "dict_values.h"
#include "fakes.h"

namespace {

using namespace tirven;
using tools::CommentKind;
using tools::Tool;
using tools::ToolChoice;
using tools::ToolProps;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace crypt = quorsel_core::crypt;
using fakes::certified;
using tirven::testing::keys_of;
using tirven::testing::reals_of;

// Preferences whose colours all differ, so that a row shows which one a tool took.
prefs::Prefs distinct_prefs() {
  prefs::Prefs p;
  p.default_shape = {1, 2, 3};
  p.default_note = {4, 5, 6};
  p.default_highlight = {7, 8, 9};
  p.fill_sign_color = {10, 11, 12};
  p.default_opacity = 0.75f;
  p.default_line_width = 1.5f;
  p.comment_font_size = 13.0f;
  return p;
}

TEST(ToolCatalogue, EveryToolHasItsLabelColourAndPermission) {
  const prefs::Prefs prefs = distinct_prefs();
  const prefs::Rgb shape = prefs.default_shape, fs = prefs.fill_sign_color;
  const prefs::Rgb green{0, 160, 60}, red{220, 30, 40}, black{0, 0, 0}, measure{200, 40, 40};
  struct Row {
    Tool tool;
    const char* label;
    prefs::Rgb color;
    bool needs_permission;
  };
  // In catalogue order: the table also pins the order of the enumeration.
  const std::vector<Row> rows{
      {Tool::Select, "Select", shape, false},
      {Tool::Hand, "Hand", shape, false},
      {Tool::MarqueeZoom, "Marquee Zoom", shape, false},
      {Tool::Snapshot, "Snapshot", shape, false},
      {Tool::Loupe, "Loupe Tool", shape, false},
      {Tool::StickyNote, "Sticky Note", prefs.default_note, true},
      {Tool::Highlight, "Highlight", prefs.default_highlight, true},
      {Tool::Underline, "Underline", green, true},
      {Tool::Strikethrough, "Strikethrough", red, true},
      {Tool::Squiggly, "Squiggly", green, true},
      {Tool::InsertText, "Insert Text", red, true},
      {Tool::ReplaceText, "Replace Text", red, true},
      {Tool::TextBox, "Text Box", black, true},
      {Tool::Typewriter, "Typewriter", black, true},
      {Tool::Callout, "Callout", black, true},
      {Tool::Line, "Line", shape, true},
      {Tool::Arrow, "Arrow", shape, true},
      {Tool::Rectangle, "Rectangle", shape, true},
      {Tool::Oval, "Oval", shape, true},
      {Tool::Polygon, "Polygon", shape, true},
      {Tool::ConnectedLines, "Connected Lines", shape, true},
      {Tool::Cloud, "Cloud", shape, true},
      {Tool::Draw, "Draw", {30, 90, 220}, true},
      {Tool::Eraser, "Eraser", shape, true},
      {Tool::Stamp, "Stamp", shape, true},
      {Tool::AttachFile, "Attach File", shape, true},
      {Tool::RecordAudio, "Record Audio", shape, false},
      {Tool::Link, "Link", shape, false},
      {Tool::FsText, "Add Text", black, false},
      {Tool::FsCheck, "Checkmark", fs, false},
      {Tool::FsCross, "Cross", fs, false},
      {Tool::FsCircle, "Circle", fs, false},
      {Tool::FsLine, "Line", fs, false},
      {Tool::FsDot, "Dot", fs, false},
      {Tool::FsSignature, "Signature", fs, false},
      {Tool::FsInitials, "Initials", fs, false},
      {Tool::Distance, "Distance", measure, true},
      {Tool::Perimeter, "Perimeter", measure, true},
      {Tool::Area, "Area", measure, true},
      {Tool::MarkForRedaction, "Mark for Redaction", red, true},
  };
  ASSERT_EQ(rows.size() + 1, tools::kToolCount);
  std::set<std::string> words;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string what(tools::label(row.tool));
    EXPECT_EQ(static_cast<std::size_t>(row.tool), i) << what;
    EXPECT_EQ(tools::label(row.tool), row.label);
    EXPECT_EQ(tools::default_props(prefs, row.tool).color, row.color) << what;
    EXPECT_EQ(tools::needs_comment_permission(row.tool), row.needs_permission) << what;
    words.insert(std::string(tools::word(row.tool)));
  }
  // Every tool has its own lower-case word.
  words.insert(std::string(tools::word(Tool::CommentTool)));
  EXPECT_EQ(words.size(), tools::kToolCount);
  for (const auto& w : words)
    for (char c : w) EXPECT_FALSE(c >= 'A' && c <= 'Z') << w;
  EXPECT_EQ(tools::word(Tool::StickyNote), "stickynote");
  EXPECT_EQ(tools::word(Tool::Draw), "draw");
}

TEST(ToolCatalogue, CommentToolTakesItsKindsLabelAndPermission) {
  struct Row {
    CommentKind kind;
    const char* label;
    bool needs_permission;
  };
  const std::vector<Row> rows{
      {CommentKind::AreaHighlight, "Area Highlight", true},   {CommentKind::SelectComments, "Select Comments", false},
      {CommentKind::ImageAnnotation, "Image Annotation", false}, {CommentKind::TickMark, "Tick Mark", true},
      {CommentKind::Calibrate, "Calibrate", false},            {CommentKind::PickNumbers, "Pick Numbers", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tools::label(Tool::CommentTool, row.kind), row.label);
    EXPECT_EQ(tools::needs_comment_permission(Tool::CommentTool, row.kind), row.needs_permission) << row.label;
  }
  EXPECT_EQ(tools::default_props(distinct_prefs(), Tool::CommentTool).color, distinct_prefs().default_shape);
}

TEST(ToolProperties, DefaultsFollowThePreferencesWithTheirFloors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* what;
    float opacity, line_width, font_size;
    Tool tool;
    float want_opacity, want_width, want_font;
  };
  const std::vector<Row> rows{
      {"highlight ignores the default opacity", 0.5f, 1, 12, Tool::Highlight, 1.0f, 1.0f, 12},
      {"underline takes the default opacity", 0.5f, 1, 12, Tool::Underline, 0.5f, 1.0f, 12},
      {"thin line width floors at one", 1, 0.5f, 12, Tool::Rectangle, 1, 1.0f, 12},
      {"thin line width floors pencil at two", 1, 0.5f, 12, Tool::Draw, 1, 2.0f, 12},
      {"wide line width for every tool", 1, 3.0f, 12, Tool::Rectangle, 1, 3.0f, 12},
      {"wide line width for pencil too", 1, 3.0f, 12, Tool::Draw, 1, 3.0f, 12},
      {"a width that is not a number floors", 1, nan, 12, Tool::Line, 1, 1.0f, 12},
      {"a pencil width that is not a number floors", 1, nan, 12, Tool::Draw, 1, 2.0f, 12},
      {"fill and sign text is 11 points", 1, 1, 20, Tool::FsText, 1, 1, 11},
      {"other tools take the comment font size", 1, 1, 20, Tool::TextBox, 1, 1, 20},
  };
  for (const Row& row : rows) {
    prefs::Prefs p = distinct_prefs();
    p.default_opacity = row.opacity;
    p.default_line_width = row.line_width;
    p.comment_font_size = row.font_size;
    const ToolProps got = tools::default_props(p, row.tool);
    EXPECT_EQ(got.opacity, row.want_opacity) << row.what;
    EXPECT_EQ(got.width, row.want_width) << row.what;
    EXPECT_EQ(got.font_size, row.want_font) << row.what;
    EXPECT_FALSE(got.fill.has_value()) << row.what;
    EXPECT_FALSE(got.dashed) << row.what;
  }
  // Fill and Sign marks follow their own colour; Fill and Sign text is black whatever it says.
  prefs::Prefs p = distinct_prefs();
  p.fill_sign_color = {200, 0, 100};
  EXPECT_EQ(tools::default_props(p, Tool::FsCheck).color, (prefs::Rgb{200, 0, 100}));
  EXPECT_EQ(tools::default_props(p, Tool::FsText).color, (prefs::Rgb{0, 0, 0}));
}

TEST(ToolProperties, TheOverrideReplacesTheDefaultsForWhateverTool) {
  const prefs::Prefs prefs = distinct_prefs();
  tools::ToolState state;
  EXPECT_EQ(state.props_for(prefs, Tool::Draw), tools::default_props(prefs, Tool::Draw));
  ToolProps mine;
  mine.color = {9, 9, 9};
  mine.fill = prefs::Rgb{1, 1, 1};
  mine.dashed = true;
  state.props = mine;
  EXPECT_EQ(state.props_for(prefs, Tool::Draw), mine);
  EXPECT_EQ(state.props_for(prefs, Tool::Highlight), mine);
}

TEST(ToolProperties, DebugTextListsTheFieldsAndShowsEveryChange) {
  const ToolProps base;
  const std::string text = base.debug();
  // The six fields in order.
  std::size_t at = 0;
  for (const char* field : {"color", "fill", "opacity", "width", "font_size", "dashed"}) {
    const auto found = text.find(field, at);
    ASSERT_NE(found, std::string::npos) << field << " in " << text;
    at = found + 1;
  }
  std::vector<ToolProps> changed(7, base);
  changed[0].color[1] = 1;
  changed[1].fill = prefs::Rgb{0, 0, 0};
  changed[2].opacity = std::nextafter(1.0f, 0.0f);  // prints as 1 with six digits
  changed[3].width = 2;
  changed[4].font_size = std::nextafter(12.0f, 13.0f);
  changed[5].dashed = true;
  changed[6].fill = prefs::Rgb{0, 0, 1};
  std::set<std::string> texts{text};
  for (const ToolProps& c : changed) texts.insert(c.debug());
  EXPECT_EQ(texts.size(), changed.size() + 1);
  EXPECT_EQ(ToolProps(base).debug(), text);
}

TEST(ToolChoices, EqualityComparesWhatTheToolsCarry) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto tick = [](float size, std::string custom = {}) {
    ToolChoice c{Tool::CommentTool, {}, CommentKind::TickMark, {}, size};
    if (!custom.empty()) {
      c.tick.glyph = quorsel_core::comment_ops::TickGlyph::Text;
      c.tick.custom = std::move(custom);
    }
    return c;
  };
  auto comment = [](CommentKind kind) { return ToolChoice{Tool::CommentTool, {}, kind, {}, 0}; };
  auto plain = [](Tool t, std::string stamp = {}) {
    ToolChoice c;
    c.tool = t;
    c.stamp = std::move(stamp);
    return c;
  };
  struct Row {
    const char* what;
    ToolChoice a, b;
    bool equal;
  };
  const std::vector<Row> rows{
      {"same plain tool", plain(Tool::Draw), plain(Tool::Draw), true},
      {"different tools", plain(Tool::Draw), plain(Tool::Eraser), false},
      {"a plain tool ignores a stray stamp name", plain(Tool::Draw, "x"), plain(Tool::Draw, "y"), true},
      {"stamps with one name", plain(Tool::Stamp, "Approved"), plain(Tool::Stamp, "Approved"), true},
      {"stamps with different names", plain(Tool::Stamp, "Approved"), plain(Tool::Stamp, "Draft"), false},
      {"stamp names compare byte for byte", plain(Tool::Stamp, "approved"), plain(Tool::Stamp, "Approved"), false},
      {"tick marks of one size", tick(12), tick(12), true},
      {"tick marks of sizes 12 and 14", tick(12), tick(14), false},
      {"a size that is not a number never equals", tick(nan), tick(nan), false},
      {"tick marks with different texts", tick(12, "ok"), tick(12, "no"), false},
      {"tick marks with one text", tick(12, "ok"), tick(12, "ok"), true},
      {"calibrate is always equal", comment(CommentKind::Calibrate), comment(CommentKind::Calibrate), true},
      {"different comment kinds", comment(CommentKind::Calibrate), comment(CommentKind::PickNumbers), false},
      {"calibrate ignores a stray size",
       ToolChoice{Tool::CommentTool, {}, CommentKind::Calibrate, {}, nan},
       ToolChoice{Tool::CommentTool, {}, CommentKind::Calibrate, {}, 3}, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.a == row.b, row.equal) << row.what;
    EXPECT_EQ(row.b == row.a, row.equal) << row.what;
  }
}

TEST(ToolState, ChoiceCarriesTheActiveToolsPayloadOnly) {
  tools::ToolState state;
  state.stamp = "dyn:Approved";
  state.comment = CommentKind::TickMark;
  state.tick_size = 14;
  ToolChoice stamp;
  stamp.tool = Tool::Stamp;
  stamp.stamp = "dyn:Approved";
  EXPECT_EQ(state.choice(Tool::Stamp), stamp);
  EXPECT_TRUE(state.choice(Tool::Draw).stamp.empty());
  EXPECT_EQ(state.choice(Tool::CommentTool), (ToolChoice{Tool::CommentTool, {}, CommentKind::TickMark, {}, 14}));
}

TEST(ToolFinish, BackToSelectUnlessKept) {
  Tool t = Tool::Rectangle;
  tools::finish_tool(t, true);
  EXPECT_EQ(t, Tool::Rectangle);
  tools::finish_tool(t, false);
  EXPECT_EQ(t, Tool::Select);
}

// ---- base markup -------------------------------------------------------------------------------

TEST(BaseMarkup, StartsWithSubtypeColourAuthorAndOpacityBelowOne) {
  prefs::Prefs prefs;
  prefs.author = "Zoë";
  struct Row {
    float opacity;
    std::optional<double> ca;
  };
  const std::vector<Row> rows{
      {1.0f, std::nullopt},
      {0.4f, static_cast<double>(0.4f)},
      {1.5f, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {0.0f, 0.0},
  };
  for (const Row& row : rows) {
    ToolProps props;
    props.color = {255, 0, 51};
    props.opacity = row.opacity;
    const obj::Dict d = tools::base_markup(prefs, "Underline", props);
    std::vector<std::string> want{"Subtype", "C", "T"};
    if (row.ca) want.push_back("CA");
    EXPECT_EQ(keys_of(d), want) << row.opacity;
    EXPECT_EQ(d.get_name("Subtype"), "Underline");
    EXPECT_EQ(reals_of(d.get("C")), (std::vector<double>{1.0, 0.0, 0.2}));
    ASSERT_NE(d.get("T"), nullptr);
    EXPECT_EQ(*d.get("T")->as_string(), quorsel_core::textstr::encode("Zoë"));
    if (row.ca) {
      EXPECT_EQ(*d.get("CA")->as_real(), *row.ca);
    }
  }
  prefs.author.clear();
  const obj::Dict anonymous = tools::base_markup(prefs, "Highlight", ToolProps{});
  ASSERT_NE(anonymous.get("T"), nullptr);
  EXPECT_EQ(*anonymous.get("T")->as_string(), "");
}

TEST(BaseMarkup, ColoursFromBytesAndFromBgrWords) {
  const obj::Object red = tools::rgb(0x0000FFu), blue = tools::rgb(0x00FF0000u);
  EXPECT_EQ(reals_of(&red), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(reals_of(&blue), (std::vector<double>{0, 0, 1}));
  const obj::Object half = tools::rgb(prefs::Rgb{0, 51, 255});
  EXPECT_EQ(reals_of(&half), (std::vector<double>{0, 0.2, 1}));
}

// ---- commit ------------------------------------------------------------------------------------

using Step = tools::Step;
using quorsel_core::Error;

Step add_square(double x) {
  return [x](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    auto d = obj::Dict().with("Subtype", obj::Object::name("Square")).with("Rect", obj::Object::rect({x, 100, x + 40, 140}));
    auto added = quorsel_core::edit::add_annotation(e, 0, std::move(d));
    if (!added) return std::unexpected(added.error());
    return {};
  };
}

Step failing(Error error) {
  return [error](quorsel_core::edit::Edit&) -> std::expected<void, Error> { return std::unexpected(error); };
}

struct Commit : ::testing::Test {
  fakes::AppHarness h;
  tools::ToolState state;

  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    return h.app.tabs.back();
  }
};

TEST_F(Commit, SuccessInstallsOneUndoStepWithoutAMessage) {
  tab::Tab& t = open(fixture::page_document(1).bytes());
  const auto before = fakes::bytes_of(t);
  EXPECT_TRUE(tools::commit(t, state, add_square(100)));
  EXPECT_FALSE(state.message.has_value());
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_TRUE(t.modified);
  ASSERT_EQ(t.annotations(0)->size(), 1u);
  EXPECT_EQ(t.annotations(0)->front().subtype, "Square");
  // An incremental update: the old bytes come first, unchanged.
  const auto after = fakes::bytes_of(t);
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  t.undo();
  EXPECT_EQ(fakes::bytes_of(t), before);
}

TEST_F(Commit, FailuresLeaveTheLastMessageAndTheHistory) {
  tab::Tab& t = open(fixture::page_document(1).bytes());
  const auto original = fakes::bytes_of(t);
  ASSERT_TRUE(tools::commit(t, state, add_square(100)));
  const auto edited = fakes::bytes_of(t);

  EXPECT_FALSE(tools::commit(t, state, failing(Error::malformed("annotation not found"))));
  EXPECT_EQ(state.message, "Could not change the document: malformed PDF structure: annotation not found");
  EXPECT_FALSE(tools::commit(t, state, failing(Error::no_such_page(7))));
  ASSERT_TRUE(state.message.has_value());
  EXPECT_EQ(*state.message, "Could not change the document: " + Error::no_such_page(7).message());
  EXPECT_EQ(state.message->find("annotation not found"), std::string::npos);

  // A step that fails half-way leaves nothing of its first half.
  const Step half = [](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = add_square(300)(e); !r) return r;
    return std::unexpected(Error::invalid());
  };
  EXPECT_FALSE(tools::commit(t, state, half));
  EXPECT_EQ(fakes::bytes_of(t), edited);
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_TRUE(t.redo_list.empty());
  // Undo after the failures undoes the last action that worked.
  t.undo();
  EXPECT_EQ(fakes::bytes_of(t), original);
  EXPECT_FALSE(state.status.has_value());
}

// A one-page document encrypted with an empty user password whose flags forbid comments.
std::vector<std::uint8_t> comments_forbidden(const fixture::PdfFixture& f) {
  const auto doc = fixture::open_document(f);
  if (!doc) return {};
  // Bits 3 (print) and 9..12 stay; 4 (modify), 5 (copy) and 6 (annotate) are cleared.
  const std::int32_t p = static_cast<std::int32_t>(0xFFFFFFC4u);
  auto bytes = quorsel_core::save::protect(*doc, crypt::bytes_view(""), crypt::bytes_view("owner"), p);
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

TEST_F(Commit, RefusedWhereCommentsAreForbiddenWithTheReason) {
  const std::string security = "Commenting is not allowed because of the document's security settings.";
  const std::string certified_text = "Commenting is not allowed because the document is certified.";
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> refusal;
  };
  const std::vector<Row> rows{
      {"plain", fixture::page_document(1).bytes(), std::nullopt},
      {"encrypted without comments", comments_forbidden(fixture::page_document(1)), security},
      {"certified against any change", certified(1, 1).bytes(), certified_text},
      {"certified for form filling", certified(1, 2).bytes(), certified_text},
      {"certified allowing comments", certified(1, 3).bytes(), std::nullopt},
      // The certification allows comments; the encryption is what forbids them.
      {"certified allowing comments, encrypted without", comments_forbidden(certified(1, 3)), security},
  };
  for (const Row& row : rows) {
    ASSERT_FALSE(row.bytes.empty()) << row.what;
    h.app.tabs.clear();
    state = {};
    tab::Tab& t = open(row.bytes);
    const auto before = fakes::bytes_of(t);
    EXPECT_EQ(tools::refusal(t), row.refusal) << row.what;
    const bool done = tools::commit(t, state, add_square(100));
    EXPECT_EQ(done, !row.refusal) << row.what;
    EXPECT_EQ(state.status, row.refusal) << row.what;
    EXPECT_FALSE(state.message.has_value()) << row.what << ": " << state.message.value_or("");
    if (row.refusal) {
      EXPECT_EQ(fakes::bytes_of(t), before) << row.what;
      EXPECT_TRUE(t.undo_list.empty()) << row.what;
    }
  }
}

}  // namespace
