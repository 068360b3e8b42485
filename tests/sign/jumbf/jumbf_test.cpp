#include "sign/jumbf/jumbf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace jumbf = quorsel_sign::jumbf;
using JBytes = std::vector<std::uint8_t>;

// Boxes spelled out: a big-endian 32-bit length, four type letters, then the content.
void jput32(JBytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void jput(JBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
JBytes jbox(std::string_view kind, const JBytes& content) {
  JBytes out;
  jput32(out, static_cast<std::uint32_t>(8 + content.size()));
  jput(out, kind);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
JBytes jcat(std::initializer_list<JBytes> parts) {
  JBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A description box: 16 type bytes (the letters, then 00 11 00 10 80 00 00 AA 00 38 9B 71),
// the toggles and what follows them as given.
JBytes jdesc(std::string_view letters, std::uint8_t toggles, const JBytes& rest) {
  JBytes c;
  jput(c, letters);
  for (const std::uint8_t b : {0x00, 0x11, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) c.push_back(b);
  c.push_back(toggles);
  c.insert(c.end(), rest.begin(), rest.end());
  return jbox("jumd", c);
}
JBytes jlabel(std::string_view text) {
  JBytes out;
  jput(out, text);
  out.push_back(0);
  return out;
}

TEST(Jumbf, BoxesSplitWithTheirOffsetsAndSizes) {
  // A plain box, one with an extended length, one running to the end.
  JBytes bytes = jbox("abcd", {1, 2, 3});
  jput32(bytes, 1);
  jput(bytes, "long");
  for (int i = 0; i < 7; ++i) bytes.push_back(0);
  bytes.push_back(18);
  bytes.push_back(0xAA);
  bytes.push_back(0xBB);
  jput32(bytes, 0);
  jput(bytes, "rest");
  bytes.push_back(9);
  const auto got = jumbf::boxes(bytes);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_TRUE((*got)[0].is("abcd"));
  EXPECT_EQ((*got)[0].offset, 0u);
  EXPECT_EQ((*got)[0].size, 11u);
  EXPECT_EQ(JBytes((*got)[0].data.begin(), (*got)[0].data.end()), (JBytes{1, 2, 3}));
  EXPECT_TRUE((*got)[1].is("long"));
  EXPECT_EQ((*got)[1].offset, 11u);
  EXPECT_EQ((*got)[1].size, 18u);
  EXPECT_EQ(JBytes((*got)[1].data.begin(), (*got)[1].data.end()), (JBytes{0xAA, 0xBB}));
  EXPECT_EQ((*got)[2].offset, 29u);
  EXPECT_EQ((*got)[2].size, 9u);
  EXPECT_EQ((*got)[2].data.size(), 1u);
  EXPECT_TRUE(jumbf::boxes({})->empty());
}

struct JumbfRefusal {
  const char* name;
  JBytes bytes;
  const char* message;
};

TEST(Jumbf, MalformedBoxesFailWithTheirMessages) {
  const auto cbor_first = jbox("jumb", jcat({jbox("cbor", {0xA0}), jdesc("c2pa", 0, {})}));
  JBytes xl8;  // LBox 1, XLBox 8
  jput32(xl8, 1);
  jput(xl8, "xbox");
  for (int i = 0; i < 7; ++i) xl8.push_back(0);
  xl8.push_back(8);
  JBytes xl_short;  // LBox 1 and only 12 bytes
  jput32(xl_short, 1);
  jput(xl_short, "xbox");
  jput32(xl_short, 0);
  JBytes small_len;
  jput32(small_len, 7);
  jput(small_len, "abcd");
  JBytes past;
  jput32(past, 20);
  jput(past, "abcd");
  JBytes bad_kind;
  jput32(bad_kind, 30);
  bad_kind.insert(bad_kind.end(), {'a', 0xC3, 0x28, 'z'});
  const std::vector<JumbfRefusal> cases = {
      {"seven bytes", {0, 0, 0, 8, 'j', 'u', 'm'}, "truncated box header"},
      {"extended header cut short", xl_short, "truncated extended box header"},
      {"length from 2 to 7", small_len, "invalid box length"},
      {"box past the end", past, "box 'abcd' is longer than its container"},
      {"extended length under 16", xl8, "box 'xbox' is longer than its container"},
      {"broken type letters", bad_kind, "box 'a\xEF\xBF\xBD(z' is longer than its container"},
      {"no box", {}, "empty"},
      {"not a superbox", jbox("jumd", JBytes(17, 0)), "not a JUMBF superbox"},
      {"empty superbox", jbox("jumb", {}), "superbox has no description box"},
      {"cbor before the description", cbor_first, "superbox has no description box"},
      {"description of 16 bytes", jbox("jumb", jbox("jumd", JBytes(16, 0))), "description box too short"},
      {"label flag, 17 bytes", jbox("jumb", jdesc("c2pa", 0x02, {})), "label is not terminated"},
      {"label flag, no zero", jbox("jumb", jdesc("c2pa", 0x03, {'a', 'b'})), "label is not terminated"},
      {"label not UTF-8", jbox("jumb", jdesc("c2pa", 0x03, {'a', 0xFF, 0})), "label is not UTF-8"},
      {"bad child", jbox("jumb", jcat({jdesc("c2pa", 0, {}), jbox("jumb", {})})), "superbox has no description box"},
      {"truncated child", jbox("jumb", jcat({jdesc("c2pa", 0, {}), JBytes{0, 0, 0}})), "truncated box header"},
  };
  for (const auto& c : cases) {
    const auto got = jumbf::parse_superbox(c.bytes);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.message) << c.name;
  }
}

TEST(Jumbf, LabelsFollowTheToggles) {
  const auto labelled = jumbf::parse_superbox(jbox("jumb", jdesc("c2pa", 0x03, jcat({jlabel("c2pa"), JBytes{7, 7}}))));
  ASSERT_TRUE(labelled) << labelled.error();
  EXPECT_EQ(labelled->label, "c2pa");
  EXPECT_EQ(labelled->toggles, 0x03);
  EXPECT_EQ(labelled->uuid[0], 'c');
  EXPECT_EQ(labelled->uuid[15], 0x71);
  // Without bit 0x02 the same text is no label.
  const auto plain = jumbf::parse_superbox(jbox("jumb", jdesc("c2pa", 0x01, jlabel("c2pa"))));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->label.has_value());
  const auto empty = jumbf::parse_superbox(jbox("jumb", jdesc("c2pa", 0x02, {0})));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->label, "");
}

TEST(Jumbf, ChildrenKeepTheirOrderAndViews) {
  JBytes last;  // LBox 0: takes the rest of the superbox
  jput32(last, 0);
  jput(last, "json");
  jput(last, "{}");
  const auto inner = jbox("jumb", jcat({jdesc("c2cl", 0x03, jlabel("c2pa.claim")), jbox("cbor", {0xA0})}));
  const auto content = jcat({jdesc("c2ma", 0x03, jlabel("m")), jbox("free", {1}), inner, last});
  // Bytes after the first top-level box are not looked at.
  const auto bytes = jcat({jbox("jumb", content), JBytes{0xDE, 0xAD}});
  const auto got = jumbf::parse_superbox(bytes);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->data.data(), bytes.data() + 8);
  EXPECT_EQ(got->data.size(), content.size());
  ASSERT_EQ(got->children.size(), 3u);
  ASSERT_TRUE(got->children[0].plain());
  EXPECT_TRUE(got->children[0].plain()->is("free"));
  ASSERT_TRUE(got->children[1].super());
  EXPECT_EQ(got->children[1].super()->label, "c2pa.claim");
  ASSERT_TRUE(got->children[2].plain());
  EXPECT_EQ(std::string(got->children[2].plain()->data.begin(), got->children[2].plain()->data.end()), "{}");
  ASSERT_EQ(got->supers().size(), 1u);
  EXPECT_EQ(got->supers()[0], got->children[1].super());
  EXPECT_EQ(got->supers()[0]->first_plain("cbor")->data.size(), 1u);
  EXPECT_EQ(got->first_plain("cbor"), nullptr);
}

JBytes nested(int count) {
  JBytes b = jbox("jumb", jdesc("c2pa", 0, {}));
  for (int i = 1; i < count; ++i) b = jbox("jumb", jcat({jdesc("c2pa", 0, {}), b}));
  return b;
}

TEST(Jumbf, NestingStopsAtThirtyTwo) {
  EXPECT_TRUE(jumbf::parse_superbox(nested(33)));
  const auto deep = jumbf::parse_superbox(nested(34));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "too deeply nested");
}

}  // namespace
