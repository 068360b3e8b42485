#include "share/review/meta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace {

namespace review = quorsel_share::review;
namespace obj = quorsel_core::obj;
namespace fx = quorsel_core::testing;
using review::Person;

std::string golden(const std::string& name) { return fx::read_text(std::string(TIRVEN_SHARE_GOLDEN) + "/" + name); }

review::ReviewMeta sample_meta() {
  review::ReviewMeta m;
  m.id = "0123456789abcdef";
  m.kind = review::Kind::Email;
  m.title = "Q3 \"plan\" \\ draft\tПлан";
  m.initiator = Person::make("Jane Doe", "jane@example.org");
  m.participants = {Person::make("Bob", ""), Person::make("", "ann@example.org")};
  m.deadline = "2025-03-21T17:00:00+02:00";
  m.created = "2025-03-14T09:05:00Z";
  m.folder = "/srv/reviews/q3";
  m.document = "plan.pdf";
  m.base = {"quorsel-1-0", "x"};
  m.returned_by = Person::make("Bob", "");
  return m;
}

TEST(ReviewPerson, ParseList) {
  struct Case {
    std::string text;
    std::vector<Person> expected;
  };
  const Case cases[] = {
      {"Jane Doe <jane@example.org>, JANE@EXAMPLE.ORG; \"Bob\" <bob@example.org>\n",
       {{"Jane Doe", "jane@example.org"}, {"Bob", "bob@example.org"}}},
      {"Ann, carl@example.org", {{"Ann", ""}, {"", "carl@example.org"}}},
      {"ann;ANN; Ann ", {{"ann", ""}}},
      {"Ülla, ülla", {{"Ülla", ""}, {"ülla", ""}}},
      {"Jo <a@x>, Jo <b@x>", {{"Jo", "a@x"}, {"Jo", "b@x"}}},
      {"Jo <a@x>>>, ,;\n  \n", {{"Jo", "a@x"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Person::parse_list(c.text), c.expected) << c.text;
}

TEST(ReviewPerson, SameKeyAndDisplay) {
  struct Case {
    Person a, b;
    bool same;
  };
  const Case cases[] = {
      {{"Jo", "a@x.org"}, {"Other", "A@X.ORG"}, true},
      {{"Jo", "a@x.org"}, {"Jo", "b@x.org"}, false},
      {{"Jo", ""}, {"jo", "b@x.org"}, true},
      {{"", "a@x.org"}, {"", ""}, false},
      {{"", ""}, {"", ""}, false},
      {{"Ülla", ""}, {"ülla", ""}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.same(c.b), c.same) << c.a.display() << " / " << c.b.display();
    EXPECT_EQ(c.b.same(c.a), c.same);
  }

  EXPECT_EQ(Person::make("Jane Doe", "").key(), "jane-doe-ed37d99b");
  EXPECT_EQ(Person::make("", "ann.lee@example.org").key().substr(0, 8), "ann-lee-");
  EXPECT_TRUE(Person::make("Дмитрий", "").key().starts_with("user-"));
  // Only the case of the address changed: one person, one key; another address: another key.
  EXPECT_EQ(Person::make("Jo", "a@x.org").key(), Person::make("Jo", "A@X.org").key());
  EXPECT_NE(Person::make("Jo", "a@x.org").key(), Person::make("Jo", "b@x.org").key());
  // Two persons by `same` never share one comment file.
  const auto upper = Person::make("Ülla", "").key();
  const auto lower = Person::make("ülla", "").key();
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper.size(), lower.size());

  EXPECT_EQ(Person::make("  Jo ", " a@x ").display(), "Jo <a@x>");
  EXPECT_EQ(Person::make("Jo", "").display(), "Jo");
  EXPECT_EQ(Person::make("", "a@x").display(), "a@x");
  EXPECT_EQ(Person::make("", "").display(), "");
  EXPECT_EQ(Person::list_text({{"A", ""}, {"", "b@x"}, {"C", "c@x"}}), "A; b@x; C <c@x>");
}

TEST(ReviewMetaJson, WritesTheGoldenBytesAndReadsThemBack) {
  const auto text = review::meta_to_json(sample_meta());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, golden("review_meta.json"));
  const auto back = review::meta_from_json(*text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, sample_meta());

  auto fresh = review::ReviewMeta::make(review::Kind::Shared, "T", Person::make("I", ""), {}, std::nullopt);
  EXPECT_TRUE(review::is_review_id(fresh.id)) << fresh.id;
  EXPECT_EQ(*review::meta_to_json(fresh),
            "{\"id\":\"" + fresh.id + "\",\"kind\":\"Shared\",\"title\":\"T\",\"initiator\":{\"name\":\"I\",\"email\":\"\"},"
            "\"participants\":[],\"deadline\":null,\"created\":\"" + fresh.created +
            "\",\"folder\":null,\"document\":\"\",\"base\":[],\"returned_by\":null}");

  auto bad = fresh;
  bad.folder = std::filesystem::path("/srv/\xff");
  EXPECT_FALSE(review::meta_to_json(bad));
}

TEST(ReviewMetaJson, ReadingTable) {
  const std::string id = "\"id\":\"0123456789abcdef\"";
  const std::string rest = "\"kind\":\"Shared\",\"title\":\"T\",\"initiator\":{\"name\":\"I\"},\"created\":\"c\"";
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {"{" + id + "," + rest + "}", true},
      {" \n{ " + rest + " , " + id + " ,\"future\":[1,{}]}\t", true},
      {"{" + id + "," + rest + ",\"document\":\"x.pdf\",\"deadline\":null,\"returned_by\":null}", true},
      {"{" + id + "," + rest + "," + id + "}", false},
      {"{" + id + "," + rest + "} x", false},
      {"{" + id + "," + rest + "}{}", false},
      {"{" + id + ",\"kind\":\"Shared\",\"title\":\"T\",\"initiator\":{\"name\":\"I\"}}", false},
      {"{" + rest + "}", false},
      {"{\"id\":\"0123456789ABCDEF\"," + rest + "}", false},
      {"{\"id\":\"../../x\"," + rest + "}", false},
      {"{\"id\":\"0123456789abcde\"," + rest + "}", false},
      {"{" + id + "," + rest + ",\"document\":\"../../x\"}", false},
      {"{" + id + "," + rest + ",\"document\":\"a/b.pdf\"}", false},
      {"{" + id + "," + rest + ",\"document\":\"..\"}", false},
      {"{" + id + "," + rest + ",\"document\":\".hidden\"}", false},
      {"{" + id + "," + rest + ",\"document\":\"a\\u0000b\"}", false},
      {"{" + id + ",\"kind\":\"Other\",\"title\":\"T\",\"initiator\":{\"name\":\"I\"},\"created\":\"c\"}", false},
      {"{" + id + ",\"kind\":\"Shared\",\"title\":\"T\",\"initiator\":{\"email\":\"e\"},\"created\":\"c\"}", false},
      {"{" + id + "," + rest + ",\"participants\":[{\"name\":\"a\",\"name\":\"b\"}]}", false},
      {"{" + id + "," + rest + ",\"base\":[1]}", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(review::meta_from_json(c.text).has_value(), c.readable) << c.text;
}

// Three pages: page 1 holds a named Text comment carrying a merge mark, a nameless Square,
// a Text written directly in /Annots, a Link and a FileAttachment; page 2 a named Stamp and
// a reply to the first comment.
struct CommentedPdf {
  fx::PdfFixture f = fx::page_document(3);
  obj::ObjRef text, square, link, file, stamp, reply;
  CommentedPdf() {
    const auto annot = [](const char* subtype) {
      return obj::Dict::typed("Annot").with("Subtype", obj::Object::name(subtype)).with("Rect", obj::Object::rect({10, 10, 50, 50}));
    };
    text = f.add(annot("Text").with("NM", obj::Object::string("keep-1")).with("QuorselReviewFrom", obj::Object::string("bob-1")));
    square = f.add(annot("Square"));
    link = f.add(annot("Link"));
    file = f.add(annot("FileAttachment"));
    stamp = f.add(annot("Stamp").with("NM", obj::Object::string("s-1")));
    reply = f.add(annot("Text").with("NM", obj::Object::string("r-1")).with("IRT", obj::Object(text)));
    f.objects.at({3, 0}).as_dict()->set(
        "Annots", obj::Object(obj::Array{obj::Object(text), obj::Object(square), obj::Object(annot("Text")),
                                         obj::Object(link), obj::Object(file)}));
    f.objects.at({5, 0}).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(stamp), obj::Object(reply)}));
  }
};

TEST(ReviewCopy, NamesCommentsDropsMarksAndStoresTheRecord) {
  CommentedPdf pdf;
  const auto doc = fx::must_open(pdf.f.bytes());
  const auto comments = review::review_comments(doc);
  ASSERT_EQ(comments.size(), 5u);  // no Link, no FileAttachment

  auto meta = sample_meta();
  meta.base.clear();
  const auto bytes = review::make_review_copy(doc, meta);
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(fx::qpdf_check(*bytes), 0);
  const auto copy = fx::must_open(*bytes);
  EXPECT_FALSE(copy.was_repaired());

  ASSERT_EQ(meta.base.size(), 4u);
  EXPECT_EQ(meta.base[0], "keep-1");
  EXPECT_TRUE(meta.base[1].starts_with("quorsel-")) << meta.base[1];
  EXPECT_EQ(meta.base[2], "s-1");
  EXPECT_EQ(meta.base[3], "r-1");
  EXPECT_EQ(review::read_meta(copy), meta);

  const auto square = copy.resolve_dict(pdf.square);
  ASSERT_TRUE(square);
  ASSERT_TRUE(square->get("NM") && square->get("NM")->as_string());
  EXPECT_EQ(quorsel_core::textstr::decode(*square->get("NM")->as_string()), meta.base[1]);
  EXPECT_FALSE(copy.resolve_dict(pdf.text)->contains("QuorselReviewFrom"));
  EXPECT_FALSE(copy.resolve_dict(pdf.link)->contains("NM"));
  EXPECT_FALSE(copy.resolve_dict(pdf.file)->contains("NM"));
  const auto page = copy.page_dict(0);
  ASSERT_TRUE(page);
  const auto direct = page->get("Annots")->as_array()->at(2).as_dict();
  ASSERT_TRUE(direct);
  EXPECT_FALSE(direct->contains("NM"));

  const auto catalog = copy.resolve_dict(quorsel_core::testing::kCatalog);
  ASSERT_TRUE(catalog);
  const auto record = catalog->get("QuorselReview");
  ASSERT_TRUE(record && record->as_dict());
  std::vector<std::string> keys;
  for (const auto& e : *record->as_dict()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"V", "ID", "Kind", "Data"}));
  EXPECT_EQ(*record->as_dict()->get_name("Kind"), "Email");
  // Another reader finds the record where it belongs.
  fx::TempFile file("copy.pdf");
  file.write(*bytes);
  const auto shown = fx::program_output({"mutool", "show", file.path().string(), "trailer/Root/QuorselReview"});
  ASSERT_TRUE(shown);
  for (const char* key : {"/V 1", "/ID", "/Kind /Email", "/Data"}) EXPECT_NE(shown->find(key), std::string::npos) << *shown;

  // A copy of the copy replaces the record; an archive copy drops every mark, names stay.
  auto again = review::ReviewMeta::make(review::Kind::Shared, "Second", Person::make("I", ""), {}, std::nullopt);
  const auto second = fx::must_open(*review::make_review_copy(copy, again));
  EXPECT_EQ(review::read_meta(second)->title, "Second");
  EXPECT_EQ(again.base, meta.base);
  const auto archived = review::archive_copy(copy);
  ASSERT_TRUE(archived);
  const auto plain = fx::must_open(*archived);
  EXPECT_FALSE(review::read_meta(plain));
  EXPECT_FALSE(plain.resolve_dict(quorsel_core::testing::kCatalog)->contains("QuorselReview"));
  EXPECT_TRUE(plain.resolve_dict(pdf.square)->contains("NM"));
}

TEST(ReviewCopy, MarksOfMergedCommentsAreRemovedByTheCopyAndTheArchive) {
  CommentedPdf pdf;
  const auto doc = fx::must_open(pdf.f.bytes());
  const auto archived = fx::must_open(*review::archive_copy(doc));
  EXPECT_FALSE(archived.resolve_dict(pdf.text)->contains("QuorselReviewFrom"));
  // A document with no mark at all still gets an update appended.
  const auto plain = fx::page_document(1).bytes();
  const auto bytes = review::archive_copy(fx::must_open(plain));
  ASSERT_TRUE(bytes);
  EXPECT_GT(bytes->size(), plain.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), bytes->begin()));
  // Nothing commented: an empty base, still a review copy.
  auto meta = sample_meta();
  const auto copy = fx::must_open(*review::make_review_copy(fx::must_open(plain), meta));
  EXPECT_TRUE(meta.base.empty());
  EXPECT_EQ(review::read_meta(copy), meta);
}

TEST(ReviewCopy, ReadMetaForms) {
  const auto data = [](const std::string& json) {
    return obj::Dict().with("Data", obj::Object::string(quorsel_core::textstr::encode(json)));
  };
  const auto good = *review::meta_to_json(sample_meta());
  auto without_created = good;
  without_created.replace(without_created.find(",\"created\":\"2025-03-14T09:05:00Z\""), 32, "");
  auto unknown_key = good;
  unknown_key.insert(1, "\"later\":true,");
  auto bad_document = good;
  bad_document.replace(bad_document.find("plan.pdf"), 8, "../../x");
  struct Case {
    const char* what;
    std::optional<obj::Object> entry;
    bool indirect;
    bool readable;
  };
  const Case cases[] = {
      {"direct", obj::Object(data(good)), false, true},
      {"indirect", obj::Object(data(good)), true, true},
      {"stream", obj::Object(obj::Stream{data(good), {}}), true, true},
      {"unknown key", obj::Object(data(unknown_key)), false, true},
      {"no created", obj::Object(data(without_created)), false, false},
      {"escaping document", obj::Object(data(bad_document)), false, false},
      {"Data a name", obj::Object(obj::Dict().with("Data", obj::Object::name("x"))), false, false},
      {"not a dictionary", obj::Object(std::int64_t{3}), false, false},
      {"no entry", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    auto f = fx::page_document(1);
    if (c.entry) {
      auto value = *c.entry;
      if (c.indirect) value = obj::Object(f.add(std::move(value)));
      f.objects.at(fx::kCatalog).as_dict()->set("QuorselReview", std::move(value));
    }
    const auto meta = review::read_meta(fx::must_open(f.bytes()));
    EXPECT_EQ(meta.has_value(), c.readable) << c.what;
    if (c.readable && meta) {
      EXPECT_EQ(meta->title, sample_meta().title) << c.what;
    }
  }
}

TEST(ReviewCopy, EnsureNames) {
  CommentedPdf pdf;
  const auto doc = fx::must_open(pdf.f.bytes());
  auto named = review::review_comments(doc);
  std::erase_if(named, [](const auto& a) { return !a.unique_name; });
  const auto nothing = review::ensure_names(doc, named);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  // The nameless Square and the Link both get names, each its own.
  const auto all = quorsel_core::annot::all_annotations(doc);
  const auto bytes = review::ensure_names(doc, all);
  ASSERT_TRUE(bytes && *bytes);
  const auto out = fx::must_open(**bytes);
  const auto nm = [&](obj::ObjRef r) { return quorsel_core::textstr::decode(*out.resolve_dict(r)->get("NM")->as_string()); };
  EXPECT_NE(nm(pdf.square), nm(pdf.link));
  EXPECT_EQ(nm(pdf.text), "keep-1");
}

TEST(ReviewCopy, IsPast) {
  EXPECT_FALSE(review::is_past(std::nullopt));
  EXPECT_FALSE(review::is_past(std::string()));
  EXPECT_FALSE(review::is_past(std::string("2025-03-21 17:00")));
  EXPECT_TRUE(review::is_past(std::string(" 2000-01-01T00:00:00Z ")));
  EXPECT_FALSE(review::is_past(std::string("2999-01-01T00:00:00+01:00")));
  const std::time_t second_ago = std::time(nullptr) - 1;
  std::tm tm{};
  gmtime_r(&second_ago, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  EXPECT_TRUE(review::is_past(std::string(text)));
}

}  // namespace

namespace {

// Run in a child process only: prints one name made at a fixed clock reading.
TEST(ReviewNames, DISABLED_PrintNameAtFixedClock) {
  const std::chrono::system_clock::time_point fixed{std::chrono::seconds{1'700'000'000}};
  std::printf("name=%s\n", quorsel_core::edit::unique_name_at(fixed).c_str());
}

TEST(ReviewNames, TwoProcessesOnOneClockReadingNameDifferently) {
  const auto a = fx::run_fresh_child("ReviewNames.DISABLED_PrintNameAtFixedClock", {});
  const auto b = fx::run_fresh_child("ReviewNames.DISABLED_PrintNameAtFixedClock", {});
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  const auto name_of = [](const std::string& out) {
    const auto at = out.find("name=");
    return at == std::string::npos ? std::string() : out.substr(at + 5, out.find('\n', at) - at - 5);
  };
  const auto first = name_of(a.output), second = name_of(b.output);
  EXPECT_TRUE(first.starts_with("quorsel-")) << a.output;
  EXPECT_TRUE(second.starts_with("quorsel-")) << b.output;
  EXPECT_NE(first, second);
}

}  // namespace
