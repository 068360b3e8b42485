// The look's settings record: strict reading (defaults, both forms, repeated keys, wrong
// values) and writing in field order that reads back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/redact/marks.h"

namespace redact_look_record_tests {
namespace {

namespace redact = quorsel_core::redact;
using redact::Align;
using redact::Appearance;

Appearance with(void (*change)(Appearance&)) {
  Appearance a;
  change(a);
  return a;
}

struct Case {
  const char* text;
  std::optional<Appearance> look;  // empty: an error
};

TEST(RedactLookRecord, ReadsStrictly) {
  const std::vector<Case> cases = {
      {"{}", Appearance{}},
      {" {}\n\t", Appearance{}},
      {R"({"font_size":0})", with([](Appearance& a) { a.font_size = 0; })},
      {R"({"align":"Right"})", with([](Appearance& a) { a.align = Align::Right; })},
      {R"({"align":{"Center":null}})", with([](Appearance& a) { a.align = Align::Center; })},
      {R"({"other":[1,2],"repeat":true})", with([](Appearance& a) { a.repeat = true; })},
      {R"({"overlay_text":"(b)(6) \u00e9","text_color":[0,0.5,1]})", with([](Appearance& a) {
         a.overlay_text = "(b)(6) \xC3\xA9";
         a.text_color = {0, 0.5f, 1};
       })},
      // The sequence form, trailing values left out.
      {R"([[1,1,1],"X",12.5])", with([](Appearance& a) {
         a.fill = {1, 1, 1};
         a.overlay_text = "X";
         a.font_size = 12.5f;
       })},
      {R"([[0,0,0],"",10,[1,1,1],"Left",false,[0,0,1]])", with([](Appearance& a) { a.mark_color = {0, 0, 1}; })},
      {R"({"align":"Middle"})", std::nullopt},
      {R"({"align":{"Center":1}})", std::nullopt},
      {R"({"align":{"Center":null,"Left":null}})", std::nullopt},
      {R"({"align":1})", std::nullopt},
      {R"({"fill":[1,0]})", std::nullopt},
      {R"({"fill":[1,0,0,0]})", std::nullopt},
      {R"({"fill":[1,0,"0"]})", std::nullopt},
      {R"({"mark_color":0.5})", std::nullopt},
      {R"({"repeat":true,"repeat":true})", std::nullopt},
      {R"({"repeat":1})", std::nullopt},
      {R"({"overlay_text":5})", std::nullopt},
      {R"({"font_size":"10"})", std::nullopt},
      {R"([[0,0,0],"",10,[1,1,1],"Left",false,[0,0,1],1])", std::nullopt},
      {"{} x", std::nullopt},
      {"{},", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = Appearance::from_json(c.text);
    if (c.look) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, *c.look) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(RedactLookRecord, ErrorsSayWhere) {
  const auto dup = Appearance::from_json("{\"repeat\": true,\n \"repeat\": false}");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().message.find("repeat"), std::string::npos) << dup.error().text();
  ASSERT_TRUE(dup.error().pos);
  EXPECT_EQ(dup.error().pos->line, 2u);
  const auto middle = Appearance::from_json(R"({"align": "Middle"})");
  ASSERT_FALSE(middle);
  EXPECT_NE(middle.error().message.find("Middle"), std::string::npos) << middle.error().text();
}

TEST(RedactLookRecord, WritesFieldsInOrderAndReadsBack) {
  Appearance a;
  a.fill = {0.25f, 0.5f, 1};
  a.overlay_text = "Exempt \"b\" \xE2\x80\x94 6";
  a.font_size = 0;
  a.text_color = {0, 0, 0};
  a.align = Align::Center;
  a.repeat = true;
  a.mark_color = {0.1f, 0.2f, 0.3f};
  const std::string text = a.to_json();
  std::size_t at = 0;
  for (const char* key : {"\"fill\"", "\"overlay_text\"", "\"font_size\"", "\"text_color\"", "\"align\"",
                          "\"repeat\"", "\"mark_color\""}) {
    const std::size_t next = text.find(key);
    ASSERT_NE(next, std::string::npos) << key << " in " << text;
    EXPECT_GE(next, at) << key << " in " << text;
    at = next;
  }
  EXPECT_NE(text.find("\"align\": \"Center\""), std::string::npos) << text;
  const auto back = Appearance::from_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, a);
  for (Align al : {Align::Left, Align::Right}) {
    Appearance b;
    b.align = al;
    const auto r = Appearance::from_json(b.to_json());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->align, al);
  }
}

}  // namespace
}  // namespace redact_look_record_tests
