#include "core/forms/submission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/fdf/data_read.h"
#include "form_fixture.h"

namespace quorsel_core::forms {
namespace {

using fixture::FormFixture;
using fixture::nm;
using fixture::num;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;

Dict submit_widget(double y, std::string_view name, std::string_view type) {
  return FormFixture::widget({20, y, 220, y + 20}).with("T", str(name)).with("FT", nm(type));
}

// A filled and an empty text field, a push button and a password field whose file (wrongly)
// stores its value.
FormFixture small_form() {
  FormFixture ff(1);
  ff.top(ff.add_widget(submit_widget(700, "name", "Tx").with("V", str("Ada Lovelace")), 0));
  ff.top(ff.add_widget(submit_widget(670, "empty", "Tx"), 0));
  ff.top(ff.add_widget(submit_widget(640, "go", "Btn").with("Ff", num(kFlagPushButton)), 0));
  ff.top(ff.add_widget(submit_widget(610, "secret", "Tx").with("Ff", num(kFlagPassword)).with("V", str("hunter2")), 0));
  return ff;
}

// More kinds: a two-entry list box, a NoExport field, a parent with two kids, a check box.
FormFixture wide_form() {
  FormFixture ff = small_form();
  ff.top(ff.add_widget(submit_widget(580, "colors", "Ch")
                           .with("Ff", num(0x200000))
                           .with("Opt", Object(Array{str("Red"), str("Blue")}))
                           .with("V", Object(Array{str("Red"), str("Blue")})),
                       0));
  ff.top(ff.add_widget(submit_widget(550, "hidden", "Tx").with("Ff", num(kFlagNoExport)).with("V", str("h")), 0));
  const obj::ObjRef parent = ff.reserve();
  const obj::ObjRef city =
      ff.add_widget(FormFixture::widget({20, 520, 220, 540}).with("T", str("city")).with("V", str("Rome")).with("Parent", Object(parent)), 0);
  const obj::ObjRef zip =
      ff.add_widget(FormFixture::widget({20, 490, 220, 510}).with("T", str("zip")).with("Parent", Object(parent)), 0);
  ff.put(parent, Dict().with("T", str("addr")).with("FT", nm("Tx")).with("Kids", Object(Array{Object(city), Object(zip)})));
  ff.top(parent);
  return ff;
}

std::vector<std::string> pair_names(const fdf::FieldPairs& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

std::string body_text(const Submission& s) { return {s.body.begin(), s.body.end()}; }

TEST(Submission, FdfAndXfdfBodiesHoldExactlyTheCountedPairs) {
  const auto doc = fixture::open_document(small_form().finish());
  ASSERT_TRUE(doc);
  for (const std::uint32_t format : {0u, kSubmitXfdf}) {
    for (const std::uint32_t include_empty : {0u, kSubmitIncludeNoValueFields}) {
      const Submission s = submission(*doc, {}, format | include_empty);
      const auto back = fdf::parse_any_field_data(s.body);
      ASSERT_TRUE(back) << s.format_name;
      EXPECT_EQ(back->size(), s.count) << s.format_name;
      if (include_empty) {
        EXPECT_EQ(*back, (fdf::FieldPairs{{"name", FieldValue::of_text("Ada Lovelace")}, {"empty", FieldValue::of_text("")}}))
            << s.format_name;
      } else {
        EXPECT_EQ(*back, (fdf::FieldPairs{{"name", FieldValue::of_text("Ada Lovelace")}})) << s.format_name;
      }
      EXPECT_EQ(body_text(s).find("hunter2"), std::string::npos) << s.format_name;
      EXPECT_EQ(body_text(s).find("secret"), std::string::npos) << s.format_name;
      EXPECT_EQ(fdf::target_file(s.body), "Untitled.pdf") << s.format_name;
    }
  }
  const Submission fdf_body = submission(*doc, {}, 0);
  EXPECT_EQ(fdf_body.format_name, "FDF");
  EXPECT_EQ(fdf_body.content_type, "application/vnd.fdf");
  EXPECT_EQ(fdf_body.count, 1u);
  const Submission xfdf_body = submission(*doc, {}, kSubmitXfdf);
  EXPECT_EQ(xfdf_body.format_name, "XFDF");
  EXPECT_EQ(xfdf_body.content_type, "application/vnd.adobe.xfdf");
}

TEST(Submission, FiltersFormatsAndFlags) {
  const auto doc = fixture::open_document(wide_form().finish());
  ASSERT_TRUE(doc);
  EXPECT_EQ(pair_names(values(*doc)), (std::vector<std::string>{"name", "empty", "colors", "addr.city", "addr.zip"}));
  EXPECT_EQ(values(*doc), values(fields(*doc)));

  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::uint32_t flags;
    std::vector<std::string> expect;
  };
  const std::vector<Case> cases = {
      {"no flags", {}, 0, {"name", "colors", "addr.city"}},
      {"empty fields too", {}, kSubmitIncludeNoValueFields, {"name", "empty", "colors", "addr.city", "addr.zip"}},
      {"a parent selects its kids", {"addr"}, kSubmitIncludeNoValueFields, {"addr.city", "addr.zip"}},
      {"a parent excluded", {"addr"}, kSubmitIncludeNoValueFields | kSubmitExclude, {"name", "empty", "colors"}},
      {"a prefix is not a parent", {"add", "nam"}, 0, {}},
      {"NoExport whatever the list says", {"hidden", "name"}, 0, {"name"}},
      {"the push button never", {"go"}, kSubmitIncludeNoValueFields, {}},
  };
  for (const Case& c : cases) {
    const Submission s = submission(*doc, c.names, c.flags);
    const auto back = fdf::parse_any_field_data(s.body);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(pair_names(*back), c.expect) << c.what;
    EXPECT_EQ(s.count, c.expect.size()) << c.what;
  }

  const Submission html = submission(*doc, {}, kSubmitExportFormat);
  EXPECT_EQ(body_text(html), "name=Ada+Lovelace&colors=Red&colors=Blue&addr.city=Rome");
  EXPECT_EQ(html.content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(html.format_name, "HTML");
  EXPECT_EQ(html.count, 3u);
  EXPECT_FALSE(html.get);
  EXPECT_TRUE(submission(*doc, {}, kSubmitExportFormat | kSubmitGetMethod).get);
  const Submission with_empty = submission(*doc, {"empty"}, kSubmitExportFormat | kSubmitIncludeNoValueFields);
  EXPECT_EQ(body_text(with_empty), "empty=");
  EXPECT_EQ(body_text(submission(*doc, {"nothing"}, kSubmitExportFormat)), "");

  const Submission get_fdf = submission(*doc, {}, kSubmitGetMethod);
  EXPECT_EQ(get_fdf.format_name, "FDF");
  EXPECT_FALSE(get_fdf.get);

  const Submission pdf = submission(*doc, {}, kSubmitPdf | kSubmitXfdf);
  EXPECT_EQ(pdf.format_name, "PDF");
  EXPECT_EQ(pdf.content_type, "application/pdf");
  EXPECT_EQ(pdf.body, *doc->data());
  EXPECT_EQ(pdf.count, 3u);
}

TEST(Submission, UrlEncoding) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"a b&c=d", "a+b%26c%3Dd"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"!*'();:@+$,/?#[]%\"", "%21%2A%27%28%29%3B%3A%40%2B%24%2C%2F%3F%23%5B%5D%25%22"},
      {"λ", "%CE%BB"},
      {"😀", "%F0%9F%98%80"},
      {"\r\n\t", "%0D%0A%09"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url_encode(in), out) << in;
}

}  // namespace
}  // namespace quorsel_core::forms
