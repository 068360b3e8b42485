#include "core/write/incremental.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/lexer.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace incremental = quorsel_core::incremental;
namespace lexer = quorsel_core::lexer;
namespace obj = quorsel_core::obj;
using fixture::text_of;
using incremental::TrailerInfo;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using Bytes = std::vector<std::uint8_t>;

TrailerInfo read_trailer(std::string_view s) {
  return TrailerInfo::read(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(TrailerRead, ClassicTable) {
  fixture::PdfFixture f = fixture::page_document(2);
  f.info = f.add(Dict().with("Producer", Object::string("x")));
  f.id = Object(Array{Object::string("abc"), Object::string("def")});
  const std::string s = text_of(f.bytes());
  const TrailerInfo t = read_trailer(s);
  EXPECT_EQ(t.last_xref_offset, s.rfind("xref\n0 "));
  EXPECT_FALSE(t.xref_stream);
  EXPECT_EQ(t.root, (ObjRef{1, 0}));
  EXPECT_EQ(t.info, f.info);
  EXPECT_EQ(t.id, f.id);
  EXPECT_EQ(t.size, f.info->num + 1);
  EXPECT_FALSE(t.encrypt);
}

// A file whose last section is a cross-reference stream at the returned offset.
std::string with_xref_stream(const std::string& before, const std::string& stream_dict, std::size_t* at) {
  std::string s = before;
  *at = s.size();
  s += "9 0 obj\n" + stream_dict + "\nstream\nABCD\nendstream\nendobj\n";
  s += "startxref\n" + std::to_string(*at) + "\n%%EOF\n";
  return s;
}

TEST(TrailerRead, CrossReferenceStream) {
  const std::string head = "%PDF-1.5\n1 0 obj\n<</Type /Catalog /Pages 2 0 R>>\nendobj\n";
  std::size_t at = 0;
  const std::string s = with_xref_stream(
      head, "<</Type /XRef /Size 10 /Root 1 0 R /Info 3 0 R /Encrypt 4 0 R /W [1 2 1] /Length 4>>", &at);
  const TrailerInfo t = read_trailer(s);
  EXPECT_EQ(t.last_xref_offset, at);
  EXPECT_TRUE(t.xref_stream);
  EXPECT_EQ(t.root, (ObjRef{1, 0}));
  EXPECT_EQ(t.info, (ObjRef{3, 0}));
  EXPECT_EQ(t.encrypt, Object(ObjRef{4, 0}));
  EXPECT_EQ(t.size, 10u);
}

TEST(TrailerRead, CrossReferenceStreamWrittenByQpdf) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  fixture::TempFile in("in.pdf"), out("out.pdf");
  in.write(fixture::page_document(3).bytes());
  ASSERT_EQ(fixture::run_program({"qpdf", "--object-streams=generate", in.path().string(), out.path().string()}), 0);
  const Bytes bytes = out.read();
  const TrailerInfo t = TrailerInfo::read(bytes);
  EXPECT_TRUE(t.xref_stream);
  ASSERT_TRUE(t.last_xref_offset);
  // The offset is that of the stream object's header.
  lexer::Lexer lx(std::span<const std::uint8_t>(bytes), *t.last_xref_offset);
  lx.token();
  EXPECT_EQ(lx.token(), std::optional<std::string_view>("0"));
  EXPECT_EQ(lx.token(), std::optional<std::string_view>("obj"));
  auto doc = document::Document::from_bytes(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(t.root, doc->parser_root());
  EXPECT_EQ(t.size, doc->object_count());
}

TEST(TrailerRead, UpdatedFileTakesTheLastSection) {
  fixture::PdfFixture f = fixture::page_document(1);
  f.info = f.add(Dict());
  std::string s = text_of(f.bytes());
  const std::size_t first_xref = s.rfind("xref\n0 ");
  const std::size_t added = s.size();
  s += "12 0 obj\n<<>>\nendobj\n";
  const std::size_t second_xref = s.size();
  char entry[24];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", added);
  s += "xref\n12 1\n" + std::string(entry) + "trailer\n<</Size 13 /Root 1 0 R /Info 12 0 R /Prev " +
       std::to_string(first_xref) + ">>\nstartxref\n" + std::to_string(second_xref) + "\n%%EOF\n";
  // The parser agrees that this is a sound update.
  auto doc = document::Document::from_bytes(Bytes(s.begin(), s.end()));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
  EXPECT_EQ(doc->parser_info(), (ObjRef{12, 0}));
  const TrailerInfo t = read_trailer(s);
  EXPECT_EQ(t.last_xref_offset, second_xref);
  EXPECT_EQ(t.info, (ObjRef{12, 0}));
  EXPECT_EQ(t.size, 13u);
}

struct FallbackCase {
  const char* name;
  std::string startxref;  // what follows "startxref" instead of the true offset; empty: no keyword
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class TrailerFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(TrailerFallback, FactsComeFromTheLastTrailerKeyword) {
  std::string s = text_of(fixture::page_document(1).bytes());
  const std::size_t at = s.rfind("startxref");
  s.erase(at);
  if (!GetParam().startxref.empty()) s += "startxref\n" + GetParam().startxref + "\n%%EOF\n";
  const TrailerInfo t = read_trailer(s);
  EXPECT_FALSE(t.last_xref_offset);
  EXPECT_FALSE(t.xref_stream);
  EXPECT_EQ(t.root, (ObjRef{1, 0}));
  EXPECT_EQ(t.size, 6u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrailerFallback,
                         ::testing::Values(FallbackCase{"NoStartxref", ""},
                                           FallbackCase{"BeyondTheEnd", "99999999"},
                                           FallbackCase{"Negative", "-5"},
                                           FallbackCase{"NotANumber", "abc"},
                                           FallbackCase{"Real", "12.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrailerRead, StreamWithoutRootTakesRootFromTheTrailerKeyword) {
  const std::string head =
      "%PDF-1.5\n1 0 obj\n<</Type /Catalog>>\nendobj\ntrailer\n<</Size 4 /Root 1 0 R /Info 2 0 R>>\n";
  std::size_t at = 0;
  const std::string s = with_xref_stream(head, "<</Type /XRef /Size 7 /Info 5 0 R /W [1 2 1] /Length 4>>", &at);
  const TrailerInfo t = read_trailer(s);
  EXPECT_EQ(t.last_xref_offset, at);
  EXPECT_TRUE(t.xref_stream);
  EXPECT_EQ(t.root, (ObjRef{1, 0}));
  EXPECT_EQ(t.info, (ObjRef{5, 0}));  // the stream's, applied first
  EXPECT_EQ(t.size, 7u);
}

TEST(TrailerRead, TinyOrEmptyInputHasNoFacts) {
  for (std::string_view s : {std::string_view(), std::string_view("startxre"), std::string_view("trailer")}) {
    const TrailerInfo t = read_trailer(s);
    EXPECT_FALSE(t.root || t.info || t.encrypt || t.id || t.last_xref_offset) << s;
    EXPECT_EQ(t.size, 0u);
  }
}

TEST(TrailerApply, FirstDictionaryWinsAndSizeKeepsTheLargest) {
  TrailerInfo t;
  const Dict encrypt = Dict().with("Filter", Object::name("Standard"));
  t.apply(Dict()
              .with("Root", Dict::typed("Catalog"))  // not a reference: not taken
              .with("Info", ObjRef{4, 0})
              .with("Encrypt", encrypt)
              .with("Size", 8));
  EXPECT_FALSE(t.root);
  t.apply(Dict()
              .with("Root", ObjRef{1, 0})
              .with("Info", ObjRef{9, 0})
              .with("Encrypt", ObjRef{7, 0})
              .with("ID", Array{Object::string("a")})
              .with("Size", 5));
  EXPECT_EQ(t.root, (ObjRef{1, 0}));
  EXPECT_EQ(t.info, (ObjRef{4, 0}));
  EXPECT_EQ(t.encrypt, Object(encrypt));
  EXPECT_EQ(t.id, Object(Array{Object::string("a")}));
  EXPECT_EQ(t.size, 8u);
  t.apply(Dict().with("Size", 20).with("Root", ObjRef{2, 0}));
  EXPECT_EQ(t.root, (ObjRef{1, 0}));
  EXPECT_EQ(t.size, 20u);
}

TEST(TrailerApply, NullEntriesCountAsMissing) {
  TrailerInfo t;
  t.apply(Dict().with("Encrypt", Object::null()).with("ID", Object::null()));
  EXPECT_FALSE(t.encrypt);
  EXPECT_FALSE(t.id);
  t.apply(Dict().with("Encrypt", ObjRef{3, 0}));
  EXPECT_EQ(t.encrypt, Object(ObjRef{3, 0}));
}

TEST(TrailerApply, SizeIsReadAsACount) {
  struct Case {
    Object size;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {Object(12), 12},
      {Object(12.9), 12},
      {Object(-3), 0},
      {Object(-2.5), 0},
      {Object::name("12"), 0},
      {Object::null(), 0},
      {Object(std::int64_t{1} << 40), std::numeric_limits<std::uint32_t>::max()},
      {Object(1e300), std::numeric_limits<std::uint32_t>::max()},
  };
  for (const Case& c : cases) {
    TrailerInfo t;
    t.apply(Dict().with("Size", c.size));
    EXPECT_EQ(t.size, c.expected) << obj::debug(c.size);
  }
}

}  // namespace
