#include "a11y/autotag/annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "a11y_fixture.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace tag_annotations_test {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace check = quorsel_a11y::check;
namespace tags = quorsel_a11y::tags;
namespace autotag = quorsel_a11y::autotag;
using check::Status;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_a11y::testing::Built;
using quorsel_core::edit::Edit;

// Two paragraphs (MCID 0 at the top, MCID 1 lower) under a Document element, with a
// consistent ParentTree (key 0 for the page).
struct Paragraphs {
  Built b;
  ObjRef doc_elem, p0, p1, root;
  explicit Paragraphs(Object p1_k = Object(1), std::optional<Dict> root_extra = std::nullopt) {
    b.content(0, Built::marked_text(0, "Top paragraph", 720) + Built::marked_text(1, "Lower paragraph", 600));
    p0 = b.elem("P", Object(0), 0);
    p1 = b.elem("P", std::move(p1_k), 0);
    doc_elem = b.elem("Document", Built::refs({p0, p1}), 0);
    for (ObjRef r : {p0, p1}) b.f.objects.at(r).as_dict()->set("P", Object(doc_elem));
    Dict extra = root_extra.value_or(
        Dict().with("ParentTree", Object(Dict().with("Nums", Object(Array{Object(0), Object(Array{Object(p0), Object(p1)})})))));
    extra.set("ParentTreeNextKey", Object(1));
    root = b.root({doc_elem}, true, extra);
    b.f.objects.at(doc_elem).as_dict()->set("P", Object(root));
    b.page_dict(0).set("StructParents", Object(0));
  }
};

struct Outcome {
  std::expected<std::size_t, quorsel_core::Error> count = 0;
  std::vector<std::uint8_t> bytes;
};

// Runs tag_annotations, after `before` in the same edit when given.
Outcome tag(const Built& b, const std::function<void(Edit&)>& before = {}) {
  Outcome o;
  auto doc = fixture::open_document(b.f);
  if (!doc) return o;
  auto out = quorsel_core::edit::apply(*doc, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (before) before(e);
    o.count = autotag::tag_annotations(e);
    if (!o.count) return std::unexpected(o.count.error());
    return {};
  });
  if (out) o.bytes = std::move(*out);
  return o;
}

// The element holding each annotation object, by role and the parent's role.
struct Held {
  std::string role;
  std::string parent;
  friend bool operator==(const Held&, const Held&) = default;
};
std::map<std::uint32_t, Held> holders(const std::vector<std::uint8_t>& bytes) {
  std::map<std::uint32_t, Held> out;
  auto doc = fixture::open_document(bytes);
  if (!doc) return out;
  const auto t = tags::read(*doc);
  if (!t) return out;
  for (const auto& [ref, node] : t->all_objects()) {
    const auto& n = t->nodes[node];
    out[ref.num] = {n.role, n.parent ? t->nodes[*n.parent].role : "(root)"};
  }
  return out;
}

std::optional<Dict> object_dict(const std::vector<std::uint8_t>& bytes, ObjRef r) {
  auto doc = fixture::open_document(bytes);
  if (!doc) return std::nullopt;
  return doc->resolve_dict(r);
}

TEST(TagAnnotations, LinksFieldsAndOthersGoWhereTheyBelong) {
  Paragraphs s;
  const ObjRef link = s.b.annot(0, "Link", {70, 595, 200, 612});  // over the lower paragraph
  const ObjRef widget = s.b.text_field(0, "name", {300, 300, 400, 320});
  const ObjRef note = s.b.annot(0, "Text", {500, 500, 520, 520});
  s.b.annot(0, "Popup");
  s.b.annot(0, "PrinterMark");
  s.b.annot(0, "Square", {0, 0, 10, 10}, Dict().with("F", Object(2)));  // hidden
  const Outcome o = tag(s.b);
  ASSERT_TRUE(o.count);
  EXPECT_EQ(*o.count, 3U);
  EXPECT_EQ(holders(o.bytes), (std::map<std::uint32_t, Held>{
                                  {link.num, {"Link", "P"}}, {widget.num, {"Form", "Document"}}, {note.num, {"Annot", "Document"}}}));
  // The link's element follows the paragraph's own content; keys continue after the page's.
  auto doc = fixture::open_document(o.bytes);
  ASSERT_TRUE(doc);
  const auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  const auto p1 = std::find_if(t->nodes.begin(), t->nodes.end(), [&](const tags::Node& n) { return n.obj == s.p1; });
  ASSERT_NE(p1, t->nodes.end());
  ASSERT_EQ(p1->kids.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<tags::Kid::Content>(p1->kids[0].value));
  EXPECT_EQ(doc->resolve_dict(link)->get("StructParent")->as_int() ? *doc->resolve_dict(link)->get("StructParent")->as_int() : -1, 1);
  const auto pt = tags::parent_tree(*doc);
  EXPECT_EQ(pt.size(), 4U);
  EXPECT_EQ(*object_dict(o.bytes, s.root)->get("ParentTreeNextKey")->as_int(), 4);
  // The checker now finds every annotation tagged.
  const auto report = check::run(*doc, {});
  for (const char* id : {"page.tagged_annots", "page.links", "forms.tagged"})
    for (const auto& r : report.results) {
      if (r.rule->id == id) {
        EXPECT_EQ(r.status, Status::Passed) << id << ": " << r.message;
      }
    }

  // Run again: nothing left to tag, nothing written.
  auto again = fixture::open_document(o.bytes);
  ASSERT_TRUE(again);
  auto written = quorsel_core::edit::apply(*again, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    EXPECT_EQ(autotag::tag_annotations(e).value_or(99), 0U);
    EXPECT_EQ(e.update().pending_count(), 0U);
    return {};
  });
  EXPECT_TRUE(written);
}

TEST(TagAnnotations, ParentsAsTheyAreWritten) {
  // A paragraph written inline in its parent's K cannot take kids: the link goes to the default parent.
  {
    Built b;
    b.content(0, Built::marked_text(0));
    const ObjRef doc_elem = b.elem("Document", Object(Array{Object(Dict().with("S", Object::name("P")).with("K", Object(0)))}), 0);
    b.root({doc_elem});
    const ObjRef link = b.annot(0, "Link", {70, 715, 200, 735});
    const Outcome o = tag(b);
    ASSERT_TRUE(o.count);
    EXPECT_EQ(holders(o.bytes).at(link.num), (Held{"Link", "Document"}));
  }
  // A parent whose K was one MCID gets an array of it and the new element.
  {
    Paragraphs s;
    const ObjRef link = s.b.annot(0, "Link", {70, 715, 200, 735});
    const Outcome o = tag(s.b);
    const auto p0 = object_dict(o.bytes, s.p0);
    ASSERT_TRUE(p0);
    const Array* k = p0->get("K")->as_array();
    ASSERT_TRUE(k);
    ASSERT_EQ(k->size(), 2U);
    EXPECT_EQ((*k)[0], Object(0));
    EXPECT_TRUE((*k)[1].as_ref());
    EXPECT_EQ(holders(o.bytes).at(link.num), (Held{"Link", "P"}));
  }
  // A root without element kids takes the new elements itself.
  {
    Built b;
    const ObjRef root = b.root({});
    const ObjRef note = b.annot(0, "Text");
    const Outcome o = tag(b);
    EXPECT_EQ(holders(o.bytes).at(note.num), (Held{"Annot", "(root)"}));
    EXPECT_EQ(object_dict(o.bytes, root)->get("K")->as_array()->size(), 1U);
  }
}

TEST(TagAnnotations, AMultiLevelParentTreeBecomesOneNode) {
  Paragraphs base;
  Dict leaf = Dict().with("Nums", Object(Array{Object(0), Object(Array{Object(base.p0), Object(base.p1)})}))
                  .with("Limits", Object(Array{Object(0), Object(0)}));
  const ObjRef leaf_ref = base.b.f.add(Object(std::move(leaf)));
  base.b.f.objects.at(base.root).as_dict()->set("ParentTree", Object(Dict().with("Kids", Object(Array{Object(leaf_ref)}))));
  base.b.annot(0, "Text");
  const Outcome o = tag(base.b);
  ASSERT_TRUE(o.count);
  const auto root = object_dict(o.bytes, base.root);
  const auto pt = object_dict(o.bytes, *root->get("ParentTree")->as_ref());
  ASSERT_TRUE(pt);
  EXPECT_FALSE(pt->contains("Kids"));
  EXPECT_EQ(pt->get("Nums")->as_array()->size(), 4U);
}

// An annotation the edit can no longer read gets neither element nor key; a link whose
// paragraph cannot be read goes under the default parent.
TEST(TagAnnotations, UnreadableAnnotationsAndParentsLeaveNoOrphans) {
  Paragraphs s;
  const ObjRef gone = s.b.annot(0, "Text");
  const ObjRef link = s.b.annot(0, "Link", {70, 595, 200, 612});
  const Outcome o = tag(s.b, [&](Edit& e) {
    e.update().set(gone, Object::null());
    e.update().set(s.p1, Object::null());
  });
  ASSERT_TRUE(o.count);
  EXPECT_EQ(*o.count, 1U);
  const auto held = holders(o.bytes);
  EXPECT_FALSE(held.contains(gone.num));
  EXPECT_EQ(held.at(link.num), (Held{"Link", "Document"}));
  auto doc = fixture::open_document(o.bytes);
  ASSERT_TRUE(doc);
  const auto pt = tags::parent_tree(*doc);
  EXPECT_EQ(pt.size(), 2U);  // the page's and the link's
  for (const auto& [key, value] : pt) {
    if (key > 0) {
      EXPECT_EQ(doc->resolve_dict(*value.as_ref())->get_name("S"), "Link");
    }
  }
}

TEST(TagAnnotations, Refusals) {
  {
    Built b;
    b.annot(0, "Text");
    const Outcome o = tag(b);
    ASSERT_FALSE(o.count);
    EXPECT_EQ(*o.count.error().text(), "The document has no tags; use Autotag Document.");
  }
  {
    Built b;
    b.catalog().set("StructTreeRoot", Object(Dict::typed("StructTreeRoot").with("K", Object(Array{}))));
    const Outcome o = tag(b);
    ASSERT_FALSE(o.count);
    EXPECT_EQ(*o.count.error().text(), "The structure tree cannot be edited.");
  }
}

// pdfinfo sees each new element with its object, and the ParentTree agrees with tree and content.
TEST(TagAnnotations, PeersSeeTheNewElements) {
  for (const char* tool : {"pdfinfo", "qpdf", "python3"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  Paragraphs s;
  const ObjRef link = s.b.annot(0, "Link", {70, 595, 200, 612});
  const ObjRef widget = s.b.text_field(0, "name", {300, 300, 400, 320});
  const ObjRef note = s.b.annot(0, "Text", {500, 500, 520, 520});
  const Outcome o = tag(s.b);
  ASSERT_FALSE(o.bytes.empty());
  EXPECT_EQ(fixture::qpdf_check(o.bytes), 0);
  fixture::TempFile file("tagged.pdf");
  file.write(o.bytes);
  const auto out = fixture::program_output({"pdfinfo", "-struct", file.path().string()});
  ASSERT_TRUE(out);
  // An element a line ("Link (inline)"), its object reference on the next one, indented.
  const auto lines = fixture::lines_of(*out);
  auto trimmed = [](const std::string& l) { return l.substr(std::min(l.find_first_not_of(' '), l.size())); };
  for (const auto& [role, ref] : std::vector<std::pair<std::string, ObjRef>>{{"Link", link}, {"Form", widget}, {"Annot", note}}) {
    bool found = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string l = trimmed(lines[i]);
      if (l == role || l.starts_with(role + " (")) found = found || trimmed(lines[i + 1]) == "Object " + std::to_string(ref.num) + " 0";
    }
    EXPECT_TRUE(found) << role << " in\n" << *out;
  }
  const std::string script = std::string(TIRVEN_A11Y_TESTS) + "/parent_tree_check.py";
  EXPECT_EQ(fixture::run_program({"python3", script, file.path().string()}), 0);
}

}  // namespace tag_annotations_test
