// A LibreOffice form that asks readers to redraw its fields (NeedAppearances true): filled with
// Japanese and Chinese here, poppler-based readers would redraw the values with the form's
// Helvetica and show nothing. Once every field carries an appearance the flag goes false, and
// pdftoppm draws the appearances we wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ci_need.h"
#include "core/document/document.h"
#include "core/forms/acroform.h"
#include "core/forms/fields.h"
#include "core/forms/values.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace quorsel_core::forms {
namespace {

namespace fixture = quorsel_core::testing;

obj::Bytes Fixture() {
  return fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "forms" / "needappearances-eight-fields.pdf");
}

const Field* Named(const std::vector<Field>& all, std::string_view name) {
  for (const Field& f : all)
    if (f.name == name) return &f;
  return nullptr;
}

std::optional<bool> NeedAppearances(const document::Document& doc) {
  const auto form = acroform(doc);
  const obj::Object* na = form ? form->get("NeedAppearances") : nullptr;
  if (!na || !na->as_bool()) return std::nullopt;
  return *na->as_bool();
}

// Dark pixels of pdftoppm's drawing (72 dpi, so one pixel a point) inside the rectangle less
// 3 points on every side, which leaves the field's border out.
std::size_t InkInside(const fixture::Pnm& img, const std::array<double, 4>& r) {
  std::size_t ink = 0;
  for (int y = static_cast<int>(img.height - r[3] + 3); y < static_cast<int>(img.height - r[1] - 3); ++y)
    for (int x = static_cast<int>(r[0] + 3); x < static_cast<int>(r[2] - 3); ++x)
      if (x >= 0 && y >= 0 && x < img.width && y < img.height && *img.at(x, y) < 128) ++ink;
  return ink;
}

TEST(FormNeedAppearances, TurnsFalseOnlyOnceEveryWidgetHasAnAppearance) {
  struct Case {
    const char* name;
    const char* strip;  // a field whose widget loses its appearance first, or none
    std::optional<bool> after;
  };
  const std::vector<Case> cases = {
      {"every field drawn", nullptr, false},
      {"one field without an appearance", "ko", true},
  };
  const obj::Bytes original = Fixture();
  ASSERT_FALSE(original.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = document::Document::from_bytes(original);
    ASSERT_TRUE(doc);
    ASSERT_EQ(NeedAppearances(*doc), true);
    const std::vector<Field> all = fields(*doc);
    auto edit = edit::Edit::create(*doc);
    ASSERT_TRUE(edit);
    if (c.strip) {
      const Field* f = Named(all, c.strip);
      ASSERT_TRUE(f && !f->widgets.empty());
      auto w = edit->dict(f->widgets[0].obj_ref);
      ASSERT_TRUE(w);
      w->remove("AP");
      edit->update().set(f->widgets[0].obj_ref, obj::Object(std::move(*w)));
    }
    const std::vector<std::pair<std::string, std::string>> values = {{"ja", "日本語のテキスト"}, {"zh", "中文文本"}};
    for (const auto& [name, value] : values) {
      const Field* f = Named(all, name);
      ASSERT_TRUE(f) << name;
      ASSERT_TRUE(set_value(*edit, *f, FieldValue::of_text(value)));
    }
    settle_need_appearances(*edit);
    auto bytes = std::move(*edit).finish();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
    auto saved = document::Document::from_bytes(*bytes);
    ASSERT_TRUE(saved);
    EXPECT_EQ(NeedAppearances(*saved), c.after);
    if (c.after != false) continue;

    // The same bytes with the flag still true, as the save left it before: poppler redraws
    // the fields with the form's Helvetica, which has none of these characters.
    obj::Bytes asking = *bytes;
    const std::string flag = "/NeedAppearances false";
    const auto at = std::search(asking.begin(), asking.end(), flag.begin(), flag.end());
    ASSERT_NE(at, asking.end());
    const std::string still = "/NeedAppearances true ";
    std::copy(still.begin(), still.end(), at);

    std::vector<std::size_t> ink[2];
    for (const bool redrawn : {false, true}) {
      const fixture::TempFile file("filled.pdf");
      file.write(redrawn ? asking : *bytes);
      ASSERT_EQ(fixture::run_program({"pdftoppm", "-r", "72", "-gray", "-singlefile", file.path().string(),
                                      (file.folder() / "page").string()}),
                0);
      const auto img = fixture::read_pnm(fixture::read_file(file.folder() / "page.pgm"));
      ASSERT_TRUE(img);
      for (const auto& [name, value] : values) ink[redrawn].push_back(InkInside(*img, Named(all, name)->widgets[0].rect));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::printf("[ %s ] pdftoppm ink in the field: %zu, %zu with NeedAppearances true\n", values[i].first.c_str(),
                  ink[0][i], ink[1][i]);
      EXPECT_GT(ink[0][i], 40u) << values[i].first << " shows blank in pdftoppm";
      EXPECT_LT(ink[1][i], ink[0][i] / 4) << values[i].first << ": the check does not see the redraw";
    }
  }
}

}  // namespace
}  // namespace quorsel_core::forms
