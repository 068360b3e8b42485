#include "core/forms/docjs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/syntax/textstr.h"
#include "core/write/limits.h"
#include "pdf_fixture.h"

namespace quorsel_core::docjs {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object str(std::string_view s) { return Object::string(s); }

Object js(std::string_view script) {
  return Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string(textstr::encode(script))));
}

// A document whose JavaScript tree is one node holding the pairs.
fixture::PdfFixture with_scripts(const std::vector<std::pair<std::string, Object>>& pairs) {
  auto f = fixture::page_document(1);
  Array flat;
  for (const auto& [name, value] : pairs) {
    flat.push_back(str(name));
    flat.push_back(Object(f.add(value)));
  }
  fixture::catalog_of(f).set("Names", Object(Dict().with("JavaScript", Object(Dict().with("Names", Object(flat))))));
  return f;
}

struct Written {
  std::vector<std::uint8_t> bytes;
  std::optional<document::Document> doc;
};

// The step applied as one edit; the file checked by qpdf and opened again.
Written applied(const document::Document& doc, const std::function<std::expected<void, Error>(edit::Edit&)>& step) {
  Written out;
  auto bytes = edit::apply(doc, step);
  EXPECT_TRUE(bytes) << bytes.error().debug();
  if (!bytes) return out;
  out.bytes = *bytes;
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  }
  auto reopened = doc.reload(std::move(*bytes));
  EXPECT_TRUE(reopened);
  if (reopened) out.doc = std::move(*reopened);
  return out;
}

// qpdf's JSON of one object of the file, for what another reader makes of the stored structure.
std::string qpdf_object(const std::vector<std::uint8_t>& bytes, const std::string& object) {
  fixture::TempFile file;
  file.write(bytes);
  return fixture::program_output({"qpdf", "--json", "--json-key=qpdf", "--json-object=" + object,
                                  file.path().string()})
      .value_or("");
}

// The catalog's JavaScript tree node and the /JS value of each of its actions, resolved.
struct StoredTree {
  Array names;
  std::vector<Object> js_values;
};
std::optional<StoredTree> stored_tree(const document::Document& doc) {
  auto edit = edit::Edit::create(doc);
  if (!edit) return std::nullopt;
  const Dict catalog = *edit->dict(edit->update().root());
  const Object* names = catalog.get("Names");
  if (!names || !names->as_dict()) return std::nullopt;
  const Object* tree = names->as_dict()->get("JavaScript");
  if (!tree || !tree->as_dict() || tree->as_dict()->size() != 1) return std::nullopt;
  const Object* list = tree->as_dict()->get("Names");
  if (!list || !list->as_array()) return std::nullopt;
  StoredTree out{*list->as_array(), {}};
  for (std::size_t i = 1; i < out.names.size(); i += 2) {
    const ObjRef* r = out.names[i].as_ref();
    if (!r) return std::nullopt;
    auto action = edit->dict(*r);
    if (!action) return std::nullopt;
    const Object* v = action->get("JS");
    if (!v) return std::nullopt;
    out.js_values.push_back(v->as_ref() ? edit->object(*v->as_ref()).value_or(Object()) : *v);
  }
  return out;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DocScripts, ShortScriptsAreStringsLongOnesFlateStreamsAndBothReadBack) {
  struct Case {
    const char* what;
    std::string script;
    bool stream;
  };
  const std::vector<Case> cases = {
      {"4,096 bytes", repeat("a", 4095) + ";", false},
      {"4,097 bytes", repeat("a", 4096) + ";", true},
      // 3,000 characters without a PDFDocEncoding code: 9,000 UTF-8 bytes.
      {"3,000 CJK characters", repeat("\u4e2d", 3000), true},
      {"a few characters outside PDFDocEncoding", "// \u4e2d\u6587\nvar x = 1;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto doc = fixture::open_document(fixture::page_document(1));
    ASSERT_TRUE(doc);
    const Written w = applied(*doc, [&](edit::Edit& e) { return set_script(e, "s", c.script); });
    ASSERT_TRUE(w.doc);
    EXPECT_EQ(scripts(*w.doc), (std::vector<ScriptEntry>{{"s", c.script}}));
    const auto tree = stored_tree(*w.doc);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->js_values.size(), 1u);
    const Object& v = tree->js_values[0];
    if (c.stream) {
      ASSERT_TRUE(v.as_stream());
      EXPECT_EQ(v.as_stream()->dict.get_name("Filter"), std::optional<std::string_view>("FlateDecode"));
      const auto raw = limits::flate_decode(v.as_stream()->data, 1u << 20);
      EXPECT_EQ(std::string(raw.begin(), raw.end()), c.script);  // UTF-8, no byte-order mark
    } else {
      ASSERT_TRUE(v.as_string());
      EXPECT_EQ(*v.as_string(), textstr::encode(c.script));
    }
  }
}

TEST(DocScripts, NamesAreTrimmedSortedAndReplaced) {
  const auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  const Written w = applied(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = set_script(e, "b", "1"); !r) return r;
    if (auto r = set_script(e, "a", "2"); !r) return r;
    if (auto r = set_script(e, "init", "old"); !r) return r;
    return set_script(e, "  init  ", "  keeps its spaces\n");
  });
  ASSERT_TRUE(w.doc);
  EXPECT_EQ(scripts(*w.doc),
            (std::vector<ScriptEntry>{{"a", "2"}, {"b", "1"}, {"init", "  keeps its spaces\n"}}));
  const auto tree = stored_tree(*w.doc);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->names.size(), 6u);
  EXPECT_EQ(*tree->names[0].as_string(), "a");
  EXPECT_EQ(*tree->names[2].as_string(), "b");
  if (fixture::have_program("qpdf")) {
    // Another reader sees one flat node, a first.
    const std::string json = qpdf_object(w.bytes, "1");
    const auto at_a = json.find("\"u:a\"");
    const auto at_b = json.find("\"u:b\"");
    EXPECT_NE(json.find("\"/JavaScript\""), std::string::npos) << json;
    EXPECT_NE(at_a, std::string::npos) << json;
    EXPECT_LT(at_a, at_b) << json;
    EXPECT_EQ(json.find("\"/Kids\""), std::string::npos) << json;
  }
}

TEST(DocScripts, RefusedChangesNameTheScriptAndStoreNothing) {
  struct Case {
    const char* what;
    std::function<std::expected<void, Error>(edit::Edit&)> step;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank name", [](edit::Edit& e) { return set_script(e, " \u00a0\t", "x"); }, "a script needs a name"},
      {"rename to itself", [](edit::Edit& e) { return rename_script(e, "a", "a"); },
       "a script named \"a\" already exists"},
      {"rename onto a taken name, untrimmed in the text", [](edit::Edit& e) { return rename_script(e, "a", " b "); },
       "a script named \" b \" already exists"},
      {"rename of a missing script", [](edit::Edit& e) { return rename_script(e, "x", "y"); },
       "no script named \"x\""},
      {"unknown trigger", [](edit::Edit& e) { return set_document_action(e, "wc", "1"); },
       "unknown document action wc"},
  };
  const auto doc = fixture::open_document(with_scripts({{"a", js("1")}, {"b", js("2")}}));
  ASSERT_TRUE(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    auto r = c.step(*e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Malformed);
    EXPECT_EQ(r.error().message(), "malformed PDF structure: " + c.message);
    EXPECT_EQ(e->update().pending_count(), 0u);
  }
  // Rename and delete that succeed.
  const Written w = applied(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = rename_script(e, "a", "  c "); !r) return r;
    if (auto r = delete_script(e, "missing"); !r) return r;
    return delete_script(e, "b");
  });
  ASSERT_TRUE(w.doc);
  EXPECT_EQ(scripts(*w.doc), (std::vector<ScriptEntry>{{"c", "1"}}));
}

TEST(DocScripts, KidsAreReadInTreeOrderDownToThirtyThreeLevels) {
  // Three levels: the root's own pair, then its kid's, then the grandkid's.
  auto f = fixture::page_document(1);
  const ObjRef leaf = f.add(Object(Dict().with("Names", Object(Array{str("a"), Object(f.add(js("3")))}))));
  const ObjRef mid = f.add(Object(Dict()
                                      .with("Names", Object(Array{str("m"), Object(f.add(js("2"))), str("odd")}))
                                      .with("Kids", Object(Array{Object(leaf), Object(7)}))));
  Dict root = Dict().with("Names", Object(Array{str("z"), Object(f.add(js("1")))})).with("Kids", Object(Array{Object(mid)}));
  fixture::catalog_of(f).set("Names", Object(Dict().with("JavaScript", Object(std::move(root)))));
  const auto three = fixture::open_document(f);
  ASSERT_TRUE(three);
  EXPECT_EQ(scripts(*three), (std::vector<ScriptEntry>{{"z", "1"}, {"m", "2"}, {"a", "3"}}));

  // Forty levels, one script per level: levels 0 to 32 are read.
  auto deep = fixture::page_document(1);
  std::optional<ObjRef> below;
  for (int level = 39; level >= 0; --level) {
    Dict node = Dict().with("Names", Object(Array{str("s" + std::to_string(level)), Object(deep.add(js(std::to_string(level))))}));
    if (below) node.set("Kids", Object(Array{Object(*below)}));
    below = deep.add(Object(std::move(node)));
  }
  fixture::catalog_of(deep).set("Names", Object(Dict().with("JavaScript", Object(*below))));
  const auto forty = fixture::open_document(deep);
  ASSERT_TRUE(forty);
  const auto list = scripts(*forty);
  ASSERT_EQ(list.size(), 33u);
  EXPECT_EQ(list.front(), (ScriptEntry{"s0", "0"}));
  EXPECT_EQ(list.back(), (ScriptEntry{"s32", "32"}));
}

TEST(DocScripts, AChangeKeepsOtherEntriesByReference) {
  // A GoTo entry, and a script with a /Next chain and an extra key.
  auto f = fixture::page_document(1);
  const ObjRef go = f.add(Object(Dict().with("S", Object::name("GoTo")).with("D", Object(Array{Object(fixture::page_obj(0)), Object::name("Fit")}))));
  const ObjRef next = f.add(js("second()"));
  const ObjRef chained = f.add(Object(Dict()
                                          .with("S", Object::name("JavaScript"))
                                          .with("JS", str("first()"))
                                          .with("Next", Object(next))
                                          .with("Extra", Object(true))));
  fixture::catalog_of(f).set(
      "Names", Object(Dict().with("JavaScript", Object(Dict().with("Names", Object(Array{str("go"), Object(go), str("k"), Object(chained)}))))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(scripts(*doc), (std::vector<ScriptEntry>{{"k", "first()"}}));  // the GoTo is not listed
  const Written w = applied(*doc, [](edit::Edit& e) { return set_script(e, "a", "added()"); });
  ASSERT_TRUE(w.doc);
  EXPECT_EQ(scripts(*w.doc), (std::vector<ScriptEntry>{{"a", "added()"}, {"k", "first()"}}));
  auto e = edit::Edit::create(*w.doc);
  ASSERT_TRUE(e);
  const Dict catalog = *e->dict(e->update().root());
  const Array& names = *catalog.get("Names")->as_dict()->get("JavaScript")->as_dict()->get("Names")->as_array();
  std::map<std::string, Object> by_name;
  for (std::size_t i = 0; i + 1 < names.size(); i += 2) by_name.emplace(*names[i].as_string(), names[i + 1]);
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name.at("go"), Object(go));
  EXPECT_EQ(by_name.at("k"), Object(chained));
  EXPECT_EQ(e->dict(chained)->get("Next")->as_ref() ? *e->dict(chained)->get("Next")->as_ref() : ObjRef{}, next);
}

TEST(DocScripts, StreamDataIsReadRawForUnknownFiltersAndCutAtSixteenMebibytes) {
  auto f = fixture::page_document(1);
  obj::Stream odd;
  odd.dict.set("Filter", Object::name("Odd"));
  odd.data = fixture::bytes_of("raw bytes");
  obj::Stream broken;
  broken.dict.set("Filter", Object::name("FlateDecode"));
  broken.data = fixture::bytes_of("not zlib");
  const std::vector<std::uint8_t> zeros(20u << 20, '0');
  const obj::Stream bomb = obj::Stream::deflated(Dict(), zeros);
  const auto action_with = [&](obj::Stream s) {
    return Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object(f.add(Object(std::move(s))))));
  };
  fixture::catalog_of(f).set("Names", Object(Dict().with("JavaScript", Object(Dict().with("Names", Object(Array{
      str("odd"), Object(f.add(action_with(odd))), str("broken"), Object(f.add(action_with(broken))),
      str("bomb"), Object(f.add(action_with(bomb)))}))))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto list = scripts(*doc);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (ScriptEntry{"odd", "raw bytes"}));
  EXPECT_EQ(list[1], (ScriptEntry{"broken", "not zlib"}));
  EXPECT_EQ(list[2].second.size(), kPlainCap);
  EXPECT_EQ(list[2].second.find_first_not_of('0'), std::string::npos);
}

TEST(DocScripts, NamesKeepsOtherTreesAndGoesWhenEmpty) {
  const auto one = fixture::open_document(with_scripts({{"only", js("1")}}));
  ASSERT_TRUE(one);
  const Written gone = applied(*one, [](edit::Edit& e) { return delete_script(e, "only"); });
  ASSERT_TRUE(gone.doc);
  EXPECT_FALSE(fixture::catalog_of(*gone.doc).contains("Names"));

  // An indirect /Names also holding EmbeddedFiles: it stays, now direct.
  auto f = fixture::page_document(1);
  const ObjRef names = f.add(Object(Dict()
                                        .with("EmbeddedFiles", Object(Dict().with("Names", Object(Array{}))))
                                        .with("JavaScript", Object(Dict().with("Names", Object(Array{str("s"), Object(f.add(js("1")))}))))));
  fixture::catalog_of(f).set("Names", Object(names));
  const auto both = fixture::open_document(f);
  ASSERT_TRUE(both);
  const Written kept = applied(*both, [](edit::Edit& e) { return delete_script(e, "s"); });
  ASSERT_TRUE(kept.doc);
  const Dict catalog = fixture::catalog_of(*kept.doc);
  const Object* n = catalog.get("Names");
  ASSERT_TRUE(n && n->as_dict());
  EXPECT_TRUE(n->as_dict()->contains("EmbeddedFiles"));
  EXPECT_FALSE(n->as_dict()->contains("JavaScript"));
}

TEST(DocActions, TriggersAreSetReplacedAndRemoved) {
  auto f = fixture::page_document(1);
  const ObjRef uri = f.add(Object(Dict().with("S", Object::name("URI")).with("URI", str("https://example.invalid/"))));
  fixture::catalog_of(f).set("AA", Object(Dict().with("WC", Object(uri)).with("DP", js("printed()"))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(document_actions(*doc), (std::vector<ActionEntry>{{"DP", "printed()"}}));  // WC is a URI

  const Written set = applied(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = set_document_action(e, "WC", "app.alert(1)"); !r) return r;
    return set_document_action(e, "WS", "saving()");
  });
  ASSERT_TRUE(set.doc);
  EXPECT_EQ(document_actions(*set.doc),
            (std::vector<ActionEntry>{{"WC", "app.alert(1)"}, {"WS", "saving()"}, {"DP", "printed()"}}));
  if (fixture::have_program("qpdf")) {
    const std::string json = qpdf_object(set.bytes, "1");
    EXPECT_NE(json.find("\"/AA\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"/WC\""), std::string::npos) << json;
  }

  // White space alone removes a trigger; the last one removes AA.
  const Written blank = applied(*set.doc, [](edit::Edit& e) { return set_document_action(e, "WS", " \n "); });
  ASSERT_TRUE(blank.doc);
  EXPECT_EQ(document_actions(*blank.doc), (std::vector<ActionEntry>{{"WC", "app.alert(1)"}, {"DP", "printed()"}}));
  const Written none = applied(*blank.doc, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = set_document_action(e, "WC", ""); !r) return r;
    return set_document_action(e, "DP", "");
  });
  ASSERT_TRUE(none.doc);
  EXPECT_FALSE(fixture::catalog_of(*none.doc).contains("AA"));
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(qpdf_object(none.bytes, "1").find("\"/AA\""), std::string::npos);
  }
}

TEST(DocScripts, ACatalogThatIsNotADictionaryStoresNothing) {
  // A document whose catalog cannot be read does not open, so the edit is made to hold one.
  auto opened = fixture::open_for_edit(with_scripts({{"a", js("1")}}));
  ASSERT_TRUE(opened.edit);
  auto& e = *opened.edit;
  const ObjRef root = e.update().root();
  e.update().set(root, Object(7));
  for (const auto& step : std::vector<std::function<std::expected<void, Error>(edit::Edit&)>>{
           [](edit::Edit& x) { return set_script(x, "b", "1"); },
           [](edit::Edit& x) { return write(x, {{"b", "1"}}); },
           [](edit::Edit& x) { return set_document_action(x, "WC", "1"); }}) {
    auto r = step(e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "malformed PDF structure: catalog");
    EXPECT_EQ(e.update().pending_count(), 1u);
    EXPECT_EQ(*e.update().get(root), Object(7));
  }
}

}  // namespace
}  // namespace quorsel_core::docjs
