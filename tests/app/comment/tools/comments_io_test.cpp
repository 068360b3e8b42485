#include "app/comment/tools/comments_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot.h"
#include "core/fdf/comments.h"
#include "core/syntax/textstr.h"
#include "certified.h"
#include "fakes.h"
#include "fdf/comment_trip.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace annot = quorsel_core::annot;
namespace fixture = quorsel_core::testing;
using fakes::AppHarness;
using fixture::bytes_of;
using obj::Object;

std::string xfdf_of(std::string_view annots) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
                     "xml:space=\"preserve\"><annots>") +
         std::string(annots) + "</annots></xfdf>";
}

// An FDF file of the object bodies under their numbers; object 1 the catalog.
std::string fdf_of(const std::map<int, std::string>& bodies) {
  std::string s = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";
  for (const auto& [num, body] : bodies) s += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  s += "trailer\n<</Root 1 0 R>>\n%%EOF\n";
  return s;
}

// Adds an annotation object to the fixture's page and lists it there.
obj::ObjRef annotate(fixture::PdfFixture& f, std::size_t page, obj::Dict d) {
  const obj::ObjRef ref = f.add(Object(std::move(d)));
  auto page_dict = *f.objects.at(fixture::page_obj(page)).as_dict();
  obj::Array annots;
  if (const Object* a = page_dict.get("Annots")) annots = *a->as_array();
  annots.emplace_back(ref);
  page_dict.set("Annots", Object(std::move(annots)));
  f.set(fixture::page_obj(page), Object(std::move(page_dict)));
  return ref;
}

obj::Dict text_note(std::string_view contents, std::optional<std::string_view> name = {}) {
  auto d = obj::Dict::typed("Annot")
               .with("Subtype", Object::name("Text"))
               .with("Rect", Object::rect({10, 10, 30, 30}))
               .with("Contents", Object::string(quorsel_core::textstr::encode(contents)));
  if (name) d.set("NM", Object::string(std::string(*name)));
  return d;
}

// An application with the fixture open as its one tab.
struct CommentsApp : ::testing::Test {
  fixture::TempFile source{"review.pdf"};
  std::unique_ptr<AppHarness> h = std::make_unique<AppHarness>();

  tab::Tab& open(const fixture::PdfFixture& f) { return open(f.bytes()); }
  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    source.write(bytes);
    h->app.open_path(source.path());
    EXPECT_EQ(h->app.tabs.size(), 1u);
    return h->app.tabs.front();
  }
  std::expected<std::size_t, std::string> import(std::string_view text) {
    return comments_io::import_bytes(h->app, bytes_of(text));
  }
  std::vector<annot::Annotation> comments() { return annot::comments(*h->app.active_tab()->doc); }
};

std::optional<std::string> name_of_target(const std::vector<annot::Annotation>& all, const annot::Annotation& a) {
  if (!a.in_reply_to) return std::nullopt;
  for (const auto& other : all)
    if (other.reference == a.in_reply_to) return other.unique_name.value_or("(unnamed)");
  return "(not a comment)";
}

TEST_F(CommentsApp, ImportingTwiceAddsNamedCommentsOnceAndUnnamedEachTime) {
  tab::Tab& t = open(fixture::page_document(1));
  const std::string named = xfdf_of(
      "<text page=\"0\" rect=\"10,10,30,30\" name=\"a\"><contents>A</contents></text>"
      "<square page=\"0\" rect=\"40,40,90,90\" name=\"b\"/>"
      "<circle page=\"0\" rect=\"100,100,150,150\" name=\"c\"/>");
  EXPECT_EQ(import(named), 3u);
  ASSERT_EQ(t.undo_list.size(), 1u);
  EXPECT_TRUE(t.modified);
  EXPECT_EQ(import(named), 0u);
  EXPECT_EQ(t.undo_list.size(), 1u) << "nothing added: no undo step";
  const std::string unnamed = xfdf_of("<text page=\"0\" rect=\"10,10,30,30\"><contents>again</contents></text>");
  EXPECT_EQ(import(unnamed), 1u);
  EXPECT_EQ(import(unnamed), 1u);
  EXPECT_EQ(comments().size(), 5u);
  EXPECT_EQ(fixture::qpdf_check(*t.doc->data()), 0);
  // One undo takes away one import whole.
  t.undo();
  EXPECT_EQ(comments().size(), 4u);
}

TEST_F(CommentsApp, RepliesFindTheirParentsInTheFileOrInTheDocument) {
  fixture::PdfFixture f = fixture::page_document(3);
  // "old" twice in the document: the first in page order is the one on page 1.
  annotate(f, 2, text_note("later old", "old"));
  const obj::ObjRef old = annotate(f, 0, text_note("first old", "old"));
  annotate(f, 1, text_note("taken", "taken"));
  open(f);
  const auto added = import(xfdf_of(
      // A reply before its parent.
      "<text page=\"0\" rect=\"1,1,5,5\" name=\"r1\" inreplyto=\"p\"><contents>to p</contents></text>"
      "<text page=\"0\" rect=\"1,1,5,5\" name=\"p\"><contents>parent</contents></text>"
      // A reply to a comment the document holds.
      "<text page=\"1\" rect=\"1,1,5,5\" name=\"r2\" inreplyto=\"old\"><contents>to old</contents></text>"
      // The parent is skipped (its name is in the document): linked to the document's.
      "<text page=\"1\" rect=\"1,1,5,5\" name=\"taken\"><contents>skipped</contents></text>"
      "<text page=\"1\" rect=\"1,1,5,5\" name=\"r3\" inreplyto=\"taken\"><contents>to taken</contents></text>"
      // A reply to nobody, and comments past the last page.
      "<text page=\"2\" rect=\"1,1,5,5\" name=\"r4\" inreplyto=\"nobody\"><contents>alone</contents></text>"
      "<text page=\"3\" rect=\"1,1,5,5\" name=\"far\"/>"
      "<text page=\"3\" rect=\"1,1,5,5\" name=\"far-reply\" inreplyto=\"p\"/>"
      // Two new comments of one name: both come in, replies go to the later one.
      "<square page=\"2\" rect=\"1,1,5,5\" name=\"twin\"><contents>first twin</contents></square>"
      "<square page=\"2\" rect=\"1,1,5,5\" name=\"twin\"><contents>second twin</contents></square>"
      "<text page=\"2\" rect=\"1,1,5,5\" name=\"r5\" inreplyto=\"twin\"><contents>to twin</contents></text>"));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 8u);
  const auto all = comments();
  std::map<std::string, const annot::Annotation*> by_contents;
  for (const auto& a : all) by_contents[a.contents.value_or("")] = &a;
  ASSERT_TRUE(by_contents.contains("to p") && by_contents.contains("to old") && by_contents.contains("to twin"));
  EXPECT_EQ(name_of_target(all, *by_contents["to p"]), "p");
  EXPECT_EQ(by_contents["to old"]->in_reply_to, old);
  EXPECT_EQ(name_of_target(all, *by_contents["to taken"]), "taken");
  EXPECT_EQ(by_contents["to taken"]->in_reply_to, by_contents["taken"]->reference);
  EXPECT_EQ(by_contents["alone"]->in_reply_to, std::nullopt);
  EXPECT_EQ(by_contents["to twin"]->in_reply_to, by_contents["second twin"]->reference);
  EXPECT_FALSE(by_contents.contains("skipped"));
}

TEST_F(CommentsApp, FdfCommentsComeInWithoutActionsOrReferencesIntoTheDocument) {
  tab::Tab& t = open(fixture::page_document(2));
  const std::uint32_t old_size = [&] {
    std::uint32_t n = 0;
    for (std::uint32_t i = 1; i < 64; ++i)
      if (t.doc->resolve(Object(obj::ObjRef{i, 0})).is_null() == false) n = i;
    return n;
  }();
  ASSERT_GE(old_size, 5u);  // object 4 is page 1's content, 5 page 2
  // Numbered as in the file: the FDF holds no object 4, which is page 1's content in the
  // document, and names it in a rich text.
  const std::map<int, std::string> bodies = {
      {1, "<< /FDF << /Annots [2 0 R 3 0 R 5 0 R 6 0 R] >> >>"},
      {2, "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F (evil.sh) >> >>"},
      {3, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (n) /AA << /O << /S /JavaScript /JS (app.alert(1)) >> >> "
          "/RC 4 0 R /Contents 7 0 R /Page 1 >>"},
      {5, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 3 0 R /Contents (reply) /Loop 8 0 R >>"},
      {6, "<< /Subtype /FileAttachment /Rect [20 20 30 30] /FS << /Type /Filespec /F (a.txt) /EF << /F 10 0 R >> >> >>"},
      {7, "(via reference)"},
      {8, "<< /Next 9 0 R >>"},
      {9, "<< /Back 8 0 R >>"},
      {10, "<< >>\nstream\nattached bytes\nendstream"},
  };
  const auto added = import(fdf_of(bodies));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 3u) << "the link is left out";
  const auto all = comments();
  ASSERT_EQ(all.size(), 3u);
  std::set<obj::ObjRef> pages;
  for (std::size_t p = 0; p < t.doc->page_count(); ++p) pages.insert(*t.doc->page_ref(p));
  const std::set<obj::ObjRef> added_refs{*all[0].reference, *all[1].reference, *all[2].reference};
  // Every reference the new annotations hold, at any depth: pages (/P), the other new
  // annotations (/IRT) and new objects only.
  std::function<void(const Object&, int)> walk = [&](const Object& o, int depth) {
    ASSERT_LT(depth, 40);
    if (const obj::ObjRef* r = o.as_ref()) {
      EXPECT_TRUE(pages.contains(*r) || added_refs.contains(*r) || r->num > old_size) << r->num;
      if (!pages.contains(*r) && !added_refs.contains(*r)) walk(t.doc->resolve(o), depth + 1);
      return;
    }
    if (const obj::Array* a = o.as_array())
      for (const Object& e : *a) walk(e, depth + 1);
    if (const obj::Dict* d = o.as_dict())
      for (const auto& e : *d) walk(e.value, depth + 1);
    if (const obj::Stream* s = o.as_stream())
      for (const auto& e : s->dict) walk(e.value, depth + 1);
  };
  for (const obj::ObjRef& r : added_refs) {
    const auto d = t.doc->resolve_dict(r);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->contains("AA"));
    EXPECT_FALSE(d->contains("A"));
    EXPECT_FALSE(d->contains("RC")) << "the target's object 4 is not the file's";
    walk(Object(*d), 0);
  }
  const annot::Annotation* text = nullptr;
  const annot::Annotation* reply = nullptr;
  for (const auto& a : all) {
    if (a.contents == "via reference") text = &a;
    if (a.contents == "reply") reply = &a;
  }
  ASSERT_TRUE(text && reply);
  EXPECT_EQ(text->page, 1u);
  EXPECT_EQ(reply->in_reply_to, text->reference) << "FDF replies keep their thread";
  EXPECT_EQ(fixture::qpdf_check(*t.doc->data()), 0);
}

// Files laid out after the published formats (tests/fixtures/exchange): an XFDF review with a
// reply before its parent and a nested pop-up, then the FDF of the same review, whose note and
// reply the document now holds by name, with an attached file.
TEST_F(CommentsApp, PublishedReviewFilesImportThroughEitherFormat) {
  const fs::path fixtures = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "fixtures" / "exchange";
  tab::Tab& t = open(fixture::page_document(2));
  const auto xfdf = comments_io::import_bytes(h->app, fixture::read_file(fixtures / "review.xfdf"));
  ASSERT_TRUE(xfdf) << xfdf.error();
  EXPECT_EQ(*xfdf, 4u);
  auto all = comments();
  ASSERT_EQ(all.size(), 4u);
  std::map<std::string, const annot::Annotation*> by_name;
  for (const auto& a : all) by_name[a.unique_name.value_or("")] = &a;
  ASSERT_TRUE(by_name.contains("a1f0") && by_name.contains("b2c1") && by_name.contains("c3d2"));
  EXPECT_EQ(by_name["b2c1"]->in_reply_to, by_name["a1f0"]->reference);
  EXPECT_EQ(by_name["a1f0"]->contents, "Please check the figures on this page.");
  EXPECT_EQ(by_name["c3d2"]->page, 1u);
  EXPECT_EQ(by_name["c3d2"]->vertices.size(), 4u);

  const auto fdf = comments_io::import_bytes(h->app, fixture::read_file(fixtures / "review.fdf"));
  ASSERT_TRUE(fdf) << fdf.error();
  EXPECT_EQ(*fdf, 1u) << "a1f0 and b2c1 are there already";
  all = comments();
  ASSERT_EQ(all.size(), 5u);
  const annot::Annotation& attachment = all.back();
  EXPECT_EQ(attachment.unique_name, "e5f4");
  ASSERT_TRUE(attachment.file && attachment.file->embedded);
  const auto data = t.doc->stream_data(*attachment.file->embedded);
  ASSERT_TRUE(data);
  EXPECT_EQ(fixture::text_of(*data), "a,b\r\n1,2\r\n3,4");
  EXPECT_EQ(t.undo_list.size(), 2u);
  EXPECT_EQ(fixture::qpdf_check(*t.doc->data()), 0);
}

// Reply look-ups are indexed and each page's list is written once: 100,000 replies to one
// comment of one page come in, each linked.
TEST_F(CommentsApp, ManyRepliesToOneCommentComeIn) {
  constexpr std::size_t kReplies = 100'000;
  std::string annots = "<text page=\"0\" rect=\"1,1,5,5\" name=\"root\"/>";
  for (std::size_t i = 0; i < kReplies; ++i)
    annots += "<text page=\"0\" rect=\"1,1,5,5\" name=\"r" + std::to_string(i) + "\" inreplyto=\"root\"/>";
  open(fixture::page_document(1));
  const auto added = import(xfdf_of(annots));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, kReplies + 1);
  const auto all = comments();
  ASSERT_EQ(all.size(), kReplies + 1);
  ASSERT_EQ(all.front().unique_name, "root");
  const std::size_t linked = static_cast<std::size_t>(std::count_if(
      all.begin(), all.end(), [&](const annot::Annotation& a) { return a.in_reply_to == all.front().reference; }));
  EXPECT_EQ(linked, kReplies);
}

TEST_F(CommentsApp, ImportIntoADocumentThatForbidsCommentsChangesNothing) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE(level);
    h = std::make_unique<AppHarness>();
    tab::Tab& t = open(fakes::certified(1, level));
    const auto before = fakes::bytes_of(t);
    fixture::TempFile file{"in.xfdf"};
    file.write(bytes_of(xfdf_of("<text page=\"0\" rect=\"1,1,5,5\" name=\"x\"/>")));
    h->dialogs.open_answers.push_back({file.path()});
    comments_io::import(h->app);
    EXPECT_TRUE(h->app.dialogs.error.value_or("").starts_with(
        "The comments could not be imported: Commenting is not allowed because"))
        << h->app.dialogs.error.value_or("");
    EXPECT_EQ(fakes::bytes_of(t), before);
    EXPECT_TRUE(t.undo_list.empty());
  }
}

TEST_F(CommentsApp, ImportReportsInTheStatusOrTheErrorDialog) {
  fixture::TempFile file{"in.xfdf"};
  // With nothing open the command says so and asks for no file.
  comments_io::import(h->app);
  EXPECT_EQ(h->app.dialogs.notice, "Open a document first.");
  EXPECT_TRUE(h->dialogs.open_titles.empty());
  h->app.dialogs.notice.reset();

  open(fixture::page_document(1));
  file.write(bytes_of(xfdf_of("<text page=\"0\" rect=\"1,1,5,5\" name=\"x\"/><text page=\"0\" rect=\"1,1,5,5\"/>")));
  h->dialogs.open_answers.push_back({file.path()});
  comments_io::import(h->app);
  EXPECT_EQ(h->app.status.text, "Imported 2 comment(s)");
  EXPECT_FALSE(h->app.dialogs.error);

  file.write(bytes_of("<xfdf><fields/></xfdf>"));
  h->dialogs.open_answers.push_back({file.path()});
  comments_io::import(h->app);
  EXPECT_EQ(h->app.dialogs.error, "The comments could not be imported: XFDF has no <annots>");

  h->app.dialogs.error.reset();
  const fs::path missing = file.folder() / "gone.xfdf";
  h->dialogs.open_answers.push_back({missing});
  comments_io::import(h->app);
  EXPECT_TRUE(h->app.dialogs.error.value_or("").starts_with("\u201c" + missing.string() + "\u201d could not be read: "))
      << h->app.dialogs.error.value_or("");

  // Cancelled: nothing at all.
  h->app.dialogs.error.reset();
  h->app.status.text.reset();
  comments_io::import(h->app);
  EXPECT_FALSE(h->app.dialogs.error);
  EXPECT_FALSE(h->app.status.text);
  EXPECT_EQ(comments().size(), 2u);
}

TEST(CommentsExport, ProposedNamesAndFormats) {
  AppHarness h;
  tab::Tab untitled(fakes::pages(1), h.app.prefs);
  EXPECT_EQ(comments_io::proposed_name(untitled), "comments.xfdf");
  const std::vector<std::pair<const char*, const char*>> names = {
      {"/data/report.pdf", "report.xfdf"}, {"/data/x.tar.gz", "x.tar.xfdf"}, {"/data/notes", "notes.xfdf"}};
  for (const auto& [path, want] : names) {
    tab::Tab t(fakes::pages(1), h.app.prefs, fs::path(path));
    EXPECT_EQ(comments_io::proposed_name(t), want) << path;
  }
  const std::vector<std::pair<const char*, bool>> formats = {
      {"a.fdf", true}, {"a.FDF", true}, {"a.Fdf", true}, {"a.xfdf", false}, {"a.txt", false},
      {"a", false},    {".fdf", false}, {"dir.fdf/a", false}};
  for (const auto& [path, fdf] : formats) EXPECT_EQ(comments_io::wants_fdf(path), fdf) << path;
}

TEST_F(CommentsApp, ExportWritesEitherFormatAndCountsWhatItWrote) {
  fixture::PdfFixture f = fixture::page_document(2);
  annotate(f, 0, text_note("one", "n1"));
  annotate(f, 1, text_note("two <&> \xCE\xB1\xCE\xB2", "n2"));
  annotate(f, 1, obj::Dict::typed("Annot")
                     .with("Subtype", Object::name("Square"))
                     .with("Rect", Object::rect({40, 40, 90, 90}))
                     .with("IC", Object(obj::Array{})));
  // Not comments: a link and a pop-up.
  annotate(f, 0, obj::Dict::typed("Annot").with("Subtype", Object::name("Link")).with("Rect", Object::rect({0, 0, 9, 9})));
  annotate(f, 0, obj::Dict::typed("Annot").with("Subtype", Object::name("Popup")).with("Rect", Object::rect({0, 0, 9, 9})));
  // A comment kind the formats do not carry.
  annotate(f, 0, obj::Dict::typed("Annot").with("Subtype", Object::name("Watermarkish")).with("Rect", Object::rect({0, 0, 9, 9})));
  tab::Tab& t = open(f);
  const auto before = fakes::bytes_of(t);
  fixture::TempFile out{"unused"};

  h->dialogs.save_answers.push_back(out.folder() / "e.xfdf");
  comments_io::export_comments(h->app);
  EXPECT_EQ(h->dialogs.proposed.back(), "review.xfdf");
  EXPECT_EQ(h->app.status.text, "Exported 3 comment(s)");
  const auto xfdf = fixture::read_file(out.folder() / "e.xfdf");
  const auto back = quorsel_core::fdf::parse_comments(xfdf);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ(*(*back)[1].dict.get("Contents")->as_string(), quorsel_core::textstr::encode("two <&> \xCE\xB1\xCE\xB2"));
  // An unfilled square stays unfilled.
  EXPECT_FALSE((*back)[2].dict.contains("IC"));
  if (fixture::have_program("xmllint")) {
    EXPECT_EQ(fixture::run_program({"xmllint", "--noout", (out.folder() / "e.xfdf").string()}), 0);
  }

  h->dialogs.save_answers.push_back(out.folder() / "e.FDF");
  comments_io::export_comments(h->app);
  EXPECT_EQ(h->app.status.text, "Exported 3 comment(s)");
  const auto fdf = fixture::read_file(out.folder() / "e.FDF");
  ASSERT_GT(fdf.size(), 4u);
  EXPECT_EQ(std::string(fdf.begin(), fdf.begin() + 4), "%FDF");
  const auto fdf_back = quorsel_core::fdf::parse_comments(fdf);
  ASSERT_TRUE(fdf_back);
  EXPECT_EQ(fdf_back->size(), 3u);

  // Under any other name, XFDF.
  h->dialogs.save_answers.push_back(out.folder() / "e.txt");
  comments_io::export_comments(h->app);
  EXPECT_TRUE(fixture::text_of(fixture::read_file(out.folder() / "e.txt")).starts_with("<?xml"));

  // A folder that is not there: the system's reason, and no status.
  h->app.status.text.reset();
  h->dialogs.save_answers.push_back(out.folder() / "missing" / "e.xfdf");
  comments_io::export_comments(h->app);
  EXPECT_TRUE(h->app.dialogs.error);
  EXPECT_FALSE(h->app.status.text);
  EXPECT_EQ(fakes::bytes_of(t), before) << "exporting never changes the document";
}

// The round trip through the commands themselves: Export Comments in either format from the
// commented document, Import Comments into the same pages without comments.
TEST(CommentsCommands, RoundTripThroughEitherFormat) {
  namespace trip = quorsel_core::testing::comment_trip;
  const trip::Source source;
  const auto original = fixture::must_open(source.fixture.bytes());
  for (const bool xfdf : {true, false}) {
    SCOPED_TRACE(xfdf ? "XFDF" : "FDF");
    AppHarness h;
    const fixture::TempFile commented{"source.pdf"};
    commented.write(source.fixture.bytes());
    h.app.open_path(commented.path());
    const fixture::TempFile out{xfdf ? "c.xfdf" : "c.fdf"};
    h.dialogs.save_answers.push_back(out.path());
    comments_io::export_comments(h.app);
    // The XFDF names the attachment without carrying its file.
    EXPECT_EQ(h.app.status.text, "Exported 17 comment(s)");
    if (xfdf && fixture::have_program("xmllint")) {
      EXPECT_EQ(fixture::run_program({"xmllint", "--noout", out.path().string()}), 0);
    }

    const fixture::TempFile bare{"bare.pdf"};
    bare.write(fixture::page_document(2).bytes());
    h.app.open_path(bare.path());
    ASSERT_EQ(h.app.tabs.size(), 2u);
    ASSERT_EQ(h.app.active_tab()->path, bare.path());
    h.dialogs.open_answers.push_back({out.path()});
    comments_io::import(h.app);
    EXPECT_EQ(h.app.status.text, xfdf ? "Imported 16 comment(s)" : "Imported 17 comment(s)");
    const auto result = fakes::bytes_of(*h.app.active_tab());
    trip::check_output(result);
    const auto back = fixture::must_open(result);
    auto expect = trip::views(original, xfdf, true);
    auto got = trip::views(back, xfdf, false);
    const auto by_name = [](const trip::View& l, const trip::View& r) { return l.a.unique_name < r.a.unique_name; };
    std::sort(expect.begin(), expect.end(), by_name);
    std::sort(got.begin(), got.end(), by_name);
    ASSERT_EQ(got.size(), xfdf ? 16u : 17u);
    EXPECT_EQ(got, expect);
    const auto reply = std::find_if(got.begin(), got.end(), [](const trip::View& v) { return v.a.unique_name == "reply"; });
    ASSERT_NE(reply, got.end());
    EXPECT_EQ(reply->reply_to, "c0");
    if (!xfdf) {
      const auto attachment = std::find_if(got.begin(), got.end(), [](const trip::View& v) { return !v.attached.empty(); });
      ASSERT_NE(attachment, got.end());
      EXPECT_EQ(attachment->attached, fixture::text_of(source.attached));
    }
  }
}

TEST(CommentsSummary, LinesAreWrittenAndStepDown) {
  struct Case {
    const char* font;
    const char* text;
    double size, x, y;
    const char* line;
    double next_y;
  };
  const std::vector<Case> cases = {
      {"F2", "Summary of Comments on a", 18, 54, 738, "BT /F2 18 Tf 54 738 Td (Summary of Comments on a) Tj ET\n", 713.7},
      {"F1", "(a) \\ b", 10, 64, 100, "BT /F1 10 Tf 64 100 Td (\\(a\\) \\\\ b) Tj ET\n", 86.5},
      {"F1", "caf\xC3\xA9 \xE2\x82\xAC", 10, 78, 50.5, "BT /F1 10 Tf 78 50.5 Td (caf\\351 \\200) Tj ET\n", 37},
      {"F1", "\xCE\xB1", 11, 54, 700, "BT /F1 11 Tf 54 700 Td (?) Tj ET\n", 685.15},
  };
  for (const Case& c : cases) {
    std::string content = "0 g\n";
    double y = c.y;
    comments_io::summary_pdf(content, y, c.font, c.text, c.size, c.x);
    EXPECT_EQ(content, std::string("0 g\n") + c.line) << c.text;
    EXPECT_NEAR(y, c.next_y, 1e-9) << c.text;
  }
}

TEST(CommentsSummary, DatesShowTheClockTheyWereWrittenIn) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"D:20240307140509+01'00'", "3/7/2024 2:05:09 PM"},
      {"D:20240307140509-08'00'", "3/7/2024 2:05:09 PM"},
      {"D:20240307000000Z", "3/7/2024 12:00:00 AM"},
      {"D:20241231120001Z", "12/31/2024 12:00:01 PM"},
      {"D:20240229235959+14'00'", "2/29/2024 11:59:59 PM"},
      {"D:2024", "1/1/2024 12:00:00 AM"},
      {"20240307091500", "3/7/2024 9:15:00 AM"},
      {"yesterday", ""},
      {"", ""},
  };
  for (const auto& [date, shown] : cases) EXPECT_EQ(comments_io::summary_date(date), shown) << date;
}

// The text of every page of the summary tab.
std::vector<std::string> page_texts(tab::Tab& t) {
  std::vector<std::string> out;
  for (std::size_t p = 0; p < t.doc->page_count(); ++p) {
    const auto page = t.text_page(p);
    out.push_back(page ? page->text() : std::string());
  }
  return out;
}

TEST_F(CommentsApp, SummaryOpensAsAnUntitledTabAndShowsEachComment) {
  fixture::PdfFixture f = fixture::page_document(3);
  auto greek = text_note("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5");
  greek.set("T", Object::string("Alice"));
  greek.set("M", Object::string("D:20240307140509+01'00'"));
  annotate(f, 0, std::move(greek));
  // Sixty lines of text run past the first page.
  std::string long_text;
  for (int i = 1; i <= 60; ++i) long_text += "Line " + std::to_string(i) + " of the long comment\n";
  long_text += "the very end";
  annotate(f, 2, text_note(long_text));
  annotate(f, 2, obj::Dict::typed("Annot").with("Subtype", Object::name("Popup")).with("Rect", Object::rect({0, 0, 9, 9})));
  tab::Tab& t = open(f);
  const std::string title = t.title;
  comments_io::summarize(h->app);
  ASSERT_EQ(h->app.tabs.size(), 2u);
  tab::Tab& s = h->app.tabs.back();
  EXPECT_EQ(&s, h->app.active_tab());
  // The tab's title names the file Save proposes, without ".pdf"; the document's Title keeps it.
  ASSERT_EQ(title, "review.pdf");
  EXPECT_EQ(s.title, "Summary of Comments on review");
  EXPECT_FALSE(s.path);
  EXPECT_TRUE(s.modified) << "unsaved, so closing asks";
  const auto texts = page_texts(s);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Summary of Comments on " + title), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("Page: 1"), std::string::npos);
  EXPECT_NE(texts[0].find("Note  Author: Alice  Date: 3/7/2024 2:05:09 PM"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("Page: 3"), std::string::npos);
  EXPECT_EQ(texts[0].find("the very end"), std::string::npos);
  EXPECT_NE(texts[1].find("the very end"), std::string::npos) << texts[1];
  EXPECT_EQ(texts[1].find("Page: 3"), std::string::npos) << "no heading on a continuation page";
  // The pop-up is not listed: two comments, two bylines.
  EXPECT_EQ(fixture::count(texts[0] + texts[1], "Author:"), 2u);
  EXPECT_EQ(fixture::qpdf_check(*s.doc->data()), 0);
  const auto info = s.doc->parser_info();
  ASSERT_TRUE(info);
  const auto info_dict = s.doc->resolve_dict(*info);
  ASSERT_TRUE(info_dict && info_dict->get("Title"));
  EXPECT_EQ(quorsel_core::textstr::decode(*info_dict->get("Title")->as_string()), "Summary of Comments on " + title);
}

TEST_F(CommentsApp, SummaryOfADocumentWithoutCommentsAndSummariesOfOneTitle) {
  tab::Tab& t = open(fixture::page_document(1));
  const std::string title = t.title;
  comments_io::summarize(h->app);
  ASSERT_EQ(h->app.tabs.size(), 2u);
  auto texts = page_texts(h->app.tabs.back());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("This document has no comments."), std::string::npos) << texts[0];

  // A note added in between shows in the second summary of the same title.
  h->app.active = 0;
  ASSERT_TRUE(h->app.tabs.front().apply_edit(quorsel_core::edit::apply_shared(*h->app.tabs.front().doc, [](auto& e) {
                                               auto r = quorsel_core::edit::add_annotation(e, 0, text_note("added between"));
                                               if (!r) return std::expected<void, quorsel_core::Error>(std::unexpected(r.error()));
                                               return std::expected<void, quorsel_core::Error>();
                                             }).value()));
  comments_io::summarize(h->app);
  ASSERT_EQ(h->app.tabs.size(), 3u);
  EXPECT_EQ(h->app.tabs[1].title, h->app.tabs[2].title);
  texts = page_texts(h->app.tabs[2]);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("added between"), std::string::npos) << texts[0];
  EXPECT_EQ(page_texts(h->app.tabs[1])[0].find("added between"), std::string::npos);
}

// A comment that would start below 114 points starts the next page, without a page heading;
// the title keeps its slash and colon.
TEST(CommentsSummary, ACommentStartingLowGoesToTheNextPage) {
  std::vector<annot::Annotation> comments(20);
  for (std::size_t i = 0; i < comments.size(); ++i) {
    comments[i].subtype = "Square";
    comments[i].contents = "text " + std::to_string(i + 1);
  }
  const std::vector<std::string> labels = {"iv"};
  const auto bytes = comments_io::summary_document("Q3/Q4: plan", comments, labels);
  ASSERT_TRUE(bytes) << bytes.error();
  AppHarness h;
  auto doc = quorsel_core::document::Document::from_bytes(*bytes);
  ASSERT_TRUE(doc);
  tab::Tab t(std::move(*doc), h.app.prefs);
  const auto texts = page_texts(t);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Summary of Comments on Q3/Q4: plan"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("Page: iv"), std::string::npos);
  // Each comment takes 31 points below the heading at 684.15: the 20th would start at 95.15.
  EXPECT_NE(texts[0].find("text 19"), std::string::npos);
  EXPECT_EQ(texts[0].find("text 20"), std::string::npos);
  EXPECT_TRUE(texts[1].starts_with("Rectangle  Author:   Date:")) << texts[1];
  EXPECT_NE(texts[1].find("text 20"), std::string::npos);
  EXPECT_EQ(texts[1].find("Page:"), std::string::npos);
}

TEST_F(CommentsApp, SummaryWritesNothingWhereOldSummariesWent) {
  fixture::PdfFixture f = fixture::page_document(1);
  annotate(f, 0, text_note("hello"));
  const tab::Tab& t = open(f);
  // A link planted where a summary would once have been written, pointing at a file of the user.
  const fs::path folder = fs::temp_directory_path() / ("quorsel-summary-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fixture::TempFile victim{"victim.txt"};
  victim.write(bytes_of("keep me"));
  const fs::path link = folder / ("Summary of Comments on " + t.title + ".pdf");
  fs::remove(link);
  fs::create_symlink(victim.path(), link);
  comments_io::summarize(h->app);
  EXPECT_EQ(h->app.tabs.size(), 2u);
  EXPECT_EQ(fixture::read_text(victim.path()), "keep me");
  EXPECT_TRUE(fs::is_symlink(link));
  fs::remove_all(folder);
}

}  // namespace
