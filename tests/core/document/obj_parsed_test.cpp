#include "core/document/obj_parsed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using tirven::platform::pdf::ByteSpan;
using tirven::platform::pdf::ObjectVisitor;

ByteSpan span(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// ---- the builder, driven as the parser drives it -----------------------------------------

struct WalkCase {
  const char* name;
  std::function<void(ObjectVisitor&)> walk;
  Object expected;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class Walks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walks, BuildTheObject) {
  auto o = obj::from_parsed([&](ObjectVisitor& v) {
    GetParam().walk(v);
    return true;
  });
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, GetParam().expected);
  // Dict equality ignores order; the order is part of the contract here.
  if (const Dict* d = o->as_dict() ? o->as_dict() : o->as_stream() ? &o->as_stream()->dict : nullptr) {
    const Dict& want = GetParam().expected.as_dict() ? *GetParam().expected.as_dict()
                                                     : GetParam().expected.as_stream()->dict;
    ASSERT_EQ(d->size(), want.size());
    for (std::size_t i = 0; i < d->size(); ++i) EXPECT_EQ(d->entries()[i].key, want.entries()[i].key);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Walks,
    ::testing::Values(
        WalkCase{"StreamLengthByReferenceSetInPlace",
                 [](ObjectVisitor& v) {
                   v.begin_dict(2);
                   v.key(span("Length"));
                   v.reference(9, 0);
                   v.key(span("Filter"));
                   v.name(span("FlateDecode"));
                   v.end_dict();
                   v.stream(span("12345"));
                 },
                 Object(obj::Stream{Dict().with("Length", 5).with("Filter", Object::name("FlateDecode")),
                                    obj::Bytes{'1', '2', '3', '4', '5'}})},
        WalkCase{"StreamWithoutLengthGetsItAppended",
                 [](ObjectVisitor& v) {
                   v.begin_dict(1);
                   v.key(span("Type"));
                   v.name(span("XObject"));
                   v.end_dict();
                   v.stream(span(""));
                 },
                 Object(obj::Stream{Dict().with("Type", Object::name("XObject")).with("Length", 0), {}})},
        WalkCase{"NonUtf8KeysFallOnOneTextLaterValueWins",
                 [](ObjectVisitor& v) {
                   v.begin_dict(4);
                   v.key(span("A"));
                   v.integer(1);
                   v.key(span("\xFF"));
                   v.integer(2);
                   v.key(span("B"));
                   v.integer(3);
                   v.key(span("\xFE\xFF"));
                   v.integer(4);
                   v.end_dict();
                 },
                 Object(Dict().with("A", 1).with("{non-ascii key}", 4).with("B", 3))},
        WalkCase{"NamesAndNestedContainers",
                 [](ObjectVisitor& v) {
                   v.begin_array(5);
                   v.name(span("\xFF\xFE"));
                   v.name(span("caf\xC3\xA9"));
                   v.begin_array(0);
                   v.end_array();
                   v.begin_dict(1);
                   v.key(span("K"));
                   v.string(span(std::string_view("\0\xFF", 2)));
                   v.end_dict();
                   v.boolean(true);
                   v.end_array();
                 },
                 Object(Array{Object::name("{non-ascii key}"), Object::name("caf\xC3\xA9"), Array{},
                              Dict().with("K", Object::string(std::string_view("\0\xFF", 2))), true})},
        WalkCase{"ReferencesAreClamped",
                 [](ObjectVisitor& v) {
                   v.begin_array(3);
                   v.reference(-5, 3);
                   v.reference(7, 70000);
                   v.reference(8, -1);
                   v.end_array();
                 },
                 Object(Array{ObjRef{0, 3}, ObjRef{7, 65535}, ObjRef{8, 0}})},
        WalkCase{"IntegersKeepSixtyFourBits",
                 [](ObjectVisitor& v) {
                   v.begin_array(2);
                   v.integer(std::numeric_limits<std::int64_t>::max());
                   v.integer(std::numeric_limits<std::int64_t>::min());
                   v.end_array();
                 },
                 Object(Array{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})},
        WalkCase{"NonFiniteRealsBecomeInts",
                 [](ObjectVisitor& v) {
                   v.begin_array(4);
                   v.real(std::numeric_limits<double>::quiet_NaN());
                   v.real(std::numeric_limits<double>::infinity());
                   v.real(-std::numeric_limits<double>::infinity());
                   v.real(-2.5);
                   v.end_array();
                 },
                 Object(Array{std::int64_t{0}, std::numeric_limits<std::int64_t>::max(),
                              std::numeric_limits<std::int64_t>::min(), -2.5})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromParsed, NothingWhenTheParserHasNoObject) {
  EXPECT_EQ(obj::from_parsed([](ObjectVisitor&) { return false; }), std::nullopt);
  EXPECT_EQ(obj::dict_from_parsed([](ObjectVisitor& v) {
              v.integer(3);
              return true;
            }),
            std::nullopt);
}

// ---- through the platform parser ----------------------------------------------------------

document::Document open_with(const std::map<std::uint32_t, std::string>& raw) {
  fixture::PdfFixture f = fixture::page_document(1);
  for (const auto& [num, body] : raw) f.set_raw(num, body);
  auto doc = document::Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc) << doc.error().debug();
  return *doc;
}

TEST(FromParsedFile, LengthByReferenceBecomesTheTrueLengthInPlace) {
  auto doc = open_with({{20, "<< /Filter /Fake /Length 21 0 R /Type /Test >>\nstream\nhello world\nendstream"},
                        {21, "11"}});
  auto o = doc.owned(ObjRef{20, 0});
  ASSERT_TRUE(o && o->as_stream()) << (o ? obj::debug(*o) : "none");
  const obj::Stream& s = *o->as_stream();
  EXPECT_EQ(std::string(s.data.begin(), s.data.end()), "hello world");
  EXPECT_EQ(*s.dict.get("Length"), Object(11));
  // Same place as in the parser's own dictionary.
  auto plain = doc.resolve_dict(ObjRef{20, 0});
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain->get("Length"), Object(ObjRef{21, 0}));
  ASSERT_EQ(plain->size(), s.dict.size());
  for (std::size_t i = 0; i < plain->size(); ++i) EXPECT_EQ(plain->entries()[i].key, s.dict.entries()[i].key);
}

TEST(FromParsedFile, IntegerAndRealStayApart) {
  auto doc = open_with({{20, "<< /I 3 /R 3.0 /F 0.1 /P 612.125 /N -0.5 /Big 2147483647 >>"}});
  auto o = doc.owned(ObjRef{20, 0});
  ASSERT_TRUE(o && o->as_dict());
  const Dict& d = *o->as_dict();
  EXPECT_EQ(*d.get("I"), Object(3));
  EXPECT_EQ(*d.get("R"), Object(3.0));
  EXPECT_NE(*d.get("I"), *d.get("R"));
  EXPECT_EQ(*d.get("F"), Object(0.1));  // as written, not the nearest 32-bit float
  EXPECT_EQ(*d.get("P"), Object(612.125));
  EXPECT_EQ(*d.get("N"), Object(-0.5));
  EXPECT_EQ(*d.get("Big"), Object(2147483647));
}

TEST(FromParsedFile, NameBytesThatAreNotUtf8) {
  auto doc = open_with({{20, "<< /#FF#FE /#FF#FE /Ok /caf#C3#A9 >>"}});
  auto o = doc.owned(ObjRef{20, 0});
  ASSERT_TRUE(o && o->as_dict());
  EXPECT_EQ(*o, Object(Dict().with("{non-ascii key}", Object::name("{non-ascii key}"))
                           .with("Ok", Object::name("caf\xC3\xA9"))));
}

}  // namespace
