#include "core/content/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace quorsel_core::display {
namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::PdfFixture;

Object stream(std::string_view data, Dict dict = {}) {
  return Object(obj::Stream{std::move(dict), obj::Bytes(data.begin(), data.end())});
}

Object form(std::string_view data, std::optional<Object> resources = {}) {
  Dict d = Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object::rect({0, 0, 100, 100}));
  if (resources) d.set("Resources", std::move(*resources));
  return stream(data, std::move(d));
}

Object xobjects(std::initializer_list<std::pair<const char*, ObjRef>> entries) {
  Dict x;
  for (auto& [k, r] : entries) x.set(k, Object(r));
  return Object(Dict().with("XObject", Object(std::move(x))));
}

// Catalog 1, page tree 2 and one page per entry of `pages` (objects 3, 4, ...).
PdfFixture pages_fixture(std::vector<Dict> pages) {
  PdfFixture f;
  Array kids;
  std::uint32_t num = 3;
  for (auto& p : pages) {
    p.set("Type", Object::name("Page"));
    p.set("Parent", Object(ObjRef{2, 0}));
    if (!p.contains("MediaBox")) p.set("MediaBox", Object::rect({0, 0, 200, 200}));
    kids.push_back(Object(ObjRef{num, 0}));
    f.set(num++, Object(std::move(p)));
  }
  const auto count = static_cast<std::int64_t>(kids.size());
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(std::move(kids))).with("Count", Object(count))));
  return f;
}

Document open(const PdfFixture& f) {
  auto doc = Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc.has_value());
  EXPECT_FALSE(doc->was_repaired());
  return std::move(*doc);
}

// Runs the display copy and reopens its bytes; fails the test when nothing came back or
// the output is not a sound file.
std::optional<Document> thinned(const PdfFixture& f) {
  auto doc = open(f);
  auto out = hairlines(doc);
  EXPECT_TRUE(out.has_value());
  if (!out || !*out) {
    ADD_FAILURE() << "nothing written";
    return std::nullopt;
  }
  EXPECT_EQ(fixture::qpdf_check(**out), 0);
  auto again = doc.reload(std::move(**out));
  EXPECT_TRUE(again.has_value());
  if (!again) return std::nullopt;
  EXPECT_FALSE(again->was_repaired());
  return std::move(*again);
}

std::string text_of(const Document& doc, ObjRef ref) {
  auto data = doc.stream_data(ref);
  EXPECT_TRUE(data.has_value()) << obj::debug(ref);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

constexpr ObjRef kPage{3, 0};
constexpr ObjRef kContent{10, 0};

struct ContentCase {
  const char* name;
  const char* in;
  const char* out;
};

class ContentRewrite : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentRewrite, EveryLineWidthBecomesZeroBehindThePrefix) {
  auto f = pages_fixture({Dict().with("Contents", Object(kContent))});
  f.set(kContent, stream(GetParam().in));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(text_of(*doc, kContent), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentRewrite,
    ::testing::Values(ContentCase{"Integer", "2 w 0 0 m 10 10 l S", "0 w\n0 w\n0 0 m\n10 10 l\nS\n"},
                      ContentCase{"Real", "1.5 w", "0 w\n0 w\n"},
                      ContentCase{"NoOperand", "w", "0 w\n0 w\n"},
                      ContentCase{"TwoOperands", "2 3 w", "0 w\n0 w\n"},
                      ContentCase{"NameOperand", "/A w", "0 w\n0 w\n"},
                      ContentCase{"EveryOne", "q 4 w Q 7 w", "0 w\nq\n0 w\nQ\n0 w\n"},
                      ContentCase{"OtherOperatorsKept", "0 0 5 5 re W n /G gs 3 J", "0 w\n0 0 5 5 re\nW\nn\n/G gs\n3 J\n"},
                      ContentCase{"NoStrokeStillPrefixed", "BT ET", "0 w\nBT\nET\n"},
                      ContentCase{"Empty", "", "0 w\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Display, FilteredStreamIsDecodedAndStoredDeflatedWithOtherKeysInOrder) {
  auto f = pages_fixture({Dict().with("Contents", Object(kContent))});
  const std::string data = "5 w 0 0 m 1 1 l S";
  Dict d = Dict().with("A", Object(1)).with("DL", Object(std::int64_t(data.size()))).with("B", Object(2));
  d.set("DecodeParms", Object(Dict()));
  f.set(kContent, Object(obj::Stream::deflated(std::move(d), obj::Bytes(data.begin(), data.end()))));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(text_of(*doc, kContent), "0 w\n0 w\n0 0 m\n1 1 l\nS\n");
  auto dict = doc->resolve_dict(kContent);
  ASSERT_TRUE(dict);
  std::vector<std::string> keys;
  for (auto& e : *dict) keys.push_back(e.key);
  // The writer appends Length after the stream's own keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "Filter", "Length"}));
  EXPECT_EQ(dict->get_name("Filter"), "FlateDecode");
}

TEST(Display, OnlyTheFirstStreamOfAContentsArrayGetsThePrefix) {
  const ObjRef second{11, 0};
  auto f = pages_fixture({Dict().with("Contents", Object(Array{Object(kContent), Object(second)}))});
  f.set(kContent, stream("q 2 w"));
  f.set(second, stream("3 w Q"));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(text_of(*doc, kContent), "0 w\nq\n0 w\n");
  EXPECT_EQ(text_of(*doc, second), "0 w\nQ\n");
}

TEST(Display, SharedContentStreamIsRewrittenOnce) {
  // Page 1 reaches the shared stream second (no prefix); a second rewrite from page 2,
  // where it comes first, would add one.
  const ObjRef shared{11, 0};
  auto f = pages_fixture({Dict().with("Contents", Object(Array{Object(kContent), Object(shared)})),
                          Dict().with("Contents", Object(Array{Object(shared)}))});
  f.set(kContent, stream("1 w"));
  f.set(shared, stream("2 w"));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(text_of(*doc, kContent), "0 w\n0 w\n");
  EXPECT_EQ(text_of(*doc, shared), "0 w\n");
}

TEST(Display, ThinStreamSkipsHandledAndUnreadableObjects) {
  const ObjRef dict{12, 0}, missing{99, 0};
  auto f = pages_fixture({Dict().with("Contents", Object(kContent))});
  f.set(kContent, stream("2 w"));
  f.set(dict, Object(Dict().with("Length", Object(3))));
  auto doc = open(f);
  auto edit = edit::Edit::create(doc);
  ASSERT_TRUE(edit);
  Handled handled;
  EXPECT_TRUE(thin_stream(*edit, kContent, handled, true));
  EXPECT_FALSE(thin_stream(*edit, kContent, handled, true));
  EXPECT_FALSE(thin_stream(*edit, dict, handled, true));
  EXPECT_FALSE(thin_stream(*edit, missing, handled, true));
  EXPECT_EQ(edit->update().pending_count(), 1u);
  EXPECT_EQ(edit->update().get(dict), nullptr);
  EXPECT_TRUE(handled.contains(missing));
}

TEST(Display, NothingIsReturnedWhenNoStreamCanBeRewritten) {
  struct Case {
    const char* name;
    std::optional<Object> content;  // stored as kContent when present
    bool names_content;
  };
  for (auto& c : {Case{"NoContents", std::nullopt, false}, Case{"ContentsMissing", std::nullopt, true},
                  Case{"ContentsNotAStream", Object(Dict().with("Length", Object(3))), true}}) {
    SCOPED_TRACE(c.name);
    Dict page;
    if (c.names_content) page.set("Contents", Object(kContent));
    auto f = pages_fixture({std::move(page), Dict()});
    if (c.content) f.set(kContent, *c.content);
    auto doc = open(f);
    auto out = hairlines(doc);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->has_value());
  }
}

// A chain of forms: the page's resources name form 0, the resources of form i name form
// i+1. Form i sits in resources at depth i.
PdfFixture form_chain(int forms) {
  auto f = pages_fixture({Dict().with("Resources", xobjects({{"X0", ObjRef{20, 0}}}))});
  for (int i = 0; i < forms; ++i) {
    const auto num = static_cast<std::uint32_t>(20 + i);
    std::optional<Object> res;
    if (i + 1 < forms) res = xobjects({{"X", ObjRef{num + 1, 0}}});
    f.set(num, form("2 w 0 0 m 5 5 l S", std::move(res)));
  }
  return f;
}

TEST(Display, FormsAreRewrittenDownToThirteenLevelsOfResources) {
  constexpr int kForms = 15;
  auto doc = thinned(form_chain(kForms));
  ASSERT_TRUE(doc);
  for (int i = 0; i < kForms; ++i) {
    SCOPED_TRACE(i);
    const std::string text = text_of(*doc, ObjRef{static_cast<std::uint32_t>(20 + i), 0});
    if (i <= kMaxResourceDepth) {
      EXPECT_EQ(text, "0 w\n0 w\n0 0 m\n5 5 l\nS\n");
    } else {
      EXPECT_EQ(text, "2 w 0 0 m 5 5 l S");
    }
  }
}

TEST(Display, ResourcesBeyondTheDepthBoundAreNotRead) {
  auto f = form_chain(1);
  auto doc = open(f);
  auto edit = edit::Edit::create(doc);
  ASSERT_TRUE(edit);
  Handled handled;
  const Object res = xobjects({{"X", ObjRef{20, 0}}});
  EXPECT_FALSE(thin_resources(*edit, res, handled, kMaxResourceDepth + 1));
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(thin_resources(*edit, res, handled, kMaxResourceDepth));
}

TEST(Display, SharedFormIsHandledOnceAndImagesAreLeftAlone) {
  const ObjRef shared{20, 0}, image{21, 0}, res{22, 0}, xdict{23, 0};
  // Page 1 names the form directly, page 2 through resources and XObject dictionaries
  // stored as objects of their own.
  auto f = pages_fixture({Dict().with("Resources", xobjects({{"F", shared}, {"Im", image}})),
                          Dict().with("Resources", Object(res))});
  f.set(res, Object(Dict().with("XObject", Object(xdict))));
  f.set(xdict, Object(Dict().with("G", Object(shared))));
  f.set(shared, form("4 w"));
  f.set(image, stream(std::string(3, '\xff'), Dict::typed("XObject")
                                                  .with("Subtype", Object::name("Image"))
                                                  .with("Width", Object(1))
                                                  .with("Height", Object(1))
                                                  .with("ColorSpace", Object::name("DeviceRGB"))
                                                  .with("BitsPerComponent", Object(8))));
  auto doc = open(f);
  auto edit = edit::Edit::create(doc);
  ASSERT_TRUE(edit);
  Handled handled;
  EXPECT_TRUE(thin_resources(*edit, *doc.page_dict(0)->get("Resources"), handled, 0));
  EXPECT_FALSE(thin_resources(*edit, Object(res), handled, 0));
  EXPECT_TRUE(handled.contains(image));
  EXPECT_EQ(edit->update().get(image), nullptr);
  EXPECT_NE(edit->update().get(shared), nullptr);

  auto out = thinned(f);
  ASSERT_TRUE(out);
  EXPECT_EQ(text_of(*out, shared), "0 w\n0 w\n");
  EXPECT_EQ(text_of(*out, image), std::string(3, '\xff'));
}

TEST(Display, FormCyclesEnd) {
  const ObjRef a{20, 0}, b{21, 0};
  auto f = pages_fixture({Dict().with("Resources", xobjects({{"A", a}}))});
  f.set(a, form("3 w", xobjects({{"Self", a}, {"B", b}})));
  f.set(b, form("5 w", xobjects({{"A", a}})));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(text_of(*doc, a), "0 w\n0 w\n");
  EXPECT_EQ(text_of(*doc, b), "0 w\n0 w\n");
}

TEST(Display, InheritedResourcesAreFollowed) {
  const ObjRef fm{20, 0};
  auto f = pages_fixture({Dict()});
  f.objects.at(ObjRef{2, 0}).as_dict()->set("Resources", xobjects({{"F", fm}}));
  f.set(fm, form("6 w"));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(text_of(*doc, fm), "0 w\n0 w\n");
}

struct GsCase {
  const char* name;
  std::optional<Object> lw;  // absent: no LW entry
  bool rewritten;
};

class GraphicsStateLineWidth : public ::testing::TestWithParam<GsCase> {};

TEST_P(GraphicsStateLineWidth, NonZeroLwOfStoredStatesBecomesZero) {
  const ObjRef gs{20, 0};
  Dict state = Dict::typed("ExtGState").with("CA", Object(1));
  if (GetParam().lw) state.set("LW", *GetParam().lw);
  auto f = pages_fixture({Dict()
                              .with("Contents", Object(kContent))
                              .with("Resources", Object(Dict().with("ExtGState", Object(Dict().with("G", Object(gs)))))),
                          Dict()});
  f.set(kContent, stream("/G gs"));
  f.set(gs, Object(state));

  auto doc = open(f);
  auto edit = edit::Edit::create(doc);
  ASSERT_TRUE(edit);
  Handled handled;
  EXPECT_EQ(thin_resources(*edit, *doc.page_dict(0)->get("Resources"), handled, 0), GetParam().rewritten);
  EXPECT_TRUE(handled.contains(gs));
  const Object* pending = edit->update().get(gs);
  ASSERT_EQ(pending != nullptr, GetParam().rewritten);
  if (pending) {
    ASSERT_TRUE(pending->as_dict());
    EXPECT_EQ(*pending->as_dict(), Dict(state).with("LW", Object(0)));
  }

  auto out = thinned(f);
  ASSERT_TRUE(out);
  auto after = out->resolve_dict(gs);
  ASSERT_TRUE(after);
  if (GetParam().rewritten) {
    ASSERT_NE(after->get("LW"), nullptr);
    EXPECT_EQ(*after->get("LW"), Object(0));
  } else {
    EXPECT_EQ(*after, *doc.resolve_dict(gs));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicsStateLineWidth,
                         ::testing::Values(GsCase{"Integer", Object(3), true}, GsCase{"Real", Object(2.5), true},
                                           GsCase{"Negative", Object(-1), true}, GsCase{"Zero", Object(0), false},
                                           GsCase{"RealZero", Object(0.0), false},
                                           GsCase{"NotANumber", Object::name("Thick"), false},
                                           GsCase{"Absent", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Display, GraphicsStatesWrittenInsideTheResourcesAreLeftAlone) {
  const ObjRef ext{20, 0};
  auto f = pages_fixture({Dict()
                              .with("Contents", Object(kContent))
                              .with("Resources", Object(Dict().with("ExtGState", Object(ext))))});
  f.set(kContent, stream("/G gs"));
  f.set(ext, Object(Dict().with("G", Object(Dict().with("LW", Object(4))))));
  auto doc = thinned(f);
  ASSERT_TRUE(doc);
  auto d = doc->resolve_dict(ext);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->get("G")->as_dict()->get("LW"), Object(4));
}

}  // namespace
}  // namespace quorsel_core::display
