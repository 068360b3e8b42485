// The stored form: exact bytes written, strict reading, invariants, bombs and files on disk.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "index/index.h"
#include "index_fixture.h"

namespace qi = quorsel_index;

namespace {

qi::Index small_index() {
  qi::Index ix = qi::Index::create("Notes \"Q\"\n", {"/data/a", "/data/ü"},
                                   qi::Options{true, false, true, {"of", "the"}});
  ix.files.push_back(qi::FileEntry{"/data/a/one.pdf", 1200, 1700000000, 2, "One", qi::Status::ok()});
  ix.files.push_back(std::nullopt);
  ix.files.push_back(qi::FileEntry{"/data/a/two.pdf", 9, 5, 0, "", qi::Status::skipped("password protected")});
  ix.files.push_back(qi::FileEntry{"/data/ü/three.pdf", 77, 6, 3, "Drei", qi::Status::ok()});
  ix.terms["état"] = {{3, 1, {4}}};
  ix.terms["alpha"] = {{0, 0, {0, 18}}, {0, 2, {3}}, {3, 3, {1, 2, 9}}};
  ix.terms["9"] = {{3, 0, {7}}};
  ix.updated = 1700000123;
  return ix;
}

constexpr std::string_view kSmallJson =
    R"({"version":1,"name":"Notes \"Q\"\n","folders":["/data/a","/data/ü"],)"
    R"("options":{"subfolders":true,"comments":false,"properties":true,"stop_words":["of","the"]},)"
    R"("files":[{"path":"/data/a/one.pdf","len":1200,"modified":1700000000,"pages":2,"title":"One","status":"Indexed"},)"
    R"(null,{"path":"/data/a/two.pdf","len":9,"modified":5,"pages":0,"title":"","status":{"Skipped":"password protected"}},)"
    R"({"path":"/data/ü/three.pdf","len":77,"modified":6,"pages":3,"title":"Drei","status":"Indexed"}],)"
    R"("terms":{"9":[{"file":3,"page":0,"positions":[7]}],)"
    R"("alpha":[{"file":0,"page":0,"positions":[0,18]},{"file":0,"page":2,"positions":[3]},{"file":3,"page":3,"positions":[1,2,9]}],)"
    R"("état":[{"file":3,"page":1,"positions":[4]}]},"updated":1700000123,"folding":2})";

std::string detail_of(const std::expected<qi::Index, qi::Error>& r) {
  if (r) return "(read)";
  EXPECT_EQ(r.error().kind, qi::Error::Kind::NotIndex) << r.error().text;
  return r.error().text;
}

// The small index's JSON with one piece replaced.
std::string small_with(std::string_view from, std::string_view to) {
  std::string s(kSmallJson);
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

TEST(IndexFormat, WritesCompactJsonInOrderAndReadsItBack) {
  const qi::Index ix = small_index();
  ASSERT_EQ(ix.to_json().value(), kSmallJson);
  const auto bytes = ix.to_bytes().value();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[1], 0x9C);
  EXPECT_EQ(qi::testing::inflate_all(bytes), kSmallJson);
  EXPECT_EQ(qi::Index::from_bytes(bytes).value(), ix);
}

TEST(IndexFormat, NewIndexWritesEmptyFilesAndTerms) {
  const qi::Index ix = qi::Index::create("", {}, {});
  EXPECT_EQ(ix.to_json().value(),
            R"({"version":1,"name":"","folders":[],"options":{"subfolders":false,"comments":false,)"
            R"("properties":false,"stop_words":[]},"files":[],"terms":{},"updated":0,"folding":2})");
  EXPECT_EQ(qi::Index::from_bytes(ix.to_bytes().value()).value(), ix);
  EXPECT_TRUE(ix.entries().empty());
}

TEST(IndexFormat, EntriesAreTheFilledSlots) {
  const qi::Index ix = small_index();
  const auto e = ix.entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].first, 0u);
  EXPECT_EQ(e[1].first, 2u);
  EXPECT_EQ(e[2].first, 3u);
  EXPECT_EQ(e[2].second->title, "Drei");
}

TEST(IndexFormat, ControlCharactersAreEscapedLowerCase) {
  qi::Index ix = qi::Index::create(std::string("a\x01\x1f\b\t\f\r\\/", 9), {}, {});
  const std::string json = ix.to_json().value();
  EXPECT_NE(json.find(R"("name":"a\u0001\u001f\b\t\f\r\\/")"), std::string::npos) << json;
  EXPECT_EQ(qi::Index::from_json(json).value(), ix);
}

TEST(IndexFormat, PathsMustBeUtf8) {
  qi::Index folder = qi::Index::create("x", {"/data/\xff"}, {});
  qi::Index file = qi::Index::create("x", {}, {});
  file.files.push_back(qi::FileEntry{"/a/\xc3.pdf", 1, 1, 0, "", qi::Status::skipped("x")});
  for (const qi::Index* ix : {&folder, &file}) {
    const auto r = ix->to_bytes();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), qi::Error::write("path contains invalid UTF-8 characters"));
  }
  qi::testing::TempDir dir;
  const auto target = dir.path() / "x.tirvenindex";
  const auto saved = folder.save(target);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(IndexFormat, EveryPrefixIsRefused) {
  const auto bytes = small_index().to_bytes().value();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const auto r = qi::Index::from_bytes(std::span(bytes).first(n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error(), qi::Error::not_index("not compressed index data")) << n;
  }
}

TEST(IndexFormat, EverySingleByteChangeIsRefusedOrReadsBackEqual) {
  const qi::Index ix = small_index();
  const auto bytes = ix.to_bytes().value();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      auto changed = bytes;
      changed[n] ^= flip;
      const auto r = qi::Index::from_bytes(changed);
      if (r) EXPECT_EQ(*r, ix) << n;
      else EXPECT_EQ(r.error().kind, qi::Error::Kind::NotIndex) << n;
    }
  }
}

TEST(IndexFormat, NotIndexData) {
  const std::string pdf = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
  const auto trailing = [] {
    auto b = small_index().to_bytes().value();
    b.push_back(0);
    return b;
  }();
  for (const auto& bytes : {std::vector<std::uint8_t>(pdf.begin(), pdf.end()), std::vector<std::uint8_t>{}, trailing})
    EXPECT_EQ(detail_of(qi::Index::from_bytes(bytes)), "not compressed index data");
  // A sound zlib stream that is not JSON names the place in the inflated text.
  EXPECT_EQ(detail_of(qi::Index::from_bytes(qi::testing::deflate_all("{\n  \"version\": x"))),
            "expected value at line 2 column 14");
}

TEST(IndexFormat, JsonErrorsNameTheProblemAndPlace) {
  // The place is where `at` first occurs in the text (plus `skip` bytes); 1-based byte columns.
  struct Case {
    std::string json;
    std::string message;
    std::string at;
    std::size_t skip = 0;
  };
  const std::string full(kSmallJson);
  const std::vector<Case> cases = {
      {small_with(R"(,"updated":1700000123)", ""), "missing field `updated`", "{"},
      {small_with(R"("name":"Notes \"Q\"\n",)", ""), "missing field `name`", "{"},
      {small_with(R"("pages":2,)", ""), "missing field `pages`", R"({"path":"/data/a/one)"},
      {small_with(R"("stop_words":["of","the"])", R"("stop_words":[],"comments":true)"), "duplicate field `comments`",
       R"("comments":true)"},
      {small_with(R"({"file":3,"page":1,)", R"({"file":3,"file":3,"page":1,)"), "duplicate field `file`",
       R"("file":3,"page":1)"},
      {small_with(R"("version":1,)", R"("version":1,"version":1,)"), "duplicate field `version`", R"("version":1,"name")"},
      {small_with(R"("pages":2,)", R"("pages":4294967296,)"),
       "invalid value: integer 4294967296, expected at most 4294967295", "4294967296"},
      {small_with(R"("len":1200,)", R"("len":18446744073709551616,)"),
       "invalid value: integer 18446744073709551616, expected at most 18446744073709551615", "18446744073709551616"},
      {small_with(R"("positions":[7])", R"("positions":[4294967296])"),
       "invalid value: integer 4294967296, expected at most 4294967295", "4294967296"},
      {small_with(R"("version":1,)", R"("version":4294967296,)"),
       "invalid value: integer 4294967296, expected at most 4294967295", "4294967296"},
      {small_with(R"("updated":1700000123)", R"("updated":-1)"), "invalid value: integer -1, expected an unsigned integer",
       "-1"},
      {small_with(R"("len":1200,)", R"("len":1.5,)"), "invalid type: floating point 1.5, expected an unsigned integer",
       "1.5"},
      {small_with(R"("name":"Notes \"Q\"\n")", R"("name":7)"), "invalid type: a number, expected a string", "7,"},
      {small_with(R"("subfolders":true)", R"("subfolders":"yes")"), "invalid type: a string, expected a boolean",
       R"("yes")"},
      {small_with(R"("files":[)", R"("files":{)"), "invalid type: an object, expected a sequence", R"({{)"},
      {small_with(R"("status":"Indexed"})", R"("status":"Lost"})"), "unknown variant `Lost`, expected `Indexed` or `Skipped`",
       R"("Lost")"},
      {full + " x", "trailing characters", " x", 1},
      {full.substr(0, 200), "EOF while parsing an object", full.substr(0, 200), 200},
      {full.substr(0, 199), "EOF while parsing a string", full.substr(0, 199), 199},
      {"", "EOF while parsing a value", "", 0},
      {small_with(R"(,"updated")", R"(,,"updated")"), "key must be a string", R"(,"updated")"},
      {small_with(R"("files":[)", R"("files":[null,])"), "trailing comma", ",]", 1},
      {small_with(R"("title":"One")", "\"title\":\"O\xffne\""), "invalid unicode code point", "\"O"},
  };
  for (const auto& c : cases) {
    const auto at = c.json.find(c.at);
    ASSERT_NE(at, std::string::npos) << c.at;
    EXPECT_EQ(detail_of(qi::Index::from_json(c.json)),
              c.message + " at line 1 column " + std::to_string(at + c.skip + 1))
        << c.json;
  }
  EXPECT_EQ(detail_of(qi::Index::from_json(small_with(R"("version":1,)", R"("version":2,)"))), "unsupported version 2");
}

TEST(IndexFormat, TermsOfAnOlderFoldingAreFoldedAgainWhenRead) {
  // Written before the folding mark: lower case and Latin accents alone.
  const std::string old =
      R"({"version":1,"name":"","folders":[],"options":{"subfolders":false,"comments":false,"properties":false,)"
      R"("stop_words":["straße","the"]},"files":[{"path":"/a.pdf","len":1,"modified":1,"pages":2,"title":"",)"
      R"("status":"Indexed"}],"terms":{"strasse":[{"file":0,"page":1,"positions":[7]}],)"
      R"("straße":[{"file":0,"page":1,"positions":[3,7]},{"file":0,"page":2,"positions":[1]}],)"
      R"("δέλτα":[{"file":0,"page":2,"positions":[0]}],"ς":[{"file":0,"page":2,"positions":[5]}]},"updated":9})";
  const auto read = qi::Index::from_json(old);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->folding, qi::kFolding);
  const qi::Terms want = {{"strasse", {{0, 1, {3, 7}}, {0, 2, {1}}}}, {"δελτα", {{0, 2, {0}}}}, {"σ", {{0, 2, {5}}}}};
  EXPECT_EQ(read->terms, want);
  EXPECT_EQ(read->options.stop_words, (std::vector<std::string>{"strasse", "the"}));
  // Saved with the mark, it reads back as it is.
  EXPECT_EQ(qi::Index::from_json(read->to_json().value()).value(), *read);
  EXPECT_NE(read->to_json().value().find(R"(,"folding":2})"), std::string::npos);
}

TEST(IndexFormat, AcceptedVariants) {
  const qi::Index ix = small_index();
  const std::vector<std::string> same = {
      // White space anywhere between tokens, and after the object.
      " \n" + small_with(R"("version":1,)", "\"version\" :\t1 ,\r\n") + "\n ",
      // Extra keys are read and ignored, however nested.
      small_with(R"("updated":)", R"("extra":[{"a":[1,{"b":null}]},"\u00e9",-0.5e3,true],"updated":)"),
      // The other form of Indexed.
      small_with(R"("title":"One","status":"Indexed")", R"("title":"One","status":{"Indexed":null})"),
      // Keys of the top object and terms in another order; a term given twice keeps the later list.
      small_with(R"("terms":{)", R"("terms":{"alpha":[{"file":0,"page":1,"positions":[1]}],)"),
      [] {
        std::string s = small_with(R"(,"updated":1700000123)", "");
        return s.replace(0, 1, R"({"updated":1700000123,)");
      }(),
  };
  for (const auto& json : same) {
    const auto r = qi::Index::from_json(json);
    ASSERT_TRUE(r) << r.error().text << "\n" << json;
    EXPECT_EQ(*r, ix) << json;
  }
  // An ignored key is gone once written again.
  const auto extra = qi::Index::from_json(same[1]).value();
  EXPECT_EQ(extra.to_json().value(), kSmallJson);
}

TEST(IndexFormat, InvariantsAreChecked) {
  struct Case {
    std::string from, to, detail;
  };
  const std::vector<Case> cases = {
      {R"("état":[{"file":3,)", R"("état":[{"file":1,)", "term `état` posting 1 names file 1, which is not an indexed file"},
      {R"("état":[{"file":3,)", R"("état":[{"file":2,)", "term `état` posting 1 names file 2, which is not an indexed file"},
      {R"("état":[{"file":3,)", R"("état":[{"file":4,)", "term `état` posting 1 names file 4, which is not an indexed file"},
      {R"({"file":3,"page":1,)", R"({"file":3,"page":4,)", "term `état` posting 1 names page 4 of a file of 3 pages"},
      {R"("positions":[1,2,9])", R"("positions":[1,9,9])", "term `alpha` posting 3 has positions out of order"},
      {R"("positions":[1,2,9])", R"("positions":[2,1])", "term `alpha` posting 3 has positions out of order"},
      {R"("positions":[7])", R"("positions":[])", "term `9` posting 1 has no positions"},
      {R"("9":[{"file":3,"page":0,"positions":[7]}])", R"("9":[])", "term `9` has no postings"},
      {R"({"file":0,"page":2,)", R"({"file":0,"page":0,)", "term `alpha` has two postings for one page"},
  };
  for (const auto& c : cases) {
    const std::string detail = detail_of(qi::Index::from_json(small_with(c.from, c.to)));
    EXPECT_TRUE(detail.starts_with(c.detail + " at line 1 column ")) << detail;
  }
}

TEST(IndexFormat, DeepNestingIsRefusedWithoutRecursion) {
  // A million-deep array in an ignored key: refused at depth 129, and read with a loop.
  std::string deep = small_with(R"("updated":)", std::string(R"("x":)") + std::string(1'000'000, '[') + R"(,"updated":)");
  EXPECT_TRUE(detail_of(qi::Index::from_json(deep)).starts_with("recursion limit exceeded at line 1 column "));
  // 128 levels in all are fine: the index object is one, the extra key's arrays the rest.
  const std::string ok = small_with(R"("updated":)", R"("x":)" + std::string(127, '[') + std::string(127, ']') + R"(,"updated":)");
  EXPECT_TRUE(qi::Index::from_json(ok));
  const std::string over = small_with(R"("updated":)", R"("x":)" + std::string(128, '[') + std::string(128, ']') + R"(,"updated":)");
  EXPECT_TRUE(detail_of(qi::Index::from_json(over)).starts_with("recursion limit exceeded"));
}

TEST(IndexFormat, InflatingStopsAtTheLimit) {
  // 8 MiB of spaces after the object: tiny stored, refused past the given cap.
  const std::string text = std::string(kSmallJson) + std::string(8u << 20, ' ');
  const auto bytes = qi::testing::deflate_all(text);
  EXPECT_EQ(detail_of(qi::Index::from_bytes(bytes, 1u << 20)), "index data larger than 1 MB");
  EXPECT_TRUE(qi::Index::from_bytes(bytes, 16u << 20));
  // The default: the larger of the stream limit and 64 x the stored size, at most 4 GiB.
  EXPECT_EQ(qi::content_limit(10), 256ull << 20);
  EXPECT_EQ(qi::content_limit(10ull << 20), 640ull << 20);
  EXPECT_EQ(qi::content_limit(1ull << 40), qi::kMaxContent);
}

TEST(IndexFile, SaveAndLoad) {
  qi::testing::TempDir dir;
  const auto path = dir.path() / "a.tirvenindex";
  const qi::Index ix = small_index();
  ASSERT_TRUE(ix.save(path));
  EXPECT_EQ(qi::Index::load(path).value(), ix);

  // A failed save at any step leaves the previous file.
  qi::Index other = qi::Index::create("other", {}, {});
  for (const auto step : {quorsel_core::persist::Step::CreateTemp, quorsel_core::persist::Step::Write,
                          quorsel_core::persist::Step::Sync, quorsel_core::persist::Step::Verify,
                          quorsel_core::persist::Step::Rename}) {
    quorsel_core::persist::SaveOptions o;
    o.inject = step;
    const auto r = other.save(path, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, qi::Error::Kind::Write);
    EXPECT_EQ(qi::Index::load(path).value(), ix);
  }
}

TEST(IndexFile, LoadErrors) {
  qi::testing::TempDir dir;
  const auto missing = qi::Index::load(dir.path() / "none.tirvenindex");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), qi::Error::io(std::strerror(ENOENT)));
  EXPECT_EQ(missing.error().message(), std::strerror(ENOENT));

  const auto folder = qi::Index::load(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, qi::Error::Kind::Io);

  const auto damaged_path = dir.path() / "d.sarveindex";
  std::ofstream(damaged_path) << "%PDF-1.4";
  const auto damaged = qi::Index::load(damaged_path);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(),
            "not an index file: " + damaged_path.string() + ": not an index file: not compressed index data");
}
