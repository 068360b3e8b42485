#include "core/templates/templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/organize/organize.h"
#include "core/syntax/try.h"
#include "pdf_fixture.h"

namespace quorsel_core::templates {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object str(std::string_view s) { return Object::string(s); }

// A document of `pages` pages whose catalog's Names gets `names`.
fixture::PdfFixture with_names(std::size_t pages, Dict names) {
  auto f = fixture::page_document(pages);
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(std::move(names)));
  f.set(1, Object(std::move(catalog)));
  return f;
}

std::vector<std::string> names_of(const std::vector<std::pair<std::string, ObjRef>>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.first);
  return out;
}
std::vector<std::string> names_of(const std::vector<Template>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.name);
  return out;
}

// Applies the step to the document and opens the result (checked by qpdf).
std::optional<document::Document> applied(const document::Document& doc,
                                          const std::function<std::expected<void, Error>(edit::Edit&)>& step) {
  auto bytes = edit::apply(doc, step);
  EXPECT_TRUE(bytes) << bytes.error().debug();
  if (!bytes) return std::nullopt;
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = doc.reload(std::move(*bytes));
  EXPECT_TRUE(out);
  if (!out) return std::nullopt;
  return std::move(*out);
}

TEST(NameTrees, ReadsKidsInTreeOrderAndWritesOneSortedNode) {
  auto f = fixture::page_document(4);
  // Three levels of Kids with Limits; the entries in tree order are not in name order.
  const ObjRef leaf = f.add(Object(Dict().with("Limits", Object(Array{str("d"), str("d")}))
                                       .with("Names", Object(Array{str("d"), Object(ObjRef{9, 0})}))));
  const ObjRef mid = f.add(Object(Dict().with("Limits", Object(Array{str("b"), str("d")}))
                                      .with("Kids", Object(Array{Object(leaf)}))
                                      .with("Names", Object(Array{str("c"), Object(ObjRef{7, 0}), str("b"), Object(ObjRef{5, 0})}))));
  const ObjRef top = f.add(Object(Dict().with("Limits", Object(Array{str("a"), str("d")}))
                                      .with("Names", Object(Array{str("zz"), Object(ObjRef{3, 0})}))
                                      .with("Kids", Object(Array{Object(mid)}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(Dict().with("Templates", Object(Dict().with("Kids", Object(Array{Object(top)}))))));
  f.set(1, Object(std::move(catalog)));
  auto opened = fixture::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  auto& e = *opened.edit;
  EXPECT_EQ(names_of(read_tree(e, "Templates")), (std::vector<std::string>{"zz", "c", "b", "d"}));
  write_tree(e, "Templates", read_tree(e, "Templates"));
  const Dict names = names_dict(e);
  ASSERT_TRUE(names.get("Templates"));
  const Dict* tree = names.get("Templates")->as_dict();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->size(), 1u);  // Names only: Kids and Limits are gone
  EXPECT_EQ(names_of(read_tree(e, "Templates")), (std::vector<std::string>{"b", "c", "d", "zz"}));
}

TEST(NameTrees, DepthBoundAndKeysThatAreNotStrings) {
  auto f = fixture::page_document(1);
  // 40 levels, one entry on each: only the first 33 levels (depths 0 to 32) are read.
  Object node;
  for (int level = 39; level >= 0; --level) {
    Dict d = Dict().with("Names", Object(Array{str("k" + std::to_string(level)), Object(ObjRef{3, 0})}));
    if (!node.is_null()) d.set("Kids", Object(Array{node}));
    node = Object(f.add(Object(std::move(d))));
  }
  auto opened = fixture::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  std::vector<TreeEntry> out;
  tree_entries(*opened.edit, *opened.edit->dict(*node.as_ref()), out, 0);
  ASSERT_EQ(out.size(), 33u);
  EXPECT_EQ(out.back().first, "k32");

  out.clear();
  const Dict names_keys = Dict().with("Names", Object(Array{Object::name("a"), Object(ObjRef{3, 0}), str("b"),
                                                             Object(ObjRef{3, 0}), str("single")}));
  tree_entries(*opened.edit, names_keys, out, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, "b");
}

TEST(NameTrees, ANodeListingItselfIsReadOnce) {
  auto f = fixture::page_document(2);
  const ObjRef self = f.add(Object());
  f.set(self, Object(Dict().with("Names", Object(Array{str("One"), Object(ObjRef{3, 0}), str("Two"), Object(ObjRef{5, 0})}))
                         .with("Kids", Object(Array{Object(self), Object(self)}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(Dict().with("Pages", Object(self))));
  f.set(1, Object(std::move(catalog)));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  // Without the visited set this makes 2^33 visits.
  const auto list = templates::list(*doc);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"One", "Two"}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].page_index, 1u);
  EXPECT_TRUE(list[1].visible);
}

TEST(NameTrees, WrittenKeysAscendByTheirBytes) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  auto doc = fixture::open_document(fixture::page_document(3));
  ASSERT_TRUE(doc);
  // é is E9 and • is 80 in PDFDocEncoding; Ω has no byte there and is written in UTF-16
  // (FE FF 03 A9): • é Ω by bytes, though é Ω • by UTF-8 text.
  auto out = applied(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    write_tree(e, "Pages", {{"\xce\xa9", ObjRef{3, 0}}, {"\xc3\xa9", ObjRef{5, 0}}, {"\xe2\x80\xa2", ObjRef{7, 0}}});
    return {};
  });
  ASSERT_TRUE(out);
  fixture::TempFile file;
  file.write(*out->data());
  const auto json = file.folder() / "out.json";
  ASSERT_EQ(fixture::run_program({"sh", "-c", "qpdf --json --json-key=qpdf '" + file.path().string() + "' > '" +
                                                   json.string() + "'"}),
            0);
  const auto bytes = fixture::read_file(json);
  const std::string text(bytes.begin(), bytes.end());
  // qpdf shows a PDFDocEncoding key either as its bytes or as its text.
  auto at = [&](const char* bytes, const char* utf8) {
    const auto b = text.find(std::string("\"b:") + bytes + "\"");
    return b != std::string::npos ? b : text.find(std::string("\"u:") + utf8 + "\"");
  };
  const auto bullet = at("80", "\xe2\x80\xa2"), e_acute = at("e9", "\xc3\xa9"), omega = at("feff03a9", "\xce\xa9");
  ASSERT_NE(bullet, std::string::npos) << text;
  ASSERT_NE(e_acute, std::string::npos);
  ASSERT_NE(omega, std::string::npos);
  EXPECT_LT(bullet, e_acute);
  EXPECT_LT(e_acute, omega);
  // The list keeps the order of the names' UTF-8 text.
  EXPECT_EQ(names_of(templates::list(*out)), (std::vector<std::string>{"\xc3\xa9", "\xce\xa9", "\xe2\x80\xa2"}));
}

TEST(Templates, NamesMustBeGivenAndUnique) {
  auto doc = fixture::open_document(
      with_names(3, Dict().with("Pages", Object(Dict().with("Names", Object(Array{str("Shown"), Object(ObjRef{3, 0})}))))
                          .with("Templates", Object(Dict().with("Names", Object(Array{str("Hidden"), Object(ObjRef{7, 0})}))))));
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  struct Case {
    std::string name;
    std::optional<std::string> error;
  };
  for (const Case& c : std::vector<Case>{{"Shown", "a template named \u201cShown\u201d already exists"},
                                         {"Hidden", "a template named \u201cHidden\u201d already exists"},
                                         {"   ", "a template needs a name"},
                                         {"", "a template needs a name"},
                                         {"shown", std::nullopt},
                                         {" Shown", std::nullopt}}) {
    auto r = create(*e, 1, c.name, true);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), Error::unsupported(*c.error));
    } else {
      EXPECT_TRUE(r) << c.name;
    }
  }
  // Case makes two templates; the upper-case initial sorts first.
  EXPECT_EQ(names_of(list_in(*e)), (std::vector<std::string>{" Shown", "Hidden", "Shown", "shown"}));
  EXPECT_EQ(create(*e, 9, "Nine", true).error(), Error::no_such_page(9));
  EXPECT_EQ(delete_template(*e, "Missing").error(), Error::unsupported("no template named \u201cMissing\u201d"));
  EXPECT_EQ(rename(*e, "Missing", "Other").error(), Error::unsupported("no template named \u201cMissing\u201d"));
}

TEST(Templates, HidingTheOnlyPageFails) {
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  EXPECT_EQ(hide_page(*e, ObjRef{3, 0}).error(), Error::unsupported("the only page of a document cannot be hidden"));
  EXPECT_EQ(e->update().pending_count(), 0u);
}

TEST(Templates, HideShowAndDelete) {
  auto doc = fixture::open_document(fixture::page_document(3));
  ASSERT_TRUE(doc);
  const auto refs = organize::page_refs(*doc);
  // Page 0 becomes a hidden template.
  auto hidden = applied(*doc, [](edit::Edit& e) { return create(e, 0, "Form", false); });
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->page_count(), 2u);
  EXPECT_EQ(hidden->resolve_dict(refs[0])->get_name("Type"), "Template");
  EXPECT_TRUE(hidden->resolve_dict(refs[0])->get("MediaBox"));  // inherited attributes kept
  ASSERT_EQ(templates::list(*hidden), (std::vector<Template>{{"Form", refs[0], false, std::nullopt}}));

  // Shown again: the last page, a Page once more.
  auto shown = applied(*hidden, [](edit::Edit& e) { return set_visible(e, "Form", true); });
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->page_count(), 3u);
  EXPECT_EQ(shown->page_ref(2), refs[0]);
  EXPECT_EQ(shown->resolve_dict(refs[0])->get_name("Type"), "Page");
  EXPECT_EQ(templates::list(*shown), (std::vector<Template>{{"Form", refs[0], true, 2}}));

  // Hidden again, then deleted: the tree and Names leave the catalog.
  auto again = applied(*shown, [](edit::Edit& e) { return set_visible(e, "Form", false); });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->page_count(), 2u);
  EXPECT_EQ(again->resolve_dict(refs[0])->get_name("Type"), "Template");
  auto gone = applied(*again, [](edit::Edit& e) { return delete_template(e, "Form"); });
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->resolve_dict(*gone->parser_root())->contains("Names"));

  // A visible template keeps its page when deleted; renaming re-sorts.
  auto visible = applied(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    TRY(create(e, 1, "B", true));
    TRY(create(e, 2, "C", true));
    return rename(e, "C", "A");
  });
  ASSERT_TRUE(visible);
  EXPECT_EQ(names_of(templates::list(*visible)), (std::vector<std::string>{"A", "B"}));
  auto deleted = applied(*visible, [](edit::Edit& e) { return delete_template(e, "B"); });
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->page_count(), 3u);
  EXPECT_EQ(names_of(templates::list(*deleted)), (std::vector<std::string>{"A"}));
}

TEST(Templates, IndirectNamesAreCopiedAndWrittenDirectly) {
  auto f = fixture::page_document(2);
  const ObjRef names = f.add(Object(Dict().with("Templates", Object(Dict().with("Names", Object(Array{str("T"), Object(ObjRef{5, 0})}))))
                                        .with("Other", Object(7))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(names));
  f.set(1, Object(std::move(catalog)));
  auto opened = fixture::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  auto& e = *opened.edit;
  EXPECT_EQ(names_dict(e), *f.objects.at(names).as_dict());
  write_tree(e, "Pages", {{"P", ObjRef{3, 0}}});
  const Dict written = *e.dict(ObjRef{1, 0});
  ASSERT_TRUE(written.get("Names"));
  const Dict* direct = written.get("Names")->as_dict();
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->contains("Other"));
  EXPECT_TRUE(direct->contains("Templates"));
  EXPECT_EQ(names_of(read_tree(e, "Pages")), (std::vector<std::string>{"P"}));
}

TEST(Templates, ResolveFollowsOneReference) {
  auto opened = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(opened.edit);
  EXPECT_FALSE(resolve(*opened.edit, std::nullopt));
  EXPECT_EQ(resolve(*opened.edit, Object(5)), Object(5));
  EXPECT_EQ(resolve(*opened.edit, Object(ObjRef{2, 0}))->as_dict()->get_name("Type"), "Pages");
  EXPECT_FALSE(resolve(*opened.edit, Object(ObjRef{99, 0})));
}

}  // namespace
}  // namespace quorsel_core::templates
