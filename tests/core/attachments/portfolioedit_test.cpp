#include "core/attachments/portfolioedit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/attachments/attachments.h"
#include "core/attachments/portfolio.h"
#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace {

namespace attachments = quorsel_core::attachments;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace pe = quorsel_core::portfolioedit;
namespace portfolio = quorsel_core::portfolio;
namespace textstr = quorsel_core::textstr;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

std::vector<std::string> keys_of(const document::Document& doc) {
  std::vector<std::string> out;
  for (const auto& e : document::name_tree_entries(doc, "EmbeddedFiles")) out.push_back(textstr::decode(e.key));
  return out;
}

std::string folder_text(const std::vector<pe::Folder>& list) {
  std::string out;
  for (const auto& f : list)
    out += (f.parent ? std::to_string(*f.parent) : std::string("-")) + ">" + std::to_string(f.id) + ":" + f.name + " ";
  return out;
}

std::string message(const Error& e) { return std::string(e.message()); }

// A portfolio: a Collection object (object 3 onwards after the page), a root folder with ID 0
// when `folders`, and under it the folders given as (id, name, parent index into this list or
// -1 for the root), linked by Child and Next in the order given.
struct Tree {
  std::int64_t id;
  std::string name;
  int parent;
};
fixture::PdfFixture portfolio_doc(bool folders, const std::vector<Tree>& tree = {}, Array names = {}) {
  auto f = fixture::page_document(1);
  Dict collection = Dict::typed("Collection");
  if (folders) {
    const ObjRef root = f.add(Object(Dict::typed("Folder").with("ID", Object(std::int64_t{0})).with("Name", Object::string(""))));
    std::vector<ObjRef> refs;
    for (const Tree& t : tree)
      refs.push_back(f.add(Object(Dict::typed("Folder").with("ID", Object(t.id)).with("Name", Object::string(t.name)))));
    // Child of each parent, and Next between siblings, in list order.
    std::map<ObjRef, ObjRef> last_child;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const ObjRef parent = tree[i].parent < 0 ? root : refs[static_cast<std::size_t>(tree[i].parent)];
      auto it = last_child.find(parent);
      Dict& target = *f.objects.at(it == last_child.end() ? parent : it->second).as_dict();
      target.set(it == last_child.end() ? "Child" : "Next", Object(refs[i]));
      f.objects.at(refs[i]).as_dict()->set("Parent", Object(parent));
      last_child[parent] = refs[i];
    }
    collection.set("Folders", Object(root));
  }
  fixture::catalog_of(f).set("Collection", Object(f.add(Object(std::move(collection)))));
  if (!names.empty())
    fixture::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", std::move(names)))));
  return f;
}

// The fixture's folder object of that name.
ObjRef folder_ref(const fixture::PdfFixture& f, std::string_view name) {
  for (const auto& [ref, o] : f.objects)
    if (const Dict* d = o.as_dict(); d && d->get_name("Type") == "Folder" && d->get("Name") &&
                                     *d->get("Name")->as_string() == name)
      return ref;
  ADD_FAILURE() << "no folder " << name;
  return {};
}

// Name-tree pairs for keys, each a small file specification.
Array files_for(fixture::PdfFixture& f, const std::vector<std::string>& keys) {
  Array names;
  for (const auto& k : keys) {
    const auto [folder, name] = pe::split_key(k);
    names.push_back(Object::string(k));
    names.push_back(Object(f.add(Object(Dict::typed("Filespec").with("F", Object::string(name))))));
  }
  return names;
}

TEST(PortfolioEdit, SplitKey) {
  struct Case {
    const char* key;
    std::optional<std::int64_t> id;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"<3>a.pdf", 3, "a.pdf"},   {"<+7>x", 7, "x"},        {"<-2>x", -2, "x"},
      {"<>x", std::nullopt, "<>x"}, {"<ab>x", std::nullopt, "<ab>x"}, {"<3", std::nullopt, "<3"},
      {"plain.pdf", std::nullopt, "plain.pdf"}, {"<3>>", 3, ">"}, {"<3>", 3, ""},
      {"<+-3>x", std::nullopt, "<+-3>x"}, {"<->x", std::nullopt, "<->x"},
      {"<9223372036854775807>m", INT64_MAX, "m"}, {"<-9223372036854775808>m", INT64_MIN, "m"},
      {"<9223372036854775808>m", std::nullopt, "<9223372036854775808>m"}, {"a<3>b", std::nullopt, "a<3>b"},
  };
  for (const auto& c : cases) {
    const auto [id, name] = pe::split_key(c.key);
    EXPECT_EQ(id, c.id) << c.key;
    EXPECT_EQ(name, c.name) << c.key;
  }
}

TEST(PortfolioEdit, WriteEntries) {
  struct Case {
    std::vector<std::string> keys;
    bool dests;  // the Names dictionary holds another tree too
    std::vector<std::string> expected;
    bool names_kept;
  };
  const std::vector<Case> cases = {
      {{"b", "<1>a", "a", "ab", "é"}, false, {"<1>a", "a", "ab", "b", "é"}, true},
      {{}, false, {}, false},
      {{}, true, {}, true},
  };
  for (const auto& c : cases) {
    auto f = portfolio_doc(false, {}, Array{});
    // A Kids tree to begin with, which the writer flattens.
    const ObjRef kid = f.add(Object(Dict().with("Names", files_for(f, {"old"}))));
    Dict names = Dict().with("EmbeddedFiles", Dict().with("Kids", Array{Object(kid)}));
    if (c.dests) names.set("Dests", Dict().with("Names", Array{}));
    fixture::catalog_of(f).set("Names", Object(f.add(Object(std::move(names)))));
    auto doc = fixture::apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
      std::vector<std::pair<std::string, Object>> pairs;
      for (const auto& k : c.keys) pairs.emplace_back(k, Object(std::int64_t{1}));
      pe::write_entries(e, std::move(pairs));
      return {};
    });
    ASSERT_TRUE(doc);
    const Dict catalog = fixture::catalog_of(*doc);
    EXPECT_EQ(catalog.contains("Names"), c.names_kept);
    std::vector<std::string> keys;
    if (const Object* n = catalog.get("Names"); n && n->as_dict()) {
      const Object* tree = n->as_dict()->get("EmbeddedFiles");
      EXPECT_EQ(tree != nullptr, !c.keys.empty());
      if (tree) {
        ASSERT_TRUE(tree->as_dict());
        EXPECT_FALSE(tree->as_dict()->contains("Kids"));
        const Array& flat = *tree->as_dict()->get("Names")->as_array();
        for (std::size_t i = 0; i < flat.size(); i += 2) keys.push_back(textstr::decode(*flat[i].as_string()));
      }
    }
    EXPECT_EQ(keys, c.expected);
  }
}

TEST(PortfolioEdit, AddFiles) {
  auto f = portfolio_doc(true, {{1, "Reports", -1}});
  f.objects.at(fixture::kCatalog).as_dict()->set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", files_for(f, {"a.txt"})))));
  const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  auto doc = fixture::apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = pe::add_files(e, {{"a.txt", bytes("in folder"), std::nullopt}}, 1); !r) return r;
    return pe::add_files(e, {{"a.txt", bytes("top, new"), std::string("fresh")}, {"b.csv", bytes("1,2"), std::nullopt}},
                         std::nullopt);
  });
  ASSERT_TRUE(doc);
  EXPECT_EQ(keys_of(*doc), (std::vector<std::string>{"<1>a.txt", "a.txt", "b.csv"}));
  const auto list = attachments::list(*doc);
  ASSERT_EQ(list.size(), 3u);
  ASSERT_TRUE(list[1].info.embedded);
  EXPECT_EQ(attachments::data(*doc, *list[1].info.embedded).value_or(obj::Bytes{}), bytes("top, new"));
  EXPECT_EQ(list[1].info.description, "fresh");
  EXPECT_EQ(list[2].info.mime_type, "text/csv");
  const auto entries = pe::entries(*doc);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].folder, 1);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[1].description, "fresh");

  // A folder that does not exist: nothing is written.
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const auto before = o.edit->update().pending_count();
  auto r = pe::add_files(*o.edit, {{"x", bytes("x"), std::nullopt}}, 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "malformed PDF structure: no folder 7");
  EXPECT_EQ(o.edit->update().pending_count(), before);
}

TEST(PortfolioEdit, CreateAndRemoveFolders) {
  // The folders of the examples: 1 A and 2 B under the root, 3 C under A, 4 D under C.
  const std::vector<Tree> tree = {{1, "A", -1}, {2, "B", -1}, {3, "C", 0}, {4, "D", 2}};
  struct Case {
    const char* what;
    std::function<std::expected<void, Error>(edit::Edit&)> step;
    std::string folders;  // after the step; empty when the step fails
    std::string error;
    std::vector<std::string> files{};
  };
  const auto create = [](const char* name, std::optional<std::int64_t> parent, std::int64_t expected_id) {
    return [=](edit::Edit& e) -> std::expected<void, Error> {
      auto id = pe::create_folder(e, name, parent);
      if (!id) return std::unexpected(id.error());
      EXPECT_EQ(*id, expected_id) << name;
      return {};
    };
  };
  const auto remove = [](std::int64_t id) {
    return [=](edit::Edit& e) { return pe::remove_folder(e, id); };
  };
  const std::vector<Case> cases = {
      {"appended after the last sibling", create("  New  ", std::nullopt, 5), "->0: 0>1:A 1>3:C 3>4:D 0>2:B 0>5:New ", ""},
      {"a subfolder", create("E", 3, 5), "->0: 0>1:A 1>3:C 3>4:D 3>5:E 0>2:B ", ""},
      {"a sibling of the same name ignoring case", create("a", std::nullopt, 0), "",
       "malformed PDF structure: a folder named \"a\" already exists there"},
      {"that name under another parent", create("a", 2, 5), "->0: 0>1:A 1>3:C 3>4:D 0>2:B 2>5:a ", ""},
      {"a missing parent", create("X", 9, 0), "", "malformed PDF structure: no folder 9"},
      {"a slash", create("a/b", std::nullopt, 0), "", "malformed PDF structure: a folder needs a name without slashes"},
      {"only spaces", create("   ", std::nullopt, 0), "", "malformed PDF structure: a folder needs a name without slashes"},
      {"remove with subfolders and their files", remove(1), "->0: 0>2:B ", "", {"<2>b", "top"}},
      {"remove a later sibling", remove(2), "->0: 0>1:A 1>3:C 3>4:D ", "", {"<1>a", "<3>c", "<4>d", "top"}},
      {"remove a middle folder", remove(3), "->0: 0>1:A 0>2:B ", "", {"<1>a", "<2>b", "top"}},
      {"remove the root", remove(0), "", "malformed PDF structure: no folder 0"},
      {"remove a missing folder", remove(8), "", "malformed PDF structure: no folder 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = portfolio_doc(true, tree);
    fixture::catalog_of(f).set(
        "Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", files_for(f, {"<1>a", "<2>b", "<3>c", "<4>d", "top"})))));
    if (!c.error.empty()) {
      auto o = fixture::open_for_edit(f);
      ASSERT_TRUE(o.edit);
      auto r = c.step(*o.edit);
      ASSERT_FALSE(r);
      EXPECT_EQ(message(r.error()), c.error);
      continue;
    }
    auto doc = fixture::apply_checked(f, c.step);
    ASSERT_TRUE(doc);
    EXPECT_EQ(folder_text(pe::folders(*doc)), c.folders);
    if (!c.files.empty()) {
      EXPECT_EQ(keys_of(*doc), c.files);
    }
  }
}

TEST(PortfolioEdit, CreateFolderMakesWhatIsMissing) {
  // A direct Collection without Folders: moved into an object, a root with ID 0 made.
  auto f = fixture::page_document(1);
  fixture::catalog_of(f).set("Collection", Object(Dict::typed("Collection").with("View", Object::name("D"))));
  auto doc = fixture::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
    auto id = pe::create_folder(e, "Reports", std::nullopt);
    if (!id) return std::unexpected(id.error());
    EXPECT_EQ(*id, 1);
    return {};
  });
  ASSERT_TRUE(doc);
  const Dict catalog = fixture::catalog_of(*doc);
  ASSERT_TRUE(catalog.get("Collection") && catalog.get("Collection")->as_ref());
  EXPECT_EQ(folder_text(pe::folders(*doc)), "->0: 0>1:Reports ");
  const auto p = portfolio::portfolio(*doc);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->view, "D");

  // No Collection at all.
  auto plain = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(plain.edit);
  auto r = pe::create_folder(*plain.edit, "x", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(message(r.error()), "this document is not a portfolio");
}

TEST(PortfolioEdit, FilesAndDescriptions) {
  auto f = portfolio_doc(false);
  fixture::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", files_for(f, {"a", "b"})))));
  auto doc = fixture::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = pe::set_description(e, "a", "  kept words  "); !r) return r;
    if (auto r = pe::set_description(e, "b", "first"); !r) return r;
    return pe::set_description(e, "b", "   ");
  });
  ASSERT_TRUE(doc);
  const auto entries = pe::entries(*doc);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].description, "kept words");
  EXPECT_EQ(entries[1].description, std::nullopt);

  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  EXPECT_EQ(message(pe::remove_file(*o.edit, "zz").error()), "malformed PDF structure: no file zz");
  EXPECT_EQ(message(pe::set_description(*o.edit, "zz", "d").error()), "malformed PDF structure: no file zz");

  // Removing the last files takes Names away with them.
  auto emptied = fixture::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = pe::remove_file(e, "a"); !r) return r;
    return pe::remove_file(e, "b");
  });
  ASSERT_TRUE(emptied);
  EXPECT_FALSE(fixture::catalog_of(*emptied).contains("Names"));
}

TEST(PortfolioEdit, FoldersWithoutIntegerIdAreNotListed) {
  auto f = portfolio_doc(true, {{1, "A", -1}, {2, "B", 0}, {3, "C", -1}});
  // A without an ID, and with a real one: A and B below it are not listed, C after it still is.
  auto real = f;
  f.objects.at(folder_ref(f, "A")).as_dict()->remove("ID");
  const ObjRef a = folder_ref(real, "A");
  real.set_raw(a.num, "<< /Type /Folder /ID 1.5 /Name (A) /Child " + std::to_string(folder_ref(real, "B").num) +
                          " 0 R /Next " + std::to_string(folder_ref(real, "C").num) + " 0 R >>");
  auto real_doc = fixture::open_document(real);
  ASSERT_TRUE(real_doc);
  EXPECT_EQ(folder_text(pe::folders(*real_doc)), "->0: 0>3:C ");
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(folder_text(pe::folders(*doc)), "->0: 0>3:C ");
}

// Hostile folder structures end with the tree as far as it is sound.
TEST(PortfolioEdit, HostileFolders) {
  const auto base = [] { return portfolio_doc(true, {{1, "A", -1}, {2, "B", -1}, {3, "C", -1}}); };
  {
    SCOPED_TRACE("a Next chain that loops back to the first child");
    auto f = base();
    f.objects.at(folder_ref(f, "C")).as_dict()->set("Next", Object(folder_ref(f, "A")));
    auto doc = fixture::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
      EXPECT_EQ(folder_text(pe::folders_in(e)), "->0: 0>1:A 0>2:B 0>3:C ");
      auto id = pe::create_folder(e, "D", std::nullopt);
      if (!id) return std::unexpected(id.error());
      return pe::remove_folder(e, 2);
    });
    ASSERT_TRUE(doc);
    EXPECT_EQ(folder_text(pe::folders(*doc)), "->0: 0>1:A 0>3:C 0>4:D ");
  }
  {
    SCOPED_TRACE("a folder whose Child is itself");
    auto f = base();
    f.objects.at(folder_ref(f, "B")).as_dict()->set("Child", Object(folder_ref(f, "B")));
    auto doc = fixture::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
      auto id = pe::create_folder(e, "Inner", 2);
      if (!id) return std::unexpected(id.error());
      EXPECT_EQ(*id, 4);
      return pe::remove_folder(e, 1);
    });
    ASSERT_TRUE(doc);
    EXPECT_EQ(folder_text(pe::folders(*doc)), "->0: 0>2:B 2>4:Inner 0>3:C ");
  }
  {
    SCOPED_TRACE("two folders with one ID, one inside the other");
    auto f = portfolio_doc(true, {{1, "A", -1}, {1, "A again", 0}, {2, "B", -1}});
    fixture::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", files_for(f, {"<1>x", "<2>y"})))));
    auto doc = fixture::apply_checked(f, [](edit::Edit& e) { return pe::remove_folder(e, 1); });
    ASSERT_TRUE(doc);
    EXPECT_EQ(folder_text(pe::folders(*doc)), "->0: 0>2:B ");
    EXPECT_EQ(keys_of(*doc), std::vector<std::string>{"<2>y"});
  }
}

TEST(PortfolioEdit, DeepWideNameTree) {
  // 100,000 files in a Kids tree 32 levels deep: a chain of 31 single-kid nodes over leaves.
  constexpr std::size_t kFiles = 100000;
  constexpr std::size_t kPerLeaf = 1000;
  auto f = portfolio_doc(true, {{1, "A", -1}});
  const ObjRef spec = f.add(Object(Dict::typed("Filespec").with("F", Object::string("f"))));
  Array leaves;
  for (std::size_t leaf = 0; leaf < kFiles / kPerLeaf; ++leaf) {
    Array names;
    for (std::size_t i = 0; i < kPerLeaf; ++i) {
      names.push_back(Object::string("<1>f" + std::to_string(leaf * kPerLeaf + i)));
      names.push_back(Object(spec));
    }
    leaves.push_back(Object(f.add(Object(Dict().with("Names", std::move(names))))));
  }
  ObjRef node = f.add(Object(Dict().with("Kids", std::move(leaves))));
  for (int level = 0; level < 30; ++level) node = f.add(Object(Dict().with("Kids", Array{Object(node)})));
  fixture::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Kids", Array{Object(node)}))));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(pe::entries(*doc).size(), kFiles);
  const auto p = portfolio::portfolio(*doc);
  ASSERT_TRUE(p);
  EXPECT_EQ(portfolio::items(*doc, *p).size(), kFiles);
  auto out = edit::apply(*doc, [](edit::Edit& e) { return pe::remove_folder(e, 1); });
  ASSERT_TRUE(out);
  auto after = document::Document::from_bytes(std::move(*out));
  ASSERT_TRUE(after);
  EXPECT_TRUE(pe::entries(*after).empty());
}

// ---- new portfolios

std::string cover_text(const document::Document& doc) {
  const auto page = doc.page_dict(0);
  if (!page || !page->get("Contents") || !page->get("Contents")->as_ref()) return {};
  const auto data = doc.stream_data(*page->get("Contents")->as_ref());
  return data ? fixture::text_of(*data) : std::string();
}

TEST(NewPortfolio, FortyFilesCoverAndOrder) {
  std::vector<portfolio::NewFile> files;
  for (int i = 39; i >= 0; --i) {
    const std::string n = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
    files.push_back({n, std::vector<std::uint8_t>(n.begin(), n.end()), std::nullopt});
  }
  files[1].description = "the second";
  const auto bytes = portfolio::create(files);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  }
  auto doc = document::Document::from_bytes(bytes);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
  const std::string cover = cover_text(*doc);
  EXPECT_NE(cover.find("BT /F1 22 Tf 72 720 Td (PDF Portfolio) Tj ET\n"), std::string::npos);
  EXPECT_NE(cover.find("BT /F1 12 Tf 90 664 Td (f39.txt) Tj ET\n"), std::string::npos);
  EXPECT_NE(cover.find("BT /F1 12 Tf 90 646 Td (f38.txt - the second) Tj ET\n"), std::string::npos);
  // 33 lines, the last at y 88 for the 33rd file given (f07).
  EXPECT_NE(cover.find("BT /F1 12 Tf 90 88 Td (f07.txt) Tj ET\n"), std::string::npos);
  EXPECT_EQ(cover.find("f06.txt"), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = cover.find("/F1 12 Tf", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 33u);

  const auto keys = keys_of(*doc);
  ASSERT_EQ(keys.size(), 40u);
  EXPECT_EQ(keys.front(), "f00.txt");
  EXPECT_EQ(keys.back(), "f39.txt");
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  const auto p = portfolio::portfolio(*doc);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->initial, "f39.txt");  // the first given, not the first sorted
  EXPECT_EQ(p->view, "D");
  EXPECT_EQ(p->sort, (std::vector<std::pair<std::string, bool>>{{"FileName", true}}));
  std::string schema;
  for (const auto& field : p->schema) schema += field.key + "/" + field.subtype + "/" + field.name + " ";
  EXPECT_EQ(schema, "FileName/F/Name Description/Desc/Description Modified/ModDate/Modified Size/Size/Size ");
  const auto list = attachments::list(*doc);
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list[0].info.mime_type, std::nullopt);
  EXPECT_EQ(list[0].info.size, 7);
  EXPECT_EQ(list[38].info.description, "the second");
  EXPECT_EQ(attachments::data(*doc, *list[5].info.embedded).value_or(obj::Bytes{}), fixture::bytes_of("f05.txt"));
}

TEST(NewPortfolio, LabelsAndEmpty) {
  struct Case {
    std::string name;
    std::optional<std::string> description;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a(b)\\c.txt", std::nullopt, "(a\\(b\\)\\\\c.txt)"},
      {"café.txt", "é", "(caf\\351.txt - \\351)"},
      {"中.txt", std::nullopt, "(?.txt)"},
  };
  for (const auto& c : cases) {
    const auto bytes = portfolio::create({{c.name, {1, 2, 3}, c.description}});
    auto doc = document::Document::from_bytes(bytes);
    ASSERT_TRUE(doc);
    EXPECT_NE(cover_text(*doc).find("90 664 Td " + c.line + " Tj ET\n"), std::string::npos) << c.name;
    EXPECT_EQ(keys_of(*doc), std::vector<std::string>{c.name});
  }
  const auto empty = portfolio::create({});
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(empty), 0);
  }
  auto doc = document::Document::from_bytes(empty);
  ASSERT_TRUE(doc);
  const auto p = portfolio::portfolio(*doc);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->initial, std::nullopt);
  EXPECT_TRUE(keys_of(*doc).empty());
  EXPECT_EQ(cover_text(*doc).find("/F1 12 Tf"), std::string::npos);
}

// Files of one name get numbered keys, so that every reader lists each of them.
TEST(NewPortfolio, EqualNamesGetNumberedKeys) {
  const auto b = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const auto bytes = portfolio::create({{"a.txt", b("one"), std::nullopt},
                                        {"b", b("b"), std::nullopt},
                                        {"a.txt", b("two"), std::nullopt},
                                        {"a (2).txt", b("own"), std::nullopt},
                                        {"a.txt", b("three"), std::nullopt},
                                        {"b", b("b2"), std::nullopt}});
  auto doc = document::Document::from_bytes(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(keys_of(*doc), (std::vector<std::string>{"a (2).txt", "a (3).txt", "a (4).txt", "a.txt", "b", "b (2)"}));
  const auto list = attachments::list(*doc);
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::string> contents;
  for (const auto& a : list) {
    EXPECT_EQ(a.info.file_name, std::get<attachments::AttachmentSource::Document>(a.source.value).key);
    contents.push_back(fixture::text_of(attachments::data(*doc, *a.info.embedded).value_or(obj::Bytes{})));
  }
  EXPECT_EQ(contents, (std::vector<std::string>{"own", "two", "three", "one", "b", "b2"}));
  EXPECT_EQ(portfolio::portfolio(*doc)->initial, "a.txt");
}

// What other readers make of the portfolios written here: qpdf finds nothing wrong, MuPDF
// opens them without repair, pdfdetach lists exactly the files (by their names) in key order and gives back
// their bytes, and mutool shows the Collection as written.
void peer_check(const std::vector<std::uint8_t>& bytes, const std::vector<std::pair<std::string, std::string>>& files,
                const std::vector<std::string>& collection_parts) {
  if (!fixture::have_program("pdfdetach") || !fixture::have_program("mutool") || !fixture::have_program("qpdf")) {
    GTEST_SKIP() << "pdfdetach, mutool or qpdf missing";
  }
  EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  auto doc = document::Document::from_bytes(bytes);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
  fixture::TempFile pdf("peer.pdf");
  pdf.write(bytes);
  const auto listed = fixture::program_output({"pdfdetach", "-list", pdf.path().string()});
  ASSERT_TRUE(listed);
  std::string expected = std::to_string(files.size()) + " embedded files\n";
  for (std::size_t i = 0; i < files.size(); ++i) expected += std::to_string(i + 1) + ": " + files[i].first + "\n";
  EXPECT_EQ(*listed, expected);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto out = pdf.folder() / ("detached" + std::to_string(i));
    ASSERT_EQ(fixture::run_program({"pdfdetach", "-save", std::to_string(i + 1), "-o", out.string(), pdf.path().string()}), 0);
    EXPECT_EQ(fixture::read_text(out), files[i].second) << files[i].first;
  }
  const auto shown = fixture::program_output({"mutool", "show", pdf.path().string(), "trailer/Root/Collection"});
  ASSERT_TRUE(shown);
  for (const auto& part : collection_parts) EXPECT_NE(shown->find(part), std::string::npos) << part << " in " << *shown;
}

TEST(PortfolioPeers, NewAndEdited) {
  const auto made = portfolio::create({{"b.txt", fixture::bytes_of("bee"), std::nullopt},
                                       {"a.txt", fixture::bytes_of("first a"), std::string("described")},
                                       {"a.txt", fixture::bytes_of("second a"), std::nullopt}});
  const std::vector<std::string> parts = {"/Schema", "/View /D", "/Sort", "/S /FileName", "/A true", "/D (b.txt)"};
  peer_check(made, {{"a (2).txt", "second a"}, {"a.txt", "first a"}, {"b.txt", "bee"}}, parts);

  auto doc = document::Document::from_bytes(made);
  ASSERT_TRUE(doc);
  auto edited = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    auto id = pe::create_folder(e, "Reports", std::nullopt);
    if (!id) return std::unexpected(id.error());
    if (auto r = pe::add_files(e, {{"c.csv", fixture::bytes_of("1,2"), std::nullopt}}, *id); !r) return r;
    return pe::remove_file(e, "b.txt");
  });
  ASSERT_TRUE(edited);
  auto with_folders = parts;
  with_folders.push_back("/Folders");
  peer_check(*edited, {{"c.csv", "1,2"}, {"a (2).txt", "second a"}, {"a.txt", "first a"}}, with_folders);
}

}  // namespace
