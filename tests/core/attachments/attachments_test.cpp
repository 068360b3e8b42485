#include "core/attachments/attachments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace {

namespace annot = quorsel_core::annot;
namespace attachments = quorsel_core::attachments;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
using document::Document;
using edit::Edit;
using fixture::bytes_of;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

// An embedded file stream and a file specification for it in the fixture; the spec's reference.
ObjRef add_embedded(PdfFixture& f, std::string_view name, std::string_view contents) {
  const ObjRef stream = f.add(Object(obj::Stream::deflated(Dict::typed("EmbeddedFile"), bytes_of(contents))));
  return f.add(Object(Dict::typed("Filespec")
                          .with("F", Object::string(name))
                          .with("EF", Dict().with("F", stream))));
}

// The catalog's Names entry set to a direct dictionary holding `tree` as EmbeddedFiles.
void set_tree(PdfFixture& f, Object tree) {
  auto catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(Dict().with("EmbeddedFiles", std::move(tree))));
  f.set(1, Object(std::move(catalog)));
}

// Runs the step over an edit of the fixture and reopens the result.
template <class Step>
std::optional<Document> edited_doc(const PdfFixture& f, Step&& step) {
  auto doc = fixture::open_document(f);
  if (!doc) return std::nullopt;
  auto out = edit::apply(*doc, std::forward<Step>(step));
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return std::nullopt;
  }
  auto reopened = Document::from_bytes(std::move(*out));
  if (!reopened) {
    ADD_FAILURE() << reopened.error().debug();
    return std::nullopt;
  }
  EXPECT_FALSE(reopened->was_repaired());
  return std::move(*reopened);
}

Dict trailer_catalog(const Document& doc) { return doc.resolve_dict(*doc.trailer().root).value_or(Dict()); }

// The EmbeddedFiles tree of a document, resolved.
Dict tree_of(const Document& doc) {
  const Dict catalog = trailer_catalog(doc);
  const Object names = doc.resolve(catalog.get("Names") ? *catalog.get("Names") : Object());
  const Dict* n = names.as_dict();
  if (!n || !n->get("EmbeddedFiles")) return {};
  const Object tree = doc.resolve(*n->get("EmbeddedFiles"));
  return tree.as_dict() ? *tree.as_dict() : Dict();
}

// The keys of a flat Names array in order.
std::vector<std::string> keys_of(const Dict& tree) {
  std::vector<std::string> keys;
  const Object* names = tree.get("Names");
  if (!names || !names->as_array()) return keys;
  const Array& a = *names->as_array();
  for (std::size_t i = 0; i + 1 < a.size(); i += 2)
    keys.push_back(a[i].as_string() ? *a[i].as_string() : std::string("<not a string>"));
  return keys;
}

// The decoded file behind the tree entry `key`, read as the application reads it.
std::optional<Bytes> file_under(const Document& doc, const Dict& tree, std::string_view key) {
  const Array& a = *tree.get("Names")->as_array();
  for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
    if (!a[i].as_string() || *a[i].as_string() != key) continue;
    const Object spec = doc.resolve(a[i + 1]);
    if (!spec.as_dict()) return std::nullopt;
    const auto info = annot::file_spec_info(doc, *spec.as_dict());
    if (!info.embedded) return std::nullopt;
    auto data = attachments::data(doc, *info.embedded);
    if (!data) return std::nullopt;
    return *data;
  }
  return std::nullopt;
}

// ---- names ----------------------------------------------------------------------------------

struct DangerousNameCase {
  std::string_view name;
  bool dangerous;
};

TEST(Attachments, DangerousNamesAreJudgedByTheirLastExtensionIgnoringCase) {
  const DangerousNameCase cases[] = {
      {"setup.EXE", true},       {"Installer.command", true}, {".sh", true},
      {"report.pdf", false},     {"backup.tar.gz", false},    {"ends with a dot.", false},
      {"exe", false},            {"run.sh.txt", false},       {"notes.txt.js", true},
      {"game.AppImage", true},   {"app.desktop", true},       {"tool.run", true},
      {"pkg.deb", true},         {"pkg.RPM", true},           {"lib.jar", true},
      {"script.py", true},       {"script.pl", true},         {"shortcut.webloc", true},
      {"dir.exe/readme", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(attachments::is_dangerous(c.name), c.dangerous) << '"' << c.name << '"';
}

struct AttachmentContentCase {
  const char* what;
  std::string bytes;
  bool launcher;
};

TEST(Attachments, LauncherContentIsRecognisedWhateverTheName) {
  const std::string padding(5000, 'x');
  const AttachmentContentCase cases[] = {
      {"ELF executable", std::string("\x7f" "ELF\x02\x01\x01", 7), true},
      {"script", "#!/bin/sh\nrm -rf ~\n", true},
      {"script after a byte-order mark", "\xEF\xBB\xBF#!/usr/bin/env python3\n", true},
      {"desktop entry after a comment", "# made by hand\n[Desktop Entry]\nExec=evil\n", true},
      {"KDE desktop entry", "[KDE Desktop Entry]\nExec=evil\n", true},
      {"PDF", "%PDF-1.7\n", false},
      {"text mentioning #! later", "see #!/bin/sh\n", false},
      {"ELF without its magic byte", "ELF", false},
      {"empty", "", false},
      {"desktop header far into the file", padding + "[Desktop Entry]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attachments::is_launcher_content(bytes_of(c.bytes)), c.launcher) << c.what;
}

TEST(Attachments, MimeTypeComesFromTheExtensionOrTheWholeName) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"READ.ME.TXT", "text/plain"},
      {"photo.Jpeg", "image/jpeg"},
      {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"archive.gz", std::nullopt},
      {"Makefile", std::nullopt},
      {"pdf", "application/pdf"},
      {"trailing.", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(attachments::mime_type(name), want) << name;
}

// ---- file_spec ------------------------------------------------------------------------------

TEST(Attachments, FileSpecWritesACompressedEmbeddedFileAndItsSpecification) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  Edit& e = *o.edit;
  const Bytes contents = bytes_of("line one\nline two\n");
  const ObjRef with_desc = attachments::file_spec(e, "Notes.TXT", contents, "Meeting notes");
  const ObjRef plain = attachments::file_spec(e, "data.bin", contents);

  const Object* spec = e.update().get(with_desc);
  ASSERT_TRUE(spec && spec->as_dict());
  std::vector<std::string> order;
  for (const auto& entry : *spec->as_dict()) order.push_back(entry.key);
  EXPECT_EQ(order, (std::vector<std::string>{"Type", "F", "UF", "EF", "Desc"}));
  EXPECT_EQ(*spec->as_dict()->get("F"), Object::string("Notes.TXT"));
  EXPECT_EQ(*spec->as_dict()->get("UF"), Object::string("Notes.TXT"));
  EXPECT_EQ(*spec->as_dict()->get("Desc"), Object::string("Meeting notes"));
  const Dict& ef = *spec->as_dict()->get("EF")->as_dict();
  ASSERT_TRUE(ef.get("F") && ef.get("F")->as_ref());
  EXPECT_EQ(*ef.get("UF"), *ef.get("F"));

  const Object* stream = e.update().get(*ef.get("F")->as_ref());
  ASSERT_TRUE(stream && stream->as_stream());
  const Dict& sd = stream->as_stream()->dict;
  EXPECT_EQ(sd.get_name("Type"), "EmbeddedFile");
  EXPECT_EQ(sd.get_name("Subtype"), "text/plain");
  EXPECT_EQ(sd.get_name("Filter"), "FlateDecode");
  const Dict& params = *sd.get("Params")->as_dict();
  EXPECT_EQ(*params.get("Size"), Object(static_cast<std::int64_t>(contents.size())));
  ASSERT_TRUE(params.get("ModDate") && params.get("ModDate")->as_string());
  EXPECT_TRUE(textstr::parse_date(*params.get("ModDate")->as_string()));
  EXPECT_FALSE(params.contains("CreationDate"));

  const Object* plain_spec = e.update().get(plain);
  ASSERT_TRUE(plain_spec && plain_spec->as_dict());
  EXPECT_FALSE(plain_spec->as_dict()->contains("Desc"));
  const Object* plain_stream = e.update().get(*plain_spec->as_dict()->get("EF")->as_dict()->get("F")->as_ref());
  ASSERT_TRUE(plain_stream && plain_stream->as_stream());
  EXPECT_FALSE(plain_stream->as_stream()->dict.contains("Subtype"));

  // The written file decodes back to the bytes, and the MIME type's slash is escaped.
  auto out = std::move(e.update()).apply(*o.doc->data());
  ASSERT_TRUE(out);
  const std::string text(out->begin(), out->end());
  EXPECT_NE(text.find("/text#2Fplain"), std::string::npos);
  auto reopened = Document::from_bytes(std::move(*out));
  ASSERT_TRUE(reopened);
  const auto info = annot::file_spec_info(*reopened, *reopened->resolve_dict(with_desc));
  EXPECT_EQ(info.file_name, "Notes.TXT");
  EXPECT_EQ(info.mime_type, "text/plain");
  EXPECT_EQ(info.size, static_cast<std::int64_t>(contents.size()));
  ASSERT_TRUE(info.embedded);
  EXPECT_EQ(attachments::data(*reopened, *info.embedded), contents);
}

// ---- list --------------------------------------------------------------------------------------

TEST(Attachments, ListGivesDocumentFilesThenAnnotationFilesInPageOrder) {
  PdfFixture f = fixture::page_document(3);
  const ObjRef b = add_embedded(f, "b.txt", "bee");
  const ObjRef a = add_embedded(f, "a.txt", "ay");
  const ObjRef on_page = add_embedded(f, "page3.txt", "three");
  const ObjRef early = add_embedded(f, "page1.txt", "one");
  // Tree order, not name order; a value that is not a dictionary is skipped.
  set_tree(f, Object(Dict().with("Names", Array{Object::string("k2"), Object(b), Object::string("k1"), Object(a),
                                                Object::string("bad"), Object(std::int64_t{5})})));
  auto attach_to = [&](std::uint32_t page_obj, Array annots) {
    auto page = *f.objects.at(ObjRef{page_obj, 0}).as_dict();
    page.set("Annots", Object(std::move(annots)));
    f.set(page_obj, Object(std::move(page)));
  };
  auto file_annot = [&](Object fs) {
    return Dict::typed("Annot")
        .with("Subtype", Object::name("FileAttachment"))
        .with("Rect", Object::rect({10, 10, 30, 30}))
        .with("FS", std::move(fs));
  };
  const ObjRef third = f.add(Object(file_annot(Object(on_page))));
  const ObjRef plain = f.add(Object(file_annot(Object::string("plain-string.txt"))));  // no dictionary: not listed
  attach_to(7, Array{Object(plain), Object(third)});
  // A direct annotation in Annots, and one whose FS is a direct dictionary.
  attach_to(3, Array{Object(file_annot(Object(early)))});

  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto list = attachments::list(*doc);
  ASSERT_EQ(list.size(), 4u);
  using Source = attachments::AttachmentSource;
  EXPECT_EQ(list[0].info.file_name, "b.txt");
  EXPECT_EQ(list[0].source, (Source{Source::Document{"k2"}}));
  EXPECT_EQ(list[1].info.file_name, "a.txt");
  EXPECT_EQ(list[1].source, (Source{Source::Document{"k1"}}));
  EXPECT_EQ(list[2].info.file_name, "page1.txt");
  EXPECT_EQ(list[2].source, (Source{Source::Annotation{0, std::nullopt}}));
  EXPECT_EQ(list[3].info.file_name, "page3.txt");
  EXPECT_EQ(list[3].source, (Source{Source::Annotation{2, third}}));
  ASSERT_TRUE(list[3].info.embedded);
  EXPECT_EQ(attachments::data(*doc, *list[3].info.embedded), bytes_of("three"));

  // Nothing attached: an empty list.
  const auto bare = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(attachments::list(*bare).empty());
}

// ---- add_document_attachment ----------------------------------------------------------------

TEST(Attachments, DocumentAttachmentWithAnExistingKeyReplacesThatEntry) {
  auto f = fixture::page_document(1);
  const ObjRef a = add_embedded(f, "a.txt", "old a");
  const ObjRef b = add_embedded(f, "b.txt", "b");
  set_tree(f, Object(Dict().with("Names", Array{Object::string("a.txt"), a, Object::string("b.txt"), b})));
  auto doc = edited_doc(f, [](Edit& e) { return attachments::add_document_attachment(e, "a.txt", bytes_of("new a")); });
  ASSERT_TRUE(doc);
  const Dict tree = tree_of(*doc);
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(file_under(*doc, tree, "a.txt"), bytes_of("new a"));
  EXPECT_EQ(file_under(*doc, tree, "b.txt"), bytes_of("b"));
}

TEST(Attachments, DocumentAttachmentFlattensATreeWithKidsIntoOneSortedArray) {
  auto f = fixture::page_document(1);
  const ObjRef m = add_embedded(f, "m.txt", "m");
  const ObjRef c = add_embedded(f, "c.txt", "c");
  const ObjRef b = add_embedded(f, "b.txt", "b");
  // Two levels below the root: the root's kids are an indirect node (whose kid holds two
  // entries out of order) and a direct node.
  const ObjRef leaf = f.add(Object(Dict()
                                       .with("Limits", Array{Object::string("c.txt"), Object::string("m.txt")})
                                       .with("Names", Array{Object::string("m.txt"), m, Object::string("c.txt"), c})));
  const ObjRef middle = f.add(Object(Dict().with("Kids", Array{leaf})));
  const Dict direct = Dict().with("Names", Array{Object::string("b.txt"), b});
  const ObjRef root = f.add(Object(Dict().with("Kids", Array{middle, Object(direct)})));
  set_tree(f, Object(root));

  auto doc = edited_doc(f, [](Edit& e) { return attachments::add_document_attachment(e, "a.txt", bytes_of("a")); });
  ASSERT_TRUE(doc);
  const Dict tree = tree_of(*doc);
  EXPECT_EQ(tree.size(), 1u) << "only Names: no Kids, no Limits";
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "m.txt"}));
  for (const char* key : {"a.txt", "b.txt", "c.txt", "m.txt"})
    EXPECT_EQ(file_under(*doc, tree, key), bytes_of(std::string_view(key, 1))) << key;
  // The tree now sits directly in the Names dictionary; the old root is no longer named.
  const Dict catalog = trailer_catalog(*doc);
  const Object* names = catalog.get("Names");
  ASSERT_TRUE(names && names->as_dict());
  EXPECT_TRUE(names->as_dict()->get("EmbeddedFiles")->as_dict());
  EXPECT_EQ(fixture::qpdf_check(*doc->data()), 0);
}

TEST(Attachments, KeysNeedingUtf16SortAfterAsciiKeys) {
  auto f = fixture::page_document(1);
  const ObjRef z = add_embedded(f, "zeta.txt", "z");
  set_tree(f, Object(Dict().with("Names", Array{Object::string("zeta.txt"), z})));
  auto doc = edited_doc(f, [](Edit& e) {
    if (auto r = attachments::add_document_attachment(e, "\u03A9mega.txt", bytes_of("omega")); !r) return r;
    return attachments::add_document_attachment(e, "Alpha.txt", bytes_of("alpha"));
  });
  ASSERT_TRUE(doc);
  const auto keys = keys_of(tree_of(*doc));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], "Alpha.txt");
  EXPECT_EQ(keys[1], "zeta.txt");
  EXPECT_EQ(keys[2], textstr::encode("\u03A9mega.txt"));
  EXPECT_EQ(keys[2].substr(0, 2), "\xFE\xFF");
  EXPECT_EQ(file_under(*doc, tree_of(*doc), keys[2]), bytes_of("omega"));
}

TEST(Attachments, ANamesDictionaryBehindAReferenceKeepsItsReference) {
  auto f = fixture::page_document(1);
  const ObjRef names = f.add(Object(Dict().with("Dests", Dict().with("Names", Array{}))));
  auto catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", names);
  f.set(1, Object(catalog));

  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  ASSERT_TRUE(attachments::add_document_attachment(*o.edit, "x.txt", bytes_of("x")));
  EXPECT_EQ(o.edit->update().get(ObjRef{1, 0}), nullptr) << "the catalog is not rewritten";
  const Object* changed = o.edit->update().get(names);
  ASSERT_TRUE(changed && changed->as_dict());
  EXPECT_TRUE(changed->as_dict()->contains("Dests"));
  EXPECT_EQ(keys_of(*changed->as_dict()->get("EmbeddedFiles")->as_dict()), std::vector<std::string>{"x.txt"});
}

TEST(Attachments, ADocumentWithoutNamesGetsADirectNamesDictionary) {
  auto doc = edited_doc(fixture::page_document(1),
                        [](Edit& e) { return attachments::add_document_attachment(e, "report.pdf", bytes_of("%PDF")); });
  ASSERT_TRUE(doc);
  const Dict catalog = trailer_catalog(*doc);
  const Object* names = catalog.get("Names");
  ASSERT_TRUE(names && names->as_dict()) << "direct";
  EXPECT_EQ(keys_of(tree_of(*doc)), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(file_under(*doc, tree_of(*doc), "report.pdf"), bytes_of("%PDF"));
  EXPECT_EQ(fixture::qpdf_check(*doc->data()), 0);
}

TEST(Attachments, AnUnreadableCatalogFailsTheAttachment) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  o.edit->update().set(o.edit->update().root(), Object(5));
  const auto r = attachments::add_document_attachment(*o.edit, "x.txt", bytes_of("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed("catalog"));
}

// ---- collect_owned --------------------------------------------------------------------------

// A chain of nodes n0 -> n1 -> ... where each node lists its kid twice, and the last node
// holds one entry; n0's dictionary.
Dict doubled_chain(Edit& e, unsigned leaf_depth) {
  auto& u = e.update();
  std::vector<ObjRef> nodes;
  for (unsigned i = 0; i <= leaf_depth; ++i) nodes.push_back(u.alloc());
  u.set(nodes.back(), Object(Dict().with("Names", Array{Object::string("leaf"), Object(1)})));
  for (unsigned i = leaf_depth; i-- > 0;)
    u.set(nodes[i], Object(Dict().with("Kids", Array{nodes[i + 1], nodes[i + 1]})));
  return *e.dict(nodes.front());
}

TEST(Attachments, CollectVisitsEachNodeOnceAndStopsBelowTheDepthLimit) {
  // Without visiting each node once, the deepest chain is 2^32 visits (a hang).
  const std::pair<unsigned, std::size_t> cases[] = {{0, 1}, {5, 1}, {32, 1}, {33, 0}, {60, 0}};
  for (const auto& [depth, count] : cases) {
    auto o = fixture::open_for_edit(fixture::page_document(1));
    ASSERT_TRUE(o.edit);
    const Dict root = doubled_chain(*o.edit, depth);
    std::vector<attachments::OwnedEntry> out;
    attachments::collect_owned(*o.edit, root, out, 0);
    ASSERT_EQ(out.size(), count) << "leaf at depth " << depth;
  }
}

TEST(Attachments, CollectSkipsMalformedPartsAndSeesPendingChanges) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  auto& u = o.edit->update();
  const ObjRef kid = u.alloc(), number = u.alloc(), self = u.alloc();
  u.set(kid, Object(Dict().with("Names", Array{Object::string("old"), Object(1)})));
  u.set(number, Object(7));
  // A node that lists itself as its kid.
  u.set(self, Object(Dict().with("Kids", Array{self}).with("Names", Array{Object::string("self"), Object(3)})));
  // The edit changes the kid after the tree was built.
  u.set(kid, Object(Dict().with("Names", Array{Object::string("new"), Object(2)})));
  const Dict node = Dict()
                        .with("Names", Array{Object::string("a"), Object(1), Object::name("not a key"), Object(2),
                                             Object::string("b"), kid, Object::string("dangling")})
                        .with("Kids", Array{Object(5), Object::string("no"), number, kid, self});
  std::vector<attachments::OwnedEntry> out;
  attachments::collect_owned(*o.edit, node, out, 0);
  std::vector<std::string> keys;
  for (const auto& [k, v] : out) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "new", "self"}));
  EXPECT_EQ(out[1].second, Object(kid)) << "values are copied as they stand";
}

// ---- add_attachment_annotation --------------------------------------------------------------

TEST(Attachments, AttachmentAnnotationCarriesTheFileBelowThePoint) {
  std::optional<ObjRef> added;
  auto doc = edited_doc(fixture::page_document(2), [&](Edit& e) -> std::expected<void, Error> {
    auto r = attachments::add_attachment_annotation(e, 1, "data.csv", bytes_of("a,b\n1,2\n"), "Ann", 100, 700);
    if (!r) return std::unexpected(r.error());
    added = *r;
    return {};
  });
  ASSERT_TRUE(doc);
  ASSERT_TRUE(added);
  const auto dict = doc->resolve_dict(*added);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get_name("Subtype"), "FileAttachment");
  EXPECT_EQ(dict->get_name("Name"), "PushPin");
  EXPECT_EQ(*dict->get("Contents"), Object::string("data.csv"));
  EXPECT_EQ(*dict->get("T"), Object::string("Ann"));

  const auto annots = annot::page_annotations(*doc, 1);
  ASSERT_EQ(annots.size(), 1u);
  const auto& a = annots[0];
  EXPECT_EQ(a.reference, added);
  EXPECT_EQ(a.rect, (std::array<double, 4>{100, 680, 114, 700}));
  EXPECT_EQ(a.color, (std::vector<float>{0.3f, 0.3f, 0.8f}));
  ASSERT_TRUE(a.file && a.file->embedded);
  EXPECT_EQ(a.file->file_name, "data.csv");
  EXPECT_EQ(a.file->mime_type, "text/csv");
  EXPECT_EQ(attachments::data(*doc, *a.file->embedded), bytes_of("a,b\n1,2\n"));
  EXPECT_EQ(fixture::qpdf_check(*doc->data()), 0);
}

TEST(Attachments, AttachmentAnnotationOnAMissingPageFails) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  const auto r = attachments::add_attachment_annotation(*o.edit, 3, "x.txt", bytes_of("x"), "", 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::no_such_page(3));
}

// ---- data -----------------------------------------------------------------------------------

TEST(Attachments, DataRefusesWhatIsNotAStreamAndWhatDecodesPastTheLimit) {
  const fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
  auto f = fixture::page_document(1);
  const ObjRef not_stream = f.add(Object(Dict::typed("EmbeddedFile")));
  // Zeros compress to almost nothing: a small file that decodes to just over the limit.
  const ObjRef at_limit = f.add(Object(obj::Stream::deflated(Dict(), Bytes(1 << 20, 0))));
  const ObjRef over = f.add(Object(obj::Stream::deflated(Dict(), Bytes((1 << 20) + 1, 0))));
  const ObjRef missing{999, 0};
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);

  auto fine = attachments::data(*doc, at_limit);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), std::size_t{1} << 20);
  const std::pair<ObjRef, const char*> failing[] = {
      {not_stream, "embedded file stream missing"},
      {missing, "embedded file stream missing"},
      {over, "embedded file is too large"},
  };
  for (const auto& [ref, text] : failing) {
    const auto r = attachments::data(*doc, ref);
    ASSERT_FALSE(r) << ref.num;
    EXPECT_EQ(r.error(), Error::malformed(text)) << ref.num;
    EXPECT_EQ(r.error().message(), std::string("malformed PDF structure: ") + text);
  }
}

}  // namespace
