#include "share/review/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/json.h"
#include "core/syntax/try.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"
#include "review_peer.h"

namespace {

namespace review = quorsel_share::review;
namespace obj = quorsel_core::obj;
namespace fdf = quorsel_core::fdf;
namespace fx = quorsel_core::testing;
using review::Person;

const Person kInitiator = Person::make("Jane Doe", "jane@example.org");
const Person kUser = Person::make("Bob Ray", "bob@example.org");
const Person kAnn = Person::make("Ann Lee", "ann@example.org");
const Person kCarl = Person::make("Carl", "carl@example.org");

obj::Object merge_text(std::string_view utf8) { return obj::Object::string(quorsel_core::textstr::encode(utf8)); }

obj::Dict merge_annot(const char* subtype, const char* name, const char* contents) {
  auto d = obj::Dict::typed("Annot").with("Subtype", obj::Object::name(subtype)).with("Rect", obj::Object::rect({10, 10, 60, 60}));
  if (name) d.set("NM", merge_text(name));
  if (contents) d.set("Contents", merge_text(contents));
  return d;
}

fdf::ImportedComment incoming(const char* subtype, const char* name, const char* contents, std::size_t page = 0,
                              std::optional<std::string> reply_to = std::nullopt) {
  auto d = merge_annot(subtype, name, contents);
  return fdf::ImportedComment{std::move(d), page, std::string(name), std::move(reply_to)};
}

review::Published record_of(const Person& who, std::vector<fdf::ImportedComment> comments) {
  review::Published p;
  p.participant = who;
  p.key = who.key();
  p.comments = std::move(comments);
  return p;
}

// A reviewer's (Bob's) copy of three pages: the initiator's base-1, Ann's stamp ann-1 (with a
// pop-up and an appearance of its own) and text ann-2 merged earlier, and Bob's own mine-1.
struct MergePdf {
  fx::PdfFixture f = fx::page_document(3);
  obj::ObjRef base1, ann1, ann2, mine1, popup, look;
  MergePdf() {
    look = f.add(obj::Object(obj::Stream{obj::Dict::typed("XObject").with("Subtype", obj::Object::name("Form"))
                                             .with("BBox", obj::Object::rect({0, 0, 50, 50})),
                                         fx::bytes_of("0 0 1 rg 0 0 50 50 re f")}));
    base1 = f.add(merge_annot("Text", "base-1", "base"));
    ann1 = f.add(merge_annot("Stamp", "ann-1", "old").with("QuorselReviewFrom", merge_text(kAnn.key()))
                     .with("P", obj::Object(fx::page_obj(0))).with("AP", obj::Object(obj::Dict().with("N", obj::Object(look)))));
    popup = f.add(obj::Object(merge_annot("Popup", nullptr, nullptr).with("Parent", obj::Object(ann1))));
    f.objects.at(ann1).as_dict()->set("Popup", obj::Object(popup));
    ann2 = f.add(merge_annot("Text", "ann-2", "gone").with("QuorselReviewFrom", merge_text(kAnn.key())));
    mine1 = f.add(merge_annot("Square", "mine-1", "mine"));
    f.objects.at(fx::page_obj(0)).as_dict()->set(
        "Annots", obj::Object(obj::Array{obj::Object(base1), obj::Object(ann1), obj::Object(popup), obj::Object(ann2),
                                         obj::Object(mine1)}));
  }
  review::ReviewMeta meta() const {
    auto m = review::ReviewMeta::make(review::Kind::Shared, "Plan", kInitiator, {kUser, kAnn, kCarl}, std::nullopt);
    m.base = {"base-1"};
    return m;
  }
};

std::vector<fdf::ImportedComment> ann_as_merged() {
  return {incoming("Stamp", "ann-1", "old"), incoming("Text", "ann-2", "gone")};
}

// The named annotations each page lists, by name.
std::map<std::string, quorsel_core::annot::Annotation> merge_listed(const quorsel_core::document::Document& doc) {
  std::map<std::string, quorsel_core::annot::Annotation> out;
  for (const auto& a : quorsel_core::annot::all_annotations(doc))
    if (a.unique_name) out.emplace(*a.unique_name, a);
  return out;
}

std::optional<std::string> from_of(const quorsel_core::document::Document& doc, obj::ObjRef ref) {
  const auto d = doc.resolve_dict(ref);
  if (!d || !d->get("QuorselReviewFrom")) return std::nullopt;
  return quorsel_core::textstr::decode(*d->get("QuorselReviewFrom")->as_string());
}

struct MergeCase {
  const char* what;
  std::vector<review::Published> records;
  std::string summary;
  bool bytes;
  std::function<void(const quorsel_core::document::Document&, const MergePdf&)> check;
};

TEST(ReviewMerge, EdgeCases) {
  auto parent_then_reply = ann_as_merged();
  parent_then_reply.push_back(incoming("Text", "reply", "re", 0, "parent"));
  parent_then_reply.push_back(incoming("Text", "parent", "p", 1));
  auto orphan = ann_as_merged();
  orphan.push_back(incoming("Text", "orphan", "o", 0, "nowhere"));
  auto far = ann_as_merged();
  far.push_back(incoming("Text", "far", "f", 5));
  auto changed = ann_as_merged();
  changed[0].dict.set("Contents", merge_text("new"));
  auto removed = ann_as_merged();
  removed.pop_back();
  auto state = ann_as_merged();
  auto accept = incoming("Text", "accept", nullptr, 0, "base-1");
  accept.dict.set("State", merge_text("Accepted")).set("StateModel", merge_text("Review"));
  state.push_back(accept);
  auto unsafe = ann_as_merged();
  unsafe.push_back(incoming("FileAttachment", "file", "f"));
  unsafe.push_back(incoming("Link", "link", nullptr));
  unsafe.push_back(incoming("Widget", "widget", nullptr));
  auto carried = incoming("Text", "carried", "c");
  carried.dict.set("FS", obj::Object(obj::ObjRef{1, 0})).set("P", obj::Object(obj::ObjRef{3, 0}))
      .set("Popup", obj::Object(obj::ObjRef{4, 0})).set("Parent", obj::Object(obj::ObjRef{5, 0}))
      .set("Extra", obj::Object(obj::Dict().with("Deep", obj::Object(obj::ObjRef{2, 0})).with("Keep", obj::Object(std::int64_t{7}))))
      .set("Kids", obj::Object(obj::Array{obj::Object(obj::ObjRef{2, 0}), obj::Object(std::int64_t{1})}));
  unsafe.push_back(carried);
  auto base_changed = incoming("Text", "base-1", "initiator's edit");
  auto other_base = incoming("Text", "base-1", "Carl's edit");
  auto one_new = ann_as_merged();
  one_new.push_back(incoming("Text", "n-1", "hello"));
  auto conflicted = removed;
  conflicted[0].dict.set("Contents", merge_text("conflict"));
  auto twice = ann_as_merged();
  twice.push_back(incoming("Text", "twice", "first"));
  twice.push_back(incoming("Text", "twice", "second"));
  auto name_outside = ann_as_merged();
  name_outside.push_back(incoming("Text", "outside", "o"));
  name_outside.back().dict.remove("NM");  // an XFDF reader may keep the name beside the dictionary
  auto not_text = ann_as_merged();
  not_text.push_back(incoming("Text", "bad-\xff\x86", "b"));
  not_text.push_back(incoming("Text", "reply-to-bad", "r", 0, "bad-\xff\x86"));
  auto ann_new = ann_as_merged();
  ann_new.push_back(incoming("Text", "an", "a"));

  const MergeCase cases[] = {
      {"the user's own record, by key", {record_of(kUser, {incoming("Text", "x", "x")})}, "No new comments", false, {}},
      {"the user's own record, by address",
       {record_of(Person::make("Robert", "BOB@EXAMPLE.ORG"), {incoming("Text", "x", "x")})}, "No new comments", false, {}},
      {"nothing new", {record_of(kAnn, ann_as_merged())}, "No new comments", false, {}},
      {"one new comment", {record_of(kAnn, one_new)}, "1 new comment from Ann Lee", true,
       [](const auto& doc, const MergePdf&) {
         const auto all = merge_listed(doc);
         ASSERT_TRUE(all.contains("n-1"));
         EXPECT_EQ(from_of(doc, *all.at("n-1").reference), kAnn.key());
         EXPECT_EQ(all.at("n-1").contents, "hello");
       }},
      {"a changed comment", {record_of(kAnn, changed)}, "1 changed", true,
       [](const auto& doc, const MergePdf& pdf) {
         const auto d = *doc.resolve_dict(pdf.ann1);
         EXPECT_EQ(quorsel_core::textstr::decode(*d.get("Contents")->as_string()), "new");
         EXPECT_EQ(*d.get("Popup"), obj::Object(pdf.popup));
         EXPECT_EQ(*d.get("P"), obj::Object(fx::page_obj(0)));
         EXPECT_EQ(*d.get("AP")->as_dict()->get("N"), obj::Object(pdf.look));
         EXPECT_EQ(from_of(doc, pdf.ann1), kAnn.key());
       }},
      {"a removed comment", {record_of(kAnn, removed)}, "1 removed", true,
       [](const auto& doc, const MergePdf&) {
         const auto all = merge_listed(doc);
         EXPECT_FALSE(all.contains("ann-2"));
         EXPECT_TRUE(all.contains("mine-1"));
         EXPECT_TRUE(all.contains("base-1"));
       }},
      {"a reply before its parent", {record_of(kAnn, parent_then_reply)}, "2 new comments from Ann Lee", true,
       [](const auto& doc, const MergePdf&) {
         const auto all = merge_listed(doc);
         ASSERT_TRUE(all.contains("reply") && all.contains("parent"));
         EXPECT_EQ(all.at("reply").in_reply_to, all.at("parent").reference);
         EXPECT_EQ(all.at("parent").page, 1u);
       }},
      {"a reply to nothing", {record_of(kAnn, orphan)}, "No new comments", false, {}},
      {"a page the document lacks", {record_of(kAnn, far)}, "No new comments", false, {}},
      {"one name from two participants",
       {record_of(kAnn, {incoming("Stamp", "ann-1", "old"), incoming("Text", "ann-2", "gone"), incoming("Text", "same", "Ann's")}),
        record_of(kCarl, {incoming("Text", "same", "Carl's")})},
       "1 new comment from Ann Lee", true,
       [](const auto& doc, const MergePdf&) {
         const auto all = merge_listed(doc);
         EXPECT_EQ(all.at("same").contents, "Ann's");
         EXPECT_EQ(from_of(doc, *all.at("same").reference), kAnn.key());
       }},
      {"the initiator changes a base comment", {record_of(kInitiator, {base_changed})}, "1 changed", true,
       [](const auto& doc, const MergePdf& pdf) {
         EXPECT_EQ(merge_listed(doc).at("base-1").contents, "initiator's edit");
         EXPECT_EQ(from_of(doc, pdf.base1), kInitiator.key());
       }},
      {"another reviewer changes a base comment", {record_of(kCarl, {other_base})}, "No new comments", false, {}},
      {"only a review-state reply", {record_of(kAnn, state)}, "No new comments", true,
       [](const auto& doc, const MergePdf& pdf) {
         const auto all = merge_listed(doc);
         ASSERT_TRUE(all.contains("accept"));
         EXPECT_EQ(all.at("accept").in_reply_to, pdf.base1);
       }},
      {"a participant without a name", {record_of(Person::make("", "dee@example.org"), {incoming("Ink", "d-1", "d")})},
       "1 new comment from dee@example.org", true, {}},
      {"no attachment, link or widget; nothing that points outside", {record_of(kAnn, unsafe)},
       "1 new comment from Ann Lee", true,
       [](const auto& doc, const MergePdf&) {
         const auto all = merge_listed(doc);
         EXPECT_FALSE(all.contains("file"));
         EXPECT_FALSE(all.contains("link"));
         EXPECT_FALSE(all.contains("widget"));
         const auto d = *doc.resolve_dict(*all.at("carried").reference);
         EXPECT_FALSE(d.contains("FS"));
         EXPECT_FALSE(d.contains("Popup"));
         EXPECT_FALSE(d.contains("Parent"));
         EXPECT_EQ(*d.get("P"), obj::Object(fx::page_obj(0)));  // the page it was added to
         EXPECT_FALSE(d.get("Extra")->as_dict()->contains("Deep"));
         EXPECT_EQ(*d.get("Extra")->as_dict()->get("Keep"), obj::Object(std::int64_t{7}));
         EXPECT_EQ(*d.get("Kids"), obj::Object(obj::Array{obj::Object(std::int64_t{1})}));
       }},
      {"a conflicted copy after the participant's own file", {record_of(kAnn, ann_as_merged()), record_of(kAnn, conflicted)},
       "No new comments", false, {}},
      {"one name twice in one file", {record_of(kAnn, twice)}, "1 new comment from Ann Lee", true,
       [](const auto& doc, const MergePdf&) { EXPECT_EQ(merge_listed(doc).at("twice").contents, "first"); }},
      {"a name given beside the dictionary", {record_of(kAnn, name_outside)}, "1 new comment from Ann Lee", true,
       [](const auto& doc, const MergePdf&) { EXPECT_TRUE(merge_listed(doc).contains("outside")); }},
      {"names that are not valid text", {record_of(kAnn, not_text)}, "2 new comments from Ann Lee", true,
       [](const auto& doc, const MergePdf&) {
         const auto all = merge_listed(doc);
         ASSERT_TRUE(all.contains("reply-to-bad"));
         EXPECT_TRUE(all.at("reply-to-bad").in_reply_to);
       }},
      {"entries in the order of the records",
       {record_of(kCarl, {incoming("Text", "cr", "c", 0, "an")}), record_of(kAnn, ann_new)},
       "1 new comment from Carl, 1 from Ann Lee", true, {}},
  };

  const MergePdf pdf;
  const auto doc = fx::must_open(pdf.f.bytes());
  const auto meta = pdf.meta();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto merged = review::merge(doc, meta, kUser, c.records);
    ASSERT_TRUE(merged) << merged.error().debug();
    EXPECT_EQ(merged->report.summary(), c.summary);
    ASSERT_EQ(merged->bytes.has_value(), c.bytes);
    if (!merged->bytes) continue;
    EXPECT_EQ(fx::qpdf_check(*merged->bytes), 0);
    const auto out = fx::must_open(*merged->bytes);
    EXPECT_FALSE(out.was_repaired());
    EXPECT_TRUE(review_peer::names_listed_once(*merged->bytes));
    if (c.check) c.check(out, pdf);
    // The same records again: nothing left to do.
    const auto again = review::merge(out, meta, kUser, c.records);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->bytes);
    EXPECT_EQ(again->report.summary(), "No new comments");
  }
}

TEST(ReviewMerge, SummaryText) {
  review::MergeReport r;
  EXPECT_EQ(r.summary(), "No new comments");
  r.added = {{"Ann Lee", 3}, {"Bob", 1}};
  r.changed = 2;
  r.removed = 1;
  EXPECT_EQ(r.summary(), "3 new comments from Ann Lee, 1 from Bob, 2 changed, 1 removed");
  r.added = {{"Ann Lee", 1}};
  r.changed = 0;
  EXPECT_EQ(r.summary(), "1 new comment from Ann Lee, 1 removed");
}

// The road of a shared review through other programs' eyes: the review copy, a participant's
// comments published and merged into another copy, and the archive of that copy.
TEST(ReviewMergePeer, CopiesMergesAndArchivesReadElsewhere) {
  auto small = fx::page_document(3);
  const auto t1 = small.add(merge_annot("Text", "t-1", "first"));
  const auto t2 = small.add(merge_annot("Text", "t-2", "reply").with("IRT", obj::Object(t1)));
  const auto stamp = small.add(merge_annot("Stamp", "st-1", nullptr));
  const auto link = small.add(merge_annot("Link", nullptr, nullptr));
  small.objects.at(fx::page_obj(0)).as_dict()->set(
      "Annots", obj::Object(obj::Array{obj::Object(merge_annot("Text", nullptr, "direct")), obj::Object(t1), obj::Object(link)}));
  small.objects.at(fx::page_obj(1)).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(t2), obj::Object(stamp)}));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs{{"three pages", small.bytes()}};
  const std::filesystem::path manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (std::filesystem::exists(manual)) inputs.emplace_back("the libtasn1 manual", fx::read_file(manual));

  const auto links_of = [](const quorsel_core::document::Document& doc) {
    std::vector<std::tuple<std::optional<obj::ObjRef>, std::size_t, std::array<double, 4>>> out;
    for (const auto& a : quorsel_core::annot::all_annotations(doc))
      if (a.subtype == "Link") out.emplace_back(a.reference, a.page, a.rect);
    return out;
  };
  const auto read_elsewhere = [](const std::vector<std::uint8_t>& bytes, bool record) {
    EXPECT_EQ(fx::qpdf_check(bytes), 0);
    EXPECT_FALSE(fx::must_open(bytes).was_repaired());
    fx::TempFile file("peer.pdf");
    file.write(bytes);
    const auto shown = fx::program_output({"mutool", "show", file.path().string(), "trailer/Root/QuorselReview"});
    for (const char* key : {"/V 1", "/ID", "/Kind /Shared", "/Data"})
      EXPECT_EQ(shown && shown->find(key) != std::string::npos, record) << key << ": " << shown.value_or("");
  };

  for (const auto& [what, bytes] : inputs) {
    SCOPED_TRACE(what);
    const auto original = fx::must_open(bytes);
    auto meta = review::ReviewMeta::make(review::Kind::Shared, "Peer", kInitiator, {kUser, kAnn}, std::nullopt);
    const auto copy_bytes = review::make_review_copy(original, meta);
    ASSERT_TRUE(copy_bytes);
    read_elsewhere(*copy_bytes, true);
    const auto copy = fx::must_open(*copy_bytes);

    // Ann comments in her copy: a note, a reply to it and a stamp on the last page.
    const auto last = copy.page_count() - 1;
    const auto ann_bytes = quorsel_core::edit::apply(copy, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      const auto note = TRY(quorsel_core::edit::add_annotation(e, 0, merge_annot("Text", "ann-note", "from Ann")));
      TRY(quorsel_core::edit::add_annotation(e, 0, merge_annot("Text", "ann-reply", "again").with("IRT", obj::Object(note))));
      TRY(quorsel_core::edit::add_annotation(e, last, merge_annot("Stamp", "ann-stamp", nullptr)));
      return {};
    });
    ASSERT_TRUE(ann_bytes);
    const auto ann_doc = fx::must_open(*ann_bytes);
    std::set<std::string> names;
    for (const auto& a : review::my_comments(ann_doc, meta, kAnn))
      if (a.unique_name) names.insert(*a.unique_name);  // the Text written in /Annots has none
    ASSERT_EQ(names, (std::set<std::string>{"ann-note", "ann-reply", "ann-stamp"}));
    const auto file = review::comments_xfdf(ann_doc, names, {meta.id, kAnn.name, kAnn.email, "2025-03-14T10:00:00Z"});
    const auto record = review::Published::parse(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), kAnn.key());
    ASSERT_TRUE(record);

    const std::vector<review::Published> records{*record};
    const auto merged = review::merge(copy, meta, kUser, records);
    ASSERT_TRUE(merged && merged->bytes);
    EXPECT_EQ(merged->report.summary(), "3 new comments from Ann Lee");
    read_elsewhere(*merged->bytes, true);
    EXPECT_TRUE(review_peer::names_listed_once(*merged->bytes));
    const auto merged_doc = fx::must_open(*merged->bytes);
    EXPECT_EQ(links_of(merged_doc), links_of(original));
    const auto merged_names = merge_listed(merged_doc);
    ASSERT_TRUE(merged_names.contains("ann-reply"));
    EXPECT_EQ(merged_names.at("ann-reply").in_reply_to, merged_names.at("ann-note").reference);
    EXPECT_EQ(merged_names.at("ann-stamp").page, last);

    const auto archived = review::archive_copy(merged_doc);
    ASSERT_TRUE(archived);
    read_elsewhere(*archived, false);
    const auto archive_doc = fx::must_open(*archived);
    EXPECT_EQ(links_of(archive_doc), links_of(original));
    for (const auto& a : review::review_comments(archive_doc)) EXPECT_FALSE(review::merged_from(archive_doc, a));
  }
}

}  // namespace
