#include "core/syntax/obj.h"
#include "object_shorthand.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

namespace {

using quorsel_core::obj::Array;
using quorsel_core::obj::Bytes;
using quorsel_core::obj::debug;
using quorsel_core::obj::Dict;
using quorsel_core::obj::FontStore;
using quorsel_core::obj::has_font;
using quorsel_core::obj::has_stream;
using quorsel_core::obj::hoist_fonts;
using quorsel_core::obj::hoist_nested;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;
using quorsel_core::obj::Rect;
using quorsel_core::obj::Stream;
using quorsel_core::obj::StreamStore;
using quorsel_core::testing::keys;

TEST(Dict, SetKeepsPositionAndRemoveClosesGap) {
  Dict d;
  d.set("A", 1).set("B", 2).set("C", 3);
  d.set("B", 20);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(*d.get("B"), Object(20));

  const auto removed = d.remove("B");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, Object(20));
  EXPECT_FALSE(d.remove("B").has_value());
  d.set("B", 4);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"A", "C", "B"}));
}

TEST(Dict, LargeDictionaryKeepsOrderThroughIndex) {
  // Past the linear-search size the hash index must agree with the order.
  Dict d;
  for (int i = 0; i < 200; ++i) d.set("K" + std::to_string(i), i);
  for (int i = 0; i < 200; i += 3) d.remove("K" + std::to_string(i));
  for (int i = 0; i < 200; ++i) {
    const Object* v = d.get("K" + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, Object(i));
    }
  }
  d.set("K1", Object::name("x"));
  EXPECT_EQ(keys(d).front(), "K1");
  d.retain([](const std::string& k, const Object&) { return k.size() == 2; });
  EXPECT_EQ(keys(d), (std::vector<std::string>{"K1", "K2", "K4", "K5", "K7", "K8"}));
  EXPECT_NE(d.get("K8"), nullptr);
  EXPECT_EQ(d.get("K10"), nullptr);
}

TEST(Dict, TypedKeepsTypeFirst) {
  Dict d = Dict::typed("Page").with("Count", 1);
  d.set("Type", Object::name("Pages"));
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Type", "Count"}));
  EXPECT_EQ(d.get_name("Type"), "Pages");
}

TEST(Dict, GetNameIgnoresStrings) {
  Dict d;
  d.set("Type", Object::string("Page"));
  EXPECT_FALSE(d.get_name("Type").has_value());
  EXPECT_FALSE(d.get_name("Missing").has_value());
}

TEST(Dict, SetConvertsEachValueKind) {
  Dict d;
  d.set("u32", std::uint32_t{4294967295u})
      .set("i32", std::int32_t{-1})
      .set("i64", std::int64_t{1} << 40)
      .set("size", std::size_t{7})
      .set("real", 2.0)
      .set("bool", true)
      .set("ref", ObjRef{3, 1})
      .set("arr", Array{Object(1), Object::name("N")});
  EXPECT_EQ(*d.get("u32"), Object(std::int64_t{4294967295}));
  EXPECT_EQ(*d.get("i32"), Object(std::int64_t{-1}));
  EXPECT_EQ(*d.get("i64")->as_int(), std::int64_t{1} << 40);
  EXPECT_EQ(*d.get("size")->as_int(), 7);
  ASSERT_NE(d.get("real")->as_real(), nullptr);  // integral floats stay Real
  EXPECT_EQ(d.get("bool")->kind(), Object::Kind::Bool);
  EXPECT_EQ(*d.get("ref")->as_ref(), (ObjRef{3, 1}));
  EXPECT_EQ(d.get("arr")->as_array()->size(), 2u);
}

TEST(Object, EqualityIsStrict) {
  EXPECT_NE(Object(1), Object(1.0));
  EXPECT_EQ(Object(0.0), Object(-0.0));
  const Object nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_NE(nan, nan);
  const Object arr(Array{Object(1), nan});
  const Object copy = arr;
  EXPECT_NE(arr, copy);
  EXPECT_NE(Object::name("A"), Object::string("A"));
  EXPECT_EQ(Object::null(), Object());
  EXPECT_EQ(Object(ObjRef{1, 0}), Object(ObjRef{1, 0}));
  EXPECT_NE(Object(ObjRef{1, 0}), Object(ObjRef{1, 1}));
}

TEST(Object, DictEqualityIgnoresOrder) {
  Dict a, b;
  a.set("X", 1).set("Y", 2);
  b.set("Y", 2).set("X", 1);
  EXPECT_EQ(a, b);
  b.set("Z", 3);
  EXPECT_NE(a, b);
  Stream s1{a, {1, 2}}, s2{b, {1, 2}};
  EXPECT_NE(s1, s2);
  b.remove("Z");
  EXPECT_EQ(Object(Stream{a, {1, 2}}), Object(Stream{b, {1, 2}}));
  EXPECT_NE(Object(Stream{a, {1, 2}}), Object(Stream{b, {1, 3}}));
}

TEST(Object, CopyIsDeep) {
  Dict inner;
  inner.set("V", 1);
  Object outer(Dict().with("Inner", inner).with("S", Stream{Dict(), {9}}));
  Object copy = outer;
  copy.as_dict()->get_mut("Inner")->as_dict()->set("V", 2);
  copy.as_dict()->get_mut("S")->as_stream()->data.push_back(8);
  EXPECT_EQ(*outer.as_dict()->get("Inner")->as_dict()->get("V"), Object(1));
  EXPECT_EQ(outer.as_dict()->get("S")->as_stream()->data.size(), 1u);
}

TEST(Object, RectKeepsCornerOrder) {
  const Object r = Object::rect(Rect{100, 10, 20, 200});
  EXPECT_EQ(r, Object(Array{Object(100.0), Object(10.0), Object(20.0), Object(200.0)}));
  const double v[] = {1, 2.5};
  EXPECT_EQ(Object::reals(v), Object(Array{Object(1.0), Object(2.5)}));
}

std::vector<std::uint8_t> inflated(const Bytes& data) {
  std::vector<std::uint8_t> out(1 << 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, data.data(), data.size()), Z_OK);
  out.resize(len);
  return out;
}

TEST(Stream, DeflatedReplacesFilterInPlace) {
  Dict d = Dict().with("Filter", Object::name("DCTDecode")).with("DecodeParms", Dict());
  const std::string text = "BT /F1 12 Tf (Hello) Tj ET";
  const Stream s = Stream::deflated(d, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(keys(s.dict), (std::vector<std::string>{"Filter", "DecodeParms"}));
  EXPECT_EQ(s.dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(s.data[0], 0x78);  // zlib header
  const auto back = inflated(s.data);
  EXPECT_EQ(std::string(back.begin(), back.end()), text);

  const Stream empty = Stream::deflated(Dict(), {});
  EXPECT_TRUE(inflated(empty.data).empty());
  EXPECT_EQ(keys(empty.dict), (std::vector<std::string>{"Filter"}));
}

TEST(Debug, ShowsVariantsAndPayloads) {
  Dict d = Dict::typed("Page").with("Parent", ObjRef{3, 0}).with("N", Object::null());
  EXPECT_EQ(debug(Object(d)),
            "Dict({\"Type\": Name(\"Page\"), \"Parent\": Ref(ObjRef { num: 3, generation: 0 }), "
            "\"N\": Null})");
  EXPECT_EQ(debug(Object(Array{Object(1), Object(0.5), Object::string("a")})),
            "Array([Int(1), Real(0.5), String(\"a\")])");
  EXPECT_EQ(debug(Stream{Dict(), {1, 2}}), "Stream { dict: {}, data: [1, 2] }");
  EXPECT_EQ(debug(Object(Array{Object(true)}), true), "Array([\n    Bool(true),\n])");
}

}  // namespace

namespace {

// Records what the stores are handed, numbering from 100.
struct Recorder {
  std::vector<Object> stored;
  StreamStore streams() {
    return [this](Stream&& s) {
      stored.emplace_back(std::move(s));
      return Object(ObjRef{static_cast<std::uint32_t>(99 + stored.size()), 0});
    };
  }
  FontStore fonts() {
    return [this](Dict&& d) {
      stored.emplace_back(std::move(d));
      return Object(ObjRef{static_cast<std::uint32_t>(99 + stored.size()), 0});
    };
  }
};

Stream form(Dict resources = Dict()) {
  return Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")).with("Resources", std::move(resources)),
                {'q', ' ', 'Q'}};
}

TEST(Hoist, NestedStreamsGoInnerFirst) {
  // A dictionary holding a form whose own resources hold another form.
  Stream inner = form();
  inner.data = {'i'};
  Stream outer = form(Dict().with("XObject", Dict().with("Fm1", inner)));
  Dict page = Dict::typed("Page").with("Resources", Dict().with("XObject", Dict().with("Fm0", outer)));
  Recorder r;
  const Object result = hoist_nested(Object(page), r.streams());
  ASSERT_EQ(r.stored.size(), 2u);
  EXPECT_EQ(r.stored[0].as_stream()->data, Bytes{'i'});
  const Object* fm1 = r.stored[1].as_stream()->dict.get("Resources")->as_dict()->get("XObject")->as_dict()->get("Fm1");
  EXPECT_EQ(*fm1, Object(ObjRef{100, 0}));
  const Object* fm0 = result.as_dict()->get("Resources")->as_dict()->get("XObject")->as_dict()->get("Fm0");
  EXPECT_EQ(*fm0, Object(ObjRef{101, 0}));
  EXPECT_EQ(result.as_dict()->entries().front().key, "Type");
}

TEST(Hoist, TopLevelStreamStaysAndNothingToHoistIsUntouched) {
  Recorder r;
  const Object top(Stream{Dict().with("Sub", form()), {'x'}});
  const Object out = hoist_nested(top, r.streams());
  ASSERT_EQ(r.stored.size(), 1u);
  ASSERT_NE(out.as_stream(), nullptr);
  EXPECT_EQ(out.as_stream()->data, Bytes{'x'});
  EXPECT_EQ(*out.as_stream()->dict.get("Sub"), Object(ObjRef{100, 0}));

  const Object plain(Dict().with("B", 1).with("A", Array{Object(2)}));
  Recorder none;
  EXPECT_EQ(hoist_nested(plain, none.streams()), plain);
  EXPECT_EQ(hoist_fonts(plain, none.fonts()), plain);
  EXPECT_TRUE(none.stored.empty());
  EXPECT_FALSE(has_stream(plain));
  EXPECT_FALSE(has_font(plain));
}

TEST(Hoist, InlineFontsMoveButTopLevelFontStays) {
  Dict font = Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("Helvetica"));
  Dict page = Dict::typed("Page").with("Resources", Dict().with("Font", Dict().with("F1", font)));
  Recorder r;
  const Object out = hoist_fonts(Object(page), r.fonts());
  ASSERT_EQ(r.stored.size(), 1u);
  EXPECT_EQ(r.stored[0], Object(font));
  EXPECT_EQ(*out.as_dict()->get("Resources")->as_dict()->get("Font")->as_dict()->get("F1"), Object(ObjRef{100, 0}));

  // A Type0 font passed on its own stays; its inline descendant is hoisted.
  Dict cid = Dict::typed("Font").with("Subtype", Object::name("CIDFontType2"));
  Dict type0 = Dict::typed("Font").with("Subtype", Object::name("Type0")).with("DescendantFonts", Array{Object(cid)});
  Recorder r2;
  const Object top = hoist_fonts(Object(type0), r2.fonts());
  ASSERT_EQ(r2.stored.size(), 1u);
  EXPECT_EQ(r2.stored[0], Object(cid));
  EXPECT_EQ(top.as_dict()->get_name("Subtype"), "Type0");
  EXPECT_EQ(*top.as_dict()->get("DescendantFonts"), Object(Array{Object(ObjRef{100, 0})}));

  // Nested twice: the descendant is handed over before the font holding it.
  Recorder r3;
  (void)hoist_fonts(Object(Dict().with("F0", type0)), r3.fonts());
  ASSERT_EQ(r3.stored.size(), 2u);
  EXPECT_EQ(r3.stored[0].as_dict()->get_name("Subtype"), "CIDFontType2");
  EXPECT_EQ(*r3.stored[1].as_dict()->get("DescendantFonts"), Object(Array{Object(ObjRef{100, 0})}));
}

}  // namespace
