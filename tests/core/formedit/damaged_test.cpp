// Form edits on files whose cross-reference data the engine had to rebuild: the edit either
// gives a file that reads back with the change and everything else the editor saw, or fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/formedit/arrange.h"
#include "core/formedit/create.h"
#include "core/formedit/tree.h"
#include "formedit_fixture.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::formedit {
namespace {

using obj::ObjRef;

// Two pages; page 1 holds the text field "a" (object 4, whose one kid 7 does not exist), page
// 2 a content stream (object 6).
// `broken_stream`: that stream has no endstream, so a scan rebuilding the file runs on to its
// end. The cross-reference table's entry for object 6 is garbage (the table cannot be read),
// or the offset of object 1 (the table reads, object 6 does not: the engine repairs only when
// object 6 is read); without a table startxref leads nowhere.
enum class Table { None, Garbled, Misplaced };
std::vector<std::uint8_t> damaged(bool broken_stream, Table table) {
  const std::vector<std::string> objects = {
      "1 0 obj\n<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [4 0 R]>> >>\nendobj\n",
      "2 0 obj\n<</Type /Pages /Kids [3 0 R 5 0 R] /Count 2>>\nendobj\n",
      "3 0 obj\n<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R]>>\nendobj\n",
      "4 0 obj\n<</Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [10 10 90 30] /P 3 0 R /Kids [7 0 R]>>\nendobj\n",
      "5 0 obj\n<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R>>\nendobj\n",
      fixture::cat("6 0 obj\n<</Length 5>>\nstream\n0 0 m\n", broken_stream ? "en`stream\n" : "endstream\nendobj\n"),
  };
  std::string text = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(text.size());
    text += o;
  }
  const std::size_t xref = text.size();
  if (table != Table::None) {
    text += "xref\n0 7\n0000000000 65535 f\r\n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      std::string entry = std::to_string(i == 5 ? offsets[0] : offsets[i]);
      entry.insert(0, 10 - entry.size(), '0');
      if (i == 5 && table == Table::Garbled) entry = "0000\xff\xff\xff\xff";
      text += fixture::cat(entry, " 00000 n\r\n");
    }
  }
  text += fixture::cat("trailer\n<</Size 7 /Root 1 0 R>>\nstartxref\n",
                       table != Table::None ? std::to_string(xref) : "9999", "\n%%EOF\n");
  return {text.begin(), text.end()};
}

std::vector<std::string> names(const std::vector<forms::Field>& fields) {
  std::vector<std::string> out;
  for (const forms::Field& f : fields) out.push_back(f.name);
  std::sort(out.begin(), out.end());
  return out;
}

// Reads every object, so that a repair the engine would make lazily has happened.
bool repaired_after_reading_all(const document::Document& doc) {
  EXPECT_TRUE(doc.pdf()->objects_in_use());
  return doc.was_repaired();
}

// One page holding the text field "a" (object 4), in a file whose table cannot be found and
// whose trailer says /Size 2000007. The catalog refers to object 2,000,006, which exists
// (`far_object`: the engine rebuilds a table of two million entries) or does not.
std::vector<std::uint8_t> far_numbered(bool far_object) {
  std::string text = "%PDF-1.7\n";
  text += "1 0 obj\n<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [4 0 R]>> /Far 2000006 0 R>>\nendobj\n";
  text += "2 0 obj\n<</Type /Pages /Kids [3 0 R] /Count 1>>\nendobj\n";
  text += "3 0 obj\n<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R]>>\nendobj\n";
  text += "4 0 obj\n<</Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (kept) /Rect [10 10 90 30] /P 3 0 R>>\nendobj\n";
  if (far_object) text += "2000006 0 obj\n<</Far true>>\nendobj\n";
  text += "trailer\n<</Size 2000007 /Root 1 0 R>>\nstartxref\n9999\n%%EOF\n";
  return {text.begin(), text.end()};
}

// Before, the update named the broken section (readers rebuilt the file, and the scan lost the
// update in the unterminated stream), also when the engine had not yet met the broken object,
// or, with no section found, named none (readers then saw only the changed objects: field "a"
// and page 2 were gone); and a new object numbered 7 became the kid "a" lacks.
TEST(FormEditDamaged, EditsReadBackWithEverythingTheEditorSaw) {
  const struct {
    const char* what;
    bool broken_stream;
    Table table;
  } cases[] = {
      {"startxref leads nowhere", false, Table::None},
      {"unreadable table, unterminated stream", true, Table::Garbled},
      {"misplaced object, unterminated stream", true, Table::Misplaced},
      {"no table, unterminated stream", true, Table::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = document::Document::from_bytes(damaged(c.broken_stream, c.table));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->page_count(), 2u);
    ASSERT_EQ(doc->was_repaired(), c.table != Table::Misplaced);
    ASSERT_EQ(names(forms::fields(*doc)), (std::vector<std::string>{"a"}));

    std::optional<ObjRef> made;
    auto created = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
      auto r = create(e, 1, {20, 20, 160, 40}, NewKind::Text, "fresh.one");
      if (!r) return std::unexpected(r.error());
      made = *r;
      touched.push_back(*r);
      return {};
    });
    ASSERT_TRUE(created) << created.error().debug();
    ASSERT_TRUE(created->doc);
    EXPECT_FALSE(repaired_after_reading_all(*created->doc));
    EXPECT_EQ(created->doc->page_count(), 2u);
    EXPECT_EQ(names(created->fields), (std::vector<std::string>{"a", "fresh.one"}));
    const forms::Field* a = created->field("a");
    ASSERT_TRUE(a && a->widgets.size() == 1);
    EXPECT_EQ(a->widgets[0].obj_ref, (ObjRef{4, 0}));
    const forms::Field* fresh = created->field("fresh.one");
    ASSERT_TRUE(fresh && fresh->widgets.size() == 1);
    EXPECT_EQ(fresh->widgets[0].obj_ref, *made);
    EXPECT_EQ(fresh->widgets[0].page, 1u);
    // The unterminated stream reads on to the end of the file: qpdf warns about its content.
    if (!c.broken_stream) {
      EXPECT_EQ(fixture::qpdf_check(created->bytes), 0);
    }

    // A change of existing objects only (nothing new for a reader to miss) also reads back.
    auto renamed = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) {
      touched.push_back(ObjRef{4, 0});
      return rename(e, ObjRef{4, 0}, "b");
    });
    ASSERT_TRUE(renamed) << renamed.error().debug();
    EXPECT_EQ(names(renamed->fields), (std::vector<std::string>{"b"}));
    EXPECT_EQ(renamed->doc->page_count(), 2u);
  }
}

// A damaged file naming a far object number: the engine's rebuilt table runs to two million
// entries when the object exists. The edits read back whole: the field and its value, the far
// object under its own number, a created field, and a table that qpdf accepts.
TEST(FormEditDamaged, FarNumberedObjectsReadBack) {
  for (const bool far_object : {true, false}) {
    SCOPED_TRACE(far_object ? "object 2000006 exists" : "object 2000006 is only referred to");
    auto doc = document::Document::from_bytes(far_numbered(far_object));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(repaired_after_reading_all(*doc));
    const auto in_use = doc->pdf()->objects_in_use();
    ASSERT_TRUE(in_use);
    EXPECT_EQ(*in_use, far_object ? (std::vector<int>{1, 2, 3, 4, 2000006}) : (std::vector<int>{1, 2, 3, 4}));

    std::optional<ObjRef> made;
    auto created = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
      auto r = create(e, 0, {20, 40, 160, 60}, NewKind::Text, "fresh.one");
      if (!r) return std::unexpected(r.error());
      made = *r;
      touched.push_back(*r);
      return {};
    });
    ASSERT_TRUE(created) << created.error().debug();
    ASSERT_TRUE(created->doc && made);
    EXPECT_FALSE(repaired_after_reading_all(*created->doc));
    EXPECT_EQ(fixture::qpdf_check(created->bytes), 0);
    EXPECT_EQ(names(created->fields), (std::vector<std::string>{"a", "fresh.one"}));
    const forms::Field* a = created->field("a");
    ASSERT_TRUE(a && a->widgets.size() == 1);
    EXPECT_EQ(a->widgets[0].obj_ref, (ObjRef{4, 0}));
    EXPECT_EQ(a->value, forms::FieldValue::of_text("kept"));
    const forms::Field* fresh = created->field("fresh.one");
    ASSERT_TRUE(fresh && fresh->widgets.size() == 1);
    EXPECT_EQ(fresh->widgets[0].obj_ref, *made);
    EXPECT_NE(made->num, 2000006u);
    const auto far = created->doc->owned(ObjRef{2000006, 0});
    if (far_object) {
      ASSERT_TRUE(far && far->as_dict());
      EXPECT_EQ(far->as_dict()->get("Far") ? *far->as_dict()->get("Far") : obj::Object(), obj::Object(true));
    } else {
      EXPECT_FALSE(far);
    }
  }
}

// A second edit of the repaired far-numbered file that changes only the page (a low number):
// its section made MuPDF regrow its table entry by entry up to the far number while opening
// (hours). The result reopens and reads back the change, the fields and the far object.
TEST(FormEditDamaged, SecondEditOfFarNumberedFileReopens) {
  for (const bool far_object : {true, false}) {
    SCOPED_TRACE(far_object ? "object 2000006 exists" : "object 2000006 is only referred to");
    auto doc = document::Document::from_bytes(far_numbered(far_object));
    ASSERT_TRUE(doc);
    auto created = fixture::form_edit(*doc, [&](edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, Error> {
      auto r = create(e, 0, {20, 40, 160, 60}, NewKind::Text, "fresh.one");
      if (!r) return std::unexpected(r.error());
      touched.push_back(*r);
      return {};
    });
    ASSERT_TRUE(created && created->doc) << (created ? "" : created.error().debug());

    // A generous bound on a hang, not a speed check.
    const auto start = std::chrono::steady_clock::now();
    auto tabbed = fixture::form_edit(*created->doc, [&](edit::Edit& e, std::vector<ObjRef>&) {
      return set_tab_mode(e, 0, "C");
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_TRUE(tabbed && tabbed->doc) << (tabbed ? "" : tabbed.error().debug());
    EXPECT_FALSE(repaired_after_reading_all(*tabbed->doc));
    EXPECT_EQ(fixture::qpdf_check(tabbed->bytes), 0);
    EXPECT_EQ(tabbed->dict(ObjRef{3, 0}).get("Tabs") ? *tabbed->dict(ObjRef{3, 0}).get("Tabs") : obj::Object(),
              obj::Object::name("C"));
    EXPECT_EQ(names(tabbed->fields), (std::vector<std::string>{"a", "fresh.one"}));
    const forms::Field* a = tabbed->field("a");
    ASSERT_TRUE(a && a->widgets.size() == 1);
    EXPECT_EQ(a->widgets[0].obj_ref, (ObjRef{4, 0}));
    EXPECT_EQ(a->value, forms::FieldValue::of_text("kept"));
    const auto far = tabbed->doc->owned(ObjRef{2000006, 0});
    EXPECT_EQ(far && far->as_dict() && far->as_dict()->get("Far") && *far->as_dict()->get("Far") == obj::Object(true),
              far_object);
  }
}

}  // namespace
}  // namespace quorsel_core::formedit
