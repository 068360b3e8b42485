// Automatic tagging end to end on small generated documents: the tree written, the content
// rewritten, and what other programs see (the pages must look and read as before).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/autotag/autotag.h"
#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "a11y/walk.h"
#include "a11y_fixture.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "pdf_fixture.h"

namespace {

namespace autotag = quorsel_a11y::autotag;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using obj::Dict;
using obj::Object;
using quorsel_a11y::testing::Built;

std::string content_of(const quorsel_core::document::Document& doc, std::size_t page) {
  const auto c = quorsel_a11y::walk::page_content(doc, page);
  return c ? std::string(c->begin(), c->end()) : std::string();
}

Dict resolved(const quorsel_core::document::Document& doc, const Object* o) {
  return quorsel_a11y::walk::resolve_dict(doc, o).value_or(Dict());
}

Dict dict_of(const quorsel_core::document::Document& doc, obj::ObjRef ref) { return doc.resolve_dict(ref).value_or(Dict()); }

std::int64_t int_of(const Object* o) { return o && o->as_int() ? *o->as_int() : -1; }

// Every page drawn at 72 dpi and the text as pdftotext reads it, for comparing two files.
struct Seen {
  std::vector<std::vector<std::uint8_t>> pixels;
  std::string text;
};

std::optional<Seen> seen(const std::vector<std::uint8_t>& bytes, std::size_t pages) {
  if (!fixture::have_program("mutool") || !fixture::have_program("pdftotext")) return std::nullopt;
  fixture::TempFile file("seen.pdf");
  file.write(bytes);
  Seen s;
  for (std::size_t i = 1; i <= pages; ++i) {
    const auto out = file.folder() / ("page" + std::to_string(i) + ".pnm");
    if (fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-o", out.string(), file.path().string(), std::to_string(i)}) != 0)
      return std::nullopt;
    s.pixels.push_back(fixture::read_file(out));
  }
  auto text = fixture::program_output({"pdftotext", "-q", file.path().string(), "-"});
  if (!text) return std::nullopt;
  s.text = *text;
  return s;
}

// The peers' view of a tagged result: same pixels and text as the input, qpdf content, tagged,
// and a ParentTree that agrees with the tree.
void expect_peers_accept(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& out, std::size_t pages) {
  if (fixture::have_program("qpdf")) {
    // qpdf itself warns on some inputs (an inline image holding "EI "): never worse than that.
    const int before = fixture::qpdf_check(in), after = fixture::qpdf_check(out);
    EXPECT_TRUE(after == 0 || after == before) << "qpdf --check " << before << " before, " << after << " after";
  }
  const auto before = seen(in, pages), after = seen(out, pages);
  if (before && after) {
    EXPECT_EQ(before->text, after->text);
    ASSERT_EQ(before->pixels.size(), after->pixels.size());
    for (std::size_t i = 0; i < pages; ++i) EXPECT_TRUE(before->pixels[i] == after->pixels[i]) << "page " << i + 1;
  }
  if (fixture::have_program("pdfinfo") && fixture::have_program("python3") && fixture::have_program("qpdf")) {
    fixture::TempFile file("tagged.pdf");
    file.write(out);
    const auto info = fixture::program_output({"pdfinfo", file.path().string()});
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Tagged:          yes"), std::string::npos) << *info;
    const std::string script = std::string(TIRVEN_A11Y_TESTS) + "/parent_tree_check.py";
    EXPECT_EQ(fixture::run_program({"python3", script, file.path().string()}), 0);
  }
}

struct Tagged {
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  autotag::Summary summary;
  std::optional<quorsel_core::document::Document> doc;
};

Tagged tagged(const fixture::PdfFixture& f, autotag::Settings settings = {}) {
  Tagged r;
  r.in = f.bytes();
  auto doc = fixture::must_open(r.in);
  auto got = autotag::autotag(doc, settings, {});
  EXPECT_TRUE(got) << (got ? "" : got.error().debug());
  if (!got) return r;
  r.out = std::move(got->first);
  r.summary = std::move(got->second);
  r.doc.emplace(fixture::must_open(r.out));
  return r;
}

TEST(Autotag, TwoPagesOfOneParagraphEach) {
  const auto f = fixture::text_pages({"Alpha beta gamma", "Delta epsilon zeta"});
  Tagged r = tagged(f);
  ASSERT_TRUE(r.doc);
  const auto& doc = *r.doc;
  const Dict cat = fixture::catalog_of(doc);
  const Dict root = resolved(doc, cat.get("StructTreeRoot"));
  EXPECT_EQ(root.get_name("Type"), "StructTreeRoot");
  EXPECT_EQ(int_of(root.get("ParentTreeNextKey")), 2);
  EXPECT_EQ(resolved(doc, cat.get("MarkInfo")).get("Marked")->as_bool() != nullptr, true);
  const Dict document = resolved(doc, root.get("K"));
  EXPECT_EQ(document.get_name("S"), "Document");
  const auto* kids = document.get("K")->as_array();
  ASSERT_TRUE(kids);
  ASSERT_EQ(kids->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Dict p = resolved(doc, &(*kids)[i]);
    EXPECT_EQ(p.get_name("S"), "P");
    EXPECT_EQ(int_of(p.get("K")), 0);
    EXPECT_EQ(*p.get("Pg")->as_ref(), *doc.page_ref(i));
    EXPECT_EQ(int_of(dict_of(doc, *doc.page_ref(i)).get("StructParents")), static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(content_of(doc, 0), "/P <</MCID 0>> BDC\nBT\n/F1 12 Tf\n72 720 Td\n(Alpha beta gamma) Tj\nET\nEMC\n");
  EXPECT_EQ(r.summary.elements, 2u);
  EXPECT_EQ(r.summary.paragraphs, 2u);
  EXPECT_EQ(r.summary.pages, 2u);
  EXPECT_EQ(r.summary.artifacts, 0u);
  ASSERT_EQ(r.summary.notes.size(), 1u);
  EXPECT_EQ(r.summary.notes[0],
            "Check the reading order and tag types: autotagging infers structure from the page layout and can be wrong.");
  expect_peers_accept(r.in, r.out, 2);
}

TEST(Autotag, ContentRewritingMarksPathsTextObjectsAndLeavesArtifactsAlone) {
  Built b;
  b.content(0,
            "q 1 0 0 1 0 0 cm 0 0 612 20 re f 0 0 100 100 re W n "
            "BT /F1 24 Tf 72 700 Td (Heading) Tj /F1 11 Tf 0 -40 Td (Body text of the page goes here.) Tj ET "
            "/Artifact BMC BT /F1 8 Tf 72 30 Td (kept as it was) Tj ET EMC Q");
  Tagged r = tagged(b.f);
  ASSERT_TRUE(r.doc);
  const std::string c = content_of(*r.doc, 0);
  // The path's sequence opens just before its "re"; the clip opens none and stays where it
  // falls, inside the open one.
  EXPECT_NE(c.find("cm\n/Artifact BMC\n0 0 612 20 re\nf\n0 0 100 100 re\nW\nn\nEMC\nBT\n"), std::string::npos) << c;
  // Two leaves in one text object: BT and ET outside, one sequence per text operator, the
  // state operators between them inside the open one.
  EXPECT_NE(c.find("BT\n/F1 24 Tf\n72 700 Td\n/H1 <</MCID 0>> BDC\n(Heading) Tj\n/F1 11 Tf\n0 -40 Td\nEMC\n"
                   "/P <</MCID 1>> BDC\n(Body text of the page goes here.) Tj\nEMC\nET\n"),
            std::string::npos)
      << c;
  // The existing artifact is written as it stood.
  EXPECT_NE(c.find("/Artifact BMC\nBT\n/F1 8 Tf\n72 30 Td\n(kept as it was) Tj\nET\nEMC\n"), std::string::npos) << c;
  EXPECT_EQ(r.summary.headings + r.summary.paragraphs, 2u);
  expect_peers_accept(r.in, r.out, 1);
}

TEST(Autotag, RefusesTaggedDocumentsUnlessReplacing) {
  Built b(1);
  b.content(0, Built::marked_text(0, "Old tagged words here"));
  const auto p = b.elem("P", Object(std::int64_t{0}), 0);
  const auto root = b.root({p});
  b.page_dict(0).set("StructParents", Object(std::int64_t{7}));
  b.f.objects.at(root).as_dict()->set(
      "ParentTree", Object(Dict().with("Nums", Object(obj::Array{Object(std::int64_t{7}), Object(obj::Array{Object(p)})}))));
  const auto in = b.f.bytes();
  auto doc = fixture::must_open(in);
  bool called = false;
  auto refused = autotag::autotag(doc, {}, [&](std::size_t, std::size_t) { return called = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The document is already tagged.");
  EXPECT_FALSE(called);

  autotag::Settings s;
  s.replace = true;
  Tagged r = tagged(b.f, s);
  ASSERT_TRUE(r.doc);
  const std::string c = content_of(*r.doc, 0);
  EXPECT_EQ(c.find("/P <</MCID 0>> BDC BT"), std::string::npos);
  EXPECT_EQ(c.rfind("<</MCID"), c.find("<</MCID"));  // one sequence, the new one
  EXPECT_EQ(int_of(dict_of(*r.doc, *r.doc->page_ref(0)).get("StructParents")), 8);
  expect_peers_accept(r.in, r.out, 1);
}

TEST(Autotag, CancellingWritesNothing) {
  const auto f = fixture::text_pages({"One", "Two"});
  const auto in = f.bytes();
  auto doc = fixture::must_open(in);
  // Steps 0 and 1 are the layout pass, 2 and 3 planning, 4 each page's writing.
  for (std::size_t stop : {0u, 1u, 4u}) {
    auto got = autotag::autotag(doc, {}, [&](std::size_t done, std::size_t total) {
      EXPECT_EQ(total, 5u);
      return done != stop;
    });
    ASSERT_FALSE(got) << stop;
    EXPECT_EQ(got.error().message(), "Autotagging was cancelled.");
  }
}

TEST(Autotag, ParentTreeKeysNeverPassTheLargestInteger) {
  Built b(3);
  for (std::size_t i = 0; i < 3; ++i) b.content(i, Built::marked_text(std::nullopt, "Words on page " + std::string(1, 'A' + i)));
  const auto root = b.root({}, false);
  b.f.objects.at(root).as_dict()->set("ParentTreeNextKey", Object(std::int64_t{2147483646}));
  const auto in = b.f.bytes();
  auto doc = fixture::must_open(in);
  auto got = autotag::autotag(doc, {}, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "malformed PDF structure: structure tree keys exhausted");
}

TEST(Autotag, LinksLanguageAndStaleStructParents) {
  Built b(1);
  b.content(0, Built::marked_text(std::nullopt, "Read the manual online", 700));
  const auto over = b.annot(0, "Link", {72, 695, 200, 712});
  const auto empty = b.annot(0, "Link", {300, 300, 350, 320},
                             Dict().with("A", Object(Dict().with("S", Object::name("URI")).with("URI", Object::string("https://example.org/")))));
  const auto stale = b.annot(0, "Square", {400, 100, 410, 110}, Dict().with("StructParent", Object(std::int64_t{3})).with("F", Object(std::int64_t{2})));
  autotag::Settings s;
  s.lang = "en-GB";
  Tagged r = tagged(b.f, s);
  ASSERT_TRUE(r.doc);
  const auto& doc = *r.doc;
  const Dict lo = dict_of(doc, over);
  EXPECT_EQ(int_of(lo.get("StructParent")), 1);
  ASSERT_TRUE(lo.get("Contents"));
  EXPECT_NE(lo.get("Contents")->as_string()->find("Read"), std::string::npos);
  const Dict le = dict_of(doc, empty);
  EXPECT_EQ(*le.get("Contents")->as_string(), "Link to https://example.org/");
  EXPECT_FALSE(dict_of(doc, stale).contains("StructParent"));
  EXPECT_EQ(*fixture::catalog_of(doc).get("Lang")->as_string(), "en-GB");

  // The paragraph's K is [MCID, Link element]; the free link is an item of its own.
  const Dict document = resolved(doc, resolved(doc, fixture::catalog_of(doc).get("StructTreeRoot")).get("K"));
  const auto* kids = document.get("K")->as_array();
  ASSERT_TRUE(kids);
  ASSERT_EQ(kids->size(), 2u);
  const Dict p = resolved(doc, &(*kids)[0]);
  EXPECT_EQ(p.get_name("S"), "P");
  const auto* pk = p.get("K")->as_array();
  ASSERT_TRUE(pk && pk->size() == 2);
  EXPECT_EQ(int_of(&(*pk)[0]), 0);
  const Dict link = resolved(doc, &(*pk)[1]);
  EXPECT_EQ(link.get_name("S"), "Link");
  const auto* objr = link.get("K")->as_array();
  ASSERT_TRUE(objr && objr->size() == 1);
  EXPECT_EQ(*(*objr)[0].as_dict()->get("Obj")->as_ref(), over);
  EXPECT_EQ(resolved(doc, &(*kids)[1]).get_name("S"), "Link");
  EXPECT_EQ(r.summary.annotations, 2u);
  expect_peers_accept(r.in, r.out, 1);

  // A language already there stays.
  b.catalog().set("Lang", Object::string("fr"));
  Tagged kept = tagged(b.f, s);
  ASSERT_TRUE(kept.doc);
  EXPECT_EQ(*fixture::catalog_of(*kept.doc).get("Lang")->as_string(), "fr");
}

}  // namespace

namespace {

// A form that holds its own old structure: an MCID sequence and StructParents.
obj::ObjRef old_form(Built& b, std::string_view text, double y, std::int64_t struct_parents) {
  const std::string ops = "/Span <</MCID 0>> BDC BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + std::string(text) +
                          ") Tj ET EMC";
  Dict d = Dict::typed("XObject")
               .with("Subtype", Object::name("Form"))
               .with("BBox", Object::rect({0, 0, 612, 792}))
               .with("StructParents", Object(struct_parents))
               .with("Resources", Object(Dict().with("Font", *b.resources(0).get("Font"))));
  return b.f.add(Object(obj::Stream{std::move(d), obj::Bytes(ops.begin(), ops.end())}));
}

TEST(Autotag, FormsWithAnOldStructureAreDrawnThroughCleanedCopies) {
  Built b(2);
  const auto header = old_form(b, "Annual running header", 770, 4);
  const auto body = old_form(b, "Words drawn through a form on the first page", 600, 5);
  b.resources(0).set("XObject", Object(Dict().with("Hdr", Object(header)).with("Body", Object(body))));
  b.resources(1).set("XObject", Object(Dict().with("Hdr", Object(header))));
  b.content(0, "/P <</MCID 0>> BDC /Hdr Do EMC /Body Do " + Built::marked_text(1, "Plain text of page one", 400));
  b.content(1, "/Hdr Do " + Built::marked_text(0, "Plain text of page two", 400));
  const auto root = b.root({b.elem("P", Object(std::int64_t{0}), 0)});
  b.f.objects.at(root).as_dict()->set("ParentTreeNextKey", Object(std::int64_t{6}));
  autotag::Settings s;
  s.replace = true;
  Tagged r = tagged(b.f, s);
  ASSERT_TRUE(r.doc);
  const auto& doc = *r.doc;
  for (std::size_t pg = 0; pg < 2; ++pg) {
    const Dict res = quorsel_a11y::walk::page_resources(doc, pg);
    const Dict xobjects = resolved(doc, res.get("XObject"));
    for (const char* name : {"Hdr", "Body"}) {
      const Object* entry = xobjects.get(name);
      if (!entry) continue;
      const auto form = quorsel_a11y::walk::xobject(doc, *entry->as_ref());
      EXPECT_FALSE(form.dict.contains("StructParents")) << name;
      EXPECT_FALSE(form.dict.contains("StructParent")) << name;
      const std::string data(form.data.begin(), form.data.end());
      EXPECT_EQ(data.find("MCID"), std::string::npos) << data;
      EXPECT_NE(data.find("Tj"), std::string::npos) << data;
    }
    // The running header is an artifact on both pages.
    const std::string c = content_of(doc, pg);
    EXPECT_NE(c.find("/Artifact BMC\n/Hdr Do\n"), std::string::npos) << c;
    EXPECT_EQ(int_of(dict_of(doc, *doc.page_ref(pg)).get("StructParents")), static_cast<std::int64_t>(6 + pg));
  }
  // The form's text was found through the probe, so the form belongs to a paragraph.
  EXPECT_NE(content_of(doc, 0).find("/P <</MCID 0>> BDC\n/Body Do\n"), std::string::npos) << content_of(doc, 0);
  // The form as stored stays for other users.
  const auto original = quorsel_a11y::walk::xobject(doc, header);
  EXPECT_TRUE(original.dict.contains("StructParents"));
  expect_peers_accept(r.in, r.out, 2);
}

}  // namespace

namespace {

// Real manuals from two producers: tagged, they look and read the same, and the checker finds
// every painted item tagged or an artifact and the headings nested.
TEST(AutotagProducers, ManualsLookTheSameAndPassTheChecker) {
  const struct {
    const char* path;
    std::size_t pages;
  } files[] = {{"/usr/share/doc/libtasn1-doc/libtasn1.pdf", 36},
               {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 17}};
  std::size_t ran = 0;
  for (const auto& file : files) {
    if (!std::filesystem::exists(file.path)) continue;
    ++ran;
    const auto in = fixture::read_file(file.path);
    auto doc = fixture::must_open(in);
    auto got = autotag::autotag(doc, {}, {});
    ASSERT_TRUE(got) << file.path << ": " << got.error().debug();
    EXPECT_EQ(got->second.pages, file.pages);
    EXPECT_GT(got->second.paragraphs, 10u);
    EXPECT_GT(got->second.headings, 5u);
    expect_peers_accept(in, got->first, file.pages);
    auto out = fixture::must_open(got->first);
    for (const auto& r : quorsel_a11y::check::run(out, {}).results) {
      const std::string_view id = r.rule->id;
      if (id == "page.tagged_content" || id == "headings.nesting" || id == "page.tagged_annots") {
        EXPECT_EQ(r.status, quorsel_a11y::check::Status::Passed) << file.path << " " << id << ": " << r.message;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "libtasn1-doc and shared-mime-info are not installed";
}

}  // namespace

namespace {

// Generated pages of several shapes: whatever the planning makes of them, the pages look and
// read as before and the peers accept the tree.
TEST(AutotagShapes, PagesLookAndReadAsBefore) {
  const struct {
    const char* name;
    std::string content;
    int rotate;
  } shapes[] = {
      {"page n of m footer", Built::marked_text(std::nullopt, "Body of the page", 600) + Built::marked_text(std::nullopt, "Page 1 of 2", 30), 0},
      {"bullets",
       "BT /F1 11 Tf 72 700 Td (\x95) Tj 20 0 Td (First point) Tj -20 -20 Td (\x95) Tj 20 0 Td (Second point) Tj ET", 0},
      {"rotated page", Built::marked_text(std::nullopt, "Turned with the page", 600), 90},
      {"upward text", "BT /F1 12 Tf 0 1 -1 0 300 100 Tm (Text that runs upward on the page) Tj ET", 0},
      {"inline image with EI in its bytes",
       "q 50 0 0 50 100 500 cm BI /W 2 /H 1 /CS /G /BPC 8 ID EI EI Q " + Built::marked_text(std::nullopt, "Caption", 480), 0},
      {"clipping path", "q 72 600 200 100 re W n " + Built::marked_text(std::nullopt, "Clipped words", 650) + "Q", 0},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Built b(1);
    b.content(0, shape.content);
    if (shape.rotate) b.page_dict(0).set("Rotate", Object(std::int64_t{shape.rotate}));
    Tagged r = tagged(b.f);
    ASSERT_TRUE(r.doc);
    expect_peers_accept(r.in, r.out, 1);
  }
}

}  // namespace

namespace {

// Shapes that need resources or several pages: a ruled table with a header row and a merged
// cell, a figure over a full-page background image, running headers and a text field.
TEST(AutotagShapes, ResourcesAndSeveralPagesLookAndReadAsBefore) {
  const auto cell = [](double x, double y, std::string_view t) {
    return "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + std::string(t) + ") Tj ET ";
  };
  {
    SCOPED_TRACE("ruled table");
    Built b(1);
    std::string c = "0.5 w 72 700 m 372 700 l S 72 680 m 372 680 l S 72 660 m 372 660 l S 72 640 m 372 640 l S "
                    "72 700 m 72 640 l S 222 680 m 222 640 l S 372 700 m 372 640 l S ";
    c += cell(80, 686, "Merged header") + cell(80, 666, "Left one") + cell(230, 666, "Right one") +
         cell(80, 646, "Left two") + cell(230, 646, "Right two");
    b.content(0, c);
    Tagged r = tagged(b.f);
    ASSERT_TRUE(r.doc);
    expect_peers_accept(r.in, r.out, 1);
  }
  {
    SCOPED_TRACE("figure over a background");
    Built b(1);
    b.add_image(0);
    b.content(0, "q 612 0 0 792 0 0 cm /Im1 Do Q q 100 0 0 100 72 500 cm /Im1 Do Q " +
                     Built::marked_text(std::nullopt, "Text over the background image", 700));
    Tagged r = tagged(b.f);
    ASSERT_TRUE(r.doc);
    expect_peers_accept(r.in, r.out, 1);
  }
  {
    SCOPED_TRACE("running headers and a text field");
    Built b(2);
    for (std::size_t i = 0; i < 2; ++i)
      b.content(i, Built::marked_text(std::nullopt, "Chapter 2 Running header", 770) +
                       Built::marked_text(std::nullopt, "Body text of page " + std::to_string(i + 1), 500));
    b.text_field(0, "name", {72, 300, 272, 320}, std::string("Your name"));
    Tagged r = tagged(b.f);
    ASSERT_TRUE(r.doc);
    EXPECT_EQ(r.summary.form_fields, 1u);
    // The header repeats in the same band: an artifact on both pages.
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_NE(content_of(*r.doc, i).find("/Artifact BMC\nBT\n/F1 12 Tf\n72 770"), std::string::npos) << content_of(*r.doc, i);
    expect_peers_accept(r.in, r.out, 2);
  }
}

}  // namespace
