#include "core/optimize/optimize.h"
#include "core/optimize/images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/content/content.h"
#include "core/optimize/tidy.h"
#include "core/write/parallel.h"
#include "affinity.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace opt = quorsel_core::optimize;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace document = quorsel_core::document;
using document::Document;
using fixture::name;
using fixture::PdfFixture;
using fixture::ref;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

// Settings under which nothing is removed for its own sake and nothing is re-encoded.
opt::Settings nothing_removed() {
  opt::Settings s = opt::high_quality();
  s.remove_alternate_images = s.remove_thumbnails = s.remove_private_data = false;
  s.remove_invalid_links = s.lzw_to_flate = s.optimize_content = false;
  s.object_streams = false;
  return s;
}

std::expected<opt::Report, Error> run(const PdfFixture& f, const opt::Settings& s,
                                      std::vector<std::string>* steps = nullptr) {
  const auto doc = fixture::open_document(f);
  if (!doc) return std::unexpected(Error::invalid());
  return opt::optimize(*doc, s, [steps](std::string_view t) {
    if (steps) steps->emplace_back(t);
    return false;
  });
}

// The written file passes qpdf's check as well as the input did (0: no warning).
Document reopened(const opt::Report& r, int input_check = 0) {
  EXPECT_EQ(fixture::qpdf_check(r.bytes), fixture::have_program("qpdf") ? input_check : -1);
  Document doc = fixture::must_open(r.bytes);
  EXPECT_FALSE(doc.was_repaired());
  return doc;
}

obj::Dict catalog(const Document& doc) { return fixture::catalog_of(doc); }

// A one-page file holding `data` as a stream under the catalog's /Extra, optimized with the
// Standard preset and opened again: the document and where /Extra points now.
std::pair<std::optional<Document>, std::optional<ObjRef>> standard_extra(const obj::Bytes& data) {
  PdfFixture f = fixture::page_document(1);
  fixture::catalog_of(f).set("Extra", Object(f.add(Object(obj::Stream{Dict(), data}))));
  const auto report = run(f, opt::standard());
  EXPECT_TRUE(report) << report.error().message();
  if (!report) return {};
  Document doc = reopened(*report);
  const obj::Dict cat = catalog(doc);
  const Object* moved = cat.get("Extra");
  std::optional<ObjRef> ref;
  if (moved && moved->as_ref()) ref = *moved->as_ref();
  return {std::move(doc), ref};
}

// The subtypes of page 1's annotations, in order.
std::vector<std::string> annot_subtypes(const Document& doc) {
  std::vector<std::string> out;
  const auto page = doc.page_dict(0);
  if (!page) return out;
  const Object annots = doc.resolve(page->get("Annots") ? *page->get("Annots") : Object());
  if (!annots.as_array()) return out;
  for (const Object& a : *annots.as_array()) {
    const Object d = doc.resolve(a);
    if (d.as_dict()) out.emplace_back(d.as_dict()->get_name("Subtype").value_or("?"));
  }
  return out;
}

// One page (object 3) with every kind of object a discard flag removes: catalog entries,
// a name tree of scripts and files, page entries and a row of annotations.
PdfFixture rich_document() {
  PdfFixture f = fixture::page_document(1);
  Dict& cat = fixture::catalog_of(f);
  const ObjRef js_action = f.add(Object(Dict::typed("Action").with("S", name("JavaScript")).with("JS", str("app.alert(1)"))));
  cat.set("OpenAction", Object(Dict().with("S", name("GoTo")).with("D", Object(Array{ref(3), name("Fit")}))
                                   .with("Next", Object(js_action))));
  cat.set("AA", Object(Dict().with("WC", Object(js_action))));
  cat.set("Outlines", f.add(Object(Dict::typed("Outlines").with("Count", 0))));
  cat.set("Metadata", f.add(fixture::stream("<x:xmpmeta/>", Dict::typed("Metadata").with("Subtype", name("XML")))));
  cat.set("PieceInfo", Object(Dict().with("App", Object(Dict().with("Private", str("x"))))));
  cat.set("StructTreeRoot", f.add(Object(Dict::typed("StructTreeRoot"))));
  cat.set("MarkInfo", Object(Dict().with("Marked", true)));
  cat.set("AF", Object(Array{}));
  const ObjRef file = f.add(Object(Dict::typed("Filespec").with("F", str("a.txt"))));
  cat.set("Names", Object(Dict().with("JavaScript", Object(Dict().with("Names", Object(Array{str("a"), Object(js_action)}))))
                               .with("EmbeddedFiles", Object(Dict().with("Names", Object(Array{str("a.txt"), Object(file)}))))));

  const Object rect = Object::rect({10, 10, 50, 50});
  auto annot = [&](const char* subtype, Dict extra = {}) {
    Dict d = Dict::typed("Annot").with("Subtype", name(subtype)).with("Rect", rect);
    for (const auto& e : extra) d.set(e.key, e.value);
    return Object(f.add(Object(std::move(d))));
  };
  const Array annots{
      annot("Text", Dict().with("StructParent", 3)),
      annot("Popup"),
      annot("FileAttachment", Dict().with("FS", Object(file))),
      annot("Link", Dict().with("A", Object(Dict().with("S", name("URI")).with("URI", str("https://example.org/"))))),
      annot("Link", Dict().with("A", Object(Dict().with("S", name("GoTo")).with("D", Object(Array{ref(3), name("Fit")}))))),
      annot("Link", Dict().with("Dest", Object(Array{ref(js_action.num), name("Fit")}))),
      annot("Link", Dict().with("Dest", str("named"))),
      annot("Widget", Dict().with("FT", name("Btn")).with("T", str("send"))
                        .with("A", Object(Dict().with("S", name("SubmitForm")).with("F", str("https://example.org/")))))
                        ,
      annot("Widget", Dict().with("FT", name("Btn")).with("T", str("run")).with("A", Object(js_action))
                        .with("AA", Object(Dict().with("E", Object(js_action))))),
      Object(Dict::typed("Annot").with("Subtype", name("Square"))),  // direct: dropped uncounted
      ref(999),                                                       // dangling: dropped uncounted
  };
  Dict& page = *f.objects.at(fixture::kPage0).as_dict();
  page.set("Annots", Object(annots));
  page.set("Thumb", f.add(fixture::stream("thumb")));
  page.set("PieceInfo", Object(Dict().with("App", Object(Dict()))));
  page.set("Metadata", f.add(fixture::stream("<x:xmpmeta/>")));
  page.set("StructParents", 0);
  page.set("AA", Object(Dict().with("O", Object(js_action))));
  return f;
}

struct DiscardRow {
  const char* name;
  std::function<void(opt::Settings&)> set;
  std::uint64_t discarded;
  std::function<void(const Document&)> check;
};

class DiscardFlags : public testing::TestWithParam<DiscardRow> {};

TEST_P(DiscardFlags, RemoveWhatTheyNameAndCountIt) {
  opt::Settings s = nothing_removed();
  GetParam().set(s);
  const auto report = run(rich_document(), s);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->objects_discarded, GetParam().discarded);
  const Document doc = reopened(*report);
  GetParam().check(doc);
}

const std::vector<std::string> kAllAnnots{"Text", "Popup", "FileAttachment", "Link", "Link", "Link", "Link", "Widget", "Widget"};

INSTANTIATE_TEST_SUITE_P(
    Table, DiscardFlags,
    testing::Values(
        DiscardRow{"Nothing", [](opt::Settings&) {}, 0,
                   [](const Document& d) {
                     EXPECT_EQ(annot_subtypes(d), kAllAnnots);
                     for (const char* k : {"Outlines", "Metadata", "PieceInfo", "StructTreeRoot", "OpenAction", "AA", "AF"})
                       EXPECT_TRUE(catalog(d).contains(k)) << k;
                   }},
        DiscardRow{"Comments", [](opt::Settings& s) { s.remove_comments = true; }, 3,
                   [](const Document& d) {
                     EXPECT_EQ(annot_subtypes(d), (std::vector<std::string>{"Link", "Link", "Link", "Link", "Widget", "Widget"}));
                   }},
        DiscardRow{"Attachments", [](opt::Settings& s) { s.remove_attachments = true; }, 2,
                   [](const Document& d) {
                     EXPECT_EQ(annot_subtypes(d), (std::vector<std::string>{"Text", "Popup", "Link", "Link", "Link", "Link", "Widget", "Widget"}));
                     EXPECT_FALSE(catalog(d).contains("AF"));
                     const Object names = d.resolve(*catalog(d).get("Names"));
                     EXPECT_FALSE(names.as_dict()->contains("EmbeddedFiles"));
                     EXPECT_TRUE(names.as_dict()->contains("JavaScript"));
                   }},
        DiscardRow{"ExternalLinks", [](opt::Settings& s) { s.remove_external_links = true; }, 1,
                   [](const Document& d) {
                     EXPECT_EQ(annot_subtypes(d), (std::vector<std::string>{"Text", "Popup", "FileAttachment", "Link", "Link", "Link", "Widget", "Widget"}));
                   }},
        DiscardRow{"InvalidLinks", [](opt::Settings& s) { s.remove_invalid_links = true; }, 1,
                   [](const Document& d) {
                     EXPECT_EQ(annot_subtypes(d), (std::vector<std::string>{"Text", "Popup", "FileAttachment", "Link", "Link", "Link", "Widget", "Widget"}));
                   }},
        // Catalog OpenAction (GoTo then JavaScript) and AA, the name tree's scripts, the
        // page's AA (uncounted) and the script widget's A and AA (one).
        DiscardRow{"JavaScript", [](opt::Settings& s) { s.remove_javascript = true; }, 4,
                   [](const Document& d) {
                     EXPECT_FALSE(catalog(d).contains("OpenAction"));
                     EXPECT_FALSE(catalog(d).contains("AA"));
                     EXPECT_FALSE(d.resolve(*catalog(d).get("Names")).as_dict()->contains("JavaScript"));
                     EXPECT_FALSE(d.page_dict(0)->contains("AA"));
                     EXPECT_EQ(annot_subtypes(d), kAllAnnots);
                   }},
        DiscardRow{"FormActions", [](opt::Settings& s) { s.remove_form_actions = true; }, 1,
                   [](const Document& d) { EXPECT_EQ(annot_subtypes(d), kAllAnnots); }},
        DiscardRow{"Thumbnails", [](opt::Settings& s) { s.remove_thumbnails = true; }, 1,
                   [](const Document& d) { EXPECT_FALSE(d.page_dict(0)->contains("Thumb")); }},
        DiscardRow{"PrivateData", [](opt::Settings& s) { s.remove_private_data = true; }, 2,
                   [](const Document& d) {
                     EXPECT_FALSE(catalog(d).contains("PieceInfo"));
                     EXPECT_FALSE(d.page_dict(0)->contains("PieceInfo"));
                   }},
        DiscardRow{"SearchIndex", [](opt::Settings& s) { s.remove_search_index = true; }, 1,
                   [](const Document& d) {
                     EXPECT_FALSE(catalog(d).contains("PieceInfo"));
                     EXPECT_TRUE(d.page_dict(0)->contains("PieceInfo"));
                   }},
        DiscardRow{"Structure", [](opt::Settings& s) { s.remove_structure = true; }, 2,
                   [](const Document& d) {
                     EXPECT_FALSE(catalog(d).contains("StructTreeRoot"));
                     EXPECT_FALSE(catalog(d).contains("MarkInfo"));
                     EXPECT_FALSE(d.page_dict(0)->contains("StructParents"));
                   }},
        DiscardRow{"Bookmarks", [](opt::Settings& s) { s.remove_bookmarks = true; }, 1,
                   [](const Document& d) { EXPECT_FALSE(catalog(d).contains("Outlines")); }},
        DiscardRow{"Metadata", [](opt::Settings& s) { s.remove_metadata = true; }, 2,
                   [](const Document& d) {
                     EXPECT_FALSE(catalog(d).contains("Metadata"));
                     EXPECT_FALSE(d.page_dict(0)->contains("Metadata"));
                   }}),
    [](const testing::TestParamInfo<DiscardRow>& info) { return std::string(info.param.name); });

TEST(Optimize, FormActionsGoOnlyFromSubmitWidgets) {
  opt::Settings s = nothing_removed();
  s.remove_form_actions = true;
  const auto report = run(rich_document(), s);
  ASSERT_TRUE(report);
  const Document doc = reopened(*report);
  const Object annots = doc.resolve(*doc.page_dict(0)->get("Annots"));
  const Object send = doc.resolve(annots.as_array()->at(7));
  const Object script = doc.resolve(annots.as_array()->at(8));
  EXPECT_FALSE(send.as_dict()->contains("A"));
  EXPECT_TRUE(script.as_dict()->contains("A"));
}

TEST(Optimize, RefusesEncryptedDocumentsBeforeAnyStep) {
  const auto plain = fixture::page_document(1).bytes();
  const auto locked = fixture::qpdf_transform(plain, {"--encrypt", "", "owner", "256", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf missing";
  const Document doc = fixture::must_open(locked);
  std::vector<std::string> steps;
  const auto r = opt::optimize(doc, opt::standard(), [&](std::string_view t) {
    steps.emplace_back(t);
    return false;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(r.error().message(), opt::kEncryptedRefusal);
  EXPECT_TRUE(steps.empty());
}

// A document handed over is worked on itself: the same file and report as from a caller's
// document it only reads, and an encrypted one is refused the same way.
TEST(Optimize, HandedOverDocumentGivesWhatAKeptOneGives) {
  const PdfFixture f = fixture::page_document(3);
  const auto kept = run(f, opt::standard());
  ASSERT_TRUE(kept);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto given = opt::optimize(std::move(*doc), opt::standard(), {});
  ASSERT_TRUE(given);
  EXPECT_EQ(given->input_size, kept->input_size);
  EXPECT_EQ(given->optimized_size, kept->optimized_size);
  EXPECT_EQ(given->bytes.size(), kept->bytes.size());
  EXPECT_EQ(given->images_recompressed, kept->images_recompressed);
  EXPECT_EQ(given->objects_discarded, kept->objects_discarded);
  EXPECT_EQ(fixture::must_open(given->bytes).page_count(), 3u);

  const auto locked = fixture::qpdf_transform(f.bytes(), {"--encrypt", "", "owner", "256", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf missing";
  Document encrypted = fixture::must_open(locked);
  bool announced = false;
  const auto refused = opt::optimize(std::move(encrypted), opt::standard(), [&](std::string_view) {
    announced = true;
    return false;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), opt::kEncryptedRefusal);
  EXPECT_FALSE(announced);
}

TEST(Optimize, AnnouncesStepsAndStopsWhenAsked) {
  std::vector<std::string> steps;
  const auto r = run(fixture::page_document(1), opt::standard(), &steps);
  ASSERT_TRUE(r);
  EXPECT_EQ(steps, (std::vector<std::string>{"Finding images", "Discarding objects", "Recompressing images",
                                             "Optimizing page content", "Writing"}));
  for (const char* stop_at : {"Discarding objects", "Recompressing images"}) {
    const auto doc = fixture::open_document(fixture::page_document(1));
    ASSERT_TRUE(doc);
    const auto stopped = opt::optimize(*doc, opt::standard(), [&](std::string_view t) { return t == stop_at; });
    ASSERT_FALSE(stopped) << stop_at;
    EXPECT_EQ(stopped.error().message(), opt::kCancelled);
  }
}

// A file the optimizer wrote is already at its smallest: no preset makes it smaller again, and
// the report says so (the callers then keep the document as it is).
TEST(Optimize, OwnResultIsNotSmallerAgain) {
  const auto first = run(fixture::page_document(3), opt::standard());
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->smaller());
  const Document once = fixture::must_open(first->bytes);
  for (const opt::Settings& s : {opt::standard(), opt::mobile(), opt::high_quality()}) {
    const auto again = opt::optimize(once, s, {});
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->smaller()) << again->input_size << " -> " << again->optimized_size;
    EXPECT_EQ(again->input_size, first->bytes.size());
  }
}

obj::Bytes zlib_at(const obj::Bytes& data, int level) {
  uLongf cap = compressBound(static_cast<uLong>(data.size()));
  obj::Bytes out(cap);
  EXPECT_EQ(compress2(out.data(), &cap, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(cap);
  return out;
}

// The streams an optimization writes are deflated at zlib's best level; other writers keep
// the default once it is over.
TEST(Optimize, DeflatesAtTheBestLevel) {
  // Words drawn from a small list repeat at distances where the two levels part ways.
  static constexpr const char* kWords[] = {"page ", "content ", "stream ", "object ", "font ", "image ",
                                           "xref ", "trailer ", "catalog ", "annotation "};
  std::string text;
  std::uint32_t seed = 12345;
  while (text.size() < 60000) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % 10];
  }
  const obj::Bytes data(text.begin(), text.end());
  ASSERT_NE(zlib_at(data, 9), zlib_at(data, 6));

  const auto [doc, moved] = standard_extra(data);
  ASSERT_TRUE(doc && moved);
  EXPECT_EQ(doc->resolve_dict(*moved)->get_name("Filter"), "FlateDecode");
  EXPECT_EQ(doc->raw_stream_data(*moved).value(), zlib_at(data, 9));
  EXPECT_EQ(obj::Stream::deflated(Dict(), data).data, zlib_at(data, 6));
}

// A stream of several MiB is deflated in pieces on several threads: it decodes to the same
// bytes (for qpdf and MuPDF) and stores within a fraction of a percent of one zlib pass.
TEST(Optimize, LargeStreamsDeflateInPiecesAsWellAsInOne) {
  std::string text;
  std::uint32_t seed = 777;
  while (text.size() < (std::size_t{5} << 20)) {
    seed = seed * 1103515245u + 12345u;
    text += std::to_string(seed % 100000) + " 0.5 " + (seed & 1 ? "m\n" : "l\n");
  }
  const obj::Bytes data(text.begin(), text.end());
  const auto [doc, moved] = standard_extra(data);
  ASSERT_TRUE(doc && moved);
  EXPECT_EQ(doc->stream_data(*moved).value(), data);
  const auto stored = doc->raw_stream_data(*moved).value().size();
  EXPECT_LE(static_cast<double>(stored), 1.005 * static_cast<double>(zlib_at(data, 9).size()));
}

// Next chains are followed through references and direct dictionaries; one that loops ends.
TEST(HasJs, FollowsNextChainsAndEndsOnLoops) {
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(Dict().with("S", name("GoTo")).with("Next", ref(11))));
  f.set(11, Object(Dict().with("S", name("Named")).with("Next", ref(10))));  // loops back
  f.set(12, Object(Dict().with("S", name("GoTo")).with("Next", Object(Dict().with("S", name("JavaScript"))))));
  f.set(13, Object(Dict().with("S", name("GoTo")).with("Next", Object(Array{ref(14)}))));  // arrays not followed
  f.set(14, Object(Dict().with("S", name("JavaScript"))));
  auto opened = fixture::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  const auto& e = *opened.edit;
  const Object r10 = ref(10), r12 = ref(12), r13 = ref(13), r14 = ref(14), dest = Object(Array{ref(3)});
  EXPECT_FALSE(opt::has_js(e, &r10));
  EXPECT_TRUE(opt::has_js(e, &r12));
  EXPECT_FALSE(opt::has_js(e, &r13));
  EXPECT_TRUE(opt::has_js(e, &r14));
  EXPECT_FALSE(opt::has_js(e, &dest));
  EXPECT_FALSE(opt::has_js(e, nullptr));
}

// A simple font's descriptor, with a program stream of made-up bytes.
ObjRef simple_font(PdfFixture& f, const char* subtype, const char* font_name, int flags, const char* file_key) {
  const ObjRef program = f.add(fixture::stream("not a real font program"));
  const ObjRef fd = f.add(Object(Dict::typed("FontDescriptor").with("FontName", name(font_name)).with("Flags", flags)
                                     .with(file_key, Object(program))));
  f.add(Object(Dict::typed("Font").with("Subtype", name(subtype)).with("BaseFont", name(font_name))
                   .with("FontDescriptor", Object(fd))));
  return fd;
}

TEST(Optimize, UnembedsOnlyWholeStandardSimpleFonts) {
  PdfFixture f = fixture::page_document(1);
  struct Row {
    const char* name;
    const char* subtype;
    int flags;
    bool unembedded;
  };
  const Row rows[] = {
      {"Arial,Bold", "TrueType", 32, true},     {"ABCDEF+Arial", "TrueType", 32, false},
      {"Arial", "TrueType", 4, false},          {"ZapfDingbats", "Type1", 4, true},
      {"HelveticaNeue", "Type1", 32, true},     {"Palatino", "Type1", 32, false},
      {"Times New Roman", "TrueType", 32, true},
  };
  std::vector<ObjRef> descriptors;
  for (const Row& r : rows) descriptors.push_back(simple_font(f, r.subtype, r.name, r.flags, "FontFile2"));
  // An Identity-H CID Arial: its descriptor is a CID font's and keeps the program.
  const ObjRef cid_fd = f.add(Object(Dict::typed("FontDescriptor").with("FontName", name("Arial")).with("Flags", 32)
                                         .with("FontFile2", f.add(fixture::stream("cid program")))));
  const Dict system_info = Dict().with("Registry", str("Adobe")).with("Ordering", str("Identity")).with("Supplement", 0);
  const ObjRef cid = f.add(Object(Dict::typed("Font").with("Subtype", name("CIDFontType2")).with("BaseFont", name("Arial"))
                                      .with("CIDSystemInfo", Object(system_info)).with("FontDescriptor", Object(cid_fd))));
  f.add(Object(Dict::typed("Font").with("Subtype", name("Type0")).with("BaseFont", name("Arial"))
                   .with("Encoding", name("Identity-H")).with("DescendantFonts", Object(Array{Object(cid)}))));
  // The fonts are reached from the page so that the rewrite keeps them.
  Dict& fonts = *f.objects.at(fixture::kPage0).as_dict()->get_mut("Resources")->as_dict()->get_mut("Font")->as_dict();
  for (const auto& [r, o] : f.objects)
    if (o.as_dict() && o.as_dict()->get_name("Type") == "Font" && o.as_dict()->get_name("Subtype") != "CIDFontType2")
      fonts.set("X" + std::to_string(r.num), Object(r));

  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto report = opt::optimize(*doc, opt::mobile(), {});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->fonts_unembedded, 4u);
  // The rewrite renumbers objects: find each descriptor again by its name and flags.
  const Document out = reopened(*report);
  std::map<std::string, bool> embedded;
  for (std::uint32_t n = 1; n < out.object_count(); ++n) {
    const auto d = out.resolve_dict(ObjRef{n, 0});
    if (!d || d->get_name("Type") != "FontDescriptor") continue;
    const std::string key = std::string(d->get_name("FontName").value_or("")) + "/" + obj::debug(*d->get("Flags"));
    embedded[key] = d->contains("FontFile2");
  }
  for (const Row& r : rows)
    EXPECT_EQ(embedded[std::string(r.name) + "/Int(" + std::to_string(r.flags) + ")"], !r.unembedded) << r.name;
  // The CID Arial and the simple symbolic Arial share name and flag 32 / 4: the CID one is Int(32).
  EXPECT_EQ(embedded.count("Arial/Int(32)"), 1u);
  EXPECT_TRUE(embedded["Arial/Int(32)"]);

  if (!fixture::have_program("pdffonts")) return;
  fixture::TempFile tmp("mobile.pdf");
  tmp.write(report->bytes);
  const auto listing = fixture::program_output({"pdffonts", tmp.path().string()});
  ASSERT_TRUE(listing);
  // name type encoding emb sub uni object ID: "emb" is the fourth word from the end.
  std::map<std::string, std::vector<std::string>> emb;
  for (const std::string& line : fixture::lines_of(*listing)) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (w.size() >= 7) emb[w[0]].push_back(w[w.size() - 5]);
  }
  EXPECT_EQ(emb["Arial,Bold"], std::vector<std::string>{"no"}) << *listing;
  EXPECT_EQ(emb["ABCDEF+Arial"], std::vector<std::string>{"yes"}) << *listing;
  // The simple symbolic Arial and the Identity-H one both keep their programs.
  EXPECT_EQ(emb["Arial"], (std::vector<std::string>{"yes", "yes"})) << *listing;
}

// LZW data of bytes below 250 in number: each byte its own 9-bit code between Clear and EOD.
obj::Bytes lzw_literal(std::string_view text) {
  obj::Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t code) {
    acc = (acc << 9) | code;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  put(256);
  for (char c : text) put(static_cast<unsigned char>(c));
  put(257);
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

obj::Bytes ascii85(const obj::Bytes& in) {
  obj::Bytes out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    std::uint32_t v = 0;
    const std::size_t n = std::min<std::size_t>(4, in.size() - i);
    for (std::size_t k = 0; k < 4; ++k) v = v * 256 + (k < n ? in[i + k] : 0);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.insert(out.end(), group, group + n + 1);
  }
  out.push_back('~');
  out.push_back('>');
  return out;
}

TEST(Optimize, ReencodesLzwStreamsWithFlate) {
  PdfFixture f = fixture::page_document(1);
  const std::string content = "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET\n";
  f.set(4, Object(obj::Stream{Dict().with("Filter", Object(Array{name("ASCII85Decode"), name("LZWDecode")}))
                                  .with("DecodeParms", Object(Array{Object(), Object(Dict().with("EarlyChange", 1))})),
                              ascii85(lzw_literal(content))}));
  const ObjRef kept = f.add(Object(obj::Stream{Dict().with("Filter", Object(Array{name("LZWDecode"), name("RunLengthDecode")})),
                                               lzw_literal(std::string("\x02" "abc\x80", 5))}));
  fixture::catalog_of(f).set("Extra", Object(kept));
  opt::Settings s = nothing_removed();
  s.lzw_to_flate = true;
  const auto report = run(f, s);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->lzw_streams, 1u);
  const Document doc = reopened(*report);
  const Object contents = *doc.page_dict(0)->get("Contents");
  const auto dict = doc.resolve_dict(*contents.as_ref());
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get_name("Filter"), "FlateDecode");
  EXPECT_FALSE(dict->contains("DecodeParms"));
  EXPECT_EQ(doc.stream_data(*contents.as_ref()).value(), obj::Bytes(content.begin(), content.end()));
  const auto extra = doc.resolve_dict(*catalog(doc).get("Extra")->as_ref());
  EXPECT_EQ(opt::filters(*extra), (std::vector<std::string>{"LZWDecode", "RunLengthDecode"}));
}

// Content is rewritten only when it reads completely and back as itself, and only when that
// stores smaller.
TEST(Optimize, RewritesContentOnlyWhenItReadsBackTheSame) {
  struct Row {
    const char* why;
    std::string content;
    bool rewritten;
  };
  const std::string verbose = "q\n" + std::string(400, ' ') + "1   0   0   1   0   0   cm\n%comment\nQ\n" +
                              "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET\n";
  const Row rows[] = {
      {"spacious", verbose, true},
      // The writer keeps every digit a real needs, so such content rewrites as it reads.
      {"a real of seven decimals", verbose + "0.1234567 0 0 1 0 0 cm\n", true},
      {"unterminated inline image", verbose + "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01", false},
  };
  for (const Row& r : rows) {
    PdfFixture f = fixture::page_document(1);
    f.set(4, fixture::stream(r.content));
    opt::Settings s = nothing_removed();
    s.optimize_content = true;
    SCOPED_TRACE(r.why);
    const auto report = run(f, s);
    ASSERT_TRUE(report);
    // qpdf warns of the unterminated inline image in the input already.
    const Document doc = reopened(*report, fixture::qpdf_check(f.bytes()));
    const Object contents = *doc.page_dict(0)->get("Contents");
    const auto data = doc.stream_data(*contents.as_ref());
    ASSERT_TRUE(data) << r.why;
    if (r.rewritten) {
      EXPECT_EQ(quorsel_core::content::parse_checked(*data), quorsel_core::content::parse_checked(r.content)) << r.why;
      EXPECT_LT(data->size(), r.content.size()) << r.why;
    } else {
      EXPECT_EQ(*data, obj::Bytes(r.content.begin(), r.content.end())) << r.why;
    }
  }
}

// Bytes that Flate cannot shrink, from a fixed linear congruential sequence.
std::uint8_t noise_byte(std::size_t i) {
  std::uint64_t x = i * 6364136223846793005ull + 1442695040888963407ull;
  x ^= x >> 29;
  x *= 0xbf58476d1ce4e5b9ull;
  return static_cast<std::uint8_t>(x >> 56);
}

// A large image's trials deflate it in pieces and stop once their pieces take more than what
// is stored: samples that deflate smaller are stored anew and decode the same, and samples
// that no trial makes smaller keep their stored bytes.
TEST(Optimize, LargeImagesAreStoredAnewOnlyWhenTheirPiecesDeflateSmaller) {
  struct Case {
    const char* name;
    bool noise;
    int level;  // of the stored stream
  };
  for (const Case c : {Case{"a gradient stored at level 1", false, 1}, Case{"noise stored at level 9", true, 9}}) {
    SCOPED_TRACE(c.name);
    constexpr std::size_t kSide = 1024;  // 3 MiB of samples: several pieces
    obj::Bytes rgb(kSide * kSide * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = c.noise ? noise_byte(i) : static_cast<std::uint8_t>((i / 3 % kSide + i / 3 / kSide) / 8 + i % 3);
    const obj::Bytes stored = zlib_at(rgb, c.level);
    PdfFixture f = fixture::page_document(1);
    const Dict dict = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", 1024).with("Height", 1024)
                          .with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8)
                          .with("Filter", name("FlateDecode"));
    fixture::catalog_of(f).set("Extra", Object(f.add(Object(obj::Stream{dict, stored}))));
    const auto report = run(f, opt::standard());
    ASSERT_TRUE(report) << report.error().message();
    const Document doc = reopened(*report);
    const obj::Dict cat = catalog(doc);
    const Object* moved = cat.get("Extra");
    ASSERT_TRUE(moved && moved->as_ref());
    EXPECT_EQ(doc.stream_data(*moved->as_ref()).value(), rgb);
    const obj::Bytes now = doc.raw_stream_data(*moved->as_ref()).value();
    if (c.noise)
      EXPECT_EQ(now, stored);
    else
      EXPECT_LT(now.size(), stored.size());
  }
}

// PNG filtering as it is usually guessed, byte by byte: each row through the filter whose
// bytes, taken as signed, sum to the least magnitude (the first such on a tie).
obj::Bytes png_filtered(const obj::Bytes& pixels, std::size_t row, std::size_t bpp) {
  const auto paeth = [](int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  obj::Bytes out;
  for (std::size_t at = 0; at + row <= pixels.size(); at += row) {
    obj::Bytes best;
    std::int64_t least = -1;
    for (int tag = 0; tag < 5; ++tag) {
      obj::Bytes filtered{static_cast<std::uint8_t>(tag)};
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < row; ++i) {
        const int a = i >= bpp ? pixels[at + i - bpp] : 0, b = at ? pixels[at + i - row] : 0;
        const int c = i >= bpp && at ? pixels[at + i - row - bpp] : 0;
        const int guess = tag == 0 ? 0 : tag == 1 ? a : tag == 2 ? b : tag == 3 ? (a + b) / 2 : paeth(a, b, c);
        const auto v = static_cast<std::uint8_t>(pixels[at + i] - guess);
        filtered.push_back(v);
        sum += std::abs(static_cast<int>(static_cast<std::int8_t>(v)));
      }
      if (least < 0 || sum < least) {
        least = sum;
        best = std::move(filtered);
      }
    }
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

// An image stored anew through PNG predictors has each row filtered as the usual guess picks,
// whatever the filter, for rows of whole blocks of bytes and rows with some left over.
TEST(Optimize, PredictedImageRowsTakeTheirCheapestFilter) {
  for (const std::uint32_t width : {48u, 37u}) {
    SCOPED_TRACE(width);
    constexpr std::size_t kHeight = 40;
    const std::size_t row = std::size_t{width} * 3;
    obj::Bytes rgb(row * kHeight);
    // Rows of four kinds: a ramp across, a copy of the row above, a ramp down with a step, and a
    // ramp both ways; each kind favours another filter.
    for (std::size_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint32_t k = 0; k < 3; ++k) {
          std::uint8_t& v = rgb[y * row + x * 3 + k];
          switch (y % 4) {
            case 0: v = static_cast<std::uint8_t>(7 * x + 40 * k); break;
            case 1: v = rgb[(y - 1) * row + x * 3 + k]; break;
            case 2: v = static_cast<std::uint8_t>(3 * y + (x > width / 2 ? 90 : 0) + k); break;
            default: v = static_cast<std::uint8_t>(2 * x + 5 * y + 11 * k); break;
          }
        }
    PdfFixture f = fixture::page_document(1);
    const Dict dict = Dict::typed("XObject").with("Subtype", name("Image"))
                          .with("Width", static_cast<std::int64_t>(width))
                          .with("Height", static_cast<std::int64_t>(kHeight))
                          .with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8)
                          .with("Filter", name("FlateDecode"));
    fixture::catalog_of(f).set("Extra", Object(f.add(Object(obj::Stream{dict, zlib_at(rgb, 0)}))));
    const auto report = run(f, opt::high_quality());
    ASSERT_TRUE(report) << report.error().message();
    const Document doc = reopened(*report);
    const ObjRef moved = *catalog(doc).get("Extra")->as_ref();
    const auto stored = doc.resolve_dict(moved);
    ASSERT_TRUE(stored && stored->get("DecodeParms"));
    EXPECT_EQ(*stored->get("DecodeParms"), Object(Dict().with("Predictor", 15).with("Colors", 3)
                                                       .with("BitsPerComponent", 8).with("Columns", static_cast<std::int64_t>(width))));
    const obj::Bytes expected = png_filtered(rgb, row, 3);
    std::set<int> tags;
    for (std::size_t at = 0; at < expected.size(); at += row + 1) tags.insert(expected[at]);
    EXPECT_GE(tags.size(), 3u);  // the rows do take several filters
    uLongf size = expected.size();
    obj::Bytes filtered(size);
    const obj::Bytes raw = doc.raw_stream_data(moved).value();
    ASSERT_EQ(uncompress(filtered.data(), &size, raw.data(), raw.size()), Z_OK);
    filtered.resize(size);
    EXPECT_EQ(filtered, expected);
    EXPECT_EQ(doc.stream_data(moved).value(), rgb);
  }
}

// A 600 x 600 image drawn one inch wide and again four inches wide: Standard reduces it to 150
// pixels, once.
TEST(Optimize, DownsamplesImagesByTheirSmallestDrawing) {
  PdfFixture f = fixture::page_document(1);
  obj::Bytes rgb(600 * 600 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = noise_byte(i);
  const ObjRef image = f.add(Object(obj::Stream::deflated(
      Dict::typed("XObject").with("Subtype", name("Image")).with("Width", 600).with("Height", 600)
          .with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8).with("Alternates", Object(Array{})),
      rgb)));
  // A second image drawn at exactly the threshold: re-encoded at its own size.
  obj::Bytes small(225 * 225 * 3);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = noise_byte(i + 7);
  const ObjRef at_threshold = f.add(Object(obj::Stream::deflated(
      Dict::typed("XObject").with("Subtype", name("Image")).with("Width", 225).with("Height", 225)
          .with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8),
      small)));
  f.set(4, fixture::stream("q 72 0 0 72 10 10 cm /Im0 Do Q q 288 0 0 288 100 100 cm /Im0 Do Q "
                           "q 72 0 0 72 400 600 cm /Im1 Do Q"));
  f.objects.at(fixture::kPage0).as_dict()->set(
      "Resources", Object(Dict().with("XObject", Object(Dict().with("Im0", Object(image)).with("Im1", Object(at_threshold))))));
  const auto report = run(f, opt::standard());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->images_downsampled, 1u);
  EXPECT_EQ(report->images_recompressed, 2u);
  if (fixture::have_program("pdfimages")) {
    fixture::TempFile tmp("standard.pdf");
    tmp.write(report->bytes);
    const auto listing = fixture::program_output({"pdfimages", "-list", tmp.path().string()});
    ASSERT_TRUE(listing);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : fixture::lines_of(*listing)) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
      if (w.size() >= 14 && w[0] == "1") rows.push_back(w);
    }
    ASSERT_EQ(rows.size(), 3u) << *listing;
    EXPECT_EQ(rows[0][3], "150");
    EXPECT_EQ(rows[0][8], "jpeg");
    EXPECT_EQ(rows[0][12], "150");  // the one-inch drawing
    EXPECT_EQ(rows[2][3], "225");
    EXPECT_EQ(rows[2][12], "225");
  }
  EXPECT_EQ(report->objects_discarded, 1u);  // the Alternates
  EXPECT_TRUE(report->smaller());
  EXPECT_EQ(report->optimized_size, report->bytes.size());
  const Document doc = reopened(*report);
  const auto xobjects = doc.resolve(*doc.page_dict(0)->get("Resources")->as_dict()->get("XObject"));
  const auto stored = doc.resolve_dict(*xobjects.as_dict()->get("Im0")->as_ref());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored->get("Width"), Object(150));
  EXPECT_EQ(stored->get_name("Filter"), "DCTDecode");
}

// A drawn image whose re-encoding is not kept is deflated anew from the samples the image step
// decoded, or decoded again when its stream holds more than its samples: either way it is
// stored, and counted, as the same image is when no page draws it.
TEST(Optimize, DrawnImagesKeptLosslessAreStoredAsUndrawnOnes) {
  struct Case {
    const char* name;
    std::size_t extra;  // bytes past the samples in the stream
    bool predicted;     // stored through PNG predictors
  };
  for (const Case c : {Case{"samples alone", 0, false}, Case{"samples through predictors", 0, true},
                       Case{"samples and more", 300, false}}) {
    SCOPED_TRACE(c.name);
    // Small squares of white and of a ramp, which JPEG stores larger than Flate does.
    constexpr std::size_t kSide = 120, kSamples = kSide * kSide * 3;
    obj::Bytes rgb(kSamples + c.extra);
    for (std::size_t i = 0; i < kSamples; ++i) {
      const std::size_t x = i / 3 % kSide, y = i / 3 / kSide;
      rgb[i] = static_cast<std::uint8_t>((x / 3 + y / 5) % 2 ? 255 : (x * 2 + i % 3 * 30) % 256);
    }
    for (std::size_t i = kSamples; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    Dict dict = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", 120).with("Height", 120)
                    .with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8)
                    .with("Filter", name("FlateDecode"));
    obj::Bytes data = rgb;
    if (c.predicted) {
      dict.set("DecodeParms", Object(Dict().with("Predictor", 12).with("Colors", 3).with("Columns", 120)));
      data.clear();
      for (std::size_t at = 0; at < rgb.size(); at += kSide * 3) {
        data.push_back(2);  // Up
        for (std::size_t i = at; i < at + kSide * 3; ++i)
          data.push_back(static_cast<std::uint8_t>(rgb[i] - (at ? rgb[i - kSide * 3] : 0)));
      }
    }
    const obj::Stream stored{dict, zlib_at(data, 1)};
    std::map<bool, std::pair<Dict, obj::Bytes>> written;  // drawn or not -> dictionary and data
    for (const bool drawn : {true, false}) {
      PdfFixture f = fixture::page_document(1);
      const ObjRef image = f.add(Object(stored));
      if (drawn) {
        f.set(4, fixture::stream("q 72 0 0 72 10 10 cm /Im0 Do Q"));
        f.objects.at(fixture::kPage0).as_dict()->set(
            "Resources", Object(Dict().with("XObject", Object(Dict().with("Im0", Object(image))))));
      } else {
        fixture::catalog_of(f).set("Extra", Object(image));
      }
      const auto report = run(f, opt::standard());
      ASSERT_TRUE(report) << report.error().message();
      EXPECT_EQ(report->images_recompressed, 1u) << drawn;
      const Document doc = reopened(*report);
      ObjRef moved = *catalog(doc).get(drawn ? "Pages" : "Extra")->as_ref();
      if (drawn) {
        const Object xobjects = doc.resolve(*doc.page_dict(0)->get("Resources")->as_dict()->get("XObject"));
        moved = *xobjects.as_dict()->get("Im0")->as_ref();
      }
      const obj::Bytes decoded = doc.stream_data(moved).value();
      ASSERT_GE(decoded.size(), kSamples);
      EXPECT_TRUE(std::equal(rgb.begin(), rgb.begin() + kSamples, decoded.begin()));
      written[drawn] = {*doc.resolve_dict(moved), doc.raw_stream_data(moved).value()};
    }
    EXPECT_EQ(written[true].first.get_name("Filter"), "FlateDecode");
    EXPECT_LT(written[true].second.size(), stored.data.size());
    EXPECT_EQ(written[true].first, written[false].first);
    EXPECT_EQ(written[true].second, written[false].second);
  }
}

// Every preset writes cross-reference entries as narrow as the file allows: offsets in as few
// bytes as the last one needs, and one byte for generations and indices. qpdf checks the file,
// MuPDF opens it without repair and mutool lists its pages through those entries.
TEST(Optimize, CrossReferenceEntriesAreNoWiderThanTheFileNeeds) {
  struct Row {
    const char* why;
    std::size_t filler;  // bytes of an incompressible stream added to three pages
    int offset_bytes;
  };
  const Row rows[] = {{"small file", 0, 2}, {"past 64 KiB", 90000, 3}};
  for (const Row& r : rows) {
    PdfFixture f = fixture::page_document(3);
    if (r.filler > 0) {
      obj::Bytes noise(r.filler);
      for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = noise_byte(i);
      fixture::catalog_of(f).set("Extra", Object(f.add(Object(obj::Stream::deflated(Dict(), noise)))));
    }
    for (const auto& [preset, settings] : std::vector<std::pair<std::string, opt::Settings>>{
             {"standard", opt::standard()}, {"mobile", opt::mobile()}, {"hq", opt::high_quality()}}) {
      SCOPED_TRACE(std::string(r.why) + " " + preset);
      const auto report = run(f, settings);
      ASSERT_TRUE(report) << report.error().message();
      const Document doc = reopened(*report);
      EXPECT_EQ(doc.page_count(), 3u);
      fixture::TempFile tmp("narrow.pdf");
      tmp.write(report->bytes);
      const auto trailer = fixture::program_output({"mutool", "show", tmp.path().string(), "trailer"});
      ASSERT_TRUE(trailer);
      EXPECT_NE(trailer->find("/W [ 1 " + std::to_string(r.offset_bytes) + " 1 ]"), std::string::npos) << *trailer;
      const auto pages = fixture::program_output({"mutool", "show", tmp.path().string(), "pages"});
      ASSERT_TRUE(pages);
      EXPECT_EQ(fixture::lines_of(*pages).size(), 3u) << *pages;
    }
  }
}

// Page 1 of each file drawn by mutool at 144 dpi: the largest difference of one sample, or
// 256 when either does not draw or the sizes differ.
int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  fixture::TempFile tmp("a.pdf");
  const auto draw = [&](const std::vector<std::uint8_t>& bytes, const std::string& name) -> std::optional<fixture::Pnm> {
    const auto pdf = tmp.folder() / (name + ".pdf");
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto ppm = tmp.folder() / (name + ".ppm");
    if (fixture::run_program({"mutool", "draw", "-q", "-r", "144", "-o", ppm.string(), pdf.string(), "1"}) != 0)
      return std::nullopt;
    return fixture::read_pnm(fixture::read_file(ppm));
  };
  const auto x = draw(a, "before"), y = draw(b, "after");
  if (!x || !y || x->width != y->width || x->height != y->height || x->samples.size() != y->samples.size()) return 256;
  int most = 0;
  for (std::size_t i = 0; i < x->samples.size(); ++i) most = std::max(most, std::abs(x->samples[i] - y->samples[i]));
  return most;
}

// The most decimals any number of these operators' operands is written with.
std::size_t most_decimals(const obj::Bytes& content, const std::set<std::string>& operators) {
  std::size_t most = 0;
  for (const auto& op : quorsel_core::content::parse(content)) {
    if (!operators.contains(op.op)) continue;
    for (const Object& o : op.operands) {
      const std::vector<quorsel_core::content::Op> one{quorsel_core::content::Op("n", {o})};
      const obj::Bytes written = quorsel_core::content::serialize(one);
      const std::string text(written.begin(), written.end());
      const auto point = text.find('.');
      if (point == std::string::npos) continue;
      const auto end = text.find_first_not_of("0123456789", point + 1);
      most = std::max(most, (end == std::string::npos ? text.size() : end) - point - 1);
    }
  }
  return most;
}

// Content optimization drops operators that set what the state already holds and rounds path
// coordinates to what the page can show, and the page draws as before at 144 dpi: a sample may
// differ by an eighth of its range where a curve is flattened into other segments, while a
// point moved by a third of a pixel, a lost colour or line width differs by far more.
TEST(Optimize, TidiedContentDrawsTheSame) {
  struct Row {
    const char* why;
    std::string content;
    std::size_t dropped;        // operations fewer than the input's
    std::size_t path_decimals;  // at most, in m l c re w
  };
  const Row rows[] = {
      {"colours set again", "0 0 1 rg 0 0 1 RG 10 10 50 50 re f 0 0 1 rg 0 0 1 RG 70 10 50 50 re B", 2, 0},
      {"Q restores the colour set before q",
       "1 0 0 rg q 0 0 1 rg 10 10 50 50 re f Q 1 0 0 rg 70 10 50 50 re f q 0 0 1 rg Q 0 0 1 rg 130 10 50 50 re f",
       1, 0},
      {"a parameter dictionary forgets the line width",
       "4 w 10 10 m 100 10 l S /GS0 gs 4 w 10 50 m 100 50 l S 4 w 10 90 m 100 90 l S", 1, 0},
      {"six decimals",
       "0.123456 0.654321 0.333333 rg 10.123456 20.654321 m 100.987654 20.111111 l 100.555555 80.444444 l f "
       "0.199249 w 10.000001 100.999999 m 200.123456 150.654321 220.5 170.25 250.987654 120.000001 c S",
       0, 2},
      {"a quote operator sets word spacing", "1 Tw BT /F1 24 Tf 10 100 Td 8 0 (a b c) \" 1 Tw (a b c) Tj ET", 0, 0},
      {"a hairline keeps its width", "0.003 w 10 10 m 200 10 l S", 0, 3},
      {"dash lengths stay exact", "[3.004 3.004] 0 d 2 w 10.001 10 m 590.004 10 l S", 0, 0},
      {"a scaled drawing keeps more", "q 50 0 0 50 0 0 cm 0.123456 0.234567 m 2.345678 0.456789 l 2.2 3.9 l f Q", 0,
       4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    PdfFixture f = fixture::page_document(1);
    f.set(4, fixture::stream(r.content));
    Dict& page = *f.objects.at(fixture::kPage0).as_dict();
    const Dict helvetica = Dict::typed("Font").with("Subtype", name("Type1")).with("BaseFont", name("Helvetica"));
    page.set("Resources", Object(Dict().with("ExtGState", Object(Dict().with("GS0", Object(Dict().with("LW", 12)))))
                                     .with("Font", Object(Dict().with("F1", Object(helvetica))))));
    opt::Settings s = nothing_removed();
    s.optimize_content = true;
    s.colour = s.grey = opt::standard().colour;  // Standard's tolerance
    const auto report = run(f, s);
    ASSERT_TRUE(report) << report.error().message();
    const Document doc = reopened(*report);
    const Object contents = *doc.page_dict(0)->get("Contents");
    const auto data = doc.stream_data(*contents.as_ref());
    ASSERT_TRUE(data);
    EXPECT_EQ(quorsel_core::content::parse(*data).size() + r.dropped, quorsel_core::content::parse(r.content).size());
    EXPECT_EQ(most_decimals(*data, {"m", "l", "c", "re", "w"}), r.path_decimals);
    EXPECT_LE(most_decimals(*data, {"rg", "RG"}), 3u);
    EXPECT_LE(largest_difference(f.bytes(), report->bytes), 32);
  }
}

// A page whose content is read and tidied in many slices comes out as one tidying of its
// whole reading: a colour set again after a slice's end is still dropped, a q before it is
// still undone by the Q after it, and no operation at a slice's edge is lost or doubled.
TEST(Optimize, ContentTidiedInSlicesIsTidiedAsAWhole) {
  std::string content;
  for (int i = 0; i < 30000; ++i) {
    if (i % 7 == 0) content += "q 0 0 1 rg 0.5 w 1.123456 1 m 2 2.654321 l S Q\n";
    else content += "1 0 0 rg 0.5 w 0.123456 0.5 m 1.25 2.987654 l S\n";
    if (i % 1000 == 999) content += "/GS0 gs\n";
  }
  PdfFixture f = fixture::page_document(1);
  f.set(4, fixture::stream(content));
  Dict& page = *f.objects.at(fixture::kPage0).as_dict();
  page.set("Resources", Object(Dict().with("ExtGState", Object(Dict().with("GS0", Object(Dict().with("LW", 2)))))));
  opt::Settings s = nothing_removed();
  s.optimize_content = true;
  s.colour = s.grey = opt::standard().colour;
  const auto report = run(f, s);
  ASSERT_TRUE(report) << report.error().message();
  const Document doc = reopened(*report);
  const auto data = doc.stream_data(*doc.page_dict(0)->get("Contents")->as_ref());
  ASSERT_TRUE(data);
  const auto whole = opt::tidy(quorsel_core::content::parse(content + "\n"), opt::tidying(s));
  const auto got = quorsel_core::content::parse(*data);
  ASSERT_LT(whole.size(), quorsel_core::content::parse(content).size());
  ASSERT_EQ(got.size(), whole.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

// A file with work for every step that runs on several threads: pages whose content tidies,
// one long enough to be read in many slices; Flate content stored at a fast level; drawn
// images tried with and without predictors, one large enough to be deflated in pieces and one
// that Standard downsamples; LZW text.
PdfFixture busy_document() {
  constexpr std::uint32_t kPages = 12;
  PdfFixture f = fixture::page_document(kPages);
  auto image = [&](std::uint32_t width, std::uint32_t height, bool noise) {
    obj::Bytes rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = noise ? noise_byte(i) : static_cast<std::uint8_t>((i / 3 % width + i / 3 / width) / 8 + i % 3);
    const Dict dict = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", width)
                          .with("Height", height).with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8)
                          .with("Filter", name("FlateDecode"));
    return Object(f.add(Object(obj::Stream{dict, zlib_at(rgb, 1)})));
  };
  const Object large = image(1024, 768, false);  // 2.25 MiB of samples: three pieces
  const Object photo = image(400, 400, true);
  for (std::uint32_t i = 0; i < kPages; ++i) {
    std::string content;
    const int repeats = i == 0 ? 3000 : 20;
    for (int k = 0; k < repeats; ++k)
      content += "1 0 0 rg 1 0 0 rg 0.5 w " + std::to_string(k % 500) + ".123456 10 m 20 20.654321 l S\n";
    content += "q 72 0 0 72 10 10 cm /Im0 Do Q q 144 0 0 144 100 100 cm /Im1 Do Q\n";
    const obj::Bytes text(content.begin(), content.end());
    f.set(4 + 2 * i, Object(obj::Stream{Dict().with("Filter", name("FlateDecode")), zlib_at(text, 1)}));
    const Object own = image(48 + i, 40, false);
    Dict& page = *f.objects.at(ObjRef{3 + 2 * i, 0}).as_dict();
    page.set("Resources", Object(Dict().with("XObject", Object(Dict().with("Im0", i % 2 ? large : photo)
                                                                    .with("Im1", own)))));
  }
  fixture::catalog_of(f).set(
      "Extra", Object(f.add(Object(obj::Stream{Dict().with("Filter", name("LZWDecode")),
                                               lzw_literal("BT /F1 24 Tf 72 700 Td (Extra) Tj ET\n")}))));
  return f;
}

// A file with its identifier taken out: the identifier hashes the time.
std::string without_id(const obj::Bytes& file) {
  std::string text(file.begin(), file.end());
  const std::size_t id = text.rfind("/ID [");
  const std::size_t end = id == std::string::npos ? id : text.find(']', id);
  EXPECT_NE(end, std::string::npos);
  if (end != std::string::npos) text.erase(id, end + 1 - id);
  return text;
}

// Each preset writes the same file on one processor, on two and on eight (or as many as the
// test may use): what ends first on which thread, and how many share the work, does not
// reach the output, and the identifier, whatever its bytes, takes the same room.
TEST(Optimize, SameFileOnAnyNumberOfProcessors) {
  const fixture::Affinity affinity;
  ASSERT_FALSE(affinity.given().empty());
  const PdfFixture f = busy_document();
  for (const auto& [preset, settings] : std::vector<std::pair<std::string, opt::Settings>>{
           {"standard", opt::standard()}, {"mobile", opt::mobile()}, {"hq", opt::high_quality()}}) {
    SCOPED_TRACE(preset);
    std::optional<opt::Report> alone;
    for (const std::size_t processors : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
      ASSERT_TRUE(affinity.keep_first(processors));
      EXPECT_EQ(quorsel_core::parallel::processors(), std::min(processors, affinity.given().size()));
      auto report = run(f, settings);
      ASSERT_TRUE(report) << report.error().message();
      if (!alone) {
        EXPECT_TRUE(report->smaller());
        EXPECT_GT(report->images_recompressed, 0u);
        alone = std::move(*report);
        continue;
      }
      EXPECT_EQ(report->bytes.size(), alone->bytes.size()) << processors;
      EXPECT_TRUE(without_id(report->bytes) == without_id(alone->bytes)) << processors;
      EXPECT_EQ(report->images_recompressed, alone->images_recompressed) << processors;
      EXPECT_EQ(report->images_downsampled, alone->images_downsampled) << processors;
      EXPECT_EQ(report->lzw_streams, alone->lzw_streams) << processors;
    }
  }
}

// Files from other producers come back whole: qpdf accepts them, MuPDF opens them without
// repair, poppler reads the same text, and with High quality draws the same pixels.
TEST(Optimize, ProducersFilesReadAndDrawAsBefore) {
  if (!fixture::have_program("pdftotext") || !fixture::have_program("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const std::string prose =
      ".TL\nOptimizer check\n.PP\nThe quick brown fox jumps over the lazy dog, twice: "
      "the quick brown fox jumps over the lazy dog.\n.bp\n.PP\nSecond page, with \\fBbold\\fP and \\fIitalic\\fP words.\n";
  int produced = 0;
  auto producers = fixture::groff_producers(true);
  // A pdfTeX manual with outlines, links and Type 1 fonts, when installed.
  const bool manual = std::filesystem::exists("/usr/share/doc/libtasn1-doc/libtasn1.pdf");
  if (manual) producers.push_back({"pdfTeX", {}, "cp /usr/share/doc/libtasn1-doc/libtasn1.pdf out.pdf"});
  for (const auto& producer : producers) {
    if (!fixture::have_tools(producer)) continue;
    fixture::TempFile tmp("prose.ms");
    fixture::write_text(tmp.path(), prose);
    ASSERT_TRUE(fixture::produce_pdf(producer, tmp.folder())) << producer.name;
    ++produced;
    const auto input = fixture::read_file(tmp.folder() / "out.pdf");
    const Document doc = fixture::must_open(input);
    auto poppler = [&](const std::vector<std::uint8_t>& bytes, const char* tool, const std::string& out) {
      const auto path = tmp.folder() / "peer.pdf";
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      std::vector<std::string> argv{tool};
      if (std::string(tool) == "pdftoppm") argv.insert(argv.end(), {"-r", "72"});
      argv.insert(argv.end(), {path.string(), (tmp.folder() / out).string()});
      EXPECT_EQ(fixture::run_program(argv), 0) << tool;
    };
    poppler(input, "pdftotext", "before.txt");
    poppler(input, "pdftoppm", "before");
    for (const auto& [preset, settings] : std::vector<std::pair<std::string, opt::Settings>>{
             {"standard", opt::standard()}, {"mobile", opt::mobile()}, {"hq", opt::high_quality()}}) {
      const auto report = opt::optimize(doc, settings, {});
      ASSERT_TRUE(report) << producer.name << " " << preset << ": " << report.error().message();
      const Document out = reopened(*report);
      EXPECT_EQ(out.page_count(), doc.page_count());
      if (std::string(producer.name) == "pdfTeX") {
        EXPECT_TRUE(report->smaller()) << preset;
      }
      poppler(report->bytes, "pdftotext", "after.txt");
      EXPECT_EQ(fixture::read_text(tmp.folder() / "after.txt"), fixture::read_text(tmp.folder() / "before.txt"))
          << producer.name << " " << preset;
      if (preset != "hq") continue;
      poppler(report->bytes, "pdftoppm", "after");
      for (std::size_t p = 1; p <= doc.page_count(); ++p) {
        // pdftoppm pads page numbers to the width of the page count.
        std::string number = std::to_string(p);
        number.insert(0, std::to_string(doc.page_count()).size() - number.size(), '0');
        const std::string n = "-" + number + ".ppm";
        EXPECT_EQ(fixture::read_file(tmp.folder() / ("after" + n)), fixture::read_file(tmp.folder() / ("before" + n)))
            << producer.name << " page " << p;
      }
    }
  }
  if (produced == 0) GTEST_SKIP() << "no producer installed";
}

}  // namespace
