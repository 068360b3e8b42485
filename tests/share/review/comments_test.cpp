#include "share/review/comments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/syntax/textstr.h"
#include "pdf_fixture.h"
#include "share/review/folder.h"
#include "share/util/util.h"

namespace {

namespace review = quorsel_share::review;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;
namespace fx = quorsel_core::testing;
using review::Person;

const Person kJane = Person::make("Jane Doe", "jane@example.org");
const Person kBob = Person::make("Bob Ray", "bob@example.org");

obj::Object comment_text(std::string_view utf8) { return obj::Object::string(quorsel_core::textstr::encode(utf8)); }

obj::Dict comment_annot(const char* subtype, const char* name) {
  auto d = obj::Dict::typed("Annot").with("Subtype", obj::Object::name(subtype)).with("Rect", obj::Object::rect({10, 10, 50, 50}));
  if (name) d.set("NM", comment_text(name));
  return d;
}

// Three pages. Page 1: the initiator's base comment c-1, Bob's square c-2, m-1 merged from
// Ann, m-2 with an empty merge mark, a Text written directly in /Annots, a Link, a
// FileAttachment and a Popup. Page 2: Bob's reply r-1 to c-1 and the base stamp s-1.
struct ReviewPdf {
  fx::PdfFixture f = fx::page_document(3);
  obj::ObjRef c1, c2, m1, m2, r1, s1;
  ReviewPdf() {
    c1 = f.add(comment_annot("Text", "c-1").with("T", comment_text("Jane Doe")).with("Contents", comment_text("Fix \"this\" <now> & Ü")));
    c2 = f.add(comment_annot("Square", "c-2").with("T", comment_text("Bob Ray")).with("M", comment_text("D:20250314090500Z")));
    m1 = f.add(comment_annot("Text", "m-1").with("QuorselReviewFrom", comment_text("ann-1")));
    m2 = f.add(comment_annot("Text", "m-2").with("QuorselReviewFrom", comment_text("")));
    const auto link = f.add(comment_annot("Link", "l-1"));
    const auto file = f.add(comment_annot("FileAttachment", "f-1"));
    const auto popup = f.add(comment_annot("Popup", "p-1"));
    r1 = f.add(comment_annot("Text", "r-1").with("IRT", obj::Object(c1)).with("State", comment_text("Accepted"))
                   .with("StateModel", comment_text("Review")));
    s1 = f.add(comment_annot("Stamp", "s-1"));
    f.objects.at(fx::page_obj(0)).as_dict()->set(
        "Annots", obj::Object(obj::Array{obj::Object(c1), obj::Object(c2), obj::Object(m1), obj::Object(m2),
                                         obj::Object(comment_annot("Text", nullptr)), obj::Object(link), obj::Object(file),
                                         obj::Object(popup)}));
    f.objects.at(fx::page_obj(1)).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(r1), obj::Object(s1)}));
  }
  review::ReviewMeta meta() const {
    auto m = review::ReviewMeta::make(review::Kind::Shared, "Plan", kJane, {kBob}, std::nullopt);
    m.base = {"c-1", "s-1"};
    return m;
  }
};

std::vector<std::string> names_of(const std::vector<quorsel_core::annot::Annotation>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.unique_name.value_or("<none>"));
  return out;
}

std::vector<std::string> names_of(const review::Published& p) {
  std::vector<std::string> out;
  for (const auto& c : p.comments) out.push_back(c.name.value_or("<none>"));
  return out;
}

std::span<const std::uint8_t> comment_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ReviewComments, OwnCommentsMarksAndBase) {
  ReviewPdf pdf;
  const auto doc = fx::must_open(pdf.f.bytes());
  const auto meta = pdf.meta();
  const auto all = review::review_comments(doc);
  ASSERT_EQ(names_of(all), (std::vector<std::string>{"c-1", "c-2", "m-1", "m-2", "<none>", "r-1", "s-1"}));
  EXPECT_EQ(review::merged_from(doc, all[2]), "ann-1");
  EXPECT_EQ(review::merged_from(doc, all[3]), "");
  EXPECT_EQ(review::merged_from(doc, all[0]), std::nullopt);
  EXPECT_EQ(review::merged_from(doc, all[4]), std::nullopt);  // written directly in /Annots

  struct Case {
    Person user;
    std::vector<std::string> mine;
  };
  const Case cases[] = {
      {kJane, {"c-1", "c-2", "<none>", "r-1", "s-1"}},
      {Person::make("Other Name", "JANE@example.org"), {"c-1", "c-2", "<none>", "r-1", "s-1"}},
      {kBob, {"c-2", "<none>", "r-1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(review::my_comments(doc, meta, c.user)), c.mine) << c.user.display();
}

TEST(ReviewComments, CommentFileIsWellFormedAndReadsBack) {
  ReviewPdf pdf;
  const auto doc = fx::must_open(pdf.f.bytes());
  const review::FileHeader header{"0123456789abcdef", "Bob \"R\" <&>", "bob@example.org", "2025-03-14T10:00:00Z"};
  const auto text = review::comments_xfdf(doc, {"c-2", "r-1", "l-1", "f-1", "p-1"}, header);
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
                               "xml:space=\"preserve\"><qr:participant xmlns:qr=\"urn:x-quorsel:review\" "
                               "review=\"0123456789abcdef\" name=\"Bob &quot;R&quot; &lt;&amp;&gt;\""))
      << text;
  EXPECT_TRUE(text.ends_with("</xfdf>\n")) << text;

  const auto parsed = review::Published::parse(comment_bytes(text), "ignored");
  ASSERT_TRUE(parsed) << parsed.error().debug();
  EXPECT_EQ(parsed->participant, Person::make("Bob \"R\" <&>", "bob@example.org"));
  EXPECT_EQ(parsed->key, parsed->participant.key());
  EXPECT_EQ(parsed->published, "2025-03-14T10:00:00Z");
  EXPECT_EQ(names_of(*parsed), (std::vector<std::string>{"c-2", "r-1"}));
  EXPECT_EQ(parsed->comments[1].in_reply_to, "c-1");
  EXPECT_EQ(parsed->comments[1].page, 1u);
  EXPECT_EQ(parsed->digest, quorsel_share::util::short_hash(text, 16));

  // Another XML reader agrees: one participant in the review namespace, one child per comment.
  fx::TempFile file("bob.xfdf");
  file.write(comment_bytes(text));
  EXPECT_EQ(fx::run_program({"xmllint", "--noout", file.path().string()}), 0);
  const auto count = [&](const std::string& xpath) {
    auto out = fx::program_output({"xmllint", "--xpath", xpath, file.path().string()}).value_or("?");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(count("count(/*[local-name()='xfdf']/*[local-name()='participant' and namespace-uri()='urn:x-quorsel:review'])"),
            "1");
  EXPECT_EQ(count("count(/*[local-name()='xfdf']/*[local-name()='annots']/*)"), "2");
  EXPECT_EQ(count("string(/*/*[local-name()='participant']/@name)"), "Bob \"R\" <&>");

  // An empty set, and a document with no review comments: the header and an empty annots.
  const auto empty = review::comments_xfdf(doc, {}, header);
  auto other = fx::page_document(1);
  other.objects.at(fx::page_obj(0)).as_dict()->set(
      "Annots", obj::Object(obj::Array{obj::Object(other.add(comment_annot("FileAttachment", "f"))),
                                       obj::Object(other.add(comment_annot("Link", "l"))),
                                       obj::Object(other.add(comment_annot("Popup", "p")))}));
  const auto none = review::comments_xfdf(fx::must_open(other.bytes()), {"f", "l", "p"}, header);
  for (const auto& t : {empty, none}) {
    EXPECT_NE(t.find("published=\"2025-03-14T10:00:00Z\"/><annots/></xfdf>"), std::string::npos) << t;
    const auto back = review::Published::parse(comment_bytes(t), "x");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->comments.empty());
  }
}

TEST(ReviewComments, FilesWithoutHeaderAndUnnamedComments) {
  struct Case {
    std::string body;
    Person participant;
  };
  const std::string unnamed = "<square page=\"1\" rect=\"1,2,3,4\"><contents>hi</contents></square>";
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><xfdf><annots>" + unnamed + "</annots></xfdf>", {"x", ""}},
      {"<xfdf><annots><text page=\"0\" rect=\"0,0,9,9\" name=\"n\" title=\"Ann\"/>" + unnamed + "</annots></xfdf>", {"Ann", ""}},
      // An unprefixed participant counts; its name and address are trimmed.
      {"<?xml version=\"1.0\"?><xfdf><participant name=\" Ann \" email=\"a@x\"/><annots>" + unnamed + "</annots></xfdf>",
       {"Ann", "a@x"}},
  };
  for (const auto& c : cases) {
    const auto first = review::Published::parse(comment_bytes(c.body), "x");
    const auto second = review::Published::parse(comment_bytes(c.body), "x");
    ASSERT_TRUE(first && second) << c.body;
    EXPECT_EQ(first->participant, c.participant) << c.body;
    EXPECT_EQ(first->key, c.participant.email.empty() ? "x" : c.participant.key()) << c.body;
    EXPECT_EQ(first->published, std::nullopt);
    const auto& last = first->comments.back();
    ASSERT_TRUE(last.name);
    EXPECT_TRUE(last.name->starts_with("imported-")) << *last.name;
    EXPECT_EQ(last.name, second->comments.back().name);
    EXPECT_EQ(quorsel_core::textstr::decode(*last.dict.get("NM")->as_string()), *last.name);
  }
  // The name follows what the comment shows: another page, rectangle or text, another name.
  const auto name_of = [](const std::string& annot) {
    auto p = review::Published::parse(comment_bytes("<xfdf><annots>" + annot + "</annots></xfdf>"), "x");
    return p && !p->comments.empty() ? p->comments[0].name.value_or("") : std::string("?");
  };
  const auto base = name_of(unnamed);
  EXPECT_NE(base, name_of("<square page=\"2\" rect=\"1,2,3,4\"><contents>hi</contents></square>"));
  EXPECT_NE(base, name_of("<square page=\"1\" rect=\"1,2,3,5\"><contents>hi</contents></square>"));
  EXPECT_NE(base, name_of("<circle page=\"1\" rect=\"1,2,3,4\"><contents>hi</contents></circle>"));
  EXPECT_NE(base, name_of("<square page=\"1\" rect=\"1,2,3,4\"><contents>ho</contents></square>"));
  // What the comment reader refuses is refused with its own error.
  const auto bad = review::Published::parse(comment_bytes("<xfdf><fields/></xfdf>"), "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(*bad.error().text(), "XFDF has no <annots>");
}

TEST(ReviewComments, SignaturesOfDocumentAndFileAgree) {
  ReviewPdf pdf;
  // Beside the nameless comment written in /Annots itself (never published: it cannot take
  // a name), a named one written there too, which is published like any other.
  auto& annots = *pdf.f.objects.at(fx::page_obj(0)).as_dict()->get_mut("Annots")->as_array();
  annots.push_back(obj::Object(comment_annot("Square", "d-1").with("Contents", comment_text("inline"))
                                   .with("M", comment_text("D:20250314100000Z"))));
  const auto meta = pdf.meta();
  const auto doc = fx::must_open(pdf.f.bytes());
  std::set<std::string> names;
  for (const auto& a : review::my_comments(doc, meta, kBob))
    if (a.unique_name) names.insert(*a.unique_name);
  ASSERT_EQ(names, (std::set<std::string>{"c-2", "d-1", "r-1"}));
  const auto file = review::comments_xfdf(doc, names, {"0123456789abcdef", "Bob Ray", "bob@example.org", "t"});
  auto published = *review::Published::parse(comment_bytes(file), "x");
  const auto sig = review::signature(doc, meta, kBob);
  EXPECT_EQ(published.signature(), sig);
  EXPECT_EQ(sig.size(), 16u);
  std::reverse(published.comments.begin(), published.comments.end());
  EXPECT_EQ(published.signature(), sig);
  // The initiator's own comments are others: another signature.
  EXPECT_NE(review::signature(doc, meta, kJane), sig);

  for (const char* key : {"Contents", "State", "M"}) {
    auto changed = published;
    changed.comments[0].dict.set(key, comment_text("other"));
    EXPECT_NE(changed.signature(), sig) << key;
  }
  EXPECT_EQ(review::signature(fx::must_open(fx::page_document(1).bytes()), meta, kBob),
            quorsel_share::util::short_hash("", 16));
}

TEST(ReviewComments, ReturnedCopies) {
  ReviewPdf pdf;
  const auto plain = fx::must_open(pdf.f.bytes());
  const auto refused = review::returned_comments(plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(*refused.error().text(), "this document is not a review copy");

  struct Case {
    std::optional<Person> returned_by;
    bool authors;
    Person reviewer;
  };
  const Case cases[] = {
      {kBob, true, kBob},
      {std::nullopt, true, {"Bob Ray", ""}},
      {std::nullopt, false, {"Reviewer", ""}},
  };
  for (const auto& c : cases) {
    ReviewPdf copy;
    if (!c.authors) {
      copy.f.objects.at(copy.c1).as_dict()->remove("T");
      copy.f.objects.at(copy.c2).as_dict()->remove("T");
    }
    auto meta = copy.meta();
    meta.returned_by = c.returned_by;
    const auto bytes = review::make_review_copy(fx::must_open(copy.f.bytes()), meta);
    ASSERT_TRUE(bytes);
    // make_review_copy made the base anew: keep only c-1 and s-1 as the initiator's.
    auto edited = fx::must_open(*bytes);
    auto m = *review::read_meta(edited);
    ASSERT_EQ(m.base.size(), 6u);  // the Text written in /Annots has no object to name
    const auto result = review::returned_comments(edited);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->second.comments.empty());

    meta.base = {"c-1", "s-1"};
    // The copy dropped every merge mark; comments merged later carry them again.
    const auto again = quorsel_core::edit::apply(edited, [&](quorsel_core::edit::Edit& e) {
      for (const auto ref : {copy.m1, copy.m2}) {
        auto d = *e.dict(ref);
        d.set("QuorselReviewFrom", comment_text("ann-1"));
        e.update().set(ref, obj::Object(std::move(d)));
      }
      return review::write_meta(e, meta);
    });
    ASSERT_TRUE(again);
    const auto returned = review::returned_comments(fx::must_open(*again));
    ASSERT_TRUE(returned) << returned.error().debug();
    EXPECT_EQ(returned->first, meta);
    const auto& p = returned->second;
    EXPECT_EQ(p.participant, c.reviewer);
    EXPECT_EQ(p.key, c.reviewer.key());
    EXPECT_EQ(p.published, std::nullopt);
    EXPECT_EQ(p.digest.size(), 16u);
    // Neither base nor merged comments, nor the one without a name.
    EXPECT_EQ(names_of(p), (std::vector<std::string>{"c-2", "r-1"}));
  }
}

// The comments folder as read_published and status see it.
class CommentsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("review-comments-" + quorsel_share::util::random_hex(6));
    folder_ = review::SharedFolder{base_ / "shared", "0123456789abcdef"};
    fs::create_directories(folder_.comments_dir());
    fs::create_directories(base_ / "outside");
  }
  void TearDown() override { fs::remove_all(base_); }
  void put(const std::string& name, const std::string& text) { fx::write_text(folder_.comments_dir() / name, text); }
  static std::string file_of(const Person& p, const std::string& annots) {
    return "<?xml version=\"1.0\"?><xfdf><qr:participant xmlns:qr=\"urn:x-quorsel:review\" name=\"" + p.name +
           "\" email=\"" + p.email + "\" published=\"2025-01-0" + std::to_string(p.name.size() % 9) +
           "T00:00:00Z\"/><annots>" + annots + "</annots></xfdf>";
  }
  fs::path base_;
  review::SharedFolder folder_;
};

const std::string kTwoAndState =
    "<text page=\"0\" rect=\"0,0,9,9\" name=\"a\"/><square page=\"0\" rect=\"0,0,9,9\" name=\"b\"/>"
    "<text page=\"0\" rect=\"0,0,9,9\" name=\"s\" inreplyto=\"a\" state=\"Accepted\" statemodel=\"Review\"/>";

TEST_F(CommentsDir, WhichFilesAreReadAndInWhatOrder) {
  const auto bob = Person::make("Bob Ray", "bob@example.org");
  put(bob.key() + ".xfdf", file_of(bob, kTwoAndState));
  put("B.xfdf", "<xfdf><annots/></xfdf>");  // sorts before "b": byte order
  put("UPPER.XFDF", "<xfdf><annots/></xfdf>");
  put(".hidden.xfdf", "<xfdf><annots/></xfdf>");
  put(".xfdf", "<xfdf><annots/></xfdf>");
  put("notes.txt", "<xfdf><annots/></xfdf>");
  put("broken.xfdf", "<xfdf><fields/></xfdf>");
  // A sync program's conflicted copy of Bob's file, and Jane posing as Bob.
  put(bob.key() + " (conflicted copy).xfdf", file_of(bob, ""));
  put("jane-doe-00000000.xfdf", file_of(bob, ""));
  fs::create_symlink(base_ / "outside", folder_.comments_dir() / "link.xfdf");
  fx::write_text(base_ / "outside" / "x.xfdf", file_of(bob, ""));
  fs::create_symlink(base_ / "outside" / "x.xfdf", folder_.comments_dir() / "planted.xfdf");

  const auto read = folder_.read_published();
  ASSERT_TRUE(read);
  std::vector<std::string> keys;
  for (const auto& r : read->records) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", bob.key()}));
  EXPECT_EQ(read->records[1].comments.size(), 3u);
  const auto dir = folder_.comments_dir().string() + "/";
  ASSERT_EQ(read->problems.size(), 5u);
  EXPECT_EQ(read->problems[0], dir + bob.key() + " (conflicted copy).xfdf: the file names another participant (" + bob.key() + ")");
  EXPECT_EQ(read->problems[1], dir + "broken.xfdf: XFDF has no <annots>");
  EXPECT_EQ(read->problems[2], dir + "jane-doe-00000000.xfdf: the file names another participant (" + bob.key() + ")");
  EXPECT_TRUE(read->problems[3].starts_with(dir + "link.xfdf: ")) << read->problems[3];
  EXPECT_TRUE(read->problems[4].starts_with(dir + "planted.xfdf: ")) << read->problems[4];

  fs::remove_all(folder_.comments_dir());
  EXPECT_FALSE(folder_.read_published());
}

TEST_F(CommentsDir, StatusOfEveryParticipant) {
  review::FolderInfo info;
  info.id = folder_.id;
  info.initiator = Person::make("Jane Doe", "jane@example.org");
  const auto bob = Person::make("Bob Ray", "bob@example.org");
  const auto ann = Person::make("Ann", "");
  info.participants = {Person::make("", "BOB@example.org"), ann, Person::make("Robert", "bob@EXAMPLE.org")};
  const auto stranger = Person::make("Carl", "carl@example.org");

  // Without a comments folder: everyone, nothing published.
  fs::remove_all(folder_.comments_dir());
  const auto bare = folder_.status(info);
  ASSERT_EQ(bare.size(), 3u);
  for (const auto& s : bare) {
    EXPECT_EQ(s.key, s.person.key());
    EXPECT_EQ(s.published, std::nullopt);
    EXPECT_EQ(s.comments, 0u);
  }

  fs::create_directories(folder_.comments_dir());
  put(bob.key() + ".xfdf", file_of(bob, kTwoAndState));
  put(stranger.key() + ".xfdf", file_of(stranger, "<text page=\"0\" rect=\"0,0,9,9\" name=\"c\"/>"));
  const auto status = folder_.status(info);
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[0].person, info.initiator);
  EXPECT_EQ(status[0].comments, 0u);
  // The nameless invitee takes Bob's name from his file; the second entry for the same
  // address is dropped.
  EXPECT_EQ(status[1].person, Person::make("Bob Ray", "BOB@example.org"));
  EXPECT_EQ(status[1].key, bob.key());
  EXPECT_EQ(status[1].published, "2025-01-07T00:00:00Z");
  EXPECT_EQ(status[1].comments, 2u);  // the review-state reply does not count
  EXPECT_EQ(status[2].person, ann);
  EXPECT_EQ(status[2].key, ann.key());
  EXPECT_EQ(status[3].person, stranger);
  EXPECT_EQ(status[3].comments, 1u);
}

}  // namespace
