#include "core/structure/ocg_rewrite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/structure/layers.h"
#include "layer_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::Error;
namespace layers = quorsel_core::docedit::layers;
using fixture::edited;
using fixture::LayerDoc;
using fixture::refs;
using fixture::text_of;
using layers::delete_layers;
using layers::DeleteMode;
using layers::FlattenMode;
using layers::LayerRow;
using layers::Mode;
using layers::page_content;
using layers::Rewriter;
using layers::rows;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// Layers A, B, C are objects 3, 4, 5; membership dictionaries follow.
struct Marked {
  LayerDoc d;
  ObjRef a, b, c;
  Dict properties;
  Marked() {
    a = d.layer("A");
    b = d.layer("B");
    c = d.layer("C");
    auto ocmd = [&](Object ocgs, std::optional<std::string_view> policy) {
      Dict m = Dict::typed("OCMD").with("OCGs", std::move(ocgs));
      if (policy) m.set("P", Object::name(*policy));
      return Object(d.add(Object(std::move(m))));
    };
    properties = Dict()
                     .with("PA", Object(a))
                     .with("PB", Object(b))
                     .with("PC", Object(c))
                     .with("MAllOn", ocmd(Object(refs({a, b})), "AllOn"))
                     .with("MAC", ocmd(Object(refs({a, c})), std::nullopt))
                     .with("MAB", ocmd(Object(refs({a, b})), std::nullopt))
                     .with("MAnyOff", ocmd(Object(refs({a, b})), "AnyOff"))
                     .with("MBAllOff", ocmd(Object(b), "AllOff"))
                     .with("MEmpty", ocmd(Object(Array{}), std::nullopt));
    d.page("0 0 m");
  }
};

struct RewriteContentCase {
  const char* name;
  bool flatten;  // delete A (and C when delete_c), or flatten with A shown and B hidden
  bool delete_c;
  std::string input;
  std::string output;  // "=" when unchanged
  std::size_t removed;
};

void PrintTo(const RewriteContentCase& c, std::ostream* os) { *os << c.name; }

class RewriterContent : public ::testing::TestWithParam<RewriteContentCase> {};

TEST_P(RewriterContent, AppliesTheMarkings) {
  const RewriteContentCase& c = GetParam();
  Marked m;
  const auto doc = m.d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Mode mode = c.flatten ? Mode(FlattenMode{{m.a, true}, {m.b, false}})
                        : Mode(c.delete_c ? DeleteMode{m.a, m.c} : DeleteMode{m.a});
  Rewriter rw(*e, mode);
  const auto got = rw.content(c.input, Dict().with("Properties", Object(m.properties)), 0);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got ? text_of(**got) : std::string("="), c.output);
  EXPECT_EQ(rw.removed(), c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriterContent,
    ::testing::Values(
        RewriteContentCase{"EmcWithoutOpenSection", false, false, "0 0 m EMC", "=", 0},
        RewriteContentCase{"OtherSectionsPassThrough", false, false, "/Tag BMC /Span <</MCID 0>> BDC 0 0 m EMC EMC",
                           "=", 0},
        RewriteContentCase{"DeletedInsideKept", false, false, "/OC /PB BDC 1 w /OC /PA BDC 0 0 m S EMC 2 w EMC",
                           "/OC /PB BDC\n1 w\n2 w\nEMC\n", 1},
        RewriteContentCase{"DeletedHoldingSections", false, false,
                           "/OC /PA BDC /X BMC 0 0 m EMC /Y <<>> BDC S EMC EMC 9 w", "9 w\n", 1},
        RewriteContentCase{"TwoDeletedSections", false, false, "/OC /PA BDC 1 w EMC /OC /PA BDC 2 w EMC 3 w",
                           "3 w\n", 2},
        RewriteContentCase{"UnknownNameKeptOnDelete", false, false, "/OC /Nope BDC 0 0 m EMC", "=", 0},
        RewriteContentCase{"InlineLayerlessDictKept", false, false, "/OC <</Foo 1>> BDC 0 0 m EMC", "=", 0},
        RewriteContentCase{"MembershipWithOneDeletedStays", false, false, "/OC /MAC BDC 0 0 m EMC", "=", 0},
        RewriteContentCase{"MembershipWithAllDeletedGoes", false, true, "/OC /MAC BDC 0 0 m EMC 1 w", "1 w\n", 1},
        RewriteContentCase{"MembershipWithoutMembersKept", false, true, "/OC /MEmpty BDC 0 0 m EMC", "=", 0},
        RewriteContentCase{"UnclosedDeletedSectionRemovesTheRest", false, false, "1 w /OC /PA BDC 0 0 m", "1 w\n", 1},
        RewriteContentCase{"FlattenHiddenInsideVisible", true, false, "/OC /PA BDC 1 w /OC /PB BDC 0 0 m EMC 2 w EMC",
                           "1 w\n2 w\n", 1},
        RewriteContentCase{"FlattenUnknownNameUnwrapped", true, false, "/OC /Nope BDC 0 0 m EMC", "0 0 m\n", 0},
        RewriteContentCase{"FlattenUnlistedLayerUnwrapped", true, false, "/OC /PC BDC 0 0 m EMC", "0 0 m\n", 0},
        RewriteContentCase{"FlattenAllOnWithHiddenMember", true, false, "/OC /MAllOn BDC 0 0 m EMC 3 w", "3 w\n", 1},
        RewriteContentCase{"FlattenNoPolicyOneVisible", true, false, "/OC /MAB BDC 0 0 m EMC", "0 0 m\n", 0},
        RewriteContentCase{"FlattenAnyOffWithHiddenMember", true, false, "/OC /MAnyOff BDC 0 0 m EMC", "0 0 m\n", 0},
        RewriteContentCase{"FlattenAllOffOfHidden", true, false, "/OC /MBAllOff BDC 0 0 m EMC", "0 0 m\n", 0},
        RewriteContentCase{"FlattenKeepsOtherSectionsAndStrayEmc", true, false, "EMC /Tag BMC /OC /PA BDC q EMC EMC",
                           "EMC\n/Tag BMC\nq\nEMC\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewriterContent, RefusesContentThatDoesNotParseCompletely) {
  Marked m;
  const auto doc = m.d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Rewriter rw(*e, DeleteMode{m.a});
  const auto got = rw.content("/OC /PA BDC 0 0 m EMC (unclosed", Dict(), 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Error::unsupported("Page 1 could not be read completely; nothing was changed."));
}

obj::Bytes decoded(const document::Document& doc, ObjRef r) {
  auto data = doc.stream_data(r);
  EXPECT_TRUE(data);
  return data ? *data : obj::Bytes();
}

std::string page_content_text(const document::Document& doc, std::size_t i) {
  auto c = page_content(doc, i);
  EXPECT_TRUE(c) << c.error().debug();
  return c ? text_of(*c) : std::string();
}

TEST(RewriterForms, SelfDrawingFormIsRewrittenOnce) {
  Marked m;
  const ObjRef form = m.d.add(Object());
  m.d.f.set(form, Object(obj::Stream{
                      Dict::typed("XObject")
                          .with("Subtype", Object::name("Form"))
                          .with("BBox", Object::rect({0, 0, 10, 10}))
                          .with("Resources", Object(Dict()
                                                        .with("XObject", Object(Dict().with("F", Object(form))))
                                                        .with("Properties", Object(m.properties)))),
                      fixture::bytes_of("/OC /PA BDC 0 0 m EMC /F Do")}));
  m.d.page("/F Do /F Do", Dict().with("XObject", Object(Dict().with("F", Object(form)))));
  const auto doc = m.d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Rewriter rw(*e, DeleteMode{m.a});
  ASSERT_TRUE(rw.all_pages());
  EXPECT_EQ(rw.removed(), 1u);
  EXPECT_EQ(e->update().get(m.d.pages[1]), nullptr);  // the page's own content is unchanged
  const obj::Stream* s = e->update().get(form)->as_stream();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dict.get_name("Filter"), "FlateDecode");
  auto after = edited(doc, [&](edit::Edit& ed) { return Rewriter(ed, DeleteMode{m.a}).all_pages(); });
  ASSERT_TRUE(after);
  EXPECT_EQ(text_of(decoded(*after, form)), "/F Do\n");
}

// Forms drawn from content at depths 0 to 7 are rewritten; the one drawn from depth 8 keeps
// its content.
TEST(RewriterForms, NestedFormsAreFollowedEightLevels) {
  Marked m;
  std::vector<ObjRef> forms;
  for (int i = 0; i < 10; ++i) forms.push_back(m.d.add(Object()));
  for (std::size_t i = 0; i < forms.size(); ++i) {
    Dict res = Dict().with("Properties", Object(m.properties));
    std::string body = "/OC /PA BDC 0 0 m EMC";
    if (i + 1 < forms.size()) {
      res.set("XObject", Object(Dict().with("F", Object(forms[i + 1]))));
      body += " /F Do";
    }
    m.d.f.set(forms[i], Object(obj::Stream{Dict::typed("XObject")
                                               .with("Subtype", Object::name("Form"))
                                               .with("BBox", Object::rect({0, 0, 10, 10}))
                                               .with("Resources", Object(std::move(res))),
                                           fixture::bytes_of(body)}));
  }
  m.d.page("/F Do", Dict().with("XObject", Object(Dict().with("F", Object(forms[0])))));
  const auto doc = m.d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Rewriter rw(*e, DeleteMode{m.a});
  ASSERT_TRUE(rw.all_pages());
  for (std::size_t i = 0; i < forms.size(); ++i)
    EXPECT_EQ(e->update().get(forms[i]) != nullptr, i < 8) << "form " << i;
  EXPECT_EQ(rw.removed(), 8u);
}

TEST(RewriterForms, HiddenImageDrawsAreRemovedAndVisibleFormKeepsItsEncoding) {
  Marked m;
  const ObjRef image = m.d.add(Object(obj::Stream{Dict::typed("XObject")
                                                      .with("Subtype", Object::name("Image"))
                                                      .with("Width", Object(1))
                                                      .with("Height", Object(1))
                                                      .with("ColorSpace", Object::name("DeviceGray"))
                                                      .with("BitsPerComponent", Object(8))
                                                      .with("OC", Object(m.b)),
                                                  obj::Bytes{0}}));
  const obj::Bytes hex = fixture::bytes_of("302030206d>");  // "0 0 m"
  const ObjRef form = m.d.add(Object(obj::Stream{Dict::typed("XObject")
                                                     .with("Subtype", Object::name("Form"))
                                                     .with("BBox", Object::rect({0, 0, 10, 10}))
                                                     .with("OC", Object(m.a))
                                                     .with("Filter", Object::name("ASCIIHexDecode")),
                                                 hex}));
  const Dict res = Dict().with("XObject", Object(Dict().with("Im", Object(image)).with("Fm", Object(form))));
  m.d.page("/Im Do /Fm Do /Im Do", res);
  m.d.page("q /Im Do Q", res);
  const auto doc = m.d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Rewriter rw(*e, FlattenMode{{m.a, true}, {m.b, false}});
  ASSERT_TRUE(rw.all_pages());
  EXPECT_EQ(rw.removed(), 3u);
  EXPECT_EQ(e->update().get(image), nullptr);  // the image stays as it was
  const obj::Stream* f = e->update().get(form)->as_stream();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->dict.contains("OC"));
  EXPECT_EQ(f->dict.get_name("Filter"), "ASCIIHexDecode");
  EXPECT_EQ(f->data, hex);
  auto after = edited(doc, [&](edit::Edit& ed) {
    return Rewriter(ed, FlattenMode{{m.a, true}, {m.b, false}}).all_pages();
  });
  ASSERT_TRUE(after);
  EXPECT_EQ(page_content_text(*after, 1), "/Fm Do\n");
  EXPECT_EQ(page_content_text(*after, 2), "q\nQ\n");
}

TEST(RewriterPages, WritesOnlyWhatChanged) {
  Marked m;
  // Page 1: three content streams; page 2: annotations.
  const ObjRef s1 = m.d.stream("/OC /PA BDC"), s2 = m.d.stream("0 0 m"), s3 = m.d.stream("EMC 1 w");
  const ObjRef three = m.d.page("", Dict().with("Properties", Object(m.properties)));
  m.d.dict(three).set("Contents", Object(refs({s1, s2, s3})));
  const ObjRef gone = m.d.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Square")).with("OC", Object(m.a))));
  const ObjRef kept = m.d.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Square")).with("OC", Object(m.b))));
  const Object direct = Object(Dict::typed("Annot").with("Subtype", Object::name("Square")).with("OC", Object(m.a)));
  const ObjRef annotated = m.d.page("2 w", {}, Dict().with("Annots", Object(Array{Object(gone), Object(kept), direct})));
  const auto doc = m.d.open();
  auto e = edit::Edit::create(doc);
  ASSERT_TRUE(e);
  Rewriter rw(*e, DeleteMode{m.a});
  ASSERT_TRUE(rw.all_pages());
  EXPECT_EQ(rw.removed(), 2u);
  EXPECT_EQ(e->update().get(m.d.pages[0]), nullptr);  // no marking: not written
  const Dict p1 = *e->update().get(three)->as_dict();
  const ObjRef* c = p1.get("Contents")->as_ref();
  ASSERT_TRUE(c);
  EXPECT_EQ(e->update().get(*c)->as_stream()->dict.get_name("Filter"), "FlateDecode");
  const Dict p2 = *e->update().get(annotated)->as_dict();
  EXPECT_EQ(*p2.get("Annots"), Object(Array{Object(kept), direct}));
  EXPECT_EQ(*p2.get("Contents"), *doc.page_dict(2)->get("Contents"));  // content untouched

  // Flattening unwraps the kept annotation in place.
  auto f = edit::Edit::create(doc);
  ASSERT_TRUE(f);
  Rewriter flat(*f, FlattenMode{});
  ASSERT_TRUE(flat.all_pages());
  EXPECT_FALSE(f->update().get(kept)->as_dict()->contains("OC"));
  EXPECT_EQ(f->update().get(annotated), nullptr);
}

// The platform parser takes truncated Flate data with only a warning; the rewriter must not
// write back what it could not read.
TEST(RewriterPages, TruncatedContentFailsAndChangesNothing) {
  Marked m;
  const std::string body = "/OC /PA BDC 0 0 1 rg 100 100 200 200 re f EMC\n" + std::string(2000, ' ') + "1 w\n";
  obj::Stream z = obj::Stream::deflated(Dict(), fixture::bytes_of(body));
  z.data.resize(z.data.size() - 6);
  const ObjRef content = m.d.add(Object(std::move(z)));
  const ObjRef page = m.d.page("", Dict().with("Properties", Object(m.properties)));
  m.d.dict(page).set("Contents", Object(content));
  m.d.properties(Dict());
  const auto doc = m.d.open();
  EXPECT_TRUE(doc.stream_data(content)) << "the parser refuses truncated data by itself now";

  const Error want = Error::unsupported("Page 2 could not be read completely; nothing was changed.");
  EXPECT_EQ(page_content(doc, 1).error(), want);
  auto deleted = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(delete_layers(e, std::vector<ObjRef>{m.a}));
    return {};
  });
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), want);
  auto flattened = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(layers::flatten(e, {}));
    return {};
  });
  ASSERT_FALSE(flattened);
  EXPECT_EQ(flattened.error(), want);
}

// --- written files, read back by other tools ---

struct LayerGray {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Page 1 drawn by mutool at 36 dpi in grey; nothing when mutool is missing or fails.
std::optional<LayerGray> draw_gray(std::span<const std::uint8_t> pdf) {
  const fixture::TempFile file;
  file.write(pdf);
  const auto out = file.folder() / "page.pgm";
  if (fixture::run_program({"mutool", "draw", "-q", "-r", "36", "-c", "gray", "-o", out.string(),
                            file.path().string(), "1"}) != 0)
    return std::nullopt;
  auto img = fixture::read_pnm(fixture::read_file(out));
  if (!img || img->channels != 1) return std::nullopt;
  LayerGray g;
  g.width = img->width;
  g.height = img->height;
  g.pixels = std::move(img->samples);
  return g;
}

std::size_t headers(const document::Document& doc, ObjRef r) {
  const std::string file(doc.data()->begin(), doc.data()->end());
  const std::string header = "\n" + std::to_string(r.num) + " 0 obj";
  std::size_t n = 0;
  for (auto at = file.find(header); at != std::string::npos; at = file.find(header, at + 1)) ++n;
  return n;
}

TEST(LayerOperations, OutputsPassOtherToolsAndKeepSharedImagesSingle) {
  LayerDoc d;
  const ObjRef ink = d.layer("Ink"), other = d.layer("Other");
  const ObjRef image = d.add(Object(obj::Stream{Dict::typed("XObject")
                                                    .with("Subtype", Object::name("Image"))
                                                    .with("Width", Object(2))
                                                    .with("Height", Object(2))
                                                    .with("ColorSpace", Object::name("DeviceGray"))
                                                    .with("BitsPerComponent", Object(8))
                                                    .with("OC", Object(ink)),
                                                obj::Bytes{0, 0, 0, 0}}));
  const Dict res = Dict()
                       .with("Properties", Object(Dict().with("L1", Object(ink)).with("L2", Object(other))))
                       .with("XObject", Object(Dict().with("Im", Object(image))));
  // A black square of the Ink layer at (100, 100)-(300, 300); the image at the top right.
  const std::string content =
      "/OC /L1 BDC 0 g 100 100 200 200 re f EMC /OC /L2 BDC 0 g 400 100 50 50 re f EMC "
      "q 100 0 0 100 400 600 cm /Im Do Q";
  for (int i = 0; i < 3; ++i) d.page(content, res);
  d.properties(Dict().with("Order", Object(refs({ink, other}))));
  const auto doc = d.open();

  auto deleted = edited(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    if (TRY(delete_layers(e, std::vector<ObjRef>{ink})) != 6) return std::unexpected(Error::invalid());
    return {};
  });
  auto flattened = edited(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    if (TRY(layers::flatten(e, std::vector<std::pair<ObjRef, bool>>{{other, false}})) != 3)
      return std::unexpected(Error::invalid());
    return {};
  });
  auto merged =
      edited(doc, [&](edit::Edit& e) { return layers::merge(e, std::vector<ObjRef>{ink}, other); });
  ASSERT_TRUE(deleted) << deleted.error().debug();
  ASSERT_TRUE(flattened) << flattened.error().debug();
  ASSERT_TRUE(merged) << merged.error().debug();

  EXPECT_EQ(headers(*deleted, image), 1u);  // dropped draws leave the image alone
  EXPECT_EQ(headers(*flattened, image), 2u);  // its OC removed once
  EXPECT_EQ(headers(*merged, image), 2u);
  EXPECT_EQ(rows(*deleted), (std::vector<LayerRow>{{"Other", 0, other}}));
  EXPECT_FALSE(flattened->resolve_dict(ObjRef{1, 0})->contains("OCProperties"));
  EXPECT_FALSE(flattened->resolve_dict(image)->contains("OC"));
  for (const auto* out : {&*deleted, &*flattened, &*merged}) {
    EXPECT_EQ(fixture::qpdf_check(*out->data()), 0);
    EXPECT_FALSE(out->was_repaired());
  }

  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  const auto before = draw_gray(*doc.data());
  const auto after = draw_gray(*deleted->data());
  ASSERT_TRUE(before && after);
  // 36 dpi: the square's centre (200, 200) is pixel (100, height - 100).
  EXPECT_LT(before->at(100, before->height - 100), 64);
  EXPECT_GT(after->at(100, after->height - 100), 192);
  // The Other layer's square at (425, 125) is still drawn.
  EXPECT_LT(after->at(212, after->height - 62), 64);
}

}  // namespace
