#include "core/organize/preflight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../forms/form_fixture.h"
#include "core/document/document.h"

namespace quorsel_core::merge {

void PrintTo(const Issue& i, std::ostream* os) { *os << i.fmt() << " [input " << i.input << "]"; }

namespace {

using fixture::FormFixture;
using fixture::nm;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using Kind = Issue::Kind;

// A file whose top-level fields are text fields of the given dotted names (parents made as
// needed, each name's first part shared).
struct File {
  std::vector<std::string> fields;
  obj::Rect media{0, 0, 612, 792};
  int signed_sigs = 0, unsigned_sigs = 0;
  bool xfa = false;
  std::vector<std::string> dests, scripts;
  std::string sig_prefix = "sig";

  File with_media(obj::Rect r) const {
    File c = *this;
    c.media = r;
    return c;
  }
  File with_sigs(int s, int u, std::string prefix = "sig") const {
    File c = *this;
    c.signed_sigs = s;
    c.unsigned_sigs = u;
    c.sig_prefix = std::move(prefix);
    return c;
  }
  File with_xfa() const {
    File c = *this;
    c.xfa = true;
    return c;
  }
  File with_dests(std::vector<std::string> d) const {
    File c = *this;
    c.dests = std::move(d);
    return c;
  }
  File with_scripts(std::vector<std::string> d) const {
    File c = *this;
    c.scripts = std::move(d);
    return c;
  }
};

File F(std::vector<std::string> fields = {}) {
  File f;
  f.fields = std::move(fields);
  return f;
}

document::Document open(const File& spec) {
  FormFixture ff(1);
  ff.f = fixture::page_document(2, spec.media);
  std::map<std::string, ObjRef> parents;
  std::map<std::string, Array> kids;
  for (const std::string& full : spec.fields) {
    const auto dot = full.find('.');
    if (dot == std::string::npos) {
      ff.top(ff.add_widget(FormFixture::widget().with("T", str(full)).with("FT", nm("Tx")), 0));
      continue;
    }
    const std::string root = full.substr(0, dot);
    if (!parents.contains(root)) parents[root] = ff.reserve();
    kids[root].emplace_back(ff.add_widget(FormFixture::widget()
                                              .with("T", str(full.substr(dot + 1)))
                                              .with("FT", nm("Tx"))
                                              .with("Parent", Object(parents[root])),
                                          0));
  }
  for (const auto& [root, ref] : parents) {
    ff.put(ref, Dict().with("T", str(root)).with("Kids", Object(kids[root])));
    ff.top(ref);
  }
  for (int i = 0; i < spec.signed_sigs + spec.unsigned_sigs; ++i) {
    Dict w = FormFixture::widget().with("T", str(spec.sig_prefix + std::to_string(i))).with("FT", nm("Sig"));
    if (i < spec.signed_sigs)
      w.set("V", Object(ff.add(Dict::typed("Sig").with("Contents", str("0000")))));
    ff.top(ff.add_widget(std::move(w), 0));
  }
  if (spec.xfa) ff.form.set("XFA", Object(Array{}));
  Dict names;
  auto tree = [&](const std::vector<std::string>& keys, bool dest) {
    Array a;
    for (const auto& k : keys) {
      a.emplace_back(str(k));
      if (dest) {
        a.emplace_back(Array{Object(FormFixture::page_ref(0)), nm("Fit")});
      } else {
        a.emplace_back(ff.add(Dict().with("S", nm("JavaScript")).with("JS", str("1"))));
      }
    }
    return Object(Dict().with("Names", Object(std::move(a))));
  };
  if (!spec.dests.empty()) names.set("Dests", tree(spec.dests, true));
  if (!spec.scripts.empty()) names.set("JavaScript", tree(spec.scripts, false));
  if (!names.empty()) ff.catalog.set("Names", Object(std::move(names)));
  auto doc = fixture::open_document(ff.finish());
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

std::vector<Issue> run_preflight(const std::vector<File>& files) {
  std::vector<document::Document> docs;
  for (const File& f : files) docs.push_back(open(f));
  std::vector<const document::Document*> ptrs;
  for (const auto& d : docs) ptrs.push_back(&d);
  return preflight(ptrs);
}

Issue field_clash(std::string name, std::vector<std::uint64_t> inputs) {
  Issue i;
  i.kind = Kind::FieldClash;
  i.name = std::move(name);
  i.inputs = std::move(inputs);
  return i;
}
Issue per_file(Kind k, std::uint64_t input, std::uint64_t count = 0) {
  Issue i;
  i.kind = k;
  i.input = input;
  i.count = count;
  return i;
}
Issue named(Kind k, std::string name) {
  Issue i;
  i.kind = k;
  i.name = std::move(name);
  return i;
}
Issue sizes(std::vector<std::pair<std::int64_t, std::int64_t>> s) {
  Issue i;
  i.kind = Kind::PageSizes;
  i.sizes = std::move(s);
  return i;
}

TEST(Preflight, EdgeCasesInOrder) {
  struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<Issue> want;
  };
  const obj::Rect landscape{0, 0, 792, 612};
  const std::vector<Case> cases = {
      {"a root name in two files",
       {F({"address.street", "address.city"}), F({"address.zip"})},
       {field_clash("address", {0, 1})}},
      {"a name repeated within one file only", {F({"a.x", "a.y", "a.z", "b"}), F({"c"})}, {}},
      {"two signed and one unsigned signature; a file with unsigned ones only",
       {F().with_sigs(2, 1), F().with_sigs(0, 2, "other")},
       {per_file(Kind::Signatures, 0, 2)}},
      {"an XFA entry", {F(), F().with_xfa()}, {per_file(Kind::DynamicXfa, 1)}},
      {"portrait and landscape Letter",
       {F(), F().with_media(landscape)},
       {sizes({{612, 792}, {792, 612}})}},
      {"sizes equal once rounded",
       {F().with_media({0, 0, 595.3, 841.9}), F().with_media({0, 0, 595, 842})},
       {}},
      {"a destination twice in one file",
       {F().with_dests({"top", "top"})},
       {named(Kind::DestinationClash, "top")}},
      {"a single file",
       {F({"a.b", "a.c"}).with_media(landscape).with_sigs(1, 0).with_xfa()},
       {per_file(Kind::Signatures, 0, 1), per_file(Kind::DynamicXfa, 0)}},
      {"everything, in the stated order",
       {F({"z", "m.a"}).with_sigs(1, 0).with_dests({"d2", "d1"}).with_scripts({"s"}),
        F({"m.b", "z"})
            .with_media(landscape)
            .with_xfa()
            .with_dests({"d1", "d2"})
            .with_scripts({"s"})},
       {per_file(Kind::Signatures, 0, 1), per_file(Kind::DynamicXfa, 1), field_clash("m", {0, 1}),
        field_clash("z", {0, 1}), sizes({{612, 792}, {792, 612}}),
        named(Kind::DestinationClash, "d1"), named(Kind::DestinationClash, "d2"),
        named(Kind::ScriptClash, "s")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_preflight(c.files), c.want);
  }
}

TEST(Preflight, Messages) {
  EXPECT_EQ(field_clash("address", {0, 1}).fmt(),
            "The form field \u201caddress\u201d is in 2 files");
  EXPECT_EQ(per_file(Kind::Signatures, 0, 2).fmt(),
            "2 digital signature(s) cannot stay valid in a combined file and will be cleared");
  EXPECT_EQ(per_file(Kind::DynamicXfa, 3).fmt(),
            "The file has a dynamic (XFA) form; only its standard form fields are kept");
  EXPECT_EQ(sizes({{1, 2}, {3, 4}, {5, 6}}).fmt(), "The files use 3 different page sizes");
  EXPECT_EQ(named(Kind::DestinationClash, "top").fmt(),
            "The named destination \u201ctop\u201d is in several files; later ones are renamed");
  EXPECT_EQ(named(Kind::ScriptClash, "s").fmt(),
            "The document script \u201cs\u201d is in several files; later ones are renamed");
}

}  // namespace
}  // namespace quorsel_core::merge
