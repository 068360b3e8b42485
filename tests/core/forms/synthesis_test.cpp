#include "core/forms/synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "core/document/document.h"
#include "core/forms/fields.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace quorsel_core::forms {
namespace {

using obj::Array;
using obj::Bytes;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr ObjRef kPage{3, 0};

Object real(double v) { return Object(v); }
Object integer(std::int64_t v) { return Object(v); }

// A one-page form (400 × 400) built widget by widget; merged field-widgets unless kids are given.
struct WidgetForm {
  fixture::PdfFixture f = fixture::page_document(1, {0, 0, 400, 400});
  Array fields, annots;
  Dict acroform;

  Dict widget(obj::Rect r, Dict extra = Dict()) {
    return std::move(extra)
        .with("Type", Object::name("Annot"))
        .with("Subtype", Object::name("Widget"))
        .with("Rect", Object::rect(r))
        .with("P", Object(kPage))
        .with("F", integer(4));
  }
  // A field that is its own widget.
  ObjRef field(obj::Rect r, Dict d) {
    const ObjRef ref = f.add(Object(widget(r, std::move(d))));
    fields.emplace_back(ref);
    annots.emplace_back(ref);
    return ref;
  }
  // A field whose widgets are kids without /T.
  std::pair<ObjRef, std::vector<ObjRef>> group(Dict parent, std::vector<std::pair<obj::Rect, Dict>> kids) {
    const ObjRef pref = f.add(Object(Dict()));
    Array kid_refs;
    std::vector<ObjRef> out;
    for (auto& [r, d] : kids) {
      const ObjRef k = f.add(Object(widget(r, std::move(d)).with("Parent", Object(pref))));
      kid_refs.emplace_back(k);
      annots.emplace_back(k);
      out.push_back(k);
    }
    f.set(pref, Object(std::move(parent).with("Kids", Object(std::move(kid_refs)))));
    fields.emplace_back(pref);
    return {pref, out};
  }
  Bytes bytes() {
    Dict page = *f.objects.at(kPage).as_dict();
    page.set("Annots", Object(annots));
    f.set(kPage, Object(std::move(page)));
    Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
    Dict form = acroform;
    form.set("Fields", Object(fields));
    catalog.set("AcroForm", Object(std::move(form)));
    f.set(1, Object(std::move(catalog)));
    return f.bytes();
  }
};

Dict text(const char* name, const char* value) {
  return Dict()
      .with("FT", Object::name("Tx"))
      .with("T", Object::string(name))
      .with("V", Object::string(value))
      .with("DA", Object::string("/Helv 0 Tf 0 g"));
}

std::optional<document::Document> open(const Bytes& bytes) {
  auto doc = document::Document::from_bytes(bytes);
  EXPECT_TRUE(doc) << doc.error().debug();
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The widget's dictionary in the file.
Dict widget_of(const Bytes& bytes, ObjRef ref) {
  auto doc = open(bytes);
  auto d = doc ? doc->resolve_dict(ref) : std::nullopt;
  EXPECT_TRUE(d);
  return d.value_or(Dict());
}

std::optional<Bytes> synthesize(const Bytes& in) {
  auto doc = open(in);
  if (!doc) return std::nullopt;
  auto out = synthesize_widget_appearances(*doc);
  EXPECT_TRUE(out) << out.error().debug();
  return out ? *out : std::nullopt;
}

// The N entry of the widget's /AP: a reference, or for buttons a dictionary of states.
const Object* normal(const Dict& w) {
  const Object* ap = w.get("AP");
  return ap && ap->as_dict() ? ap->as_dict()->get("N") : nullptr;
}

TEST(Synthesis, EveryKindWithoutAppearanceGetsOneUpdateThenNothing) {
  WidgetForm form;
  const ObjRef tx = form.field({20, 350, 220, 370}, text("name", "Ada"));
  const ObjRef cb = form.field({20, 320, 32, 332}, Dict().with("FT", Object::name("Btn")).with("T", Object::string("agree")).with("V", Object::name("Yes")));
  const auto [radio, kids] = form.group(
      Dict().with("FT", Object::name("Btn")).with("Ff", integer(0x8000)).with("T", Object::string("pick")),
      {{{20, 290, 32, 302}, Dict()}, {{40, 290, 52, 302}, Dict()}});
  const ObjRef pb = form.field({20, 250, 120, 270}, Dict()
                                                        .with("FT", Object::name("Btn"))
                                                        .with("Ff", integer(0x10000))
                                                        .with("T", Object::string("go"))
                                                        .with("MK", Object(Dict().with("CA", Object::string("Go")))));
  const ObjRef combo = form.field({20, 220, 120, 240}, text("city", "b")
                                                           .with("FT", Object::name("Ch"))
                                                           .with("Ff", integer(0x20000))
                                                           .with("Opt", Object(Array{Object(Array{Object::string("a"), Object::string("Aachen")}),
                                                                                     Object(Array{Object::string("b"), Object::string("Bonn")})})));
  const ObjRef list = form.field({20, 150, 120, 210}, text("pets", "cat")
                                                          .with("FT", Object::name("Ch"))
                                                          .with("Opt", Object(Array{Object::string("cat"), Object::string("dog")})));
  const ObjRef sig = form.field({200, 20, 380, 60}, Dict().with("FT", Object::name("Sig")).with("T", Object::string("sign")));
  const Bytes original = form.bytes();

  const auto out = synthesize(original);
  ASSERT_TRUE(out);
  // One incremental update: the old bytes are a prefix, and one more %%EOF follows.
  ASSERT_GT(out->size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), out->begin()));
  const std::string added(out->begin() + static_cast<std::ptrdiff_t>(original.size()), out->end());
  EXPECT_EQ(added.find("startxref"), added.rfind("startxref")) << "one update section";
  EXPECT_NE(added.find("startxref"), std::string::npos);
  EXPECT_EQ(fixture::qpdf_check(*out), 0);

  for (ObjRef w : {tx, pb, combo, list}) {
    const Dict widget = widget_of(*out, w);
    const Object* n = normal(widget);
    ASSERT_TRUE(n && n->as_ref()) << w.num;
  }
  const Dict cbw = widget_of(*out, cb);
  ASSERT_TRUE(normal(cbw) && normal(cbw)->as_dict());
  EXPECT_TRUE(normal(cbw)->as_dict()->get("Yes") && normal(cbw)->as_dict()->get("Off"));
  EXPECT_EQ(cbw.get_name("AS"), std::optional<std::string_view>("Yes"));
  for (ObjRef k : kids) {
    const Dict kw = widget_of(*out, k);
    ASSERT_TRUE(normal(kw) && normal(kw)->as_dict());
    EXPECT_EQ(kw.get_name("AS"), std::optional<std::string_view>("Off"));  // no value
  }
  EXPECT_FALSE(widget_of(*out, sig).contains("AP"));
  (void)radio;

  // What a viewer reads from the appearance streams.
  fixture::TempFile file;
  file.write(*out);
  const auto words = fixture::program_output({"pdftotext", file.path().string(), "-"});
  ASSERT_TRUE(words);
  for (const char* shown : {"Ada", "Go", "Bonn", "cat", "dog"}) EXPECT_NE(words->find(shown), std::string::npos) << shown;

  // Everything has an appearance now.
  EXPECT_FALSE(synthesize(*out));
}

TEST(Synthesis, NeedAppearancesRedrawsTextAndChoiceOnly) {
  WidgetForm form;
  form.acroform.set("NeedAppearances", Object(true));
  const ObjRef stale = form.f.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")), Bytes{}}));
  const Dict ap = Dict().with("N", Object(stale));
  const Dict button_ap = Dict().with("N", Object(Dict().with("Yes", Object(stale)).with("Off", Object(stale))));
  const ObjRef tx = form.field({20, 350, 220, 370}, text("name", "Ada").with("AP", Object(ap)));
  const ObjRef list = form.field({20, 150, 120, 210}, text("pets", "cat").with("FT", Object::name("Ch")).with("AP", Object(ap)));
  const ObjRef cb = form.field({20, 320, 32, 332}, Dict().with("FT", Object::name("Btn")).with("T", Object::string("c")).with("AP", Object(button_ap)).with("AS", Object::name("Off")));
  const Bytes original = form.bytes();

  const auto out = synthesize(original);
  ASSERT_TRUE(out);
  for (ObjRef w : {tx, list}) {
    const Dict widget = widget_of(*out, w);
    const Object* n = normal(widget);
    ASSERT_TRUE(n && n->as_ref());
    EXPECT_NE(*n->as_ref(), stale);
  }
  EXPECT_EQ(widget_of(*out, cb), widget_of(original, cb));
  // The flag stays; text and choice widgets are redrawn on every run while it asks for it.
  auto doc = open(*out);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(synthesize(*out));

  // Without the flag the same form needs nothing.
  WidgetForm plain;
  plain.field({20, 350, 220, 370}, text("name", "Ada").with("AP", Object(ap)));
  plain.f.set(stale, Object(obj::Stream{Dict(), Bytes{}}));
  EXPECT_FALSE(synthesize(plain.bytes()));
}

TEST(Synthesis, AppearanceDictionaryEdgeCases) {
  WidgetForm form;
  const ObjRef stream = form.f.add(Object(obj::Stream{Dict(), Bytes{}}));
  struct Case {
    const char* what;
    std::optional<Object> ap;
    bool redrawn;
  };
  const Case cases[] = {
      {"no AP", std::nullopt, true},
      {"empty AP", Object(Dict()), true},
      {"AP with D only: D is dropped", Object(Dict().with("D", Object(stream))), true},
      {"AP of another type", Object(integer(3)), true},
      {"AP by reference to a dictionary with N", Object(form.f.add(Object(Dict().with("N", Object(stream))))), false},
      {"AP with N", Object(Dict().with("N", Object(stream))), false},
  };
  std::vector<ObjRef> refs;
  double y = 360;
  for (const Case& c : cases) {
    Dict d = text(c.what, "x");
    if (c.ap) d.set("AP", *c.ap);
    refs.push_back(form.field({20, y, 220, y + 20}, std::move(d)));
    y -= 30;
  }
  const auto out = synthesize(form.bytes());
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Dict w = widget_of(*out, refs[i]);
    if (cases[i].redrawn) {
      ASSERT_TRUE(w.get("AP") && w.get("AP")->as_dict());
      const Dict& got = *w.get("AP")->as_dict();
      EXPECT_EQ(got.size(), 1u);
      ASSERT_TRUE(got.get("N") && got.get("N")->as_ref());
      EXPECT_NE(*got.get("N")->as_ref(), stream);
    } else {
      EXPECT_EQ(*w.get("AP"), *cases[i].ap);
    }
  }
}

TEST(Synthesis, ButtonStatesFromTheValue) {
  WidgetForm form;
  // Check boxes without AP: states Yes and Off; AS from the value, kept when present.
  struct Check {
    std::optional<Object> v;
    std::optional<const char*> as;
    const char* expected;
  };
  const Check checks[] = {{Object::name("Yes"), std::nullopt, "Yes"},
                          {Object::name("Off"), std::nullopt, "Off"},
                          {std::nullopt, std::nullopt, "Off"},
                          {Object::name("On"), std::nullopt, "Off"},
                          {Object::name("Yes"), "Off", "Off"}};
  std::vector<ObjRef> boxes;
  double x = 20;
  for (const Check& c : checks) {
    Dict d = Dict().with("FT", Object::name("Btn")).with("T", Object::string("c" + std::to_string(boxes.size())));
    if (c.v) d.set("V", *c.v);
    if (c.as) d.set("AS", Object::name(*c.as));
    boxes.push_back(form.field({x, 350, x + 12, 362}, std::move(d)));
    x += 20;
  }
  // A radio group valued Choice2 whose kids name their states through an AP that is not a
  // dictionary (a stream): they count as lacking an appearance yet carry on-states.
  auto states = [&](const char* on) {
    return Object(form.f.add(Object(obj::Stream{Dict().with("N", Object(Dict().with("Off", integer(0)).with(on, integer(0)))), Bytes{}})));
  };
  const auto [radio, kids] = form.group(
      Dict().with("FT", Object::name("Btn")).with("Ff", integer(0x8000)).with("T", Object::string("r")).with("V", Object::name("Choice2")),
      {{{20, 300, 32, 312}, Dict().with("AP", states("Choice1"))},
       {{40, 300, 52, 312}, Dict().with("AP", states("Choice2"))},
       {{60, 300, 72, 312}, Dict().with("AP", states("Choice2")).with("AS", Object::name("Off"))}});
  (void)radio;
  const auto out = synthesize(form.bytes());
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    const Dict w = widget_of(*out, boxes[i]);
    EXPECT_EQ(w.get_name("AS"), std::optional<std::string_view>(checks[i].expected));
    const Dict& n = *normal(w)->as_dict();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n.entries()[0].key, "Yes");  // the on state first
    EXPECT_EQ(n.entries()[1].key, "Off");
  }
  const char* expected[] = {"Off", "Choice2", "Off"};
  const char* on[] = {"Choice1", "Choice2", "Choice2"};
  for (std::size_t i = 0; i < kids.size(); ++i) {
    SCOPED_TRACE(i);
    const Dict w = widget_of(*out, kids[i]);
    EXPECT_EQ(w.get_name("AS"), std::optional<std::string_view>(expected[i]));
    const Dict& n = *normal(w)->as_dict();
    EXPECT_EQ(n.entries()[0].key, on[i]);
  }
}

// ---- Rendering checks --------------------------------------------------------------------------

struct SynthGrey {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;
  int at(int x, int y) const { return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// The page at 72 dpi in grey (one pixel per point, y downward).
std::optional<SynthGrey> render_grey(const Bytes& pdf, bool hide_annotations) {
  fixture::TempFile in("page.pdf");
  in.write(pdf);
  const std::string prefix = (in.folder() / "out").string();
  std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-gray", "-singlefile"};
  if (hide_annotations) argv.push_back("-hide-annotations");
  argv.push_back(in.path().string());
  argv.push_back(prefix);
  if (fixture::run_program(argv) != 0) return std::nullopt;
  auto img = fixture::read_pnm(fixture::read_file(prefix + ".pgm"));
  if (!img || img->channels != 1) return std::nullopt;
  SynthGrey g;
  g.width = img->width;
  g.height = img->height;
  g.px = std::move(img->samples);
  return g;
}

// Dark pixels in the middle half of a page rectangle (PDF coordinates on a 400-high page).
int dark_in_middle(const SynthGrey& g, obj::Rect r) {
  const double qw = (r.x1 - r.x0) / 4, qh = (r.y1 - r.y0) / 4;
  int count = 0;
  for (int y = static_cast<int>(400 - (r.y1 - qh)); y < static_cast<int>(400 - (r.y0 + qh)); ++y)
    for (int x = static_cast<int>(r.x0 + qw); x < static_cast<int>(r.x1 - qw); ++x)
      if (g.at(x, y) < 128) ++count;
  return count;
}

TEST(Synthesis, FlattenedButtonsShowTheirState) {
  WidgetForm form;
  struct Box {
    const char* what;
    obj::Rect rect;
    Dict dict;
    bool on;
  };
  auto check = [](const char* t, std::optional<const char*> v) {
    Dict d = Dict().with("FT", Object::name("Btn")).with("T", Object::string(t));
    if (v) d.set("V", Object::name(*v));
    return d;
  };
  const Box boxes[] = {
      {"check on", {20, 340, 50, 370}, check("a", "Yes"), true},
      {"check off", {70, 340, 100, 370}, check("b", std::nullopt), false},
      {"cross on", {120, 340, 150, 370}, check("c", "Yes").with("MK", Object(Dict().with("CA", Object::string("8")).with("BC", Object(Array{real(0)})))), true},
      {"bordered off", {170, 340, 200, 370}, check("d", "Off").with("MK", Object(Dict().with("BC", Object(Array{real(0)})))), false},
  };
  for (const Box& b : boxes) form.field(b.rect, b.dict);
  const obj::Rect r_on{20, 280, 50, 310}, r_off{70, 280, 100, 310};
  form.group(Dict().with("FT", Object::name("Btn")).with("Ff", integer(0x8000)).with("T", Object::string("r")).with("V", Object::name("Yes")),
             {{r_on, Dict().with("MK", Object(Dict().with("BC", Object(Array{real(0)}))))}});
  form.group(Dict().with("FT", Object::name("Btn")).with("Ff", integer(0x8000)).with("T", Object::string("s")),
             {{r_off, Dict().with("MK", Object(Dict().with("BC", Object(Array{real(0)}))))}});
  const auto out = synthesize(form.bytes());
  ASSERT_TRUE(out);
  const Bytes flat = fixture::qpdf_transform(*out, {"--flatten-annotations=all"});
  ASSERT_FALSE(flat.empty());
  const auto g = render_grey(flat, true);
  ASSERT_TRUE(g);
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.what);
    if (b.on) {
      EXPECT_GT(dark_in_middle(*g, b.rect), 20);
    } else {
      EXPECT_EQ(dark_in_middle(*g, b.rect), 0);
    }
  }
  EXPECT_GT(dark_in_middle(*g, r_on), 20) << "radio on";
  EXPECT_EQ(dark_in_middle(*g, r_off), 0) << "radio off";
}

TEST(Synthesis, RotatedNarrowWidgetRunsUpThePage) {
  WidgetForm form;
  // 20 wide and 100 tall on the page; turned 90 degrees the text runs along the long side.
  const obj::Rect r{200, 100, 220, 200};
  form.field(r, text("up", "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII")
                    .with("DA", Object::string("/Helv 10 Tf 0 g"))
                    .with("MK", Object(Dict().with("R", integer(90)))));
  const auto out = synthesize(form.bytes());
  ASSERT_TRUE(out);
  const auto g = render_grey(*out, false);
  ASSERT_TRUE(g);
  int x0 = g->width, x1 = -1, y0 = g->height, y1 = -1;
  for (int y = 0; y < g->height; ++y)
    for (int x = 0; x < g->width; ++x)
      if (g->at(x, y) < 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GE(x1, 0) << "nothing drawn";
  EXPECT_GT(y1 - y0, 3 * (x1 - x0)) << "ink box " << x0 << "," << y0 << " - " << x1 << "," << y1;
  // Inside the widget (with a pixel of rounding).
  EXPECT_GE(x0, 199);
  EXPECT_LE(x1, 221);
  EXPECT_GE(y0, 400 - 201);
  EXPECT_LE(y1, 400 - 99);
}

TEST(Synthesis, GreekValueComesBackFromTheEmbeddedFont) {
  WidgetForm form;
  const std::string greek = "Καλημέρα κόσμε";
  form.field({20, 350, 300, 375}, Dict()
                                      .with("FT", Object::name("Tx"))
                                      .with("T", Object::string("greek"))
                                      .with("V", Object::string(textstr::encode(greek)))
                                      .with("DA", Object::string("/Helv 12 Tf 0 g")));
  const auto out = synthesize(form.bytes());
  ASSERT_TRUE(out);
  EXPECT_EQ(fixture::qpdf_check(*out), 0);
  fixture::TempFile file;
  file.write(*out);
  const auto got = fixture::program_output({"pdftotext", file.path().string(), "-"});
  ASSERT_TRUE(got);
  EXPECT_NE(got->find(greek), std::string::npos) << *got;
  const auto mu = fixture::program_output({"mutool", "draw", "-q", "-F", "txt", file.path().string()});
  ASSERT_TRUE(mu);
  EXPECT_NE(mu->find(greek), std::string::npos) << *mu;
}

}  // namespace
}  // namespace quorsel_core::forms
