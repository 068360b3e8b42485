#include "app/edit/content/content_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/automation/automation.h"
#include "app/shell/commands/commands.h"
#include "app/forms/prepare/prepare.h"
#include "content_page.h"
#include "core/content/images.h"
#include "core/contentedit/scan.h"
#include "core/document/crypt.h"
#include "core/write/save.h"
#include "fakes.h"

namespace tirven::testing {
namespace {

namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace ce = quorsel_core::contentedit;
namespace crypt = quorsel_core::crypt;
using content_edit::ActionKind;
using content_edit::CanvasInput;
using content_edit::ItemKind;
using content_edit::ItemRef;
using content_edit::PendingKind;
using geom::Vec2;

constexpr Vec2 kPageOrigin{40, 30};

// An RGB image XObject of w × h pixels, every pixel the same grey.
obj::Object grey_image(int w, int h, const char* filter = nullptr) {
  obj::Dict d = obj::Dict::typed("XObject")
                    .with("Subtype", obj::Object::name("Image"))
                    .with("Width", obj::Object(w))
                    .with("Height", obj::Object(h))
                    .with("ColorSpace", obj::Object::name("DeviceRGB"))
                    .with("BitsPerComponent", obj::Object(8));
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 3), 128);
  if (filter) {
    // A JPEG of the same pixels, stored as it is.
    auto jpeg = quorsel_core::images::encode_jpeg(px, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3, 90);
    d.set("Filter", obj::Object::name(filter));
    return obj::Object(obj::Stream{std::move(d), obj::Bytes(jpeg->begin(), jpeg->end())});
  }
  return obj::Object(obj::Stream{std::move(d), obj::Bytes(px.begin(), px.end())});
}

// Two paragraphs and a picture at (300, 300)–(400, 350); a second picture when asked.
fixture::PdfFixture content_page(const std::string& more = {}, bool jpeg = false) {
  fixture::ContentPage p;
  p.streams.push_back(
      "BT /F1 12 Tf 72 700 Td (First paragraph words) Tj ET\n"
      "BT /F1 12 Tf 72 600 Td (Second block text) Tj ET\n"
      "q 100 0 0 50 300 300 cm /Im1 Do Q\n" + more);
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  p.xobjects["Im1"] = obj::Object(obj::ObjRef{100, 0});
  p.extra[100] = grey_image(8, 4, jpeg ? "DCTDecode" : nullptr);
  return p.fixture();
}

// A one-page document whose permissions forbid changes (bit 4 cleared).
std::vector<std::uint8_t> forbidding(const fixture::PdfFixture& f) {
  const auto doc = fixture::open_document(f);
  if (!doc) return {};
  const auto p = static_cast<std::int32_t>(0xFFFFFFF4u);
  auto bytes = quorsel_core::save::protect(*doc, crypt::bytes_view(""), crypt::bytes_view("owner"), p);
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char name[] = "/tmp/edit_ui_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The application with documents in tabs and the mode's canvas over page 0 of the active one.
struct EditRig {
  fakes::AppHarness h;
  fakes::NoWindows windows;
  std::vector<geom::PageXf> pages;
  geom::Rect visible{0, 0, 1200, 900};

  explicit EditRig(const std::vector<std::uint8_t>& bytes = content_page().bytes(), bool on = true) {
    open(bytes);
    if (on) h.app.toggle_edit_content();
  }
  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = h.app.tabs.size();
    h.app.active = h.app.tabs.size() - 1;
    lay_out();
    return h.app.tabs.back();
  }
  void lay_out() {
    pages = {geom::page_xf(tab(), geom::LaidPage{0, {0, 0, 612, 792}}, kPageOrigin)};
    h.app.visible_pages = pages;
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  content_edit::EditMode& mode() { return *h.app.edit_content; }
  Vec2 at(double x, double y) const { return pages[0].u2s({x, y}); }

  content_edit::CanvasFrame frame(CanvasInput in) { return content_edit::canvas_frame(h.app, visible, pages, in); }
  content_edit::CanvasFrame hover(Vec2 p) {
    CanvasInput in;
    in.hover = in.latest = p;
    return frame(in);
  }
  content_edit::CanvasFrame press(Vec2 p, bool second = false) {
    CanvasInput in;
    in.hover = in.latest = in.press_origin = p;
    in.pressed = true;
    in.double_clicked = second;
    return frame(in);
  }
  content_edit::CanvasFrame release(Vec2 p) {
    CanvasInput in;
    in.hover = in.latest = p;
    in.released = true;
    return frame(in);
  }
  content_edit::CanvasFrame click(Vec2 p) {
    press(p);
    return release(p);
  }
  content_edit::CanvasFrame drag(Vec2 from, Vec2 to) {
    press(from);
    hover(to);
    return release(to);
  }
  content_edit::CanvasFrame key(bool CanvasInput::*which, bool focus = false) {
    CanvasInput in;
    in.*which = true;
    in.widget_focus = focus;
    return frame(in);
  }
  ce::PageContent content() { return *ce::scan(*tab().doc, 0); }
  void run(std::string_view id) { commands::run(h.app, windows, commands::cmd(id)); }
};

ce::Box image_box(EditRig& r, std::size_t i = 0) { return r.content().images.at(i).bbox; }

void expect_box(const ce::Box& got, const ce::Box& want, double tol = 0.01) {
  EXPECT_NEAR(got.x0, want.x0, tol);
  EXPECT_NEAR(got.y0, want.y0, tol);
  EXPECT_NEAR(got.x1, want.x1, tol);
  EXPECT_NEAR(got.y1, want.y1, tol);
}

// ---- the mode switch

TEST(EditMode, ToggleTurnsTheModeOnWithTheSelectToolAndOffAgain) {
  EditRig r(content_page().bytes(), false);
  r.h.app.tool = tools::Tool::Highlight;
  r.run("tools.edit_content");
  ASSERT_TRUE(r.h.app.edit_content.has_value());
  EXPECT_EQ(r.h.app.tool, tools::Tool::Select);
  EXPECT_TRUE(r.h.app.tool_state.editing_mode);
  EXPECT_EQ(r.mode().tab_id, r.tab().id);
  EXPECT_EQ(r.mode().generation, r.tab().generation);
  r.run("tools.edit_content");
  EXPECT_FALSE(r.h.app.edit_content.has_value());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
}

TEST(EditMode, ADocumentThatForbidsChangesIsRefusedWithTheErrorText) {
  EditRig r(forbidding(content_page()), false);
  r.run("tools.edit_content");
  EXPECT_FALSE(r.h.app.edit_content.has_value());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
  EXPECT_EQ(r.h.app.dialogs.error, std::optional<std::string>("This document does not allow its content to be changed."));
  EXPECT_FALSE(r.h.app.visible_status().has_value());
}

TEST(EditMode, AddTextTurnsTheModeOnAndArmsANewParagraph) {
  struct Row {
    const char* what;
    bool forbidden, on_before, picture_before;
    bool on_after;
  };
  for (const Row& row : {Row{"off", false, false, false, true}, Row{"on", false, true, false, true},
                         Row{"on with a picture pending", false, true, true, true},
                         Row{"refused", true, false, false, false}}) {
    SCOPED_TRACE(row.what);
    EditRig r(row.forbidden ? forbidding(content_page()) : content_page().bytes(), row.on_before);
    r.h.app.tool = tools::Tool::Rectangle;
    if (row.picture_before) r.mode().pending = {PendingKind::Image, std::vector<std::uint8_t>(4, 255), 1, 1};
    r.run("tools.add_text");
    ASSERT_EQ(r.h.app.edit_content.has_value(), row.on_after);
    if (!row.on_after) {
      EXPECT_TRUE(r.h.app.dialogs.error.has_value());
      continue;
    }
    EXPECT_EQ(r.mode().pending.kind, PendingKind::AddText);
    EXPECT_TRUE(r.mode().pending.pixels.empty());
    EXPECT_TRUE(r.h.app.tool_state.editing_mode);
    if (!row.on_before) {
      EXPECT_EQ(r.h.app.tool, tools::Tool::Select);
    }
  }
}

TEST(EditMode, DriverWordsTakeNoTail) {
  EXPECT_EQ(automation::parse_cmd("editcontent")->id, "tools.edit_content");
  EXPECT_EQ(automation::parse_cmd("addtext")->id, "tools.add_text");
  EXPECT_FALSE(automation::parse_cmd("editcontent:now").has_value());
  EXPECT_FALSE(automation::parse_cmd("addtext:now").has_value());
}

// ---- the handle rule

TEST(EditResized, EachHandleMovesTheEdgesItTouches) {
  const geom::Rect r{10, 20, 110, 70};
  const Vec2 d{5, 7};
  struct Row {
    std::uint8_t handle;
    geom::Rect want;
  };
  for (const Row& row : {Row{0, {15, 27, 110, 70}}, Row{1, {10, 27, 110, 70}}, Row{2, {10, 27, 115, 70}},
                         Row{3, {10, 20, 115, 70}}, Row{4, {10, 20, 115, 77}}, Row{5, {10, 20, 110, 77}},
                         Row{6, {15, 20, 110, 77}}, Row{7, {15, 20, 110, 70}}}) {
    EXPECT_EQ(prepare::resized(r, row.handle, d), row.want) << int(row.handle);
  }
  // Past the opposite corner the box flips and stays normalised.
  EXPECT_EQ(prepare::resized(r, 0, {130, 80}), (geom::Rect{110, 70, 140, 100}));
  EXPECT_EQ(prepare::resized(r, 3, {-150, 0}), (geom::Rect{-40, 20, 10, 70}));
  EXPECT_EQ(prepare::resized(r, 5, {0, -60}), (geom::Rect{10, 10, 110, 20}));
}

// ---- the canvas

TEST(EditCanvas, ThePageIsScannedAndEveryItemOutlined) {
  EditRig r;
  const auto f = r.hover({-50, -50});
  ASSERT_EQ(r.mode().pages.size(), 1u);
  const ce::PageContent& c = r.mode().pages.at(0);
  ASSERT_EQ(c.blocks.size(), 2u);
  ASSERT_EQ(c.images.size(), 1u);
  ASSERT_EQ(f.outlines.size(), 3u);
  for (const auto& o : f.outlines) {
    EXPECT_FLOAT_EQ(o.thickness, 0.5f);
    EXPECT_EQ(o.alpha, 110);
  }
  // The image's outline is its screen rectangle grown by a point.
  const geom::Rect img = r.pages[0].urect({300, 300, 400, 350});
  EXPECT_EQ(f.outlines[2].rect, img.expand(1));
  EXPECT_EQ(f.outlines[2].item, (ItemRef{ItemKind::Image, 0, 0}));
}

TEST(EditCanvas, HoverReachesTwoPointsOutsideAnItem) {
  EditRig r;
  const geom::Rect img = r.pages[0].urect({300, 300, 400, 350});
  const float mid = img.center().y;
  struct Row {
    float dx;
    bool hovered;
  };
  for (const Row& row : {Row{0, true}, Row{2.0f, true}, Row{2.5f, false}}) {
    const auto f = r.hover({img.x1 + row.dx, mid});
    EXPECT_EQ(f.hovered.is(ItemKind::Image), row.hovered) << row.dx;
    EXPECT_EQ(f.cursor.has_value(), row.hovered) << row.dx;
    if (row.hovered) {
      EXPECT_EQ(*f.cursor, view::Cursor::Move);
      EXPECT_FLOAT_EQ(f.outlines[2].thickness, 1.0f);
    }
  }
  // Outside the document area's visible rectangle nothing hovers.
  r.visible = {0, 0, img.x1 - 10, 900};
  EXPECT_TRUE(r.hover({img.x1, mid}).hovered.is(ItemKind::None));
}

TEST(EditCanvas, TheSmallerOfOverlappingItemsWinsAndTiesKeepTheEarlier) {
  struct Row {
    const char* more;
    std::size_t hovered;
  };
  // A second picture: smaller inside the first, or the same size in the same place.
  for (const Row& row : {Row{"q 40 0 0 20 320 310 cm /Im1 Do Q\n", 1}, Row{"q 100 0 0 50 300 300 cm /Im1 Do Q\n", 0}}) {
    EditRig r(content_page(row.more).bytes());
    const auto f = r.hover(r.at(330, 320));
    ASSERT_TRUE(f.hovered.is(ItemKind::Image)) << row.more;
    EXPECT_EQ(f.hovered.index, row.hovered) << row.more;
    r.click(r.at(330, 320));
    EXPECT_EQ(r.mode().selection, f.hovered) << row.more;
  }
}

TEST(EditCanvas, AMoveOfTwoPointsMovesAndAShorterOneOnlySelects) {
  struct Row {
    float distance;
    bool moved;
  };
  for (const Row& row : {Row{1.9f, false}, Row{2.0f, true}}) {
    SCOPED_TRACE(row.distance);
    // The picture.
    {
      EditRig r;
      const std::uint64_t before = r.tab().generation;
      const Vec2 from = r.at(350, 325);
      const auto f = r.drag(from, {from.x + row.distance, from.y});
      EXPECT_EQ(f.action.kind, row.moved ? ActionKind::PlaceImage : ActionKind::None);
      EXPECT_EQ(r.tab().generation != before, row.moved);
      if (row.moved) {
        expect_box(image_box(r), {302, 300, 402, 350});
      } else {
        EXPECT_EQ(r.mode().selection, (ItemRef{ItemKind::Image, 0, 0}));
      }
    }
    // The first paragraph, by the same user-space offset.
    {
      EditRig r;
      r.hover({-50, -50});
      const ce::Box block = r.mode().pages.at(0).blocks[0].bbox;
      const Vec2 from = r.at((block.x0 + block.x1) / 2, (block.y0 + block.y1) / 2);
      const auto f = r.drag(from, {from.x, from.y + row.distance});
      EXPECT_EQ(f.action.kind, row.moved ? ActionKind::MoveText : ActionKind::None);
      if (row.moved) {
        EXPECT_NEAR(f.action.offset.x, 0, 1e-4);
        EXPECT_NEAR(f.action.offset.y, -2.0, 1e-4);
        const ce::Box moved = r.content().blocks[0].bbox;
        EXPECT_NEAR(moved.y0, block.y0 - 2, 0.05);
        EXPECT_NEAR(moved.x0, block.x0, 0.05);
      } else {
        EXPECT_EQ(r.mode().selection, (ItemRef{ItemKind::Text, 0, 0}));
      }
    }
  }
}

TEST(EditCanvas, ResizesSmallerThanFourByFourAreIgnored) {
  struct Row {
    float w, h;
    bool placed;
  };
  for (const Row& row : {Row{4.0f, 4.0f, true}, Row{3.9f, 10, false}, Row{10, 3.9f, false}, Row{150, 80, true}}) {
    EditRig r;
    const geom::Rect img = r.pages[0].urect({300, 300, 400, 350});
    r.click(img.center());
    // Handle 4, the bottom-right corner, dragged so that the box becomes w × h.
    const auto shown = r.hover({-50, -50});
    ASSERT_EQ(shown.handles.size(), 8u);
    const Vec2 h4 = shown.handles[4];
    const Vec2 to{img.x0 + row.w + 1, img.y0 + row.h + 1};
    r.press(h4);
    const auto live = r.hover(to);
    // The box shown during the drag is the one the image then takes.
    EXPECT_EQ(live.outlines[2].rect, (geom::Rect{img.x0, img.y0, img.x0 + row.w, img.y0 + row.h}.expand(1)));
    const auto f = r.release(to);
    EXPECT_EQ(f.action.kind, row.placed ? ActionKind::PlaceImage : ActionKind::None) << row.w << "x" << row.h;
    if (row.placed) expect_box(image_box(r), {300, 350 - row.h, 300 + row.w, 350}, 0.01);
  }
}

TEST(EditCanvas, AHandleTakesThePressBeforeAnItemUnderIt) {
  // The smaller picture overlaps the first one's bottom-right handle.
  EditRig r(content_page("q 40 0 0 20 390 290 cm /Im1 Do Q\n").bytes());
  const geom::Rect img = r.pages[0].urect({300, 300, 400, 350});
  r.click({img.x0 + 5, img.y0 + 5});
  ASSERT_EQ(r.mode().selection, (ItemRef{ItemKind::Image, 0, 0}));
  const Vec2 h4 = r.hover({-50, -50}).handles[4];
  // 4.5 points from the handle on both axes still takes it; the cursor says so.
  const Vec2 near{h4.x + 4.5f, h4.y - 4.5f};
  EXPECT_EQ(r.hover(near).cursor, std::optional(view::Cursor::ResizeNwse));
  r.press(near);
  EXPECT_EQ(r.mode().drag.kind, content_edit::DragKind::Resize);
  EXPECT_EQ(r.mode().drag.handle, 4);
  EXPECT_EQ(r.mode().selection, (ItemRef{ItemKind::Image, 0, 0}));
}

TEST(EditCanvas, APendingPictureTakesItsNaturalSizeOnAClickAndTheDraggedBoxOtherwise) {
  struct Row {
    const char* what;
    std::uint32_t w, h;
    Vec2 drag;
    ce::Box want;  // from the press point (100, 500) in user space
  };
  for (const Row& row : {Row{"click", 50, 30, {0, 0}, {100, 470, 150, 500}},
                         Row{"wider than half the page", 612, 100, {3, 3}, {100, 450, 406, 500}},
                         Row{"drag", 50, 30, {20, 10}, {100, 490, 120, 500}}}) {
    SCOPED_TRACE(row.what);
    EditRig r;
    r.mode().pending = {PendingKind::Image, std::vector<std::uint8_t>(row.w * row.h * 4, 200), row.w, row.h};
    const Vec2 from = r.at(100, 500);
    EXPECT_EQ(r.hover(from).cursor, std::optional(view::Cursor::Crosshair));
    const auto f = r.drag(from, {from.x + row.drag.x, from.y + row.drag.y});
    ASSERT_EQ(f.action.kind, ActionKind::AddImage);
    EXPECT_EQ(r.mode().pending.kind, PendingKind::Nothing);
    const auto c = r.content();
    ASSERT_EQ(c.images.size(), 2u);
    expect_box(c.images[1].bbox, row.want, 0.02);
    EXPECT_TRUE(r.mode().selection.is(ItemKind::None));
  }
}

TEST(EditCanvas, AChangeResetsTheSelectionButKeepsWhatIsArmedAndATabSwitchClearsAll) {
  EditRig r;
  r.click(r.at(350, 325));
  r.mode().crop = true;
  r.mode().pending = {PendingKind::Image, std::vector<std::uint8_t>(4, 1), 1, 1};
  r.hover({-50, -50});
  ASSERT_FALSE(r.mode().pages.empty());
  content_edit::open_editor(r.h.app, 0, 0);
  ASSERT_TRUE(r.mode().editor.has_value());
  // A document change from elsewhere: an undoable edit of the tab.
  auto bytes = quorsel_core::edit::apply_shared(*r.tab().doc, [](quorsel_core::edit::Edit& e) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> info{{"Title", "x"}};
    e.set_info(info);
    return std::expected<void, quorsel_core::Error>{};
  });
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(r.tab().apply_edit(std::move(*bytes)).has_value());
  r.hover({-50, -50});
  EXPECT_TRUE(r.mode().selection.is(ItemKind::None));
  EXPECT_FALSE(r.mode().editor.has_value());
  EXPECT_TRUE(r.mode().crop);
  EXPECT_EQ(r.mode().pending.kind, PendingKind::Image);
  EXPECT_EQ(r.mode().generation, r.tab().generation);
  // Another tab comes to the front.
  r.click(r.at(350, 325));
  r.open(content_page().bytes());
  r.hover({-50, -50});
  EXPECT_TRUE(r.mode().selection.is(ItemKind::None));
  EXPECT_FALSE(r.mode().crop);
  EXPECT_EQ(r.mode().pending.kind, PendingKind::Nothing);
  EXPECT_EQ(r.mode().tab_id, r.tab().id);
}

TEST(EditCanvas, KeysActOnlyWithTheEditorClosedAndNoFieldFocused) {
  struct Row {
    const char* what;
    bool editor, focus;
    bool deleted;
  };
  for (const Row& row : {Row{"free", false, false, true}, Row{"a field has the focus", false, true, false},
                         Row{"the editor is open", true, false, false}}) {
    SCOPED_TRACE(row.what);
    EditRig r;
    r.click(r.at(350, 325));
    if (row.editor) content_edit::open_editor(r.h.app, 0, 1);
    r.key(&CanvasInput::delete_key, row.focus);
    EXPECT_EQ(r.content().images.size(), row.deleted ? 0u : 1u);
    // Escape clears the selection, what is armed and crop mode, under the same conditions.
    EditRig e;
    e.click(e.at(350, 325));
    e.mode().crop = true;
    e.mode().pending.kind = PendingKind::AddText;
    if (row.editor) content_edit::open_editor(e.h.app, 0, 1);
    EXPECT_FALSE(e.key(&CanvasInput::escape, row.focus).leave);
    EXPECT_EQ(e.mode().selection.is(ItemKind::None), row.deleted);
    EXPECT_EQ(!e.mode().crop, row.deleted);
    EXPECT_EQ(e.mode().pending.kind == PendingKind::Nothing, row.deleted);
    // With nothing left to cancel, a second Escape leaves the mode.
    EXPECT_EQ(e.key(&CanvasInput::escape, row.focus).leave, row.deleted);
  }
}

TEST(EditCanvas, BackspaceDeletesTextAndEnterOpensTheEditor) {
  EditRig r;
  r.hover({-50, -50});
  const ce::Box b = r.mode().pages.at(0).blocks[1].bbox;
  const Vec2 in_block = r.at((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  r.click(in_block);
  EXPECT_EQ(r.hover(in_block).cursor, std::optional(view::Cursor::Text));
  r.key(&CanvasInput::enter);
  ASSERT_TRUE(r.mode().editor.has_value());
  EXPECT_EQ(r.mode().editor->block, std::optional<std::size_t>(1));
  EXPECT_EQ(r.mode().editor->text, "Second block text");
  // The block being edited is neither outlined nor hovered.
  const auto f = r.hover(in_block);
  EXPECT_EQ(f.outlines.size(), 2u);
  EXPECT_TRUE(f.hovered.is(ItemKind::None));
  r.mode().editor.reset();
  r.key(&CanvasInput::backspace);
  const auto c = r.content();
  ASSERT_EQ(c.blocks.size(), 1u);
  EXPECT_EQ(c.blocks[0].text, "First paragraph words");
  EXPECT_TRUE(r.mode().selection.is(ItemKind::None));
}

TEST(EditCanvas, ADoubleClickOpensTheEditorOnlyWhenBothPressesHitTheSameBlock) {
  EditRig r;
  r.hover({-50, -50});
  const auto mid = [&](std::size_t i) {
    const ce::Box b = r.mode().pages.at(0).blocks[i].bbox;
    return r.at((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  };
  r.click(mid(0));
  r.press(mid(1), true);
  EXPECT_FALSE(r.mode().editor.has_value());
  r.release(mid(1));
  const auto f = r.press(mid(1), true);
  EXPECT_EQ(f.action.kind, ActionKind::OpenEditor);
  ASSERT_TRUE(r.mode().editor.has_value());
  EXPECT_EQ(r.mode().editor->block, std::optional<std::size_t>(1));
  EXPECT_EQ(r.mode().drag.kind, content_edit::DragKind::None);
}

TEST(EditCanvas, AFloatingLayerOrTheOpenEditorTakesThePointer) {
  for (bool editor : {false, true}) {
    EditRig r;
    r.hover({-50, -50});
    if (editor) content_edit::open_editor(r.h.app, 0, 0);
    CanvasInput in;
    in.hover = in.latest = in.press_origin = r.at(350, 325);
    in.pressed = true;
    in.over_layer = !editor;
    const auto f = r.frame(in);
    // The picture still shows as hovered, but nothing is pressed and the cursor stays.
    EXPECT_TRUE(f.hovered.is(ItemKind::Image)) << editor;
    EXPECT_FALSE(f.cursor.has_value()) << editor;
    EXPECT_TRUE(r.mode().selection.is(ItemKind::None)) << editor;
    EXPECT_EQ(r.mode().drag.kind, content_edit::DragKind::None) << editor;
    EXPECT_TRUE(r.mode().last_press.is(ItemKind::None)) << editor;
  }
}

TEST(EditCanvas, AddTextOpensAnEmptyEditorWhereThePageIsPressed) {
  EditRig r;
  r.mode().pending.kind = PendingKind::AddText;
  // Beside the page nothing happens and the paragraph stays armed.
  r.click({kPageOrigin.x - 10, kPageOrigin.y + 100});
  EXPECT_FALSE(r.mode().editor.has_value());
  EXPECT_EQ(r.mode().pending.kind, PendingKind::AddText);
  r.click(r.at(200, 400));
  ASSERT_TRUE(r.mode().editor.has_value());
  const auto& ed = *r.mode().editor;
  EXPECT_FALSE(ed.block.has_value());
  EXPECT_NEAR(ed.anchor_x, 200, 1e-3);
  EXPECT_NEAR(ed.anchor_y, 400, 1e-3);
  EXPECT_EQ(ed.width, 0);
  EXPECT_EQ(ed.style.size, 12);
  EXPECT_TRUE(ed.text.empty());
  EXPECT_EQ(r.mode().pending.kind, PendingKind::Nothing);
}

TEST(EditCanvas, TheCropIsCutToThePicture) {
  struct Row {
    const char* what;
    ce::Box drawn;  // user space
    std::optional<ce::Box> kept;
  };
  for (const Row& row : {Row{"inside", {320, 310, 360, 340}, ce::Box{320, 310, 360, 340}},
                         Row{"over an edge", {250, 310, 360, 340}, ce::Box{300, 310, 360, 340}},
                         Row{"beside it", {100, 100, 200, 200}, std::nullopt},
                         Row{"too small", {320, 310, 323, 340}, std::nullopt}}) {
    SCOPED_TRACE(row.what);
    EditRig r;
    r.click(r.at(350, 325));
    r.mode().crop = true;
    EXPECT_TRUE(r.hover({-50, -50}).handles.empty());
    const auto before = r.tab().generation;
    const auto f = r.drag(r.at(row.drawn.x0, row.drawn.y1), r.at(row.drawn.x1, row.drawn.y0));
    EXPECT_EQ(r.tab().generation != before, row.kept.has_value());
    // A crop never changes the selection; the change that follows clears it.
    EXPECT_TRUE(r.mode().selection.is(ItemKind::Image));
    r.hover({-50, -50});
    EXPECT_EQ(r.mode().selection.is(ItemKind::Image), !row.kept.has_value());
    if (!row.kept) {
      EXPECT_EQ(f.action.kind, ActionKind::None);
      continue;
    }
    ASSERT_EQ(f.action.kind, ActionKind::CropImage);
    EXPECT_NEAR(f.action.rect.x0, row.kept->x0, 0.01);
    EXPECT_NEAR(f.action.rect.x1, row.kept->x1, 0.01);
    EXPECT_NEAR(f.action.rect.y0, row.kept->y0, 0.01);
    EXPECT_NEAR(f.action.rect.y1, row.kept->y1, 0.01);
    EXPECT_TRUE(r.mode().crop);
  }
}

TEST(EditCanvas, AFailedScanWaitsForTheNextGeneration) {
  EditRig r;
  // A page the document does not have cannot be scanned.
  r.pages.push_back(geom::page_xf(r.tab(), geom::LaidPage{5, {0, 800, 612, 1592}}, kPageOrigin));
  r.hover({-50, -50});
  EXPECT_TRUE(r.mode().failed.contains(5));
  EXPECT_FALSE(r.mode().pages.contains(5));
  EXPECT_EQ(r.mode().scans, 2u);
  for (int i = 0; i < 3; ++i) r.hover({-50, -50});
  EXPECT_EQ(r.mode().scans, 2u);
  // After a change both pages are tried once more.
  r.click(r.at(350, 325));
  r.key(&CanvasInput::delete_key);
  r.hover({-50, -50});
  r.hover({-50, -50});
  EXPECT_EQ(r.mode().scans, 2u);
  EXPECT_TRUE(r.mode().failed.contains(5));
  EXPECT_TRUE(r.mode().pages.at(0).images.empty());
}

// ---- the paragraph editor

TEST(EditApply, EachCase) {
  struct Row {
    const char* what;
    std::optional<std::size_t> block;  // none: a new paragraph
    std::string text;
    bool recolour;
    bool edited;
    std::vector<std::string> texts;  // the page's blocks afterwards
  };
  const std::vector<Row> rows{
      {"unchanged", 0, "First paragraph words", false, false, {"First paragraph words", "Second block text"}},
      {"only trailing space", 0, "First paragraph words  \n\n", false, false, {"First paragraph words", "Second block text"}},
      {"emptied", 0, " \n ", false, true, {"Second block text"}},
      {"retyped", 0, "Changed words here", false, true, {"Changed words here", "Second block text"}},
      {"recoloured", 0, "First paragraph words", true, true, {"First paragraph words", "Second block text"}},
      {"new and blank", std::nullopt, "  \n", false, false, {"First paragraph words", "Second block text"}},
      {"new", std::nullopt, "Fresh note", false, true, {"First paragraph words", "Second block text", "Fresh note"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EditRig r;
    r.hover({-50, -50});
    if (row.block) {
      content_edit::open_editor(r.h.app, 0, *row.block);
    } else {
      r.mode().pending.kind = PendingKind::AddText;
      r.click(r.at(100, 300));
    }
    ASSERT_TRUE(r.mode().editor.has_value());
    r.mode().editor->text = row.text;
    if (row.recolour) r.mode().editor->style.colour = {1, 0, 0};
    const auto undo_before = r.tab().undo_list.size();
    EXPECT_TRUE(content_edit::apply_editor(r.h.app));
    EXPECT_FALSE(r.mode().editor.has_value());
    EXPECT_EQ(r.tab().undo_list.size(), undo_before + (row.edited ? 1 : 0));
    const auto c = r.content();
    std::vector<std::string> texts;
    for (const auto& b : c.blocks) texts.push_back(b.text);
    EXPECT_EQ(texts, row.texts);
    if (row.recolour) {
      ASSERT_FALSE(c.blocks.empty());
      EXPECT_NEAR(c.blocks[0].colour.r, 1, 1e-6);
    }
  }
}

TEST(EditApply, ARefusedCommitKeepsTheEditorAndItsText) {
  // The mode follows the tab in front, here one whose document forbids changes.
  EditRig r;
  r.hover({-50, -50});
  content_edit::open_editor(r.h.app, 0, 0);
  r.mode().editor->text = "Typed with care";
  r.open(forbidding(content_page()));
  const auto bytes = r.tab().bytes();
  EXPECT_FALSE(content_edit::apply_editor(r.h.app));
  ASSERT_TRUE(r.mode().editor.has_value());
  EXPECT_EQ(r.mode().editor->text, "Typed with care");
  EXPECT_EQ(r.h.app.dialogs.error, std::optional<std::string>(content_edit::kRefused));
  EXPECT_EQ(r.tab().bytes(), bytes);
}

TEST(EditApply, ACanvasGestureOnAForbiddingTabChangesNothing) {
  EditRig r;
  r.open(forbidding(content_page()));
  const auto before = r.tab().generation;
  r.drag(r.at(350, 325), r.at(410, 325));
  EXPECT_EQ(r.tab().generation, before);
  EXPECT_EQ(r.h.app.dialogs.error, std::optional<std::string>(content_edit::kRefused));
}

// ---- the toolbar

TEST(EditToolbar, EnablementFollowsTheSelection) {
  struct Row {
    ItemKind kind;
    bool edit, image, remove;
  };
  for (const Row& row : {Row{ItemKind::None, false, false, false}, Row{ItemKind::Text, true, false, true},
                         Row{ItemKind::Image, false, true, true}}) {
    EditRig r;
    r.mode().selection = {row.kind, 0, 0};
    const auto e = content_edit::toolbar_enabled(r.h.app);
    EXPECT_EQ(e.edit, row.edit);
    EXPECT_EQ(e.image, row.image);
    EXPECT_EQ(e.remove, row.remove);
    // Crop needs an image.
    content_edit::toggle_crop(r.h.app);
    EXPECT_EQ(r.mode().crop, row.image);
  }
}

TEST(EditToolbar, AddTextTogglesAndDropsAPendingPicture) {
  EditRig r;
  content_edit::toggle_add_text(r.h.app);
  EXPECT_TRUE(content_edit::toolbar_enabled(r.h.app).add_text_on);
  content_edit::toggle_add_text(r.h.app);
  EXPECT_EQ(r.mode().pending.kind, PendingKind::Nothing);
  r.mode().pending = {PendingKind::Image, std::vector<std::uint8_t>(4, 9), 1, 1};
  content_edit::toggle_add_text(r.h.app);
  EXPECT_EQ(r.mode().pending.kind, PendingKind::AddText);
  EXPECT_TRUE(r.mode().pending.pixels.empty());
}

TEST(EditToolbar, AddImageArmsTheChosenPictureAndAnUnreadableOneLeavesThingsAsTheyWere) {
  TempDir dir;
  const std::vector<std::uint8_t> px(3 * 2 * 4, 77);
  write_file(dir.path / "p.png", *quorsel_core::images::encode_png(px, 3, 2));
  write_file(dir.path / "bad.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  EditRig r;
  r.mode().pending.kind = PendingKind::AddText;
  r.h.dialogs.open_answers.push_back({dir.path / "bad.png"});
  content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::AddImage});
  EXPECT_EQ(r.mode().pending.kind, PendingKind::AddText);
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>("The picture could not be read."));
  r.h.dialogs.open_answers.push_back({dir.path / "p.png"});
  content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::AddImage});
  EXPECT_EQ(r.mode().pending.kind, PendingKind::Image);
  EXPECT_EQ(r.mode().pending.width, 3u);
  EXPECT_EQ(r.mode().pending.height, 2u);
  EXPECT_EQ(r.mode().pending.pixels, px);
  // Cancelled: nothing changes.
  content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::AddImage});
  EXPECT_EQ(r.mode().pending.kind, PendingKind::Image);
}

TEST(EditToolbar, TurnsAndReplaceChangeTheSelectedPicture) {
  struct Row {
    content_edit::ToolbarAction action;
    ce::Box want;
  };
  // About the centre (350, 325): a quarter turn stands the 100 × 50 box on end.
  for (const Row& row : {Row{{content_edit::ToolbarKind::Turn, 90.0, false, false}, {325, 275, 375, 375}},
                         Row{{content_edit::ToolbarKind::Turn, -90.0, false, false}, {325, 275, 375, 375}},
                         Row{{content_edit::ToolbarKind::Turn, 0.0, true, false}, {300, 300, 400, 350}}}) {
    EditRig r;
    r.click(r.at(350, 325));
    const auto before = r.content().images[0].matrix;
    content_edit::carry_out(r.h.app, row.action);
    const auto c = r.content();
    ASSERT_EQ(c.images.size(), 1u);
    expect_box(c.images[0].bbox, row.want);
    const auto m = c.images[0].matrix;
    EXPECT_TRUE(m.a != before.a || m.b != before.b || m.c != before.c || m.d != before.d);
  }
  // Replace keeps the placement and draws a new image.
  TempDir dir;
  write_file(dir.path / "p.png", *quorsel_core::images::encode_png(std::vector<std::uint8_t>(16, 10), 2, 2));
  EditRig r;
  r.click(r.at(350, 325));
  const auto old_ref = r.content().images[0].xobject;
  r.h.dialogs.open_answers.push_back({dir.path / "p.png"});
  content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::Replace});
  const auto c = r.content();
  ASSERT_EQ(c.images.size(), 1u);
  expect_box(c.images[0].bbox, {300, 300, 400, 350});
  EXPECT_NE(c.images[0].xobject, old_ref);
  EXPECT_TRUE(c.images[0].name.starts_with("QrsIm"));
}

TEST(EditToolbar, CloseLeavesTheModeAndAPendingPictureIsLost) {
  EditRig r;
  r.mode().pending = {PendingKind::Image, std::vector<std::uint8_t>(4, 9), 1, 1};
  content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::Leave});
  EXPECT_FALSE(r.h.app.edit_content.has_value());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
}

TEST(EditSaveImage, TheExtensionDecidesTheFormat) {
  const std::vector<std::uint8_t> rgba(4 * 3 * 4, 100);
  const auto jpeg = quorsel_core::images::encode_jpeg(std::vector<std::uint8_t>(4 * 3 * 3, 50), 4, 3, 3, 80);
  const std::vector<std::uint8_t> png_sig{0x89, 'P', 'N', 'G'};
  const std::vector<std::uint8_t> jpeg_sig{0xFF, 0xD8};
  struct Row {
    const char* name;
    bool kept;
    std::optional<std::vector<std::uint8_t>> starts;  // none: refused
    bool stored;                                       // the kept bytes themselves
  };
  for (const Row& row : {Row{"a.jpg", true, jpeg_sig, true}, Row{"a.JPEG", true, jpeg_sig, true},
                         Row{"a.jpg", false, jpeg_sig, false}, Row{"a.png", true, png_sig, false},
                         Row{"a.png", false, png_sig, false}, Row{"noext", true, png_sig, false},
                         Row{"a.gif", false, std::nullopt, false}, Row{"a.tiff", true, std::nullopt, false}}) {
    SCOPED_TRACE(std::string(row.name) + (row.kept ? " kept" : ""));
    const auto out = content_edit::image_file_bytes(row.name, rgba, 4, 3, row.kept ? jpeg : std::nullopt);
    if (!row.starts) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), "only PNG and JPEG can be written");
      continue;
    }
    ASSERT_TRUE(out.has_value());
    ASSERT_GE(out->size(), row.starts->size());
    EXPECT_TRUE(std::equal(row.starts->begin(), row.starts->end(), out->begin()));
    EXPECT_EQ(*out == *jpeg, row.stored);
    if (*row.starts == png_sig) {
      const auto back = quorsel_core::images::decode_file(*out);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->pixels, rgba);
    }
  }
}

TEST(EditSaveImage, WritesTheStoredJpegOrAPngAndRefusesOtherNames) {
  TempDir dir;
  // The JPEG picture: its stored bytes under .jpg.
  {
    EditRig r(content_page({}, true).bytes());
    r.click(r.at(350, 325));
    r.h.dialogs.save_answers.push_back(dir.path / "i.jpg");
    content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::SaveImage});
    ASSERT_EQ(r.h.dialogs.proposed, std::vector<std::string>{"image.jpg"});
    auto e = quorsel_core::edit::Edit::create(*r.tab().doc);
    const auto stored = e->object({100, 0});
    ASSERT_TRUE(stored && stored->as_stream());
    const auto& data = stored->as_stream()->data;
    EXPECT_EQ(read_file(dir.path / "i.jpg"), std::vector<std::uint8_t>(data.begin(), data.end()));
    // The same picture as PNG: its pixels.
    r.h.dialogs.save_answers.push_back(dir.path / "i.png");
    content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::SaveImage});
    const auto png = quorsel_core::images::decode_file(read_file(dir.path / "i.png"));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 8u);
    EXPECT_EQ(png->height, 4u);
  }
  // The Flate picture suggests PNG; a GIF name is refused.
  EditRig r;
  r.click(r.at(350, 325));
  r.h.dialogs.save_answers.push_back(dir.path / "i.gif");
  content_edit::carry_out(r.h.app, {content_edit::ToolbarKind::SaveImage});
  EXPECT_EQ(r.h.dialogs.proposed, std::vector<std::string>{"image.png"});
  EXPECT_FALSE(std::filesystem::exists(dir.path / "i.gif"));
  EXPECT_EQ(r.h.app.visible_status(),
            std::optional<std::string>("The image could not be saved: only PNG and JPEG can be written"));
}

}  // namespace
}  // namespace tirven::testing
