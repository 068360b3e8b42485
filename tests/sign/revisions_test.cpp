// What changed after a signature, judged over files signed here and then updated
// incrementally, and whether a signature's byte range covers its revision.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/dss.h"
#include "core/signatures/prepare.h"
#include "core/signatures/revisions.h"
#include "core/signatures/signatures.h"
#include "core/write/incremental.h"
#include "sign/certs/certs.h"
#include "pdf_fixture.h"
#include "sign_fixture.h"

namespace revisions_test {

namespace st = quorsel_sign::testing;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
namespace rv = quorsel_core::revisions;
using Bytes = std::vector<std::uint8_t>;
using quorsel_core::document::Document;
using quorsel_core::obj::Array;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;
using quorsel_core::obj::Stream;
using Strings = std::vector<std::string>;

Document open(const Bytes& b) {
  auto d = Document::from_bytes(b);
  EXPECT_TRUE(d) << "the file does not open";
  return std::move(*d);
}

Bytes sign(const Bytes& file, std::optional<std::int64_t> certify = std::nullopt) {
  sg::SignRequest r;
  r.name = "Leaf Signer";
  r.certify = certify;
  auto prepared = sg::prepare(open(file), r);
  if (!prepared) {
    ADD_FAILURE() << "prepare failed";
    return {};
  }
  auto cms = st::load_id(st::KeyKind::Rsa).sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
  if (!cms) {
    ADD_FAILURE() << "signing failed";
    return {};
  }
  auto done = std::move(*prepared).finalize(*cms);
  return done ? *done : Bytes{};
}

// One incremental section made by `change` over the file.
Bytes update(const Bytes& file, const std::function<void(const Document&, quorsel_core::incremental::Update&)>& change) {
  const Document doc = open(file);
  auto u = quorsel_core::incremental::Update::create(file, doc.object_count());
  if (!u) {
    ADD_FAILURE() << "no update";
    return {};
  }
  change(doc, *u);
  auto out = std::move(*u).apply(file);
  return out ? *out : Bytes{};
}

sg::SignatureField last_signature(const Document& doc) {
  auto fields = sg::signature_fields(doc);
  for (auto it = fields.rbegin(); it != fields.rend(); ++it)
    if (it->info) return *it;
  ADD_FAILURE() << "no signature";
  return {};
}

std::uint64_t signed_length(const Document& doc) {
  const auto f = last_signature(doc);
  if (!f.info || f.info->byte_range.size() != 4) return 0;
  return static_cast<std::uint64_t>(f.info->byte_range[2] + f.info->byte_range[3]);
}

Strings summary_after(const Bytes& signed_file, const Bytes& later) {
  const Document doc = open(later);
  auto ch = rv::changes_since(doc, signed_length(open(signed_file)));
  EXPECT_TRUE(ch);
  return ch ? ch->summary() : Strings{"(failed)"};
}

Dict dict_at(const Document& doc, ObjRef ref) {
  auto d = doc.resolve_dict(ref);
  return d ? *d : Dict();
}

ObjRef root_of(const Document& doc) { return *doc.parser_root(); }

// Two pages sharing font 7 0 R, a sticky note with an appearance stream on page 1, an
// opening script kept in a stream of its own, and a text field "name" on page 1.
struct Base {
  Bytes bytes;
  ObjRef note, note_ap, script, field, field_ap;
};

Base base_document() {
  qt::PdfFixture f = qt::page_document(2);
  Base b;
  b.note_ap = f.add(Object(Stream{Dict().with("BBox", Object(Array{0, 0, 20, 20})), qt::bytes_of("0 0 1 rg 0 0 20 20 re f")}));
  b.note = f.add(Object(Dict::typed("Annot")
                            .with("Subtype", Object::name("Text"))
                            .with("Rect", Object(Array{100, 600, 120, 620}))
                            .with("Contents", Object::string("first"))
                            .with("AP", Object(Dict().with("N", Object(b.note_ap))))
                            .with("P", Object(qt::page_obj(0)))));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", Object(Array{Object(b.note)}));
  b.script = f.add(Object(Stream{Dict(), qt::bytes_of("app.alert('hello');")}));
  qt::catalog_of(f).set("OpenAction", Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object(b.script))));
  b.field_ap = f.add(Object(Stream{Dict().with("BBox", Object(Array{0, 0, 100, 20})),
                                   qt::bytes_of("/Tx BMC BT /F1 10 Tf 2 6 Td (Ada) Tj ET EMC")}));
  b.field = f.add(Object(Dict::typed("Annot")
                             .with("Subtype", Object::name("Widget"))
                             .with("FT", Object::name("Tx"))
                             .with("T", Object::string("name"))
                             .with("V", Object::string("Ada"))
                             .with("Rect", Object(Array{72, 500, 172, 520}))
                             .with("P", Object(qt::page_obj(0)))
                             .with("AP", Object(Dict().with("N", Object(b.field_ap))))));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", Object(Array{Object(b.note), Object(b.field)}));
  qt::catalog_of(f).set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(b.field)}))
                                                  .with("DA", Object::string("/Helv 0 Tf 0 g"))));
  b.bytes = f.bytes();
  return b;
}

bool pdfsig_valid(const Bytes& file) {
  const auto path = st::pki().dir / "changed-after-signing.pdf";
  st::write_bytes(path, file);
  const std::string out = st::sh("pdfsig -nssdir " + st::pki().nss + " -no-ocsp " + st::quoted(path)).output;
  return out.find("Signature is Valid.") != std::string::npos;
}

TEST(ChangesSince, ANoteAddedIsTheOnlyChangeAndTheSignatureStaysValid) {
  const Base base = base_document();
  const Bytes signed_file = sign(base.bytes);
  ASSERT_FALSE(signed_file.empty());
  const Bytes later = update(signed_file, [](const Document& doc, auto& u) {
    const ObjRef note = u.alloc();
    u.set(note, Object(Dict::typed("Annot")
                           .with("Subtype", Object::name("Text"))
                           .with("Rect", Object(Array{200, 600, 220, 620}))
                           .with("Contents", Object::string("added after signing"))
                           .with("P", Object(*doc.page_ref(0)))));
    Dict page = *doc.page_dict(0);
    Array annots = page.get("Annots") && page.get("Annots")->as_array() ? *page.get("Annots")->as_array() : Array{};
    annots.push_back(Object(note));
    page.set("Annots", Object(std::move(annots)));
    u.set(*doc.page_ref(0), Object(std::move(page)));
  });
  EXPECT_EQ(summary_after(signed_file, later), Strings{"Comments added: Text (page 1)."});
  if (!st::pki().nss.empty() && qt::have_program("pdfsig")) {
    EXPECT_TRUE(pdfsig_valid(later));
  }
  // Up to the signed length itself nothing changed, and a length past the end compares the
  // file with itself.
  const Document doc = open(later);
  EXPECT_TRUE(rv::changes_since(doc, signed_file.size())->summary().size() == 1);
  EXPECT_TRUE(rv::changes_since(doc, later.size() + 100)->is_empty());
}

// Changes a later section makes, each with the sentences it must give (none: the change is
// one that signing workflows make and is not reported).
struct Row {
  const char* label;
  std::function<void(const Document&, quorsel_core::incremental::Update&, const Base&)> change;
  Strings expected;
  bool certify = false;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.label; }

class LaterSection : public ::testing::TestWithParam<Row> {};

TEST_P(LaterSection, IsReportedAsItShouldBe) {
  const Row& row = GetParam();
  const Base base = base_document();
  ASSERT_EQ(base.script, (ObjRef{10, 0}));
  const Bytes signed_file = sign(base.bytes, row.certify ? std::optional<std::int64_t>(2) : std::nullopt);
  ASSERT_FALSE(signed_file.empty());
  const Bytes later = update(signed_file, [&](const Document& doc, auto& u) { row.change(doc, u, base); });
  ASSERT_GT(later.size(), signed_file.size());
  EXPECT_EQ(summary_after(signed_file, later), row.expected);
}

// The form dictionary with `edit` applied, stored where it was (its own object or the catalog).
void edit_form(const Document& doc, quorsel_core::incremental::Update& u, const std::function<void(Dict&)>& edit) {
  Dict catalog = dict_at(doc, root_of(doc));
  const Object* form = catalog.get("AcroForm");
  ASSERT_NE(form, nullptr);
  if (const ObjRef* r = form->as_ref()) {
    Dict d = dict_at(doc, *r);
    edit(d);
    u.set(*r, Object(std::move(d)));
  } else {
    Dict d = *form->as_dict();
    edit(d);
    catalog.set("AcroForm", Object(std::move(d)));
    u.set(root_of(doc), Object(std::move(catalog)));
  }
}

const Row kRows[] = {
    {"replaced font",
     [](const Document&, auto& u, const Base&) {
       u.set(ObjRef{7, 0}, Object(Dict::typed("Font")
                                      .with("Subtype", Object::name("Type1"))
                                      .with("BaseFont", Object::name("Courier"))
                                      .with("Encoding", Object::name("WinAnsiEncoding"))));
     },
     {"Page content modified: page 1, 2."}},
    {"note appearance replaced under its number",
     [](const Document&, auto& u, const Base& b) {
       u.set(b.note_ap, Object(Stream{Dict().with("BBox", Object(Array{0, 0, 20, 20})),
                                      qt::bytes_of("1 0 0 rg 0 0 20 20 re f BT /F1 4 Tf (PAID) Tj ET")}));
     },
     {"Comments modified: Text (page 1)."}},
    {"script stream replaced",
     [](const Document&, auto& u, const Base& b) {
       u.set(b.script, Object(Stream{Dict(), qt::bytes_of("app.launchURL('http://example.invalid');")}));
     },
     {"Other objects changed since signing: 10 0 R."}},
    {"NeedAppearances set",
     [](const Document& doc, auto& u, const Base&) {
       edit_form(doc, u, [](Dict& d) { d.set("NeedAppearances", Object(true)); });
     },
     {"Document-level \u201cAcroForm/NeedAppearances\u201d changed."}},
    {"Perms removed",
     [](const Document& doc, auto& u, const Base&) {
       Dict catalog = dict_at(doc, root_of(doc));
       ASSERT_TRUE(catalog.remove("Perms"));
       u.set(root_of(doc), Object(std::move(catalog)));
     },
     {"Document-level \u201cPerms\u201d changed."},
     true},
    {"field filled, its appearance with it",
     [](const Document& doc, auto& u, const Base& b) {
       const ObjRef ap = u.alloc();
       u.set(ap, Object(Stream{Dict().with("BBox", Object(Array{0, 0, 100, 20})),
                               qt::bytes_of("/Tx BMC BT /F1 10 Tf 2 6 Td (Grace) Tj ET EMC")}));
       Dict field = dict_at(doc, b.field);
       field.set("V", Object::string("Grace"));
       field.set("AP", Object(Dict().with("N", Object(ap))));
       u.set(b.field, Object(std::move(field)));
     },
     {"Form fields filled in: name."}},
    {"field appearance replaced, value kept",
     [](const Document&, auto& u, const Base& b) {
       u.set(b.field_ap, Object(Stream{Dict().with("BBox", Object(Array{0, 0, 100, 20})),
                                       qt::bytes_of("/Tx BMC BT /F1 10 Tf 2 6 Td (Mallory) Tj ET EMC")}));
     },
     {"Comments modified: Widget (page 1)."}},
    {"last page removed",
     [](const Document& doc, auto& u, const Base&) {
       Dict pages = dict_at(doc, ObjRef{2, 0});
       pages.set("Kids", Object(Array{Object(qt::page_obj(0))}));
       pages.set("Count", Object(1));
       u.set(ObjRef{2, 0}, Object(std::move(pages)));
     },
     {"Pages were added or removed.", "Document-level \u201cPages\u201d changed."}},
    {"catalog saved again unchanged",
     [](const Document& doc, auto& u, const Base&) { u.set(root_of(doc), Object(dict_at(doc, root_of(doc)))); },
     {}},
    {"content stream compressed, same text",
     [](const Document& doc, auto& u, const Base&) {
       const auto data = doc.stream_data(ObjRef{4, 0});
       ASSERT_TRUE(data);
       u.set(ObjRef{4, 0}, Object(Stream::deflated(Dict(), *data)));
     },
     {}},
    {"content stream rewritten",
     [](const Document&, auto& u, const Base&) {
       u.set(ObjRef{6, 0}, Object(Stream{Dict(), qt::bytes_of("BT /F1 12 Tf 72 720 Td (Other) Tj ET")}));
     },
     {"Page content modified: page 2."}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LaterSection, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                           std::string n;
                           for (const char* c = info.param.label; *c; ++c) n += std::isalnum(*c) ? *c : '_';
                           return n;
                         });

TEST(ChangesSince, AnAddedSecurityStoreIsNoChange) {
  const Bytes signed_file = sign(base_document().bytes);
  ASSERT_FALSE(signed_file.empty());
  const Document doc = open(signed_file);
  const auto field = last_signature(doc);
  ASSERT_TRUE(field.info);
  sg::Dss items;
  const auto certs = quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(st::KeyKind::Rsa)));
  ASSERT_EQ(certs.size(), 1u);
  items.certs.push_back(certs[0].der);
  const auto& c = field.info->contents;
  auto later = sg::add_dss(doc, Bytes(c.begin(), c.end()), items);
  ASSERT_TRUE(later);
  EXPECT_EQ(summary_after(signed_file, *later), Strings{});
  // A store that also reaches the page's font does not hide the font's replacement.
  const Bytes font_too = update(*later, [](const Document& d, auto& u) {
    u.set(ObjRef{7, 0}, Object(Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("Symbol"))));
    const Dict catalog = dict_at(d, root_of(d));
    const Object* store = catalog.get("DSS");
    ASSERT_TRUE(store && store->as_ref());
    Dict dss = dict_at(d, *store->as_ref());
    dss.set("Certs", Object(Array{Object(ObjRef{7, 0})}));
    u.set(*store->as_ref(), Object(std::move(dss)));
  });
  EXPECT_EQ(summary_after(signed_file, font_too), Strings{"Page content modified: page 1, 2."});
}

// New objects that nothing reaches are named apart from changes and change no content; the
// same kind of object reached from the catalog is a change.
TEST(ChangesSince, AddedObjectsThatNothingReachesAreToldApart) {
  const Base base = base_document();
  const Bytes signed_file = sign(base.bytes);
  ASSERT_FALSE(signed_file.empty());
  const auto add = [&](bool linked, std::vector<ObjRef>& made) {
    return update(signed_file, [&](const Document& doc, auto& u) {
      const ObjRef form = u.alloc();
      const ObjRef holder = u.alloc();
      made = {form, holder};
      u.set(form, Object(Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")), qt::bytes_of("0 g")}));
      u.set(holder, Object(Dict().with("N", Object(form))));
      if (linked) {
        Dict catalog = dict_at(doc, root_of(doc));
        catalog.set("PieceInfo", Object(holder));
        u.set(root_of(doc), Object(std::move(catalog)));
      }
    });
  };
  const auto name = [](ObjRef r) { return std::to_string(r.num) + " 0 R"; };

  std::vector<ObjRef> made;
  const Bytes unused = add(false, made);
  ASSERT_EQ(made.size(), 2u);
  const Document doc = open(unused);
  const auto ch = rv::changes_since(doc, signed_length(open(signed_file)));
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->summary(),
            Strings{"Objects added that nothing on the pages uses: " + name(made[0]) + ", " + name(made[1]) + "."});
  EXPECT_FALSE(ch->content_changed());
  EXPECT_FALSE(ch->is_empty());

  const Bytes linked = add(true, made);
  EXPECT_EQ(summary_after(signed_file, linked),
            (Strings{"Document-level \u201cPieceInfo\u201d changed.",
                     "Other objects changed since signing: " + name(made[0]) + ", " + name(made[1]) + "."}));
}

TEST(ChangesSince, AFreedObjectIsNamed) {
  const Base base = base_document();
  const Bytes signed_file = sign(base.bytes);
  ASSERT_FALSE(signed_file.empty());
  // A classic section that frees the script stream by hand.
  const Document doc = open(signed_file);
  const auto prev = doc.trailer().last_xref_offset;
  ASSERT_TRUE(prev);
  std::string tail = "xref\n" + std::to_string(base.script.num) + " 1\n0000000000 00001 f \ntrailer\n<< /Size " +
                     std::to_string(doc.trailer().size) + " /Root " + std::to_string(root_of(doc).num) +
                     " 0 R /Prev " + std::to_string(*prev) + " >>\nstartxref\n" +
                     std::to_string(signed_file.size()) + "\n%%EOF\n";
  Bytes later = signed_file;
  later.insert(later.end(), tail.begin(), tail.end());
  EXPECT_EQ(summary_after(signed_file, later),
            Strings{"Other objects changed since signing: " + std::to_string(base.script.num) + " 0 R."});
}

TEST(ChangesSince, SummaryWordsAndOrder) {
  rv::Changes ch;
  EXPECT_TRUE(ch.is_empty());
  EXPECT_TRUE(ch.summary().empty());
  ch.pages_changed = true;
  ch.pages_modified = {1, 4};
  ch.comments_added = {{0, "Text"}, {2, "Highlight"}};
  ch.comments_deleted = {{1, "Ink"}};
  ch.comments_modified = {{3, "Square"}};
  ch.fields_filled = {"name", "address.city"};
  ch.fields_added = {"extra"};
  ch.signed_fields = {"Signature2"};
  ch.document_changes = {"Document-level \u201cNames\u201d changed."};
  EXPECT_FALSE(ch.is_empty());
  EXPECT_EQ(ch.summary(), (Strings{"Pages were added or removed.", "Page content modified: page 2, 5.",
                                   "Comments added: Text (page 1), Highlight (page 3).",
                                   "Comments deleted: Ink (page 2).", "Comments modified: Square (page 4).",
                                   "Form fields filled in: name, address.city.", "Form fields added: extra.",
                                   "Signed: Signature2.", "Document-level \u201cNames\u201d changed."}));
}

TEST(ChangesSince, ASecondSignatureIsReportedAsSigned) {
  const Bytes first = sign(base_document().bytes);
  ASSERT_FALSE(first.empty());
  const Bytes second = sign(first);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(summary_after(first, second), Strings{"Signed: Signature2."});
}

// --- byte ranges ---

struct RangeRow {
  const char* label;
  // The range to judge, from the sound one and the file.
  std::function<std::vector<std::int64_t>(const std::vector<std::int64_t>&, const Bytes&)> range;
  bool sound;
};

std::int64_t find_text(const Bytes& file, std::string_view what, std::int64_t from) {
  const std::string_view s(reinterpret_cast<const char*>(file.data()), file.size());
  const auto at = s.find(what, static_cast<std::size_t>(from));
  return at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
}

void check_ranges(const Bytes& file, const char* who) {
  SCOPED_TRACE(who);
  const Document doc = open(file);
  const sg::SignatureField field = last_signature(doc);
  ASSERT_TRUE(field.info);
  const auto br = field.info->byte_range;
  ASSERT_EQ(br.size(), 4u);
  const auto size = static_cast<std::int64_t>(file.size());
  const RangeRow rows[] = {
      {"as written", [](auto r, const Bytes&) { return r; }, true},
      {"gap shifted", [](auto r, const Bytes&) { return std::vector<std::int64_t>{0, r[1] + 1, r[2] + 1, r[3] - 1}; }, false},
      {"ranges overlap", [](auto r, const Bytes&) { return std::vector<std::int64_t>{0, r[2] + 4, r[2], r[3]}; }, false},
      {"first range not at 0", [](auto r, const Bytes&) { return std::vector<std::int64_t>{1, r[1] - 1, r[2], r[3]}; }, false},
      {"past the end", [size](auto r, const Bytes&) { return std::vector<std::int64_t>{0, r[1], r[2], size - r[2] + 1}; }, false},
      {"revision not ending in %%EOF", [](auto r, const Bytes&) { return std::vector<std::int64_t>{0, r[1], r[2], r[3] - 8}; }, false},
      {"six values", [](auto r, const Bytes&) { return std::vector<std::int64_t>{0, r[1], r[2], r[3], 0, 0}; }, false},
      {"gap over another string",
       [size](auto r, const Bytes& f) {
         // The signing time (M) string of the same dictionary.
         const std::int64_t m = find_text(f, "/M", r[1] > 400 ? r[1] - 400 : 0);
         const std::int64_t open_paren = find_text(f, "(", m);
         const std::int64_t close_paren = find_text(f, ")", open_paren);
         return std::vector<std::int64_t>{0, open_paren, close_paren + 1, size - close_paren - 1};
       },
       false},
  };
  for (const RangeRow& row : rows) {
    SCOPED_TRACE(row.label);
    sg::SignatureField changed = field;
    changed.info->byte_range = row.range(br, file);
    const auto problem = rv::range_problem(doc, changed);
    if (row.sound) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, rv::kRangeSentence);
    }
  }
}

TEST(RangeProblem, OnlyTheContentsGapOfAWholeRevisionIsSound) {
  const Bytes plain = qt::page_document(2).bytes();
  check_ranges(sign(plain), "classic table");
  // A file with cross-reference streams, signed by an update that keeps them.
  const Bytes streams = qt::qpdf_transform(plain, {"--object-streams=generate"});
  if (!streams.empty()) check_ranges(sign(streams), "cross-reference streams");
  // The earlier signature of a file signed twice still covers its own revision.
  const Bytes twice = sign(sign(plain));
  const Document doc = open(twice);
  const auto fields = sg::signature_fields(doc);
  ASSERT_EQ(fields.size(), 2u);
  for (const auto& f : fields) EXPECT_FALSE(rv::range_problem(doc, f)) << f.name;
}

}  // namespace revisions_test
