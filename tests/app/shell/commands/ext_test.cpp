#include "app/shell/commands/ext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "core/content/images.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;

// Rows that record what they were asked and answer as told.
struct Calls {
  std::vector<std::string> asked;
};
Calls g_calls;

template <const char* Name, bool Takes>
bool answers(app::QuorselApp&) {
  g_calls.asked.push_back(Name);
  return Takes;
}
void no_frame(app::QuorselApp&) {}

constexpr char kFirstShared[] = "first:fake.shared", kFirstUnknown[] = "first:fake.unknown",
               kFirstNeeds[] = "first:fake.needs_doc", kSecondShared[] = "second:fake.shared",
               kSecondOther[] = "second:fake.other";
constexpr ext::CommandRow kFirstRows[] = {
    {"fake.shared", "Fake", "Shared", "", 0, answers<kFirstShared, false>},
    {"fake.unknown", "Fake", "Unknown", "", 0, answers<kFirstUnknown, false>},
    {"fake.needs_doc", "Fake", "Needs", "", 1, answers<kFirstNeeds, false>},
};
constexpr ext::CommandRow kSecondRows[] = {
    {"fake.shared", "Fake", "Shared", "", 0, answers<kSecondShared, true>},
    {"fake.other", "Fake", "Other", "", 0, answers<kSecondOther, true>},
};
constexpr ext::Provider kFirst{"first", kFirstRows, no_frame};
constexpr ext::Provider kSecond{"second", kSecondRows, no_frame};
constexpr std::array<const ext::Provider*, 2> kTable{&kFirst, &kSecond};

// A clipboard holding what the test puts there.
class HeldClipboard : public app::Clipboard {
 public:
  std::optional<std::string> held_text;
  std::optional<std::vector<std::uint8_t>> held_png;
  void set_text(const std::string& text) override { held_text = text; }
  std::expected<void, std::string> set_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override {
    return {};
  }
  std::optional<std::string> text() override { return held_text; }
  std::optional<std::vector<std::uint8_t>> image_png() override { return held_png; }
};

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  const std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 200);
  return *quorsel_core::images::encode_png(rgba, w, h);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each page's size, rounded to whole points.
std::vector<std::pair<int, int>> sizes(const Document& doc) {
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto s = doc.page_size(i);
    EXPECT_TRUE(s.has_value());
    if (s) out.emplace_back(static_cast<int>(std::lround(s->first)), static_cast<int>(std::lround(s->second)));
  }
  return out;
}

std::string page_text(const Document& doc, std::size_t page) {
  auto t = quorsel_core::text::extract(doc, page);
  return t ? t->text() : std::string("<no text>");
}

struct Ext : ::testing::Test {
  fakes::AppHarness h;
  Ext() { g_calls = {}; }

  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return h.app.tabs.back();
  }
  void dispatch(std::string_view id) { ext::dispatch(h.app, id, kTable); }
};

TEST_F(Ext, DispatchRunsTheListingRowsInOrderUntilOneHandles) {
  dispatch("fake.shared");
  EXPECT_EQ(g_calls.asked, (std::vector<std::string>{"first:fake.shared", "second:fake.shared"}));
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  // A row is never asked about another id.
  g_calls = {};
  dispatch("fake.other");
  EXPECT_EQ(g_calls.asked, (std::vector<std::string>{"second:fake.other"}));
}

TEST_F(Ext, AnIdNobodyHandlesEndsAsUnknown) {
  dispatch("fake.unknown");
  EXPECT_EQ(g_calls.asked, (std::vector<std::string>{"first:fake.unknown"}));
  EXPECT_EQ(h.app.dialogs.error, "Unknown command fake.unknown");
  dispatch("not.listed");
  EXPECT_EQ(h.app.dialogs.error, "Unknown command not.listed");
}

TEST_F(Ext, ARowNeedingADocumentIsRefusedBeforeItsHandler) {
  dispatch("fake.needs_doc");
  EXPECT_TRUE(g_calls.asked.empty());
  EXPECT_EQ(h.app.dialogs.notice, "Open a document first.");
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  h.app.dialogs.notice.reset();
  open(fixture::page_document(1).bytes());
  dispatch("fake.needs_doc");
  EXPECT_EQ(g_calls.asked, (std::vector<std::string>{"first:fake.needs_doc"}));
}

TEST_F(Ext, UnavailableFollowsNeedsPermissionsAndPolicy) {
  const ext::CommandRow any{"x.any", "", "", "", 0}, doc{"x.doc", "", "", "", 1}, pages{"x.pages", "", "", "", 2},
      copy{"x.copy", "", "", "", 3}, convert{"convert.word", "", "", "", 0}, cloud{"cloud.open", "", "", "", 0};
  EXPECT_EQ(ext::unavailable(h.app, any), std::nullopt);
  EXPECT_EQ(ext::unavailable(h.app, doc), "Open a document first.");
  EXPECT_EQ(ext::unavailable(h.app, copy), "Open a document first.");

  auto policy = policy::Policy::parse(R"({"disable": ["export", "cloud"]})");
  ASSERT_TRUE(policy.has_value());
  h.app.policy = *policy;
  EXPECT_EQ(ext::unavailable(h.app, convert), h.app.policy.reason("export"));
  EXPECT_EQ(ext::unavailable(h.app, cloud), h.app.policy.reason("cloud"));
  EXPECT_TRUE(ext::unavailable(h.app, cloud).has_value());
  // A refusal (the policy, the document's security settings) is an error the user can quote;
  // a document to open first is a notice.
  for (const auto& why : {*ext::unavailable(h.app, cloud), std::string("This document's security settings do not allow changing its pages.")}) {
    h.app.dialogs.error.reset();
    h.app.dialogs.notice.reset();
    ext::show_unavailable(h.app, why);
    EXPECT_EQ(h.app.dialogs.error, why);
    EXPECT_FALSE(h.app.dialogs.notice.has_value()) << why;
  }
  for (const auto why : {ext::kOpenDocumentFirst, ext::kNotAvailableNow}) {
    h.app.dialogs.error.reset();
    h.app.dialogs.notice.reset();
    ext::show_unavailable(h.app, std::string(why));
    EXPECT_EQ(h.app.dialogs.notice, std::string(why));
    EXPECT_FALSE(h.app.dialogs.error.has_value()) << why;
  }
  h.app.policy = {};
  EXPECT_EQ(ext::unavailable(h.app, cloud), std::nullopt);

  // Restricted documents: no assembling (nor the modifying that would allow it), no copying.
  const auto restricted = fixture::qpdf_transform(
      fixture::page_document(2).bytes(), {"--encrypt", "", "owner", "256", "--modify=none", "--extract=n", "--"});
  if (restricted.empty()) GTEST_SKIP() << "qpdf is missing";
  open(restricted);
  EXPECT_EQ(ext::unavailable(h.app, doc), std::nullopt);
  EXPECT_EQ(ext::unavailable(h.app, pages), "This document's security settings do not allow changing its pages.");
  EXPECT_EQ(ext::unavailable(h.app, copy), "This document's security settings do not allow copying its content.");
  open(fixture::page_document(2).bytes());
  EXPECT_EQ(ext::unavailable(h.app, pages), std::nullopt);
  EXPECT_EQ(ext::unavailable(h.app, copy), std::nullopt);
}

TEST_F(Ext, OwnCommandsOpenTheirDialogsWithTheirStartingValues) {
  auto& t = open(fixture::page_document(8).bytes());
  t.page = 4;
  ext::run(h.app, "organize.duplicate");
  ASSERT_TRUE(h.app.ext.dialog.has_value());
  const auto* dup = std::get_if<ext::PageRangeDialog>(&*h.app.ext.dialog);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->range, "5");
  EXPECT_EQ(dup->kind, ext::PageRangeKind::Duplicate);
  EXPECT_EQ(dup->preset, 4u);
  EXPECT_TRUE(dup->scale);

  ext::run(h.app, "organize.swap");
  EXPECT_EQ(*h.app.ext.dialog, ext::Dialog(ext::SwapDialog{5, 6}));

  ext::run(h.app, "organize.insert_blank");
  const auto* blank = std::get_if<ext::InsertBlankDialog>(&*h.app.ext.dialog);
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(blank->new_document);
  EXPECT_EQ(blank->position, ext::Position::After);
  EXPECT_EQ(blank->width, 612);

  struct Row {
    const char* id;
    std::uint8_t format;
  };
  for (const Row& row : {Row{"convert.word", 0}, Row{"convert.xml", 6}, Row{"convert.image", 7}}) {
    ext::run(h.app, row.id);
    const auto* d = std::get_if<ext::ExportDialog>(&*h.app.ext.dialog);
    ASSERT_NE(d, nullptr) << row.id;
    EXPECT_EQ(d->format, row.format) << row.id;
    EXPECT_EQ(d->quality, 85);
    EXPECT_TRUE(d->open_after);
  }
  EXPECT_FALSE(h.app.dialogs.error.has_value());
}

TEST_F(Ext, CreateBlankNeedsNoDocument) {
  ext::run(h.app, "create.blank");
  const auto* blank = std::get_if<ext::InsertBlankDialog>(&*h.app.ext.dialog);
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->new_document);
  EXPECT_EQ(blank->position, ext::Position::End);
}

TEST_F(Ext, BookmarkOrderRearrangesPagesOnlyWhenTheyDoNotFollowIt) {
  auto& plain = open(fixture::page_document(2).bytes());
  ext::run(h.app, "organize.bookmark_order");
  EXPECT_EQ(h.app.dialogs.notice, "This document has no bookmarks.");
  EXPECT_TRUE(plain.undo_list.empty());
  h.app.dialogs.error.reset();

  using Mark = fixture::OutlineMark;
  auto followed = fixture::page_document(4);
  fixture::add_outline(followed, {Mark{"One", 0}, Mark{"Two", 2}});
  auto& same = open(followed.bytes());
  const auto before = same.bytes();
  ext::run(h.app, "organize.bookmark_order");
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_EQ(h.app.visible_status(), "The pages already follow the bookmark order");
  EXPECT_TRUE(same.undo_list.empty());
  EXPECT_EQ(same.bytes(), before);

  auto turned = fixture::page_document(4);
  fixture::add_outline(turned, {Mark{"Late", 3}, Mark{"Early", 1}});
  auto& t = open(turned.bytes());
  std::vector<quorsel_core::obj::ObjRef> original;
  for (std::size_t i = 0; i < 4; ++i) original.push_back(*t.doc->page_ref(i));
  ext::run(h.app, "organize.bookmark_order");
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_EQ(h.app.visible_status(), "Pages rearranged in bookmark order");
  EXPECT_EQ(t.undo_list.size(), 1u);
  std::vector<quorsel_core::obj::ObjRef> now;
  for (std::size_t i = 0; i < 4; ++i) now.push_back(*t.doc->page_ref(i));
  EXPECT_EQ(now, (std::vector{original[3], original[1], original[2], original[0]}));
}

TEST_F(Ext, StateStoreKeepsOneInstancePerType) {
  struct A {
    int n = 7;
  };
  struct B {
    int n = 1;
  };
  auto& a = ext::state<A>(h.app);
  EXPECT_EQ(a.n, 7);
  a.n = 9;
  EXPECT_EQ(&ext::state<A>(h.app), &a);
  EXPECT_EQ(ext::state<A>(h.app).n, 9);
  EXPECT_EQ(ext::state<B>(h.app).n, 1);
  // policy.show creates the viewer's state closed, then opens it.
  EXPECT_FALSE(h.app.ext.states.contains(std::type_index(typeid(policy::ShowState))));
  ext::run(h.app, "policy.show");
  EXPECT_TRUE(ext::state<policy::ShowState>(h.app).open);
}

TEST_F(Ext, ApplyIsOneUndoableStepOrAnError) {
  EXPECT_FALSE(ext::apply(h.app, "done", [](quorsel_core::edit::Edit&) -> std::expected<void, quorsel_core::Error> {
    return {};
  }));
  auto& t = open(fixture::page_document(1).bytes());
  const auto before = t.bytes();  // shared, so it stays the original
  EXPECT_TRUE(ext::apply(h.app, "Changed", [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    e.set_info(std::array{std::pair<std::string, std::optional<std::string>>{"Title", "x"}});
    return {};
  }));
  EXPECT_EQ(h.app.visible_status(), "Changed");
  EXPECT_TRUE(t.modified);
  EXPECT_NE(t.bytes(), before);
  t.undo();
  EXPECT_EQ(*t.bytes(), *before);

  const auto after_undo = t.bytes();
  EXPECT_FALSE(ext::apply(h.app, "never", [](quorsel_core::edit::Edit&) -> std::expected<void, quorsel_core::Error> {
    return std::unexpected(quorsel_core::Error::malformed("no page tree"));
  }));
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The pages could not be changed: ")) << *h.app.dialogs.error;
  EXPECT_EQ(t.bytes(), after_undo);
}

TEST(ExtMenus, NamesAreTheUsedMenusInOrder) {
  const std::vector<std::string_view> want{"Create",  "Convert", "Edit PDF", "Organize", "Comment",       "Forms",
                                           "Protect", "Review",  "Share",    "Plug-ins", "Accessibility", "Search"};
  EXPECT_EQ(ext::menu_names(), want);
}

TEST(ExtRows, CountsOfTheTable) {
  EXPECT_EQ(ext::own_rows().size(), 26u);
  std::size_t rows = 0, separators = 0;
  for (const auto* p : ext::providers()) {
    rows += p->rows.size();
    for (const auto& r : p->rows) separators += r.id == "-";
  }
  EXPECT_EQ(rows, 171u);
  EXPECT_EQ(separators, 23u);
  EXPECT_EQ(ext::providers()[0]->module, "actions_ui");
  EXPECT_EQ(ext::providers()[28]->module, "macos_open");
  EXPECT_TRUE(ext::providers()[28]->rows.empty());
  EXPECT_EQ(ext::providers()[38]->module, "workspace");
  EXPECT_EQ(ext::providers()[30]->rows.size(), 28u);
  ASSERT_NE(ext::find_row("protect.c2pa"), nullptr);
  EXPECT_EQ(ext::find_row("protect.c2pa")->needs, 1);
  EXPECT_EQ(ext::find_row("-")->category, "Convert");  // ext's own separator comes first
}

}  // namespace

namespace {

TEST_F(Ext, PolicyIsInForceBeforeTheFirstOpenAndEveryFrame) {
  auto policy = policy::Policy::parse(R"({"disable": ["javascript", "web-links"]})");
  ASSERT_TRUE(policy.has_value());
  h.app.prefs.enable_javascript = true;
  h.app.prefs.uri_policy = prefs::UriPolicy::AllowAll;
  // What start-up does: the policy, then the files.
  h.app.policy = *policy;
  ext::enforce_policy(h.app);
  std::optional<bool> scripts_at_open;
  h.app.pre_check = [&](const std::filesystem::path&, const quorsel_core::document::SharedBytes&) {
    scripts_at_open = h.app.prefs.enable_javascript;
    return true;
  };
  fixture::TempFile file("doc.pdf");
  file.write(fixture::page_document(1).bytes());
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(scripts_at_open, false);
  EXPECT_EQ(h.app.prefs.uri_policy, prefs::UriPolicy::BlockAll);
  EXPECT_FALSE(h.app.prefs.allow_launch_actions);

  // A tick in the preferences lasts until the next frame; the file keeps the user's values.
  fixture::TempFile prefs_file("preferences.json");
  fixture::ScopedEnv env("QUORSEL_PREFS", prefs_file.path().c_str());
  h.app.prefs.uri_policy = prefs::UriPolicy::Ask;
  ext::enforce_policy(h.app);
  EXPECT_FALSE(h.app.prefs.enable_javascript);
  EXPECT_EQ(h.app.prefs.uri_policy, prefs::UriPolicy::BlockAll);
  ASSERT_TRUE(h.app.prefs.save().has_value());
  const auto saved = prefs::Prefs::load();
  EXPECT_TRUE(saved.enable_javascript);
  EXPECT_EQ(saved.uri_policy, prefs::UriPolicy::Ask);
}

TEST_F(Ext, NoPolicyChangesNoPreference) {
  h.app.prefs.enable_javascript = true;
  h.app.prefs.allow_launch_actions = true;
  ext::enforce_policy(h.app);
  EXPECT_TRUE(h.app.prefs.enable_javascript);
  EXPECT_TRUE(h.app.prefs.allow_launch_actions);
  EXPECT_FALSE(h.app.prefs.policy_held.has_value());
}

struct RangeCase {
  const char* text;
  std::size_t count;
  std::variant<std::vector<std::size_t>, std::string> want;
};

TEST(ExtRange, ParseRangeTable) {
  using V = std::vector<std::size_t>;
  const V all10{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<RangeCase> rows{
      {"", 10, all10},
      {"  ALL ", 10, all10},
      {"3", 10, V{2}},
      {"1-3, 5", 10, V{0, 1, 2, 4}},
      {"5;1-2", 10, V{0, 1, 4}},
      {"8-", 10, V{7, 8, 9}},
      {"-2", 10, V{0, 1}},
      {"-", 10, all10},
      {"9-7", 10, V{6, 7, 8}},
      {"2,2,1-3", 10, V{0, 1, 2}},
      {"+4", 10, V{3}},
      {"0", 10, std::string("\u201c0\u201d is outside pages 1\u201310")},
      {"11", 10, std::string("\u201c11\u201d is outside pages 1\u201310")},
      {"3-12", 10, std::string("\u201c3-12\u201d is outside pages 1\u201310")},
      {"x", 10, std::string("\u201cx\u201d is not a page range")},
      {"1-2-3", 10, std::string("\u201c1-2-3\u201d is not a page range")},
      {"+", 10, std::string("\u201c+\u201d is not a page range")},
      {"99999999999999999999", 10, std::string("\u201c99999999999999999999\u201d is not a page range")},
      {"x, 40", 10, std::string("\u201cx\u201d is not a page range")},
      {",,", 10, std::string("No pages selected")},
      {"", 0, V{}},
      {"1", 0, std::string("\u201c1\u201d is outside pages 1\u20130")},
  };
  for (const auto& row : rows) {
    const auto got = ext::parse_range(row.text, row.count);
    if (const auto* pages = std::get_if<V>(&row.want)) {
      ASSERT_TRUE(got.has_value()) << row.text << ": " << got.error();
      EXPECT_EQ(*got, *pages) << row.text;
    } else {
      ASSERT_FALSE(got.has_value()) << row.text;
      EXPECT_EQ(got.error(), std::get<std::string>(row.want)) << row.text;
    }
  }
}

TEST_F(Ext, OpenUntitledMakesAModifiedTabWithoutAPath) {
  open(fixture::page_document(1).bytes());
  ext::open_untitled(h.app, "Report.pdf.pdf", fixture::page_document(2).bytes());
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.active, 1u);
  EXPECT_EQ(h.app.tabs[1].title, "Report");
  EXPECT_TRUE(h.app.tabs[1].modified);
  EXPECT_FALSE(h.app.tabs[1].path.has_value());
  ext::open_untitled(h.app, "Report.PDF", fixture::page_document(1).bytes());
  EXPECT_EQ(h.app.tabs[2].title, "Report.PDF");

  ext::open_untitled(h.app, "Clipboard", {'n', 'o', 't'});
  EXPECT_EQ(h.app.tabs.size(), 3u);
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The new document could not be opened: ")) << *h.app.dialogs.error;
}

TEST(ExtFiles, FileToPdfByExtension) {
  fixture::TempFile pdf("A.PDF");
  pdf.write(fixture::page_document(1).bytes());
  const auto same = ext::file_to_pdf(pdf.path());
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, fixture::page_document(1).bytes());

  for (const char* name : {"notes", "data.xlsx", ".pdf"}) {
    fixture::TempFile other(name);
    other.write({'x'});
    const auto r = ext::file_to_pdf(other.path());
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "\u201c" + other.path().string() + "\u201d is not a format that can be converted here.");
  }
  const auto missing = ext::file_to_pdf(pdf.folder() / "gone.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().find("could not be read: ") != std::string::npos) << missing.error();
}

TEST(ExtFiles, FolderCandidatesKeepListedExtensionsInByteOrder) {
  fixture::TempFile a("A.PDF");
  a.write({'x'});
  for (const char* name : {"b.txt", "notes.text", "c.JPEG", ".md", "z.pdf.bak"}) {
    std::ofstream(a.folder() / name) << "x";
  }
  std::filesystem::create_directory(a.folder() / "sub.pdf");
  const auto got = ext::folder_candidates(a.folder());
  EXPECT_EQ(got, (std::vector<std::filesystem::path>{a.folder() / "A.PDF", a.folder() / "b.txt", a.folder() / "c.JPEG"}));
  EXPECT_TRUE(ext::folder_candidates(a.folder() / "none").empty());
}

TEST(ExtFiles, FileToPdfMakesImagesAndTextIntoDocuments) {
  fixture::TempFile scan("Scan.JPEG");  // told apart by content, so a PNG under any image name
  scan.write(png(30, 20));
  const auto image = ext::file_to_pdf(scan.path());
  ASSERT_TRUE(image.has_value()) << image.error();
  auto doc = Document::from_bytes(*image);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(sizes(*doc), (std::vector<std::pair<int, int>>{{30, 20}}));  // a point per pixel

  struct Case {
    const char* name;
    std::string content;
    const char* font;
  };
  const Case cases[] = {
      {"b.txt", "caf\xff words", "Helvetica"},  // invalid UTF-8 still converts
      {"n.md", "# notes", "Helvetica"},
      {"r.text", "plain", "Helvetica"},
      {"t.csv", "a,b,c", "Courier"},
      {"x.LOG", "line one", "Courier"},
  };
  for (const auto& c : cases) {
    fixture::TempFile f(c.name);
    f.write(text_bytes(c.content));
    const auto r = ext::file_to_pdf(f.path());
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    auto d = Document::from_bytes(*r);
    ASSERT_TRUE(d.has_value()) << c.name;
    EXPECT_EQ(sizes(*d), (std::vector<std::pair<int, int>>{{612, 792}})) << c.name;
    const std::string last_word = c.content.substr(c.content.rfind(' ') == std::string::npos ? 0 : c.content.rfind(' ') + 1);
    EXPECT_NE(page_text(*d, 0).find(last_word), std::string::npos) << c.name << ": " << page_text(*d, 0);
    const std::string raw(r->begin(), r->end());
    EXPECT_NE(raw.find(std::string("/") + c.font), std::string::npos) << c.name;
  }

  fixture::TempFile bad("bad.png");
  bad.write(text_bytes("not an image"));
  const auto refused = ext::file_to_pdf(bad.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("unsupported image format"), std::string::npos) << refused.error();
}

TEST(ExtClipboard, ClipboardPdfPrefersTheImageThenText) {
  EXPECT_EQ(ext::clipboard_pdf(nullptr).error(),
            "The selected clipboard is not supported with the current system configuration.");
  HeldClipboard clip;
  EXPECT_EQ(ext::clipboard_pdf(&clip).error(), "The clipboard holds no image or text.");
  clip.held_text = " \n\t ";
  EXPECT_EQ(ext::clipboard_pdf(&clip).error(), "The clipboard holds no image or text.");

  clip.held_text = "  pasted words  ";
  auto text = ext::clipboard_pdf(&clip);
  ASSERT_TRUE(text.has_value()) << text.error();
  auto tdoc = Document::from_bytes(*text);
  ASSERT_TRUE(tdoc.has_value());
  EXPECT_EQ(sizes(*tdoc), (std::vector<std::pair<int, int>>{{612, 792}}));
  EXPECT_NE(page_text(*tdoc, 0).find("pasted words"), std::string::npos);

  clip.held_png = png(40, 25);
  auto image = ext::clipboard_pdf(&clip);
  ASSERT_TRUE(image.has_value()) << image.error();
  auto idoc = Document::from_bytes(*image);
  ASSERT_TRUE(idoc.has_value());
  EXPECT_EQ(sizes(*idoc), (std::vector<std::pair<int, int>>{{40, 25}}));

  clip.held_png = text_bytes("damaged");
  const auto damaged = ext::clipboard_pdf(&clip);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_NE(damaged.error().find("unsupported image format"), std::string::npos) << damaged.error();
}

TEST_F(Ext, ClipboardCommandsOpenOrInsertTheContents) {
  HeldClipboard clip;
  h.app.clipboard = &clip;
  ext::run(h.app, "create.clipboard");
  EXPECT_EQ(h.app.dialogs.notice, "The clipboard holds no image or text.");
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  h.app.dialogs.notice.reset();

  clip.held_png = png(40, 25);
  ext::run(h.app, "create.clipboard");
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "Clipboard");
  EXPECT_FALSE(h.app.tabs[0].path.has_value());
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  auto& t = open(fixture::page_document(3, {0, 0, 100, 100}).bytes());
  t.page = 1;
  const auto before = t.bytes();
  ext::run(h.app, "organize.insert_clipboard");
  ASSERT_FALSE(h.app.dialogs.error.has_value()) << *h.app.dialogs.error;
  EXPECT_EQ(h.app.visible_status(), "Inserted the clipboard contents");
  EXPECT_EQ(sizes(*t.doc), (std::vector<std::pair<int, int>>{{100, 100}, {100, 100}, {40, 25}, {100, 100}}));
  t.undo();
  EXPECT_EQ(*t.bytes(), *before);

  clip.held_png.reset();
  ext::run(h.app, "organize.insert_clipboard");
  EXPECT_EQ(h.app.dialogs.notice, "The clipboard holds no image or text.");
  EXPECT_FALSE(h.app.dialogs.error.has_value()) << *h.app.dialogs.error;
  EXPECT_EQ(*t.bytes(), *before);
}

TEST_F(Ext, CreateFilesOpensEachFileUntitled) {
  fixture::TempFile a("Report.pdf");
  a.write(fixture::page_document(2, {0, 0, 200, 300}).bytes());
  write_file(a.folder() / "notes.txt", text_bytes("hello"));
  h.dialogs.open_answers.push_back({a.path(), a.folder() / "notes.txt"});
  ext::run(h.app, "create.files");
  ASSERT_FALSE(h.app.dialogs.error.has_value()) << *h.app.dialogs.error;
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.tabs[0].title, "Report");
  EXPECT_EQ(h.app.tabs[1].title, "notes");
  EXPECT_EQ(h.app.active, 1u);
  for (const auto& t : h.app.tabs) {
    EXPECT_TRUE(t.modified);
    EXPECT_FALSE(t.path.has_value());
  }
  EXPECT_EQ(sizes(*h.app.tabs[0].doc), (std::vector<std::pair<int, int>>{{200, 300}, {200, 300}}));

  // An unsupported file stops the command there: the files after it are not opened.
  write_file(a.folder() / "data.xlsx", text_bytes("x"));
  h.dialogs.open_answers.push_back({a.folder() / "data.xlsx", a.path()});
  ext::run(h.app, "create.files");
  EXPECT_EQ(h.app.dialogs.error,
            "\u201c" + (a.folder() / "data.xlsx").string() + "\u201d is not a format that can be converted here.");
  EXPECT_EQ(h.app.tabs.size(), 2u);

  // Cancelling the panel does nothing.
  h.app.dialogs.error.reset();
  ext::run(h.app, "create.files");
  EXPECT_EQ(h.app.tabs.size(), 2u);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
}

TEST_F(Ext, CreateFilesSkipsAndNamesRefusedFiles) {
  fixture::TempFile a("evil.pdf");
  a.write(fixture::page_document(1).bytes());
  write_file(a.folder() / "fine.txt", text_bytes("fine"));
  std::vector<std::filesystem::path> checked;
  h.app.pre_check = [&](const std::filesystem::path& path, const quorsel_core::document::SharedBytes&) {
    checked.push_back(path);
    if (path.filename() != "evil.pdf") return true;
    h.app.dialogs.error = "\u201cevil.pdf\u201d was not opened: crashed";
    return false;
  };
  h.dialogs.open_answers.push_back({a.path(), a.folder() / "fine.txt"});
  ext::run(h.app, "create.files");
  EXPECT_EQ(checked, (std::vector<std::filesystem::path>{a.path(), a.folder() / "fine.txt"}));
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "fine");
  EXPECT_EQ(h.app.dialogs.error, "\u201cevil.pdf\u201d was not opened: crashed");
}

TEST_F(Ext, InsertFolderPutsEveryFilesPagesAfterTheCurrentPage) {
  auto& t = open(fixture::page_document(3, {0, 0, 100, 100}).bytes());
  t.page = 1;
  const auto before = t.bytes();
  fixture::TempFile a("A.PDF");
  a.write(fixture::page_document(2, {0, 0, 200, 300}).bytes());
  write_file(a.folder() / "b.txt", text_bytes("bee"));
  write_file(a.folder() / "c.png", png(30, 20));
  write_file(a.folder() / "damaged.pdf", text_bytes("%PDF-1.4 nothing"));
  write_file(a.folder() / "notes.text", text_bytes("not listed"));
  h.dialogs.folder_answers.push_back(a.folder());
  ext::run(h.app, "organize.insert_folder");
  EXPECT_EQ(h.dialogs.folder_titles, (std::vector<std::string>{"Insert pages from all files in a folder"}));
  EXPECT_EQ(sizes(*t.doc), (std::vector<std::pair<int, int>>{
                               {100, 100}, {100, 100}, {200, 300}, {200, 300}, {612, 792}, {30, 20}, {100, 100}}));
  EXPECT_EQ(h.app.visible_status(), "Inserted pages from 3 file(s)");
  EXPECT_EQ(h.app.dialogs.error,
            "These files could not be read and were skipped (encrypted, damaged or unsupported):\n\ndamaged.pdf");
  t.undo();  // one step
  EXPECT_EQ(*t.bytes(), *before);
}

TEST_F(Ext, InsertFolderSkipsRefusedAndDamagedFilesAndReportsAnEmptyFolder) {
  auto& t = open(fixture::page_document(1, {0, 0, 100, 100}).bytes());
  const auto before = t.bytes();
  h.app.dialogs.error.reset();
  ext::run(h.app, "organize.insert_folder");  // cancelled
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  fixture::TempFile empty("readme.doc");
  empty.write({'x'});
  h.dialogs.folder_answers.push_back(empty.folder());
  ext::run(h.app, "organize.insert_folder");
  EXPECT_EQ(h.app.dialogs.notice, "\u201c" + empty.folder().string() + "\u201d has no PDF, image or text files.");
  EXPECT_EQ(*t.bytes(), *before);

  fixture::TempFile a("a.pdf");
  a.write(text_bytes("damaged"));
  write_file(a.folder() / "b.pdf", fixture::page_document(1, {0, 0, 50, 50}).bytes());
  write_file(a.folder() / "c.txt", text_bytes("kept"));
  h.app.pre_check = [](const std::filesystem::path& path, const quorsel_core::document::SharedBytes&) {
    return path.filename() != "b.pdf";
  };
  h.dialogs.folder_answers.push_back(a.folder());
  ext::run(h.app, "organize.insert_folder");
  EXPECT_EQ(sizes(*t.doc), (std::vector<std::pair<int, int>>{{100, 100}, {612, 792}}));
  EXPECT_EQ(h.app.dialogs.error,
            "These files could not be read and were skipped (encrypted, damaged or unsupported):\n\na.pdf\nb.pdf");

  // Nothing readable: no change, the skipped files named.
  t.undo();
  std::filesystem::remove(a.folder() / "c.txt");
  h.app.dialogs.error.reset();
  h.dialogs.folder_answers.push_back(a.folder());
  ext::run(h.app, "organize.insert_folder");
  EXPECT_EQ(*t.bytes(), *before);
  EXPECT_EQ(h.app.dialogs.error,
            "These files could not be read and were skipped (encrypted, damaged or unsupported):\n\na.pdf\nb.pdf");
}

}  // namespace
