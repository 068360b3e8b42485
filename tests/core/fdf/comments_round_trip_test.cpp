#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/fdf/comments.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "fdf/comment_trip.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

namespace fx = quorsel_core::testing;

namespace trip = quorsel_core::testing::comment_trip;

// Adds the records to the document as the application does: top-level comments first, then
// replies linked to the comment they name.
std::vector<std::uint8_t> import_into(const document::Document& doc, const std::vector<ImportedComment>& comments) {
  auto edit = edit::Edit::create(doc);
  EXPECT_TRUE(edit);
  std::map<std::string, obj::ObjRef> by_name;
  for (int pass = 0; pass < 2; ++pass) {
    for (const ImportedComment& c : comments) {
      if (c.in_reply_to.has_value() != (pass == 1)) continue;
      obj::Dict d = c.dict;
      if (c.in_reply_to) {
        if (const auto it = by_name.find(*c.in_reply_to); it != by_name.end()) d.set("IRT", obj::Object(it->second));
      }
      const auto ref = edit::add_annotation(*edit, c.page, std::move(d));
      EXPECT_TRUE(ref) << ref.error().debug();
      if (ref && c.name) by_name.try_emplace(*c.name, *ref);
    }
  }
  auto bytes = std::move(*edit).finish();
  EXPECT_TRUE(bytes);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

TEST(CommentsRoundTrip, ExportedAndImportedThroughEitherFormat) {
  const trip::Source source;
  const auto doc = fx::must_open(source.fixture.bytes());
  const auto stripped = fx::must_open(fx::page_document(2).bytes());
  const auto list = annot::comments(doc);
  ASSERT_EQ(list.size(), 17u);

  for (const bool xfdf : {true, false}) {
    SCOPED_TRACE(xfdf ? "XFDF" : "FDF");
    std::vector<std::uint8_t> file;
    if (xfdf) {
      const std::string text = comments_to_xfdf(doc, list);
      file.assign(text.begin(), text.end());
      if (fx::have_program("xmllint")) {
        const fx::TempFile f("comments.xfdf");
        f.write(file);
        EXPECT_EQ(fx::run_program({"xmllint", "--noout", f.path().string()}), 0);
      }
    } else {
      file = comments_to_fdf(doc, list, "source.pdf");
    }
    const auto comments = parse_comments(file);
    ASSERT_TRUE(comments) << comments.error().debug();
    EXPECT_EQ(comments->size(), xfdf ? 16u : 17u);
    const auto result = import_into(stripped, *comments);
    trip::check_output(result);
    const auto back = fx::must_open(result);
    auto expect = trip::views(doc, xfdf, true);
    auto got = trip::views(back, xfdf, false);
    // Imported comments come in top-level first: compare in name order.
    const auto by_name = [](const trip::View& l, const trip::View& r) { return l.a.unique_name < r.a.unique_name; };
    std::sort(expect.begin(), expect.end(), by_name);
    std::sort(got.begin(), got.end(), by_name);
    ASSERT_EQ(expect.size(), xfdf ? 16u : 17u);
    EXPECT_EQ(got, expect);
    const auto reply = std::find_if(got.begin(), got.end(), [](const trip::View& v) { return v.a.unique_name == "reply"; });
    ASSERT_NE(reply, got.end());
    EXPECT_EQ(reply->reply_to, "c0");
    EXPECT_EQ(reply->a.state, "Accepted");
    for (std::size_t i = 0; i < std::min(got.size(), expect.size()); ++i) {
      EXPECT_EQ(got[i].a, expect[i].a) << got[i].a.subtype;
    }
    if (!xfdf) {
      const auto attachment = std::find_if(got.begin(), got.end(), [](const trip::View& v) { return !v.attached.empty(); });
      ASSERT_NE(attachment, got.end());
      EXPECT_EQ(attachment->attached, fx::text_of(source.attached));
    }
  }
}

}  // namespace
}  // namespace quorsel_core::fdf
