// Writes the fuzz targets' seed inputs: small files of the kinds the tests build, each reaching
// one more reader (trees, labels, annotations, actions, encryption, object streams, updates,
// content operators, font outlines, image formats). Run by hand after changing what the seeds
// should hold:  build/tests/make_fuzz_corpus fuzz/corpus
// Nothing comes from other projects' corpora.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <turbojpeg.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/attachments/attachments.h"
#include "core/content/images.h"
#include "core/attachments/portfolio.h"
#include "core/attachments/portfolioedit.h"
#include "core/document/document.h"
#include "core/measure/measure_scale.h"
#include "core/media/media.h"
#include "core/mediaedit/mediaedit.h"
#include "core/optimize/settings.h"
#include "core/recovery/recovery.h"
#include "core/signatures/dss.h"
#include "core/signatures/pagingseal.h"
#include "core/signatures/prepare.h"
#include "core/syntax/obj.h"
#include "core/text/font_subset.h"
#include "core/write/edit.h"
#include "index/index.h"
#include "c2pa/credential_writer.h"
#include "sign/certs/certs.h"
#include "sign_fixture.h"
#include "c2pa/store_writer.h"
#include "cert_fixture.h"
#include "pdf_fixture.h"
#include "sign/cbor/cbor.h"

namespace {

namespace attachments = quorsel_core::attachments;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace font_subset = quorsel_core::font_subset;
namespace images = quorsel_core::images;
namespace media = quorsel_core::media;
namespace obj = quorsel_core::obj;
namespace recovery = quorsel_core::recovery;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

bool put(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out || bytes.empty()) {
    std::fprintf(stderr, "make_fuzz_corpus: could not write %s\n", (folder / name).c_str());
    return false;
  }
  return true;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
Object str(std::string_view s) { return Object::string(s); }
Object name(std::string_view s) { return Object::name(s); }

// Two pages with what the document readers look at: Info, XMP, labels, a name tree of
// destinations with Kids and Limits, an open action, a transition, and annotations of several
// kinds (links by name and by action chain, a note with its pop-up, shapes without appearance).
fixture::PdfFixture rich_document() {
  auto f = fixture::page_document(2);
  const ObjRef page0{3, 0}, page1{5, 0};
  const auto info = f.add(Object(Dict().with("Title", str("Seed")).with("Author", str("Tirven"))));
  f.info = info;
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description><dc:title><rdf:Alt>"
      "<rdf:li xml:lang='x-default'>Seed &amp; XMP</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const auto metadata = f.add(Object(obj::Stream{Dict::typed("Metadata").with("Subtype", name("XML")),
                                                 text_bytes(xmp)}));
  const auto dest_leaf = f.add(Object(Dict()
                                          .with("Limits", Object(Array{str("a"), str("b")}))
                                          .with("Names", Object(Array{str("a"), Object(Array{Object(page1), name("Fit")}),
                                                                      str("b"), Object(Dict().with("D", Object(Array{Object(page0), name("XYZ"), Object(0), Object(700), Object(2)})))}))));
  const auto dests = f.add(Object(Dict().with("Kids", Object(Array{Object(dest_leaf)}))));
  const auto labels = f.add(Object(Dict().with(
      "Nums", Object(Array{Object(0), Object(Dict().with("S", name("r"))), Object(1),
                           Object(Dict().with("S", name("D")).with("P", str("A-")).with("St", Object(3)))}))));

  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(Dict().with("Dests", Object(dests))));
  catalog.set("PageLabels", Object(labels));
  catalog.set("Metadata", Object(metadata));
  catalog.set("Lang", str("en"));
  catalog.set("OpenAction", Object(Array{Object(page1), name("FitH"), Object(500)}));
  catalog.set("ViewerPreferences", Object(Dict().with("DisplayDocTitle", Object(true)).with("Direction", name("R2L"))));
  f.set(1, Object(std::move(catalog)));

  const auto annot = [](std::string_view subtype, obj::Rect rect) {
    return Dict::typed("Annot").with("Subtype", name(subtype)).with("Rect", Object::rect(rect));
  };
  const auto nums = [](std::initializer_list<double> values) {
    return Object::reals(std::span(values.begin(), values.size()));
  };
  const auto popup = f.add(Object(annot("Popup", {200, 600, 300, 700})));
  const Dict go_to = Dict().with("S", name("GoTo")).with("D", str("b"));
  const Dict uri = Dict().with("S", name("URI")).with("URI", str("https://example.org/")).with("Next", Object(go_to));
  const Dict border = Dict().with("W", Object(2)).with("S", name("D")).with("D", nums({3, 2}));
  const std::vector<Dict> dicts = {
      annot("Link", {72, 700, 200, 720}).with("Dest", str("a")),
      annot("Link", {72, 650, 200, 670}).with("A", Object(uri)),
      annot("Text", {100, 600, 120, 620}).with("Contents", str("A note")).with("T", str("Me"))
          .with("Popup", Object(popup)).with("C", nums({1, 1, 0})),
      annot("Square", {300, 300, 400, 380}).with("IC", nums({0.5, 0.5, 1})).with("BS", Object(border)),
      annot("Ink", {50, 50, 150, 150}).with("InkList", Object(Array{nums({60, 60, 100, 140, 140, 60})})),
      annot("Highlight", {72, 710, 150, 724}).with("QuadPoints", nums({72, 724, 150, 724, 72, 710, 150, 710})),
      annot("FreeText", {300, 500, 500, 540}).with("Contents", str("Free text"))
          .with("DA", str("/Helv 12 Tf 0 0 1 rg")).with("CL", nums({250, 450, 280, 510, 300, 510})),
      annot("Line", {100, 100, 300, 200}).with("L", nums({110, 110, 290, 190}))
          .with("LE", Object(Array{name("OpenArrow"), name("Circle")})),
  };
  Array annots;
  annots.reserve(dicts.size() + 1);
  annots.emplace_back(popup);
  for (const Dict& d : dicts) {
    const ObjRef ref = f.add(Object(d));
    annots.emplace_back(ref);
  }
  Dict page = *f.objects.at(page0).as_dict();
  page.set("Annots", Object(std::move(annots)));
  page.set("Trans", Object(Dict().with("S", name("Wipe")).with("Di", Object(90)).with("D", Object(1.5))));
  f.set(page0, Object(std::move(page)));
  return f;
}

// A page with a Sound annotation whose sound is a stream of its own.
fixture::PdfFixture sound_document() {
  auto f = fixture::page_document(1);
  std::vector<std::int16_t> samples(400);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 40) * 800 - 16000);
  const ObjRef sound = f.add(Object(media::sound_stream(samples, 8000, 2)));
  Dict annot = Dict::typed("Annot").with("Subtype", name("Sound")).with("Rect", Object::rect({72, 72, 96, 96}))
                   .with("Sound", Object(sound));
  const ObjRef ref = f.add(Object(std::move(annot)));
  Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.set("Annots", Object(Array{Object(ref)}));
  f.set(ObjRef{3, 0}, Object(std::move(page)));
  return f;
}

// A form whose field tree shares and loops: /Fields (held in an object of its own) names a
// parent twice, the parent's /Kids name one node twice, and that node lists the parent again.
fixture::PdfFixture form_document() {
  auto f = fixture::page_document(1);
  const ObjRef parent = f.add(Object(std::int64_t{0})), node = f.add(Object(std::int64_t{0}));
  const ObjRef widget = f.add(Object(Dict::typed("Annot")
                                         .with("Subtype", name("Widget"))
                                         .with("T", str("w"))
                                         .with("Parent", Object(node))
                                         .with("Rect", Object::rect({72, 700, 272, 720}))));
  f.set(parent, Object(Dict().with("T", str("a")).with("FT", name("Tx")).with("V", str("top"))
                           .with("Kids", Object(Array{Object(node), Object(node)}))));
  f.set(node, Object(Dict().with("T", str("b")).with("Kids", Object(Array{Object(parent), Object(widget)}))));
  const ObjRef fields = f.add(Object(Array{Object(parent), Object(parent)}));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(fields)).with("CO", Object(Array{Object(widget)}))));
  f.set(1, Object(std::move(catalog)));
  Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.set("Annots", Object(Array{Object(widget)}));
  f.set(ObjRef{3, 0}, Object(std::move(page)));
  return f;
}

// Forms to author on: the tangled form above, and a sound one with a merged radio field, kids
// inheriting their kind from a parent, a check box and a signed signature field.
bool form_edits(const fs::path& out) {
  bool ok = put(out, "tangled.pdf", form_document().bytes());
  auto f = fixture::page_document(2);
  const ObjRef parent = f.add(Object(std::int64_t{0}));
  const auto widget = [](const char* t, double y) {
    return Dict::typed("Annot").with("Subtype", name("Widget")).with("T", str(t)).with("Rect", Object::rect({72, y, 272, y + 20}));
  };
  const ObjRef street = f.add(Object(widget("street", 700).with("Parent", Object(parent))));
  const ObjRef city = f.add(Object(widget("city", 650).with("Parent", Object(parent))));
  f.set(parent, Object(Dict().with("T", str("addr")).with("FT", name("Tx")).with("DA", str("/Helv 0 Tf 0 g"))
                           .with("Kids", Object(Array{Object(street), Object(city)}))));
  const Dict states = Dict().with("A", Object(Dict())).with("Off", Object(Dict()));
  const ObjRef radio = f.add(Object(widget("choice", 600).with("FT", name("Btn")).with("Ff", Object(std::int64_t{49152}))
                                        .with("V", name("A")).with("AS", name("A"))
                                        .with("AP", Object(Dict().with("N", Object(states))))));
  const ObjRef box = f.add(Object(widget("agree", 550).with("FT", name("Btn")).with("V", name("Off")).with("AS", name("Off"))));
  const ObjRef sig_value = f.add(Object(Dict::typed("Sig").with("Filter", name("Adobe.PPKLite"))));
  const ObjRef sig = f.add(Object(widget("signed", 500).with("FT", name("Sig")).with("V", Object(sig_value))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(parent), Object(radio), Object(box), Object(sig)}))
                                       .with("CO", Object(Array{Object(city)}))));
  f.set(1, Object(std::move(catalog)));
  for (const auto& [page, annots] : {std::pair{ObjRef{3, 0}, Array{Object(street), Object(radio), Object(sig)}},
                                     std::pair{ObjRef{5, 0}, Array{Object(city), Object(box)}}}) {
    Dict p = *f.objects.at(page).as_dict();
    p.set("Annots", Object(annots));
    f.set(page, Object(std::move(p)));
  }
  ok &= put(out, "form.pdf", f.bytes());
  return ok;
}

// Attached files of both kinds: a document-level tree with Kids, then one update that adds
// a file to it (flattening the tree) and a file attachment annotation.
std::optional<Bytes> attached_document() {
  auto f = fixture::page_document(1);
  const ObjRef stream = f.add(Object(obj::Stream::deflated(Dict::typed("EmbeddedFile"), text_bytes("old file"))));
  const ObjRef spec = f.add(Object(Dict::typed("Filespec").with("F", str("old.txt")).with("EF", Object(Dict().with("F", Object(stream))))));
  const ObjRef leaf = f.add(Object(Dict()
                                       .with("Limits", Object(Array{str("old.txt"), str("old.txt")}))
                                       .with("Names", Object(Array{str("old.txt"), Object(spec)}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Names", Object(Dict().with("EmbeddedFiles", Object(Dict().with("Kids", Object(Array{Object(leaf)}))))));
  f.set(1, Object(std::move(catalog)));
  auto doc = document::Document::from_bytes(f.bytes());
  if (!doc) return std::nullopt;
  auto updated = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = attachments::add_document_attachment(e, "new.csv", text_bytes("a,b\n1,2\n")); !r) return r;
    auto a = attachments::add_attachment_annotation(e, 0, "note.txt", text_bytes("attached"), "Seed", 72, 700);
    if (!a) return std::unexpected(a.error());
    return {};
  });
  if (!updated) return std::nullopt;
  return std::move(*updated);
}

// Three pages with a paging seal, a signature prepared (its value still zeros) and a security
// store holding a certificate for it.
bool signed_parts(const fs::path& out) {
  namespace sg = quorsel_core::signatures;
  namespace seal = quorsel_core::pagingseal;
  auto doc = document::Document::from_bytes(fixture::page_document(3).bytes());
  if (!doc) return false;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 12 * 6; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 3), 90, 160, std::uint8_t(i % 2 ? 255 : 128)});
  auto sealed = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    seal::SealOptions o;
    o.pages = {0, 1, 2};
    auto id = seal::apply(e, rgba, 12, 6, o);
    if (!id) return std::unexpected(id.error());
    return {};
  });
  if (!sealed) return false;
  auto sealed_doc = doc->reload(*sealed);
  if (!sealed_doc) return false;
  sg::SignRequest request;
  request.name = "Seed";
  request.rect = obj::Rect{72, 72, 272, 122};
  request.reserve = 256;
  auto prepared = sg::prepare(*sealed_doc, request);
  if (!prepared) return false;
  auto prepared_doc = doc->reload(prepared->bytes);
  if (!prepared_doc) return false;
  const std::string contents(300, '\x30');
  auto stored = sg::add_dss(*prepared_doc, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()),
                            sg::Dss{{quorsel_sign::testing::make_cert("Seed")}, {{0x30, 0x03, 0x0A, 0x01, 0x00}}, {}});
  return stored && put(out, "signed-parts.pdf", *stored);
}

bool documents(const fs::path& out) {
  const Bytes rich = rich_document().bytes();
  bool ok = put(out, "rich.pdf", rich);
  ok &= put(out, "sound.pdf", sound_document().bytes());
  ok &= put(out, "plain.pdf", fixture::page_document(1).bytes());
  ok &= put(out, "form.pdf", form_document().bytes());
  const auto attached = attached_document();
  ok &= attached && put(out, "attached.pdf", *attached);
  {
    // A portfolio with a folder holding a file, as the Edit Portfolio window writes one.
    const auto made = quorsel_core::portfolio::create({{"a.txt", Bytes{'a'}, std::string("first")}, {"b.csv", Bytes{'1'}, std::nullopt}});
    auto folio = document::Document::from_bytes(made);
    if (!folio) return false;
    auto foldered = edit::apply(*folio, [](edit::Edit& e) -> std::expected<void, Error> {
      auto id = quorsel_core::portfolioedit::create_folder(e, "Reports", std::nullopt);
      if (!id) return std::unexpected(id.error());
      return quorsel_core::portfolioedit::add_files(e, {{"c.txt", Bytes{'c'}, std::nullopt}}, *id);
    });
    ok &= foldered && put(out, "portfolio.pdf", *foldered);
  }
  // Encrypted with an empty user password (AES-256 and RC4), and with object streams.
  ok &= put(out, "aes256.pdf", fixture::qpdf_transform(rich, {"--encrypt", "", "owner", "256", "--"}));
  ok &= put(out, "rc4.pdf", fixture::qpdf_transform(rich, {"--encrypt", "", "owner", "128", "--use-aes=n", "--"}));
  ok &= put(out, "objstm.pdf", fixture::qpdf_transform(rich, {"--object-streams=generate"}));
  // A file that already carries one update.
  auto doc = document::Document::from_bytes(rich);
  if (!doc) return false;
  auto updated = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    auto r = edit::add_annotation(e, 1, Dict::typed("Annot").with("Subtype", name("Circle"))
                                            .with("Rect", Object::rect({10, 10, 90, 90})));
    if (!r) return std::unexpected(r.error());
    return {};
  });
  if (!updated) return false;
  ok &= put(out, "updated.pdf", *updated);
  // A map and a stored scale with its calibration record on the same page.
  auto measured = fixture::page_document(1);
  const Dict geo = Dict::typed("Measure")
                       .with("Subtype", name("GEO"))
                       .with("GPTS", Object::reals(std::vector<double>{15, 32, 16, 32, 16, 33, 15, 33}))
                       .with("GCS", Object(Dict().with("EPSG", Object(4326))));
  measured.objects.at(fixture::kPage0).as_dict()->set(
      "VP", Object(Array{Object(Dict::typed("Viewport")
                                    .with("BBox", Object::rect({0, 0, 300, 300}))
                                    .with("Measure", Object(geo)))}));
  auto plain = document::Document::from_bytes(measured.bytes());
  if (!plain) return false;
  auto scaled = edit::apply(*plain, [](edit::Edit& e) {
    return quorsel_core::measure_scale::set_page_scale(e, 0, quorsel_core::measure_scale::RulerScale{"in", 1, 10, "ft", 2},
                                                       std::pair{90.0, 12.5});
  });
  if (!scaled) return false;
  ok &= put(out, "measured.pdf", *scaled);
  ok &= signed_parts(out);
  return ok;
}

bool contents(const fs::path& out) {
  bool ok = put(out, "text.txt", text_bytes(
      "BT /F1 12 Tf 14 TL 72 720 Td (Hello \\(world\\)\\n) Tj T* [(A) -120 (V) 80 <414243>] TJ "
      "0 Tw 1.5 Tc 100 Tz 2 Ts 0 Tr (x) ' 1 2 (y) \" ET"));
  ok &= put(out, "paths.txt", text_bytes(
      "q 1 0 0 1 10 20 cm 0.5 g 1 0 0 RG 2 w 1 J 0 j 10 M [3 1] 0 d\n"
      "0 0 m 100 0 l 100 100 50 150 0 100 c 10 10 v 20 20 y h S\n"
      "10 10 80 80 re f* W n Q /GS0 gs /P0 scn /Cs1 cs 0.2 0.4 0.6 sc sh0 sh /Im0 Do"));
  ok &= put(out, "marked.txt", text_bytes(
      "/Span <</ActualText (\\376\\377\\000A) /MCID 3>> BDC /Artifact BMC EMC EMC "
      "/OC /oc1 BDC /Tag MP /Tag <</K [1 2.5 true null /N]>> DP EMC BX unknown EX"));
  ok &= put(out, "inline.txt", text_bytes(
      "q 8 0 0 8 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00FF00FF> EI Q\n"
      "BI /W 1 /H 1 /BPC 1 /IM true /D [1 0] ID \x80\nEI"));
  return ok;
}

// Pages to scan for editing: paragraphs, marked blocks, fonts of both code lengths, spot
// colour, an image and a form, and a page-mark stream's marker.
bool edit_contents(const fs::path& out) {
  bool ok = put(out, "paragraphs.txt", text_bytes(
      "BT /F1 11 Tf 72 720 Td (First line of a paragraph) Tj 0 -13 Td (and its second line.) Tj\n"
      "0 -40 Td [(Next) -250 (block)] TJ 14 TL (quoted) ' 1 0.5 (doubled) \" ET\n"
      "BT 0 1 -1 0 500 100 Tm /F1 9 Tf (turned text) Tj ET"));
  ok &= put(out, "marked.txt", text_bytes(
      "/QuorselBlock <</B 7>> BDC BT /F1 10 Tf 72 600 Td (kept together) Tj ET EMC\n"
      "/QuorselBlock <</B 7>> BDC BT /F1 10 Tf 300 100 Td (far away) Tj ET EMC /Span BMC EMC EMC"));
  ok &= put(out, "resources.txt", text_bytes(
      "q 2 0 0 2 0 0 cm /CS0 cs 0.5 scn BT /F2 12 Tf 3 Tw <00010002000A0020> Tj ET Q\n"
      "q 100 0 0 50 10 20 cm /Im1 Do Q /Fm1 Do BT /F1 8 Tf 50 Tz 7 Tr 2 Ts (small) Tj ET"));
  ok &= put(out, "mark.txt", text_bytes(
      "% quorsel-mark\nq BT /F1 40 Tf 100 400 Td (WATERMARK) Tj ET Q BT /F1 10 Tf 100 410 Td (under) Tj ET"));
  // Objects: clips at nested levels, a shading with its clip, gs repeats, a path that also clips.
  ok &= put(out, "objects.txt", text_bytes(
      "/GS0 gs /GS1 gs /GS0 gs q 0 0 300 300 re W n q 10 10 50 50 re W* n 1 0 0 RG 2 w 20 20 m 40 40 l 50 20 30 10 "
      "20 20 c S Q 0 0 100 100 re W f /OC /L BDC 100 0 0 100 50 50 cm /Im1 Do EMC Q\n"
      "q 200 200 100 50 re W n 2 0 0 2 0 0 cm /Sh0 sh Q BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI /Fm1 Do"));
  return ok;
}

// Linked chains and outlines: the first line is the page's /PieceInfo, the rest its content.
bool chain_pages(const fs::path& out) {
  bool ok = put(out, "chain.txt", text_bytes(
      "<< /Quorsel << /Private << /TextChains [<< /Blocks [1 2] /Frames [[72 600 300 700] [72 300 300 400]] "
      "/Angle 0 >>] >> >> >>\n"
      "/QuorselBlock <</B 1>> BDC BT /F1 11 Tf 72 680 Td (Text that flows from the first frame) Tj ET EMC\n"
      "/QuorselBlock <</B 2>> BDC BT /F1 11 Tf 72 380 Td (into the second one.) Tj ET EMC"));
  ok &= put(out, "odd_chains.txt", text_bytes(
      "<< /Quorsel << /Private << /TextChains [<< /Blocks [1.5 9223372036854775807 -3] /Frames [[0 0 10 10] "
      "[1 2 3] [0 0 1e300 1e300] [5 5 6 6]] /Angle 0.5 >> << /Blocks [7] /Frames [[0 0 1 1]] >> 4 "
      "<< /Blocks [3 4] /Frames [[0 0 100 100] [0 200 100 300]] /Angle 1.57 >>] >> >> >>\n"
      "/QuorselBlock <</B 3>> BDC BT /F1 9 Tf 10 50 Td (three) Tj ET EMC "
      "/QuorselBlock <</B 4>> BDC BT /F1 9 Tf 10 250 Td (four) Tj ET EMC"));
  ok &= put(out, "outlines.txt", text_bytes(
      "<< >>\n"
      "q 0 0 300 300 re W n BT /F1 20 Tf 40 40 Td (Clipped) Tj 1 Tr (stroked) Tj 2 Tr (both) Tj ET Q\n"
      "BT /F2 14 Tf 100 500 Td <00010002000A> Tj 3 Tr (hidden) Tj 5 Tr (clipping) Tj ET\n"
      "BT /F1 12 Tf 2 0 0.5 1 200 600 Tm [(Kerned) -300 (text)] TJ"));
  return ok;
}

bool detect_pages(const fs::path& out) {
  bool ok = put(out, "boxes.txt", text_bytes(
      "100 700 200 20 re S 100 650 12 12 re S 300 560 240 60 re S 300 590 80 30 re S 380 590 80 30 re S\n"
      "BT /F1 10 Tf 30 705 Td (First name) Tj ET BT /F1 12 Tf 100 480 Td (Name: _____) Tj ET\n"
      "100 400 m 250 400 l S 100 250 150 1 re f 300 250 2.4 10 re f 0 0 m 10 10 20 10 30 0 c B"));
  ok &= put(out, "turned.txt", text_bytes(
      "0 1 -1 0 612 0 cm 50 50 100 20 re B 50 100 m 200 100 l 200 101 l 50 101 l h f*\n"
      "BT /F1 12 Tf 40 55 Td (Agree) Tj ET 10 10 500 500 re W n /Fm1 Do"));
  return ok;
}

std::optional<Bytes> read_font(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fonts(const fs::path& out) {
  // Subsets of installed fonts stand in for the fonts themselves, which are far too large.
  struct Source {
    const char* path;
    std::uint32_t face;
    bool cff;
    std::unordered_map<std::uint16_t, std::uint16_t> remap;
    const char* name;
  };
  const std::vector<Source> sources = {
      // DejaVu Sans: Latin letters and accented ones (composite glyphs).
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, false,
       {{0, 0}, {36, 1}, {37, 2}, {68, 3}, {69, 4}, {100, 5}, {163, 6}, {3, 7}}, "dejavu.ttf"},
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0, false,
       {{0, 0}, {36, 1}, {68, 2}, {3, 3}, {17, 4}}, "liberation.ttf"},
      // Noto Sans CJK SC: CFF outlines, low ids only so that the kept ids stay few.
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, true,
       {{0, 0}, {1, 1}, {34, 34}, {35, 35}, {66, 66}}, "noto-cff.otf"},
  };
  bool ok = true;
  for (const auto& s : sources) {
    const auto font = read_font(s.path);
    if (!font) {
      std::fprintf(stderr, "make_fuzz_corpus: %s missing, skipped\n", s.path);
      continue;
    }
    const auto subset = font_subset::subset(*font, s.face, s.remap, s.cff);
    ok &= subset && put(out, s.name, *subset);
  }
  return ok;
}

void le16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// 2 x 2 RGB, uncompressed, one strip.
Bytes tiff() {
  Bytes b = {'I', 'I'};
  le16(b, 42);
  le32(b, 8);
  const std::uint32_t ifd_end = 8 + 2 + 10 * 12 + 4, bits_at = ifd_end, data_at = bits_at + 6;
  le16(b, 10);
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    le16(b, tag);
    le16(b, type);
    le32(b, count);
    le32(b, value);
  };
  entry(256, 3, 1, 2);         // width
  entry(257, 3, 1, 2);         // height
  entry(258, 3, 3, bits_at);   // 8 bits per sample
  entry(259, 3, 1, 1);         // no compression
  entry(262, 3, 1, 2);         // RGB
  entry(273, 4, 1, data_at);   // strip offset
  entry(277, 3, 1, 3);         // samples per pixel
  entry(278, 3, 1, 2);         // rows per strip
  entry(279, 4, 1, 12);        // strip bytes
  entry(284, 3, 1, 1);         // contiguous
  le32(b, 0);
  for (int i = 0; i < 3; ++i) le16(b, 8);
  for (std::uint8_t v : {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}) b.push_back(v);
  return b;
}

// Bottom-up BMP with a 40-byte header: `bpp` 24, or 8 with a two-entry palette.
Bytes bmp(int bpp) {
  const Bytes palette = bpp == 8 ? Bytes{0, 0, 255, 0, 0, 255, 0, 0} : Bytes{};
  const Bytes rows = bpp == 8 ? Bytes{0, 1, 0, 0, 1, 0, 0, 0} : Bytes{255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  Bytes b = {'B', 'M'};
  le32(b, offset + static_cast<std::uint32_t>(rows.size()));
  le32(b, 0);
  le32(b, offset);
  le32(b, 40);
  le32(b, 2);
  le32(b, 2);
  le16(b, 1);
  le16(b, static_cast<std::uint16_t>(bpp));
  le32(b, 0);
  le32(b, static_cast<std::uint32_t>(rows.size()));
  le32(b, 2835);
  le32(b, 2835);
  le32(b, static_cast<std::uint32_t>(palette.size() / 4));
  le32(b, 0);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

bool image_files(const fs::path& out) {
  Bytes rgba;
  for (std::uint8_t i = 0; i < 16; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 16), 64, std::uint8_t(255 - i * 16), std::uint8_t(i < 8 ? 255 : 128)});
  Bytes rgb, gray;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    gray.push_back(rgba[i]);
  }
  const auto png = images::encode_png(rgba, 4, 4);
  const auto jpeg = images::encode_jpeg(rgb, 4, 4, 3, 90);
  const auto jpeg_gray = images::encode_jpeg(gray, 4, 4, 1, 90);
  bool ok = png && jpeg && jpeg_gray;
  if (ok) ok = put(out, "rgba.png", *png) && put(out, "rgb.jpg", *jpeg) && put(out, "gray.jpg", *jpeg_gray);
  ok &= put(out, "rgb.tif", tiff());
  ok &= put(out, "rgb24.bmp", bmp(24));
  ok &= put(out, "palette8.bmp", bmp(8));
  return ok;
}

// A CMYK JPEG (stored as YCCK by the codec), which the new-document maker converts rather
// than keeps.
bool cmyk_jpeg(const fs::path& out) {
  Bytes pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 16), 40, 200, 255});
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok = tj && tjCompress2(tj, pixels.data(), 4, 0, 4, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 90, 0) == 0 &&
                  put(out, "cmyk.jpg", Bytes(jpeg, jpeg + size));
  tjFree(jpeg);
  if (tj) tjDestroy(tj);
  return ok;
}

}  // namespace

// Certificate files of each shape the reader takes: DER, PEM with several blocks and labels,
// a PKCS#7 bundle, and CMS signatures in DER and in streamed BER.
bool certificate_files(const fs::path& folder) {
  namespace ct = quorsel_sign::testing;
  ct::CertSpec spec;
  spec.subject = {{{"O", "Example"}}, {{"CN", "Alice"}, {"OU", "Unit"}}, {{"emailAddress", "a@example.org", ct::Str::Ia5}}};
  spec.issuer = std::vector<ct::Rdn>{{{"C", "DE", ct::Str::Printable}}, {{"CN", "Issuer", ct::Str::Bmp}}};
  spec.serial = {0x00, 0x9F, 0x01};
  const auto alice = ct::make_cert(spec), bob = ct::make_cert("Bob");
  bool ok = put(folder, "alice.der", alice);
  ok &= put(folder, "two.pem", text_bytes(ct::pem("CERTIFICATE", alice) + "text\n" + ct::pem("PKCS7", ct::pkcs7_bundle({bob}))));
  ok &= put(folder, "bundle.p7c", ct::pkcs7_bundle({alice, bob}));
  ok &= put(folder, "signature.p7s", ct::cms_signature(alice, bob, false));
  ok &= put(folder, "streamed.p7s", ct::cms_signature(bob, alice, true));
  return ok;
}

// Recovery records as the store writes them (a saved document, a never-saved one with text
// that needs escapes, the largest numbers), and two the reader must get past: members in
// another order with unknown keys, and the source keys left out.
bool recovery_records(const fs::path& out) {
  recovery::Checkpoint saved{"0a1b2c3d4e5f708192a3b4c5", "/home/user/Documents/report.pdf",
                             std::string(64, 'e'), "report.pdf", 1800000000, 1800000600, 48213,
                             std::string(64, '3'), 17};
  recovery::Checkpoint untitled{"Az09-_", std::nullopt, std::nullopt, "Untitled \u201c1\u201d\n\t\"x\"\\",
                                0, 0, 0, std::string(64, '0'), 0};
  recovery::Checkpoint largest{std::string(64, 'z'), "/", std::nullopt, "", UINT64_MAX, UINT64_MAX, UINT64_MAX,
                               std::string(64, 'f'), UINT64_MAX};
  bool ok = put(out, "saved.json", text_bytes(recovery::write_record(saved)));
  ok &= put(out, "untitled.json", text_bytes(recovery::write_record(untitled)));
  ok &= put(out, "largest.json", text_bytes(recovery::write_record(largest)));
  ok &= put(out, "reordered.json",
            text_bytes("{\"revision\":3,\"sha256\":\"" + std::string(64, 'a') +
                       "\",\"extra\":[1,2.5e3,{\"k\":null}],\"len\":10,\"updated\":5,\"created\":4,"
                       "\"name\":\"n\",\"source_sha256\":null,\"id\":\"r\"}\n"));
  ok &= put(out, "no-source.json",
            text_bytes("{\"id\":\"s\",\"name\":\"n\",\"created\":1,\"updated\":2,\"len\":3,\"sha256\":\"" +
                       std::string(64, 'b') + "\",\"revision\":4}"));
  return ok;
}

// Addresses from documents, each after a host-list entry line: user info, a port and a trailing
// dot; a backslash before "@"; a bracketed IPv6 host; and a mailto: address with no entry line.
bool link_addresses(const fs::path& out) {
  bool ok = put(out, "user-port-dot.txt", text_bytes("evil.com\nhttps://User:pw@EVIL.com.:8443/a?b#c"));
  ok &= put(out, "backslash.txt", text_bytes("Good.org.\nhttps://good.org\\@evil.com/x"));
  ok &= put(out, "ipv6.txt", text_bytes("[::1]:80\nftp://[::1]:21://a.org/"));
  ok &= put(out, "mailto.txt", text_bytes("mailto:someone@example.org"));
  return ok;
}

// Pages with links of every kind under their addresses, and converter error texts.
bool web_pages(const fs::path& out) {
  bool ok = put(out, "site.txt",
                text_bytes("http://127.0.0.1:8000/docs/index.html\n<link rel=stylesheet href=site.css><a href=\"guide.html#p2\">"
                           "<A HREF=/about>x</A><a href='//127.0.0.1:8000/x'><a href=\"mailto:a@b\"><area href=map.html>"
                           "<a href=\"https://other.test/\"><a title='a > b' href=after.html><a href=\"unterminated"));
  ok &= put(out, "bare-host.txt", text_bytes("https://h\n<a href=a.html><a href=//h/b><a href=https://h>"));
  ok &= put(out, "stderr.txt", text_bytes("x\n<p>\nError: source file could not be loaded  \r\n\n \t\n"));
  return ok;
}

// Scanner answers: capabilities documents and Location values; scanimage listings, browser
// outputs and both stored lists.
bool scan_inputs(const fs::path& caps, const fs::path& listings) {
  const std::string ns = "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"";
  bool ok = put(caps, "capabilities.xml",
                text_bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScannerCapabilities " + ns +
                           "><pwg:MakeAndModel>Loop</pwg:MakeAndModel><scan:Platen><scan:PlatenInputCaps><scan:SettingProfiles>"
                           "<scan:SettingProfile><scan:ColorModes><scan:ColorMode>RGB24</scan:ColorMode><scan:ColorMode>"
                           "Grayscale8</scan:ColorMode></scan:ColorModes><scan:SupportedResolutions><scan:DiscreteResolutions>"
                           "<scan:DiscreteResolution><scan:XResolution>300</scan:XResolution><scan:YResolution>300"
                           "</scan:YResolution></scan:DiscreteResolution></scan:DiscreteResolutions></scan:SupportedResolutions>"
                           "</scan:SettingProfile></scan:SettingProfiles></scan:PlatenInputCaps></scan:Platen><scan:Adf>"
                           "<scan:AdfDuplexInputCaps/></scan:Adf></scan:ScannerCapabilities>"));
  ok &= put(caps, "location-absolute.txt", text_bytes("http://203.0.113.9:80/eSCL/ScanJobs/1"));
  ok &= put(caps, "location-relative.txt", text_bytes("ScanJobs/1/"));
  ok &= put(caps, "doctype.xml", text_bytes("<!DOCTYPE x [<!ENTITY e \"e\">]><x>&e;</x>"));
  ok &= put(listings, "devices.txt",
            text_bytes("device `test:0' is a Noname frontend-tester virtual device\ndevice `demo:0'\ndevice `x is y\n"));
  ok &= put(listings, "options.txt",
            text_bytes("  Scan Mode:\n    --mode Lineart|Gray|Color [Color]\n    --resolution 50..1200dpi [300]\n"
                       "    --source Flatbed|ADF|ADF Duplex [Flatbed]\n"));
  ok &= put(listings, "browse.txt",
            text_bytes(" 9:00:00.1  Add  3  4 local.  _uscan._tcp.  Office Scanner\r\n 9:00:00.2  Rmv  2  4 local.  _uscan._tcp.  Old\n"));
  ok &= put(listings, "lookup.txt",
            text_bytes("Office._uscan._tcp.local. can be reached at office.local.:8080 (interface 4)\n txtvers=1 rs=/eSCL/\n"));
  ok &= put(listings, "avahi.txt",
            text_bytes("+;lo;IPv4;Loop\\032Scanner;_uscan._tcp;local\n"
                       "=;lo;IPv4;Loop\\032Scanner;_uscan._tcp;local;vm.local;127.0.0.1;18765;\"ty=Loop\" \"rs=/eSCL/\"\n"));
  ok &= put(listings, "scanners.json",
            text_bytes("[{\"Escl\":{\"name\":\"Office\",\"url\":\"http://10.0.0.5/eSCL\"}},{\"Sane\":{\"name\":\"T\",\"id\":\"test:0\"}}]"));
  ok &= put(listings, "scan-presets.json",
            text_bytes("[{},{\"name\":\"Mine\",\"settings\":{\"source\":\"Feeder\",\"duplex\":true,\"color\":\"Gray\","
                       "\"dpi\":200,\"paper\":\"A4\"},\"prompt_more\":false,\"optimize\":true,\"ocr\":true}]"));
  return ok;
}

// A RIFF file with a format chunk (tag, channels, rate, bits), a chunk to skip of odd size
// and a data chunk of `data`.
Bytes riff(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  le32(b, 16);
  le16(b, tag);
  le16(b, channels);
  le32(b, rate);
  le32(b, rate * channels * (bits / 8));
  le16(b, static_cast<std::uint16_t>(channels * (bits / 8)));
  le16(b, bits);
  b.insert(b.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  le32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  const auto riff_size = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = std::uint8_t(riff_size >> (8 * i));
  return b;
}

// WAV files of each sample kind read, and Sound streams (dictionary entries on the first
// line, the data after it) of each encoding.
bool sounds(const fs::path& out) {
  Bytes ramp;
  for (int i = 0; i < 48; ++i) ramp.push_back(std::uint8_t(i * 37));
  const Bytes floats = {0, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0xbf, 0, 0, 0xc0, 0x7f};
  bool ok = put(out, "pcm8.wav", riff(1, 1, 8000, 8, ramp));
  ok &= put(out, "pcm16-stereo.wav", riff(1, 2, 44100, 16, ramp));
  ok &= put(out, "pcm24.wav", riff(1, 1, 48000, 24, ramp));
  ok &= put(out, "extensible32.wav", riff(0xFFFE, 2, 96000, 32, ramp));
  ok &= put(out, "float32.wav", riff(3, 1, 22050, 32, floats));
  ok &= put(out, "adpcm.wav", riff(2, 1, 8000, 4, ramp));
  Bytes truncated = riff(1, 1, 8000, 16, ramp);
  truncated.resize(truncated.size() - 20);
  ok &= put(out, "truncated.wav", truncated);
  const auto sound = [&](const char* name, std::string_view entries) {
    Bytes b = text_bytes(entries);
    b.push_back('\n');
    b.insert(b.end(), ramp.begin(), ramp.end());
    return put(out, name, b);
  };
  ok &= sound("signed16.txt", "/R 22050 /C 2 /B 16 /E /Signed");
  ok &= sound("unsigned16.txt", "/R 11025.5 /B 16");
  ok &= sound("signed8.txt", "/B 8 /E /Signed");
  ok &= sound("raw8.txt", "/R 0 /C 12");
  ok &= sound("alaw.txt", "/E /ALaw /C 0");
  ok &= sound("mulaw.txt", "/R 1e12 /E /muLaw");
  ok &= sound("bits12.txt", "/B 12 /E /Raw");
  return ok;
}

// Index files (JSON text and stored bytes) and a query, for the index reader and parser.
bool index_files(const fs::path& out) {
  namespace qi = quorsel_index;
  qi::Index ix = qi::Index::create("Notes", {"/data/a"}, qi::Options{true, false, true, {"of"}});
  ix.files.push_back(qi::FileEntry{"/data/a/one.pdf", 1200, 1700000000, 2, "One", qi::Status::ok()});
  ix.files.push_back(std::nullopt);
  ix.files.push_back(qi::FileEntry{"/data/a/two.pdf", 9, 5, 0, "", qi::Status::skipped("password protected")});
  ix.terms["9"] = {{0, 0, {7}}};
  ix.terms["alpha"] = {{0, 1, {0, 18}}, {0, 2, {3}}};
  ix.updated = 1700000123;
  const auto json = ix.to_json();
  const auto bytes = ix.to_bytes();
  const auto empty = qi::Index::create("", {}, {}).to_bytes();
  if (!json || !bytes || !empty) return false;
  bool ok = put(out, "small.json", text_bytes(*json));
  ok &= put(out, "small.tirvenindex", *bytes);
  ok &= put(out, "empty.tirvenindex", *empty);
  ok &= put(out, "query.txt", text_bytes("alpha OR \"new york\" -beta e-mail* OR -\"x y\" ab*"));
  return ok;
}

// Content Credentials: a store alone, in a JPEG (three APP11 segments out of order, and the
// 16-byte header form) and in a PNG; CBOR items of every major type, a claim among them.
bool credential_files(const fs::path& c2pa_out, const fs::path& cbor_out) {
  namespace sw = quorsel_sign::testing;
  namespace cbor = quorsel_sign::cbor;
  const auto store = sw::sample_store();
  bool ok = put(c2pa_out, "store.c2pa", store);
  const auto jpeg = sw::cjpeg_image(16, 8);
  const auto p = sw::jpeg_payloads(store, store.size() / 3 + 1);
  ok &= !jpeg.empty() && p.size() == 3 &&
        put(c2pa_out, "three-segments.jpg",
            sw::with_segments(jpeg, {sw::app11(1, 3, p[2]), sw::app11(1, 1, p[0]), sw::app11(1, 2, p[1])}));
  Bytes extended = {0, 0, 0, 1, 'j', 'u', 'm', 'b'};
  const std::uint64_t xl = store.size() + 8;
  for (int s = 56; s >= 0; s -= 8) extended.push_back(static_cast<std::uint8_t>(xl >> s));
  extended.insert(extended.end(), store.begin() + 8, store.end());
  const auto xp = sw::jpeg_payloads(extended, extended.size() / 2 + 1);
  ok &= !jpeg.empty() && put(c2pa_out, "extended.jpg", sw::with_segments(jpeg, {sw::app11(2, 1, xp[0]), sw::app11(2, 2, xp[1])}));
  ok &= put(c2pa_out, "cabx.png", sw::png_with({{"caBX", store}}, true));
  // A PDF whose catalog AF and EmbeddedFiles name one store, with the JPEG as an image.
  auto pdf = fixture::page_document(1);
  const auto stream = pdf.add(Object(obj::Stream::deflated(Dict().with("Subtype", Object::name("application/c2pa")), store)));
  const auto spec = pdf.add(Object(Dict::typed("Filespec")
                                       .with("F", Object::string("manifest.c2pa"))
                                       .with("AFRelationship", Object::name("C2PA_Manifest"))
                                       .with("EF", Dict().with("F", Object(stream)))));
  const auto image = pdf.add(Object(obj::Stream{Dict::typed("XObject")
                                                    .with("Subtype", Object::name("Image"))
                                                    .with("Width", 16)
                                                    .with("Height", 8)
                                                    .with("ColorSpace", Object::name("DeviceGray"))
                                                    .with("BitsPerComponent", 8)
                                                    .with("Filter", Object::name("DCTDecode")),
                                                sw::with_segments(jpeg, {sw::app11(1, 1, store)})}));
  fixture::catalog_of(pdf).set("AF", Array{Object(spec)});
  fixture::catalog_of(pdf).set(
      "Names", Dict().with("EmbeddedFiles", Dict().with("Names", Array{Object::string("manifest.c2pa"), Object(spec)})));
  auto* page = pdf.objects.at(fixture::page_obj(0)).as_dict();
  Dict resources = page->get("Resources") && page->get("Resources")->as_dict() ? *page->get("Resources")->as_dict() : Dict();
  resources.set("XObject", Dict().with("Im1", Object(image)));
  page->set("Resources", std::move(resources));
  ok &= put(c2pa_out, "stores.pdf", pdf.bytes());
  // A signed standard manifest with a data hash and an update manifest over it.
  sw::SignedSpec base;
  base.label = "urn:uuid:base";
  base.cose.key_pem = sw::pki().key_pem(sw::KeyKind::P256);
  base.cose.chain = {sw::read_bytes(sw::pki().cert_pem(sw::KeyKind::P256))};
  base.cose.chain[0] = quorsel_sign::certificates_in(base.cose.chain[0]).at(0).der;
  base.cose.sig_tst2 = {Bytes{0x30, 0x03, 0x02, 0x01, 0x01}};
  const Bytes data_hash_of = sw::openssl_digest("sha256", Bytes(3072, 0x5A));
  base.assertions = {
      {"c2pa.actions", cbor::Value(cbor::Map{{cbor::Value::text("actions"),
                                              cbor::Value(cbor::Array{cbor::Value(cbor::Map{{cbor::Value::text("action"),
                                                                                               cbor::Value::text("c2pa.created")}})})}})},
      {"c2pa.hash.data",
       cbor::Value(cbor::Map{{cbor::Value::text("exclusions"),
                              cbor::Value(cbor::Array{cbor::Value(cbor::Map{{cbor::Value::text("start"), cbor::Value(cbor::Unsigned{1024})},
                                                                            {cbor::Value::text("length"), cbor::Value(cbor::Unsigned{1024})}})})},
                             {cbor::Value::text("hash"), cbor::Value(data_hash_of)}})}};
  const auto base_box = sw::signed_manifest(base);
  sw::SignedSpec update = base;
  update.label = "urn:uuid:update";
  update.update = true;
  update.assertions = {{"c2pa.ingredient", cbor::Value(cbor::Map{{cbor::Value::text("relationship"), cbor::Value::text("parentOf")},
                                                                 {cbor::Value::text("c2pa_manifest"), sw::manifest_ref("urn:uuid:base", base_box)}})}};
  ok &= put(c2pa_out, "signed.c2pa", sw::store({base_box, sw::signed_manifest(update)}));
  sw::ManifestSpec m;
  ok &= put(cbor_out, "claim.cbor", cbor::encode(sw::claim_of(m)));
  const cbor::Value mixed(cbor::Array{cbor::Value(cbor::Negative{500}), cbor::Value(1.5),
                                      cbor::Value(cbor::Tag(18, cbor::Value(cbor::Array{}))), cbor::Value(true),
                                      cbor::Value(cbor::Undefined{}), cbor::Value(cbor::ByteString{1, 2, 3})});
  ok &= put(cbor_out, "mixed.cbor", cbor::encode(mixed));
  // Indefinite strings, arrays and maps, and half and single floats.
  ok &= put(cbor_out, "indefinite.cbor", Bytes{0xBF, 0x63, 'F', 'u', 'n', 0x9F, 0x5F, 0x41, 1, 0x42, 2, 3, 0xFF,
                                               0x7F, 0x61, 'a', 0xFF, 0xFF, 0x61, 'h', 0xF9, 0x3C, 0x00,
                                               0x61, 's', 0xFA, 0x47, 0xC3, 0x50, 0x00, 0xFF});
  return ok;
}

// Preset files (as written, and with the quirks the reader tolerates) and a page of images of
// each class: colour drawn at 600 ppi, a JPEG, a grey image with a soft mask, one-bit images.
bool optimize_inputs(const fs::path& out) {
  namespace optimize = quorsel_core::optimize;
  bool ok = put(out, "standard.optimize", text_bytes(optimize::write_preset(optimize::standard())));
  ok &= put(out, "mobile.optimize", text_bytes(optimize::write_preset(optimize::mobile())));
  ok &= put(out, "quirks.optimize",
            text_bytes("<</ColorCompressionQlty [/i 2.9]/RemoveComments x [/b true]\r\n/DoFontsPanel [/b true]"
                       "/DoDisableUnembedding [/b false]/RemoveInvalidLinks [/b 0]/RemoveInvalidBkmrks [/b true]"
                       "/GrayCompressionFormat [/i 1]/ObjStmOptions [/i yes]/doMonoCompression [/b false]\r\n>>"));
  fixture::PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Array{Object(ObjRef{3, 0})}).with("Count", 1)));
  auto image = [](const char* space, int bits, std::uint32_t w, std::uint32_t h, Bytes data) {
    Dict d = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", std::uint64_t{w})
                 .with("Height", std::uint64_t{h}).with("BitsPerComponent", bits).with("ColorSpace", name(space));
    return obj::Stream::deflated(std::move(d), data);
  };
  Bytes rgb(64 * 64 * 3), grey(32 * 32), rgba(16 * 16 * 4, 200);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i);
  f.set(5, Object(image("DeviceRGB", 8, 64, 64, rgb)));
  const auto jpeg = images::encode_jpeg(rgba, 16, 16, 1, 80);
  if (!jpeg) return false;
  Dict jd = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", 16).with("Height", 16)
                .with("BitsPerComponent", 8).with("ColorSpace", name("DeviceGray")).with("Filter", name("DCTDecode"));
  f.set(6, Object(obj::Stream{std::move(jd), *jpeg}));
  obj::Stream masked = image("CalGray", 8, 32, 32, grey);
  masked.dict.set("SMask", Object(ObjRef{9, 0}));
  f.set(7, Object(std::move(masked)));
  obj::Stream mono = image("DeviceGray", 1, 16, 16, Bytes(32, 0x5A));
  mono.dict.set("ColorSpace", Object(Array{name("Indexed"), name("DeviceRGB"), 1, str(std::string("\0\0\0\xff\xff\xff", 6))}));
  f.set(8, Object(std::move(mono)));
  f.set(9, Object(image("DeviceGray", 8, 32, 32, grey)));
  const Dict xobjects = Dict().with("A", Object(ObjRef{5, 0})).with("B", Object(ObjRef{6, 0}))
                            .with("C", Object(ObjRef{7, 0})).with("D", Object(ObjRef{8, 0}));
  const std::string content =
      "q 7.68 0 0 7.68 10 10 cm /A Do Q q 200 0 0 200 50 50 cm /A Do Q q 72 0 0 72 300 300 cm /B Do Q "
      "q 0 20 -20 0 400 100 cm /C Do Q q 1.92 0 0 1.92 500 500 cm /D Do Q";
  f.set(4, Object(obj::Stream::deflated(Dict(), Bytes(content.begin(), content.end()))));
  f.set(3, Object(Dict::typed("Page").with("Parent", Object(ObjRef{2, 0})).with("MediaBox", Object::rect({0, 0, 612, 792}))
                      .with("Resources", Object(Dict().with("XObject", Object(xobjects))))
                      .with("Contents", Object(ObjRef{4, 0}))));
  return ok && put(out, "images.pdf", f.bytes());
}

// Tagged documents: nested sections, a table, a list, a figure drawn inline and through a form,
// a link annotation, a Properties resource two pages share, and a shared and looping K.
bool tagged_documents(const fs::path& out) {
  using obj::Array;
  using obj::Dict;
  using obj::Object;
  using obj::ObjRef;
  fixture::PdfFixture f = fixture::page_document(2);
  auto stream = [](std::string_view text, Dict d = Dict()) {
    return Object(obj::Stream{std::move(d), Bytes(text.begin(), text.end())});
  };
  const ObjRef props = f.add(Object(Dict().with("MCID", Object(1))));
  const ObjRef form = f.add(stream("/Figure <</MCID 0>> BDC 0 0 m 10 10 l S EMC",
                                   Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                       .with("BBox", Object(Array{Object(0), Object(0), Object(10), Object(10)}))));
  const ObjRef annot = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Link"))
                                        .with("Rect", Object(Array{Object(72), Object(600), Object(200), Object(620)}))));
  for (std::uint32_t i = 0; i < 2; ++i) {
    Dict& page = *f.objects.at(fixture::page_obj(i)).as_dict();
    Dict& res = *page.get_mut("Resources")->as_dict();
    res.set("Properties", Object(Dict().with("Shared", Object(props))));
    res.set("XObject", Object(Dict().with("Fm", Object(form))));
    page.set("StructParents", Object(i));
  }
  f.set(ObjRef{4, 0}, stream("/H1 <</MCID 0>> BDC BT /F1 12 Tf 72 720 Td (Title) Tj ET EMC "
                             "/P /Shared BDC BT /F1 10 Tf 72 700 Td (Body) Tj ET EMC "
                             "/Figure <</MCID 2>> BDC q 20 0 0 20 300 500 cm /Fm Do Q EMC /Artifact BMC 0 0 m 1 1 l S EMC"));
  f.set(ObjRef{6, 0}, stream("/P /Shared BDC BT /F1 10 Tf 72 700 Td (Second) Tj ET EMC "
                             "/Figure <</MCID 3>> BDC 0 0 10 10 re f EMC"));
  f.objects.at(fixture::page_obj(0)).as_dict()->set("Annots", Object(Array{Object(annot)}));
  auto elem = [](std::string_view s, Object k) { return Dict().with("S", Object::name(s)).with("K", std::move(k)); };
  const ObjRef figure2 = f.add(Object(elem("Figure", Object(Array{Object(3)})).with("Pg", Object(fixture::page_obj(1)))
                                          .with("Alt", Object::string("Second figure"))));
  const ObjRef loop = f.add(Object());
  f.set(loop, Object(elem("Div", Object(Array{Object(loop), Object(figure2)}))));
  Array body{
      Object(elem("Sect", Object(Array{Object(elem("H1", Object(0))), Object(elem("Sect", Object(elem("P", Object(1)))))}))
                 .with("Pg", Object(fixture::page_obj(0)))),
      Object(elem("Table", Object(elem("TR", Object(Array{
          Object(elem("TH", Object(Array{})).with("A", Object(Dict().with("Scope", Object::name("Column")).with("RowSpan", Object(2.5))))),
          Object(elem("TD", Object(Array{})).with("C", Object::name("wide")))}))))),
      Object(elem("L", Object(elem("LI", Object(elem("LBody", Object(Array{})))))).with("Pg", Object(fixture::page_obj(0)))),
      Object(elem("Figure", Object(Array{Object(2), Object(Dict::typed("MCR").with("Stm", Object(form)).with("MCID", Object(0)))}))
                 .with("Pg", Object(fixture::page_obj(0))).with("Alt", Object::string("A figure"))),
      Object(elem("Link", Object(Dict::typed("OBJR").with("Obj", Object(annot)))).with("Pg", Object(fixture::page_obj(0)))),
      Object(loop), Object(loop),
      Object(elem("P", Object(Dict::typed("MCR").with("Pg", Object(fixture::page_obj(1))).with("MCID", Object(1))))),
  };
  const ObjRef doc_elem = f.add(Object(elem("Document", Object(std::move(body)))));
  const ObjRef root = f.add(Object(Dict::typed("StructTreeRoot")
                                       .with("K", Object(doc_elem))
                                       .with("RoleMap", Object(Dict().with("Document", Object::name("Document")).with("A", Object::name("B")).with("B", Object::name("A"))))
                                       .with("ClassMap", Object(Dict().with("wide", Object(Dict().with("ColSpan", Object(3))))))));
  fixture::catalog_of(f).set("StructTreeRoot", Object(root));
  fixture::catalog_of(f).set("MarkInfo", Object(Dict().with("Marked", Object(true))));
  bool ok = put(out, "tagged.pdf", f.bytes());
  // The same content as a stream of its own, for the operation ranges.
  ok &= put(out, "inline.txt", text_bytes("q BI /W 2 /H 1 /BPC 8 /CS /G ID ab\nxEI\ncd EI Q 1 ) 2 ] 3 4 re f % note\n/P <</MCID 3>> BDC (Hi) Tj EMC"));
  return ok;
}

// 3D annotations over a stream of each kind: views and default views, a 3D reference
// dictionary, a deflated model, one without data.
bool threed_models(const fs::path& out) {
  fixture::PdfFixture f = fixture::page_document(2);
  auto view = [](const char* key, const char* n) { return Object(Dict::typed("3DView").with(key, str(n))); };
  auto annot = [](Object dd) {
    Dict a = Dict::typed("Annot").with("Subtype", name("3D")).with("Rect", Object::rect({10, 10, 200, 200}));
    if (!dd.is_null()) a.set("3DD", std::move(dd));
    a.set("3DA", Object(Dict().with("A", name("PO"))));
    return Object(std::move(a));
  };
  f.objects.at(fixture::kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{20, 0}), Object(ObjRef{21, 0})}));
  f.objects.at(fixture::kPage1).as_dict()->set("Annots", Object(Array{Object(ObjRef{22, 0})}));
  f.set(20, annot(Object(ObjRef{23, 0})));
  f.set(21, annot(Object(ObjRef{24, 0})));
  f.set(22, annot(Object()));
  const std::string prc = "PRC model";
  f.set(23, Object(obj::Stream::deflated(Dict::typed("3D").with("Subtype", name("PRC"))
                                             .with("VA", Object(Array{view("XN", "Front"), view("IN", "Top")}))
                                             .with("DV", 1),
                                         obj::Bytes(prc.begin(), prc.end()))));
  f.set(24, Object(Dict::typed("3DRef").with("3DD", Object(ObjRef{25, 0}))));
  f.set(25, Object(obj::Stream{Dict::typed("3D").with("DV", name("L")), obj::Bytes(40, 7)}));
  return put(out, "models.pdf", f.bytes());
}

// Play areas written by the Audio & Video tool's library: an embedded clip with a poster and
// the page-open trigger, and a linked sound, on one page.
bool play_areas(const fs::path& out) {
  namespace mediaedit = quorsel_core::mediaedit;
  const auto doc = fixture::open_document(fixture::page_document(1));
  if (!doc) return false;
  const auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    mediaedit::MediaProps props;
    props.on_page_open = true;
    props.alt = "A clip";
    const std::vector<std::uint8_t> poster{255, 0, 0, 255, 0, 0, 255, 128};
    auto first = mediaedit::add_media(e, 0, {20, 20, 300, 200}, mediaedit::Source{mediaedit::Source::Embedded{"clip.mp4", {1, 2, 3}}},
                                      props, mediaedit::Poster{poster, 2, 1});
    if (!first) return std::unexpected(first.error());
    auto second = mediaedit::add_media(e, 0, {20, 300, 120, 340}, mediaedit::Source{mediaedit::Source::Linked{"talk.wav"}}, {});
    if (!second) return std::unexpected(second.error());
    return {};
  });
  return bytes && put(out, "play-areas.pdf", *bytes);
}

// Two versions of a small file, one after the other: a word replaced, a picture recoloured
// and a page inserted.
bool compare_inputs(const fs::path& out) {
  auto version = [](const std::vector<std::string>& contents) {
    fixture::PdfFixture f = fixture::page_document(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i)
      f.set(static_cast<std::uint32_t>(4 + 2 * i),
            Object(obj::Stream{Dict(), Bytes(contents[i].begin(), contents[i].end())}));
    return f.bytes();
  };
  const std::string words = "BT /F1 12 Tf 72 700 Td (the cat sat) Tj ET ";
  Bytes pair = version({words + "0 0 1 rg 100 100 80 40 re f", "BT /F1 12 Tf 72 700 Td (last page) Tj ET"});
  const Bytes second = version({"BT /F1 12 Tf 72 690 Td (the dog sat) Tj ET 1 0 0 rg 100 100 80 40 re f",
                                "0 1 0 rg 10 10 300 300 re f", "BT /F1 12 Tf 72 700 Td (last page) Tj ET"});
  pair.insert(pair.end(), second.begin(), second.end());
  return put(out, "pair.pdf", pair);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus FOLDER   (the fuzz/corpus folder)\n");
    return 2;
  }
  const fs::path root = argv[1];
  bool ok = documents(root / "document");
  ok &= contents(root / "content");
  ok &= edit_contents(root / "contentedit");
  ok &= chain_pages(root / "pageobjects");
  ok &= detect_pages(root / "detect");
  ok &= form_edits(root / "formedit");
  ok &= fonts(root / "font");
  ok &= image_files(root / "image");
  ok &= image_files(root / "create") && cmyk_jpeg(root / "create");
  ok &= certificate_files(root / "cert");
  ok &= recovery_records(root / "recovery");
  ok &= link_addresses(root / "links");
  ok &= web_pages(root / "weblinks");
  ok &= scan_inputs(root / "escl_caps", root / "scan_listings");
  ok &= sounds(root / "wav");
  ok &= index_files(root / "index");
  ok &= credential_files(root / "c2pa", root / "cbor");
  ok &= optimize_inputs(root / "optimize");
  ok &= tagged_documents(root / "tags");
  ok &= threed_models(root / "media");
  ok &= play_areas(root / "media");
  ok &= compare_inputs(root / "compare");
  return ok ? 0 : 1;
}
