// Redaction Properties and Redaction Codes: how the dialog opens on a look, the look it saves,
// rewriting marks as one step where changes are allowed, and the code sets' own editing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/json.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/redact.h"
#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/state.h"
#include "app/protect/policies/store.h"
#include "core/document/document.h"
#include "core/redact/marks.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace redact_props_test {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace redact = protect::redact;
namespace store = protect::store;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using quorsel_core::redact::Align;
using quorsel_core::redact::Appearance;

struct PropsRig {
  fixture::TempFile scratch{"x"};
  fixture::ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  fakes::AppHarness h;
  void add_tab(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
  }
  tab::Tab& tab(std::size_t i) { return h.app.tabs[i]; }
  std::vector<std::uint8_t> bytes(std::size_t i) { return tab(i).doc->data()->to_vector(); }
  // Marks through Mark Pages, with the look saved first.
  void mark(const std::string& range, const Appearance& look) {
    ASSERT_TRUE(store::save(store::kAppearanceFile, look).has_value());
    redact::PagesDialog d{range, std::nullopt, 0};
    ASSERT_TRUE(redact::mark_chosen_pages(h.app, d)) << d.error.value_or("");
  }
  std::vector<obj::ObjRef> marks(std::size_t i) { return redact::update_marks(*tab(i).doc); }
  obj::Dict dict(std::size_t i, obj::ObjRef ref) { return tab(i).doc->resolve_dict(ref).value_or(obj::Dict{}); }
};

std::vector<std::uint8_t> six_pages() { return fixture::page_document(6).bytes(); }

std::vector<store::CodeSet> two_sets() {
  return {store::CodeSet{"Short", {{"x", "ex"}, {"y", "why"}}},
          store::CodeSet{"Long", {{"x", ""}, {"y", ""}, {"z", "zed"}}}};
}

TEST(RedactProps, ResultTakesTheOverlayFromTheChosenSource) {
  redact::PropsDialog d;
  d.base.fill = {0, 0, 1};
  d.base.mark_color = {0, 1, 0};
  d.base.text_color = {1, 1, 0};
  d.base.align = Align::Right;
  d.base.repeat = true;
  d.base.overlay_text = "from the mark";
  d.base.font_size = 30;
  d.custom_text = "  WITHHELD \t";
  d.codes = {"(b)(7)(C)", "(b)(6)"};
  d.font_size = 14;
  struct Case {
    bool use_overlay, use_codes, auto_size;
    std::string text;
    float size;
  };
  for (const Case& c : std::vector<Case>{
           {false, true, false, "", 14},
           {false, false, true, "", 0},
           {true, true, false, "(b)(7)(C), (b)(6)", 14},
           {true, false, false, "WITHHELD", 14},
           {true, false, true, "WITHHELD", 0},
       }) {
    d.use_overlay = c.use_overlay;
    d.use_codes = c.use_codes;
    d.auto_size = c.auto_size;
    Appearance want = d.base;
    want.overlay_text = c.text;
    want.font_size = c.size;
    EXPECT_EQ(d.result(), want) << c.use_overlay << c.use_codes << c.auto_size;
  }
  d.use_overlay = true;
  d.use_codes = true;
  d.codes.clear();
  EXPECT_EQ(d.result().overlay_text, "");
}

TEST(RedactProps, OpensOnCodesOfOneSetOrElseOnCustomText) {
  struct Case {
    std::string text;
    float size;
    bool use_codes;
    std::size_t set_index;
    std::vector<std::string> codes;
    std::string custom;
    bool auto_size;
    float shown_size;
  };
  for (const Case& c : std::vector<Case>{
           {"y, z", 12, true, 1, {"y", "z"}, "", false, 12},
           {"y, x", 12, true, 0, {"y", "x"}, "", false, 12},
           {"z", 0, true, 1, {"z"}, "", true, 10},
           {"x,y", -3, false, 0, {}, "x,y", true, 10},
           {"x, q", 72, false, 0, {}, "x, q", false, 72},
           {"x, , y", 12, false, 0, {}, "x, , y", false, 12},
           {"", 12, false, 0, {}, "", false, 12},
       }) {
    Appearance look;
    look.overlay_text = c.text;
    look.font_size = c.size;
    const redact::PropsDialog d = redact::props_for(look, two_sets(), std::nullopt);
    EXPECT_EQ(d.use_codes, c.use_codes) << c.text;
    EXPECT_EQ(d.set_index, c.set_index) << c.text;
    EXPECT_EQ(d.codes, c.codes) << c.text;
    EXPECT_EQ(d.custom_text, c.custom) << c.text;
    EXPECT_EQ(d.use_overlay, !c.text.empty()) << c.text;
    EXPECT_EQ(d.auto_size, c.auto_size) << c.text;
    EXPECT_EQ(d.font_size, c.shown_size) << c.text;
    EXPECT_FALSE(d.update_all);
    EXPECT_FALSE(d.error.has_value());
    // Opened and saved untouched, the look is the one it opened on.
    Appearance same = look;
    if (!(look.font_size > 0)) same.font_size = 0;
    EXPECT_EQ(d.result(), same) << c.text;
  }
  Appearance look;
  look.overlay_text = "x";
  const redact::PropsDialog no_sets = redact::props_for(look, {}, std::nullopt);
  EXPECT_FALSE(no_sets.use_codes);
  EXPECT_EQ(no_sets.custom_text, "x");
  // The built-in sets: two exemption codes open in the first set.
  look.overlay_text = "(b)(6), (b)(7)(C)";
  const redact::PropsDialog foia = redact::props_for(look, store::default_code_sets(), std::nullopt);
  EXPECT_TRUE(foia.use_codes);
  EXPECT_EQ(foia.set_index, 0u);
  EXPECT_EQ(foia.codes, (std::vector<std::string>{"(b)(6)", "(b)(7)(C)"}));
}

bool is_pdf_date(const obj::Dict& d) {
  const obj::Object* m = d.get("M");
  return m && m->as_string() && std::regex_match(*m->as_string(), std::regex(R"(D:\d{14}(Z|[+-]\d{2}'\d{2}'?)?)"));
}

// A page with a Redact mark whose overlay is two codes, and a Square beside it.
std::vector<std::uint8_t> marked_and_square() {
  fixture::PdfFixture f = fixture::page_document(1);
  Appearance look;
  look.overlay_text = "(b)(6), (b)(7)(C)";
  look.fill = {0, 0, 1};
  const obj::Rect area{100, 100, 300, 200};
  obj::Dict mark = quorsel_core::redact::mark_dict(std::span(&area, 1), look, "Ann");
  mark.set("Type", obj::Object::name("Annot"));
  const obj::ObjRef m = f.add(obj::Object(std::move(mark)));
  const obj::ObjRef sq = f.add(obj::Object(obj::Dict::typed("Annot")
                                               .with("Subtype", obj::Object::name("Square"))
                                               .with("Rect", obj::Object::rect({320, 100, 400, 200}))));
  obj::Dict page = *f.objects.at(fixture::kPage0).as_dict();
  page.set("Annots", obj::Object(obj::Array{obj::Object(m), obj::Object(sq)}));
  f.set(fixture::kPage0, obj::Object(std::move(page)));
  return f.bytes();
}

TEST(RedactProps, OpensOnTheSelectedRedactMarkOnly) {
  PropsRig rig;
  Appearance saved;
  saved.overlay_text = "SAVED";
  ASSERT_TRUE(store::save(store::kAppearanceFile, saved).has_value());
  // No tab: the saved default.
  redact::open_props(rig.h.app);
  ASSERT_TRUE(protect::state(rig.h.app).props.has_value());
  EXPECT_EQ(protect::state(rig.h.app).props->custom_text, "SAVED");
  EXPECT_FALSE(protect::state(rig.h.app).props->target.has_value());

  rig.add_tab(marked_and_square());
  const auto annots = rig.tab(0).annotations(0);
  ASSERT_TRUE(annots && annots->size() == 2);
  const obj::ObjRef mark = *(*annots)[0].reference;
  const obj::ObjRef square = *(*annots)[1].reference;

  rig.tab(0).selected_annot = tab::AnnotSelection{0, square};
  redact::open_props(rig.h.app);
  EXPECT_EQ(protect::state(rig.h.app).props->custom_text, "SAVED");
  EXPECT_FALSE(protect::state(rig.h.app).props->target.has_value());

  rig.tab(0).selected_annot = tab::AnnotSelection{0, mark};
  redact::open_props(rig.h.app);
  const redact::PropsDialog& d = *protect::state(rig.h.app).props;
  EXPECT_EQ(d.target, mark);
  EXPECT_TRUE(d.use_codes);
  EXPECT_EQ(d.set_index, 0u);
  EXPECT_EQ(d.code_sets, store::default_code_sets());
  EXPECT_EQ(d.codes, (std::vector<std::string>{"(b)(6)", "(b)(7)(C)"}));
  EXPECT_EQ(d.base.fill, (std::array<float, 3>{0, 0, 1}));

  // Saved as opened: the mark, which had no date, gets one and keeps its codes; the Square stays.
  const obj::Dict square_before = rig.dict(0, square);
  ASSERT_EQ(rig.dict(0, mark).get("M"), nullptr);
  redact::PropsDialog opened = d;
  ASSERT_TRUE(redact::save_props(rig.h.app, opened)) << opened.error.value_or("");
  EXPECT_EQ(rig.tab(0).undo_list.size(), 1u);
  EXPECT_TRUE(is_pdf_date(rig.dict(0, mark)));
  EXPECT_EQ(Appearance::from_annotation(rig.dict(0, mark)).overlay_text, "(b)(6), (b)(7)(C)");
  EXPECT_EQ(rig.dict(0, square), square_before);
}

TEST(RedactProps, OkWithoutMarksToRewriteOnlySavesTheDefault) {
  PropsRig rig;
  rig.add_tab(six_pages());
  const auto before = rig.bytes(0);
  for (const bool update_all : {false, true}) {
    redact::open_props(rig.h.app);
    redact::PropsDialog d = *protect::state(rig.h.app).props;
    d.use_overlay = true;
    d.custom_text = update_all ? " ALL " : "NEW";
    d.update_all = update_all;
    ASSERT_TRUE(redact::save_props(rig.h.app, d)) << d.error.value_or("");
    EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redaction properties saved");
    EXPECT_EQ(store::appearance().overlay_text, update_all ? "ALL" : "NEW");
    EXPECT_EQ(rig.bytes(0), before);
    EXPECT_TRUE(rig.tab(0).undo_list.empty());
  }
}

TEST(RedactProps, SaveFailureKeepsTheDialogOpenAndTouchesNothing) {
  PropsRig rig;
  rig.add_tab(six_pages());
  rig.mark("2", Appearance{});
  const auto before = rig.bytes(0);
  fixture::ScopedEnv nowhere("QUORSEL_PREFS", "");
  redact::PropsDialog d = redact::props_for(Appearance{}, {}, std::nullopt);
  d.update_all = true;
  EXPECT_FALSE(redact::save_props(rig.h.app, d));
  EXPECT_EQ(d.error, "There is no settings folder.");
  EXPECT_EQ(rig.bytes(0), before);
  EXPECT_EQ(rig.tab(0).undo_list.size(), 1u);
}

std::vector<std::string> keys_of(const obj::Dict& d) {
  std::vector<std::string> out;
  for (const auto& e : d) out.push_back(e.key);
  return out;
}

TEST(RedactProps, RewritesTheTargetOrEveryMarkAsOneStep) {
  PropsRig rig;
  rig.add_tab(six_pages());
  rig.h.app.prefs.author = "Jane Roe";
  Appearance first;
  first.overlay_text = "OLD";
  rig.mark("3, 5", first);
  const auto marks = rig.marks(0);
  ASSERT_EQ(marks.size(), 2u);
  const obj::Dict old_three = rig.dict(0, marks[0]);
  const obj::Dict old_five = rig.dict(0, marks[1]);

  // The selected mark alone.
  redact::PropsDialog d = redact::props_for(first, {}, marks[1]);
  d.base.mark_color = {0, 0, 1};
  d.custom_text = "FIVE";
  ASSERT_TRUE(redact::save_props(rig.h.app, d)) << d.error.value_or("");
  EXPECT_EQ(rig.tab(0).undo_list.size(), 2u);
  EXPECT_EQ(quorsel_core::redact::marks_on_page(*rig.tab(0).doc, 2)[0].appearance, first);
  EXPECT_EQ(quorsel_core::redact::marks_on_page(*rig.tab(0).doc, 4)[0].appearance, d.result());
  EXPECT_EQ(keys_of(rig.dict(0, marks[0])), keys_of(old_three));

  // Every mark, with the overlay turned off: the other keys stay where they were.
  d = redact::props_for(first, {}, std::nullopt);
  d.use_overlay = false;
  d.update_all = true;
  d.base.fill = {1, 0, 0};
  ASSERT_TRUE(redact::save_props(rig.h.app, d)) << d.error.value_or("");
  EXPECT_EQ(rig.tab(0).undo_list.size(), 3u);
  for (const auto& [ref, old] : {std::pair{marks[0], old_three}, std::pair{marks[1], old_five}}) {
    const obj::Dict now = rig.dict(0, ref);
    std::vector<std::string> want = keys_of(old);
    std::erase(want, "OverlayText");
    EXPECT_EQ(keys_of(now), want);
    EXPECT_TRUE(is_pdf_date(now));
    for (const char* kept : {"Subtype", "Rect", "QuadPoints", "T", "NM", "CreationDate", "P"}) {
      ASSERT_NE(now.get(kept), nullptr) << kept;
      EXPECT_EQ(*now.get(kept), *old.get(kept)) << kept;
    }
    EXPECT_EQ(Appearance::from_annotation(now), d.result());
  }
  rig.tab(0).undo();
  EXPECT_EQ(quorsel_core::redact::marks_on_page(*rig.tab(0).doc, 2)[0].appearance, first);
}

TEST(RedactProps, AMarkThatIsGoneFailsTheRewriteButTheDefaultStaysSaved) {
  PropsRig rig;
  rig.add_tab(six_pages());
  const auto before = rig.bytes(0);
  redact::PropsDialog d = redact::props_for(Appearance{}, {}, obj::ObjRef{999, 0});
  d.use_overlay = true;
  d.custom_text = "KEPT";
  EXPECT_FALSE(redact::save_props(rig.h.app, d));
  EXPECT_EQ(d.error, "The marks could not be updated: annotation not found");
  EXPECT_EQ(store::appearance().overlay_text, "KEPT");
  EXPECT_EQ(rig.bytes(0), before);
  EXPECT_TRUE(rig.tab(0).undo_list.empty());
}

// The permission asked for is that of the tab being rewritten, at OK.
TEST(RedactProps, RewriteRefusedWhereChangesAreForbidden) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::vector<std::uint8_t> marked;
  {
    PropsRig first;
    first.add_tab(six_pages());
    first.mark("2", Appearance{});
    marked = first.bytes(0);
  }
  const auto forbidding = fixture::qpdf_transform(marked, {"--encrypt", "", "0wner", "256", "--modify=none", "--"});
  ASSERT_FALSE(forbidding.empty());
  PropsRig rig;
  rig.add_tab(forbidding);
  redact::open_props(rig.h.app);
  ASSERT_TRUE(protect::state(rig.h.app).props.has_value());
  redact::PropsDialog d = *protect::state(rig.h.app).props;
  d.update_all = true;
  d.use_overlay = true;
  d.custom_text = "SAVED ANYWAY";
  EXPECT_FALSE(redact::save_props(rig.h.app, d));
  EXPECT_EQ(d.error, std::string(redact::kRefused));
  EXPECT_EQ(store::appearance().overlay_text, "SAVED ANYWAY");
  EXPECT_EQ(rig.bytes(0), forbidding);
  EXPECT_TRUE(rig.tab(0).undo_list.empty());
}

// ---- qpdf's reading of the marks

struct QpdfView {
  json::Value root;
  const json::Value* object(obj::ObjRef ref) const {
    const json::Value* q = root.find("qpdf");
    if (!q || q->items.size() < 2) return nullptr;
    const json::Value* o = q->items[1].find("obj:" + std::to_string(ref.num) + " " + std::to_string(ref.generation) + " R");
    return o ? o->find("value") : nullptr;
  }
};

std::optional<QpdfView> qpdf_view(const std::vector<std::uint8_t>& bytes) {
  fixture::TempFile file("peer.pdf");
  file.write(bytes);
  const auto text = fixture::program_output({"qpdf", "--json", file.path().string()});
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed) return std::nullopt;
  return QpdfView{std::move(*parsed)};
}

std::vector<double> numbers(const json::Value* v) {
  std::vector<double> out;
  if (v)
    for (const json::Value& item : v->items) out.push_back(std::stod(item.text));
  return out;
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " [" << i << "]";
}

// Upright, turned and cropped pages: the mark covers the crop box in default user space.
TEST(RedactProps, PeerReadsPageMarksOnTurnedAndCroppedPages) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  fixture::PdfFixture f = fixture::page_document(3);
  {
    obj::Dict turned = *f.objects.at(fixture::page_obj(1)).as_dict();
    turned.set("Rotate", obj::Object(std::int64_t{90}));
    f.set(fixture::page_obj(1), obj::Object(std::move(turned)));
    obj::Dict cropped = *f.objects.at(fixture::page_obj(2)).as_dict();
    cropped.set("CropBox", obj::Object::rect({50, 60, 400, 700}));
    f.set(fixture::page_obj(2), obj::Object(std::move(cropped)));
  }
  PropsRig rig;
  rig.add_tab(f.bytes());
  rig.h.app.prefs.author = "Jane Roe";
  Appearance look;
  look.fill = {0, 0.5f, 1};
  look.mark_color = {0.25f, 0, 0.75f};
  look.text_color = {1, 0.5f, 0};
  look.font_size = 14;
  look.align = Align::Center;
  look.overlay_text = "WITHHELD";
  look.repeat = true;
  rig.mark("1-3", look);
  const auto view = qpdf_view(rig.bytes(0));
  ASSERT_TRUE(view.has_value());
  const std::vector<std::vector<double>> areas = {{0, 0, 612, 792}, {0, 0, 612, 792}, {50, 60, 400, 700}};
  for (std::size_t p = 0; p < 3; ++p) {
    const json::Value* page = view->object(fixture::page_obj(p));
    ASSERT_NE(page, nullptr);
    const json::Value* annots = page->find("/Annots");
    ASSERT_TRUE(annots && annots->items.size() == 1) << p;
    unsigned num = 0, gen = 0;
    ASSERT_EQ(std::sscanf(annots->items[0].text.c_str(), "%u %u R", &num, &gen), 2);
    const json::Value* mark = view->object(obj::ObjRef{num, static_cast<std::uint16_t>(gen)});
    ASSERT_NE(mark, nullptr);
    const auto text = [&](const char* key) {
      const json::Value* v = mark->find(key);
      return v ? v->text : std::string("(missing)");
    };
    EXPECT_EQ(text("/Subtype"), "/Redact");
    const std::vector<double>& a = areas[p];
    expect_near_all(numbers(mark->find("/Rect")), a, "Rect " + std::to_string(p));
    expect_near_all(numbers(mark->find("/QuadPoints")), {a[0], a[3], a[2], a[3], a[0], a[1], a[2], a[1]},
                    "QuadPoints " + std::to_string(p));
    expect_near_all(numbers(mark->find("/IC")), {0, 0.5, 1}, "IC");
    expect_near_all(numbers(mark->find("/C")), {0.25, 0, 0.75}, "C");
    EXPECT_EQ(text("/DA"), "u:/Helv 14 Tf 1 0.5 0 rg");
    EXPECT_EQ(text("/Q"), "1");
    EXPECT_EQ(text("/OverlayText"), "u:WITHHELD");
    ASSERT_NE(mark->find("/Repeat"), nullptr);
    EXPECT_TRUE(mark->find("/Repeat")->boolean);
    EXPECT_EQ(text("/T"), "u:Jane Roe");
  }
  fixture::TempFile out("marked.pdf");
  out.write(rig.bytes(0));
  EXPECT_EQ(fixture::run_program({"qpdf", "--check", out.path().string()}), 0);
}

// Another reader sees the rewritten look, the other keys as they were and a fresh date.
TEST(RedactProps, PeerReadsRewrittenMarks) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  PropsRig rig;
  rig.add_tab(six_pages());
  rig.mark("3, 5", Appearance{});
  const auto before = qpdf_view(rig.bytes(0));
  ASSERT_TRUE(before.has_value());
  redact::PropsDialog d = redact::props_for(Appearance{}, {}, std::nullopt);
  d.update_all = true;
  d.use_overlay = true;
  d.custom_text = "  WITHHELD  ";
  d.base.repeat = true;
  d.base.mark_color = {0, 0, 1};
  ASSERT_TRUE(redact::save_props(rig.h.app, d)) << d.error.value_or("");
  const auto after = qpdf_view(rig.bytes(0));
  ASSERT_TRUE(after.has_value());
  const auto marks = rig.marks(0);
  ASSERT_EQ(marks.size(), 2u);
  for (const obj::ObjRef ref : marks) {
    const json::Value* old = before->object(ref);
    const json::Value* now = after->object(ref);
    ASSERT_TRUE(old && now);
    for (const char* kept : {"/Subtype", "/Rect", "/QuadPoints", "/NM", "/CreationDate", "/P", "/F"}) {
      ASSERT_TRUE(old->find(kept) && now->find(kept)) << kept;
      EXPECT_EQ(json::write_compact(*now->find(kept)), json::write_compact(*old->find(kept))) << kept;
    }
    ASSERT_NE(now->find("/OverlayText"), nullptr);
    EXPECT_EQ(now->find("/OverlayText")->text, "u:WITHHELD");
    EXPECT_TRUE(now->find("/Repeat")->boolean);
    expect_near_all(numbers(now->find("/C")), {0, 0, 1}, "C");
    ASSERT_NE(now->find("/M"), nullptr);
    EXPECT_TRUE(std::regex_match(now->find("/M")->text, std::regex(R"(u:D:\d{14}.*)"))) << now->find("/M")->text;
  }
  fixture::TempFile out("rewritten.pdf");
  out.write(rig.bytes(0));
  EXPECT_EQ(fixture::run_program({"qpdf", "--check", out.path().string()}), 0);
}

// ---- Redaction Codes

TEST(RedactCodes, EditingTheSetsChangesOnlyTheDialog) {
  PropsRig rig;
  redact::open_codes(rig.h.app);
  ASSERT_TRUE(protect::state(rig.h.app).codes.has_value());
  redact::CodesDialog d = *protect::state(rig.h.app).codes;
  EXPECT_EQ(d.sets, store::default_code_sets());

  d.new_set_name = "   ";
  redact::add_code_set(d);
  EXPECT_EQ(d.sets.size(), 2u);
  d.new_set_name = "  Court ";
  redact::add_code_set(d);
  ASSERT_EQ(d.sets.size(), 3u);
  EXPECT_EQ(d.sets[2], (store::CodeSet{"Court", {}}));
  EXPECT_EQ(d.selected, 2u);
  EXPECT_EQ(d.new_set_name, "");

  d.selected = 1;
  redact::delete_code_set(d);
  EXPECT_EQ(d.selected, 0u);
  ASSERT_EQ(d.sets.size(), 2u);
  EXPECT_EQ(d.sets[1].name, "Court");

  redact::restore_default_codes(d);
  EXPECT_EQ(d.sets, store::default_code_sets());
  EXPECT_EQ(d.selected, 0u);
  // Nothing was saved: the file is still absent.
  EXPECT_FALSE(std::filesystem::exists(rig.scratch.folder() / store::kCodesFile));
}

TEST(RedactCodes, ImportAppendsEitherFormAndNamesAForeignFile) {
  PropsRig rig;
  redact::CodesDialog d{{}, "", std::nullopt, 0};
  fixture::TempFile one("one.json");
  fixture::write_text(one.path(), R"({"name": "Court", "codes": [{"code": "C1", "description": "sealed"}]})");
  fixture::TempFile list("list.json");
  fixture::write_text(list.path(), R"([{"name": "A"}, {"name": "B", "codes": []}])");
  fixture::TempFile foreign("foreign.json");
  fixture::write_text(foreign.path(), R"({"name": "Court"} trailing)");
  redact::import_codes(d, one.path());
  redact::import_codes(d, one.path());
  redact::import_codes(d, list.path());
  EXPECT_FALSE(d.error.has_value());
  const store::CodeSet court{"Court", {{"C1", "sealed"}}};
  EXPECT_EQ(d.sets, (std::vector<store::CodeSet>{court, court, {"A", {}}, {"B", {}}}));
  for (const auto& path : {foreign.path(), foreign.folder() / "missing.json"}) {
    redact::import_codes(d, path);
    EXPECT_EQ(d.error, "\u201c" + path.string() + "\u201d is not a redaction code file.");
  }
  EXPECT_EQ(d.sets.size(), 4u);
}

TEST(RedactCodes, ExportWritesTheDialogsSetsAsTheFileReadsThem) {
  PropsRig rig;
  redact::CodesDialog d{{store::CodeSet{"Court", {{"C1", "sealed"}}}}, "", std::nullopt, 0};
  fixture::TempFile out("c.json");
  redact::export_codes(d, out.path());
  EXPECT_FALSE(d.error.has_value());
  EXPECT_EQ(fixture::read_text(out.path()), store::write_code_sets(d.sets));
  EXPECT_EQ(store::parse_code_set_import(fixture::read_text(out.path())).value_or(std::vector<store::CodeSet>{}), d.sets);
  redact::export_codes(d, out.folder() / "no-such-folder" / "c.json");
  EXPECT_TRUE(d.error.has_value());
}

TEST(RedactCodes, SaveDropsUnnamedSetsAndRefreshesProperties) {
  PropsRig rig;
  redact::open_props(rig.h.app);
  protect::state(rig.h.app).props->set_index = 1;
  protect::state(rig.h.app).props->codes = {"kept"};
  redact::CodesDialog d{{store::CodeSet{" \t", {{"lost", ""}}}, store::CodeSet{"Court", {{"", ""}}}}, "", std::nullopt, 0};
  ASSERT_TRUE(redact::save_codes(rig.h.app, d)) << d.error.value_or("");
  EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redaction codes saved");
  const std::vector<store::CodeSet> want{store::CodeSet{"Court", {{"", ""}}}};
  EXPECT_EQ(store::code_sets(), want);
  const redact::PropsDialog& props = *protect::state(rig.h.app).props;
  EXPECT_EQ(props.code_sets, want);
  EXPECT_EQ(props.set_index, 0u);
  EXPECT_EQ(props.codes, (std::vector<std::string>{"kept"}));

  // An empty list leaves index 0, and a failure keeps the dropped sets gone.
  fixture::ScopedEnv nowhere("QUORSEL_PREFS", "");
  d.sets = {store::CodeSet{"", {}}};
  EXPECT_FALSE(redact::save_codes(rig.h.app, d));
  EXPECT_EQ(d.error, "There is no settings folder.");
  EXPECT_TRUE(d.sets.empty());
}

// ---- The windows, drawn

TEST(RedactWindows, OneShotRequestRunsTheFirstOpenWindowsActionOnce) {
  PropsRig rig;
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { redact::frame(rig.h.app); };
  redact::open_props(rig.h.app);
  redact::open_codes(rig.h.app);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Use overlay text"));
  EXPECT_TRUE(gui.shows("Add Code"));

  rig.h.app.ext_ok = true;
  gui.frame(draw);
  EXPECT_FALSE(rig.h.app.ext_ok);
  EXPECT_FALSE(protect::state(rig.h.app).props.has_value());
  EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redaction properties saved");
  ASSERT_TRUE(protect::state(rig.h.app).codes.has_value());
  gui.frame(draw);
  EXPECT_TRUE(protect::state(rig.h.app).codes.has_value());
  EXPECT_FALSE(std::filesystem::exists(rig.scratch.folder() / store::kCodesFile));

  ASSERT_TRUE(gui.click("Save", draw));
  EXPECT_FALSE(protect::state(rig.h.app).codes.has_value());
  EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redaction codes saved");
  EXPECT_EQ(store::code_sets(), store::default_code_sets());
  EXPECT_TRUE(std::filesystem::exists(rig.scratch.folder() / store::kCodesFile));
}

TEST(RedactWindows, ButtonsOpenTheNextWindowAndLeaveTheirOwnOpen) {
  PropsRig rig;
  rig.add_tab(six_pages());
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { redact::frame(rig.h.app); };
  redact::open_pages(rig.h.app);
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Properties\u2026", draw));
  EXPECT_TRUE(protect::state(rig.h.app).pages.has_value());
  ASSERT_TRUE(protect::state(rig.h.app).props.has_value());
  EXPECT_TRUE(gui.shows("Use overlay text"));

  // Edit Codes… belongs to the overlay section, which is off until overlay text is used.
  ASSERT_TRUE(gui.click("Edit Codes\u2026", draw));
  EXPECT_FALSE(protect::state(rig.h.app).codes.has_value());
  ASSERT_TRUE(gui.click("Use overlay text", draw));
  ASSERT_TRUE(gui.click("Edit Codes\u2026", draw));
  EXPECT_TRUE(protect::state(rig.h.app).props.has_value());
  ASSERT_TRUE(protect::state(rig.h.app).codes.has_value());
  EXPECT_EQ(protect::state(rig.h.app).codes->sets, store::default_code_sets());
  EXPECT_TRUE(gui.shows("Add Code"));
}

}  // namespace redact_props_test
