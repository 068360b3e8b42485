// Comment operations: pasting with pop-ups and replies (within a document and across
// documents), moving, arranging, image comments, tick marks, pages as stamps and area
// highlights, checked on the objects written and, where the look matters, on renders.

#include "core/annot/comment_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace annot = quorsel_core::annot;
namespace comment_ops = quorsel_core::comment_ops;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
using comment_ops::ArrangeMode;
using comment_ops::Offset;
using fixture::must_open;
using fixture::refs_in;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

template <class Step>
Bytes applied(const document::Document& doc, Step&& step) {
  auto out = edit::apply(doc, std::forward<Step>(step));
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
  return out.value_or(Bytes{});
}

std::vector<double> nums(const Object* o) {
  std::vector<double> out;
  if (!o || !o->as_array()) return out;
  for (const Object& v : *o->as_array()) {
    if (v.as_int()) out.push_back(static_cast<double>(*v.as_int()));
    else if (v.as_real()) out.push_back(*v.as_real());
  }
  return out;
}

// A note on page 0 with a pop-up and two replies; the second reply has its own pop-up and a
// reply of its own. The note's appearance is a stream, and it names the page in /Extra.
struct CommentThread {
  fixture::PdfFixture f = fixture::page_document(1);
  ObjRef note, popup, reply1, reply2, popup2, reply3, ap;

  CommentThread() {
    ap = f.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object::rect({0, 0, 20, 20})),
                                  Bytes{'0', ' ', 'g'}}));
    note = f.add(Object(markup("Text", {100, 100, 120, 120})
                            .with("AP", Object(Dict().with("N", Object(ap))))
                            .with("Extra", Object(ObjRef{3, 0}))
                            .with("QuadPoints", Object(Array{1, 2, 3, 4, 5, 6, 7, 8, 9}))
                            .with("InkList", Object(Array{Object(Array{0, 0, 1, 1}), Object(5)}))));
    popup = f.add(Object(Dict()
                             .with("Subtype", Object::name("Popup"))
                             .with("Rect", Object::rect({130, 100, 230, 150}))
                             .with("NM", Object::string("popup-name"))
                             .with("Parent", Object(note))));
    reply1 = f.add(Object(markup("Text", {100, 130, 120, 150}).with("IRT", Object(note))));
    reply2 = f.add(Object(markup("Text", {100, 160, 120, 180}).with("IRT", Object(note))));
    popup2 = f.add(Object(Dict().with("Subtype", Object::name("Popup")).with("Rect", Object::rect({130, 160, 230, 200})).with("Parent", Object(reply2))));
    reply3 = f.add(Object(markup("Text", {100, 190, 120, 210}).with("IRT", Object(reply2))));
    f.objects[note].as_dict()->set("Popup", Object(popup));
    f.objects[reply2].as_dict()->set("Popup", Object(popup2));
    f.objects[ObjRef{3, 0}].as_dict()->set(
        "Annots", Object(Array{Object(reply3), Object(popup2), Object(reply2), Object(reply1), Object(popup), Object(note)}));
  }

  static Dict markup(const char* subtype, obj::Rect r) {
    return Dict::typed("Annot")
        .with("Subtype", Object::name(subtype))
        .with("Rect", Object::rect(r))
        .with("P", Object(ObjRef{3, 0}))
        .with("NM", Object::string("original"))
        .with("M", Object::string("D:20000101000000Z"));
  }
};

// Every reference reachable from the objects leads to one of `allowed` or to a stream.
void expect_references_closed(const document::Document& doc, const std::vector<ObjRef>& roots,
                              const std::set<ObjRef>& allowed) {
  std::set<ObjRef> seen;
  std::deque<Object> todo;
  for (const ObjRef r : roots) todo.push_back(Object(r));
  while (!todo.empty()) {
    Object o = std::move(todo.front());
    todo.pop_front();
    if (const ObjRef* r = o.as_ref()) {
      if (!seen.insert(*r).second) continue;
      auto target = doc.owned(*r);
      ASSERT_TRUE(target) << "dangling " << r->num;
      const bool is_stream = target->as_stream() != nullptr;
      EXPECT_TRUE(allowed.contains(*r) || is_stream) << "reference to " << r->num << " leaves the pasted set";
      if (std::find(roots.begin(), roots.end(), *r) != roots.end() || is_stream) todo.push_back(std::move(*target));
    } else if (const Dict* d = o.as_dict()) {
      for (const auto& e : d->entries()) todo.push_back(e.value);
    } else if (const obj::Stream* s = o.as_stream()) {
      for (const auto& e : s->dict.entries()) todo.push_back(e.value);
    } else if (const Array* a = o.as_array()) {
      for (const Object& v : *a) todo.push_back(v);
    }
  }
}

TEST(Paste, CommentWithPopupsAndRepliesFromAnotherDocumentIsRemapped) {
  const CommentThread src;
  const auto source = must_open(src.f.bytes());
  const auto target = must_open(fixture::page_document(2).bytes());  // object numbers 1..7 overlap
  std::vector<ObjRef> pasted;
  const Bytes out = applied(target, [&](edit::Edit& e) -> std::expected<void, Error> {
    const std::vector<ObjRef> refs{src.note};
    auto r = comment_ops::paste(e, source, refs, 1, 12, -12);
    if (!r) return std::unexpected(r.error());
    pasted = *r;
    return {};
  });
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto doc = must_open(out);
  ASSERT_EQ(pasted.size(), 1u);
  const auto page = doc.page_dict(1);
  ASSERT_TRUE(page);
  const auto listed = refs_in(page->get("Annots"));
  ASSERT_EQ(listed.size(), 6u);
  // Given reference first, then breadth first: the note's pop-up and replies, then the
  // second reply's pop-up and reply.
  EXPECT_EQ(listed[0], pasted[0]);
  const std::set<ObjRef> listed_set(listed.begin(), listed.end());
  std::set<ObjRef> allowed = listed_set;
  allowed.insert(*doc.page_ref(1));
  expect_references_closed(doc, listed, allowed);

  const auto get = [&](ObjRef r) { return doc.resolve_dict(r).value_or(Dict()); };
  const Dict note = get(listed[0]);
  ASSERT_TRUE(note.get("Popup") && note.get("Popup")->as_ref());
  const Dict popup = get(*note.get("Popup")->as_ref());
  EXPECT_EQ(*popup.get("Parent"), Object(listed[0]));
  EXPECT_EQ(*popup.get("NM"), Object::string("popup-name"));  // pop-ups keep name and date
  EXPECT_EQ(*note.get("P"), Object(*doc.page_ref(1)));
  // A link to a page of the source becomes null, which a dictionary does not keep.
  EXPECT_TRUE(!note.get("Extra") || note.get("Extra")->is_null());
  EXPECT_NE(*note.get("NM"), Object::string("original"));
  EXPECT_EQ(nums(note.get("Rect")), (std::vector<double>{112, 88, 132, 108}));
  EXPECT_EQ(nums(note.get("QuadPoints")), (std::vector<double>{13, -10, 15, -8, 17, -6, 19, -4}));
  ASSERT_TRUE(note.get("InkList") && note.get("InkList")->as_array());
  EXPECT_EQ(nums(&note.get("InkList")->as_array()->at(0)), (std::vector<double>{12, -12, 13, -11}));
  EXPECT_EQ(note.get("InkList")->as_array()->at(1), Object(Array{}));

  std::set<std::string> names;
  int replies = 0;
  for (const ObjRef r : listed) {
    const Dict d = get(r);
    if (const Object* irt = d.get("IRT")) {
      ++replies;
      ASSERT_TRUE(irt->as_ref());
      EXPECT_TRUE(listed_set.contains(*irt->as_ref()));
    }
    if (d.get_name("Subtype") != std::optional<std::string_view>("Popup")) names.insert(*d.get("NM")->as_string());
  }
  EXPECT_EQ(replies, 3);
  EXPECT_EQ(names.size(), 4u);  // every pasted comment has its own fresh name
}

TEST(Paste, ReplyAloneAnswersTheOriginalOnlyWithinItsDocument) {
  const CommentThread src;
  const auto source = must_open(src.f.bytes());
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same document" : "other document");
    const auto target = same ? source : must_open(fixture::page_document(1).bytes());
    std::vector<ObjRef> pasted;
    const Bytes out = applied(target, [&](edit::Edit& e) -> std::expected<void, Error> {
      const std::vector<ObjRef> refs{src.reply1};
      pasted = TRY(comment_ops::paste(e, source, refs, 0, 0, 0));
      return {};
    });
    EXPECT_EQ(fixture::qpdf_check(out), 0);
    const auto doc = must_open(out);
    ASSERT_EQ(pasted.size(), 1u);
    const auto reply = doc.resolve_dict(pasted[0]);
    ASSERT_TRUE(reply);
    if (same) {
      ASSERT_TRUE(reply->get("IRT"));
      EXPECT_EQ(*reply->get("IRT"), Object(src.note));
    } else {
      EXPECT_FALSE(reply->contains("IRT"));
    }
    // Nothing but the reply was added to the page.
    const auto page = doc.page_dict(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(refs_in(page->get("Annots")).back(), pasted[0]);
  }
}

TEST(Paste, LongReplyChainStoredInReverseIsCollectedInOnePass) {
  constexpr int kReplies = 20000;
  auto f = fixture::page_document(1);
  std::vector<ObjRef> chain;
  chain.push_back(f.add(Object(CommentThread::markup("Text", {10, 10, 20, 20}))));
  for (int i = 0; i < kReplies; ++i) {
    chain.push_back(f.add(Object(CommentThread::markup("Text", {10, 10, 20, 20}).with("IRT", Object(chain.back())))));
  }
  Array annots;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) annots.emplace_back(*it);
  f.objects[ObjRef{3, 0}].as_dict()->set("Annots", Object(std::move(annots)));
  const auto source = must_open(f.bytes());
  const auto target = must_open(fixture::page_document(1).bytes());

  const auto started = std::chrono::steady_clock::now();
  const std::vector<ObjRef> refs{chain.front()};
  EXPECT_EQ(comment_ops::with_dependents(source, refs), chain);
  const Bytes out = applied(target, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(comment_ops::paste(e, source, refs, 0, 0, 0));
    return {};
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));  // a hang bound
  const auto doc = must_open(out);
  const auto page = doc.page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(refs_in(page->get("Annots")).size(), chain.size());
}

TEST(Paste, MissingPageFailsWithItsIndex) {
  const CommentThread src;
  const auto source = must_open(src.f.bytes());
  auto out = edit::apply(source, [&](edit::Edit& e) -> std::expected<void, Error> {
    const std::vector<ObjRef> refs{src.note};
    TRY(comment_ops::paste(e, source, refs, 5, 0, 0));
    return {};
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "page 5 does not exist");
}

TEST(Paste, PopupAloneStaysAloneAndKeepsItsName) {
  const CommentThread src;
  const auto source = must_open(src.f.bytes());
  std::vector<ObjRef> pasted;
  const Bytes out = applied(source, [&](edit::Edit& e) -> std::expected<void, Error> {
    const std::vector<ObjRef> refs{src.popup};
    pasted = TRY(comment_ops::paste(e, source, refs, 0, 1, 1));
    return {};
  });
  const auto doc = must_open(out);
  const auto page = doc.page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(refs_in(page->get("Annots")).size(), 7u);
  const auto popup = doc.resolve_dict(pasted.at(0));
  ASSERT_TRUE(popup);
  EXPECT_EQ(*popup->get("NM"), Object::string("popup-name"));
  EXPECT_FALSE(popup->contains("M"));
  EXPECT_EQ(*popup->get("Parent"), Object(src.note));
}

TEST(TranslateDict, MovesGeometryAndKeepsWhatIsNoArray) {
  Dict d = Dict()
               .with("Rect", Object(Array{Object(0), Object::name("x"), Object(0), Object(10), Object(10.5)}))
               .with("L", Object(ObjRef{9, 0}))
               .with("Vertices", Object(Array{1, 1, 2}))
               .with("CL", Object(Array{}))
               .with("InkList", Object(5));
  comment_ops::translate_dict(d, 12, -12);
  EXPECT_EQ(nums(d.get("Rect")), (std::vector<double>{12, -12, 22, -1.5}));
  EXPECT_EQ(*d.get("L"), Object(ObjRef{9, 0}));
  EXPECT_EQ(nums(d.get("Vertices")), (std::vector<double>{13, -11}));
  EXPECT_EQ(*d.get("CL"), Object(Array{}));
  EXPECT_EQ(*d.get("InkList"), Object(5));
}

TEST(TranslateAnnotation, MovesThePopupAndToleratesAMissingOne) {
  const CommentThread src;
  auto f = src.f;
  f.objects[src.reply1].as_dict()->set("Popup", Object(ObjRef{500, 0}));
  const auto doc0 = must_open(f.bytes());
  const Bytes moved = applied(doc0, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(comment_ops::translate_annotation(e, src.note, 5, 5));
    TRY(comment_ops::translate_annotation(e, src.reply1, 5, 5));
    return {};
  });
  EXPECT_EQ(fixture::qpdf_check(moved), 0);
  const auto doc = must_open(moved);
  EXPECT_EQ(nums(doc.resolve_dict(src.note)->get("Rect")), (std::vector<double>{105, 105, 125, 125}));
  EXPECT_EQ(nums(doc.resolve_dict(src.popup)->get("Rect")), (std::vector<double>{135, 105, 235, 155}));
  EXPECT_EQ(nums(doc.resolve_dict(src.reply1)->get("Rect")), (std::vector<double>{105, 135, 125, 155}));
  EXPECT_NE(*doc.resolve_dict(src.note)->get("M"), Object::string("D:20000101000000Z"));

  auto missing = edit::apply(doc0, [&](edit::Edit& e) { return comment_ops::translate_annotation(e, ObjRef{600, 0}, 1, 1); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().text(), "annotation not found");
}

TEST(Bounds, UnionOfListedAnnotationsOnThePage) {
  const CommentThread src;
  const auto doc = must_open(src.f.bytes());
  const std::vector<ObjRef> two{src.note, src.reply3}, one{src.reply1}, none{ObjRef{400, 0}};
  const auto b = comment_ops::bounds(doc, 0, two);
  ASSERT_TRUE(b);
  EXPECT_EQ((std::vector<double>{b->x0, b->y0, b->x1, b->y1}), (std::vector<double>{100, 100, 120, 210}));
  const auto c = comment_ops::bounds(doc, 0, one);
  ASSERT_TRUE(c);
  EXPECT_EQ((std::vector<double>{c->x0, c->y0, c->x1, c->y1}), (std::vector<double>{100, 130, 120, 150}));
  EXPECT_FALSE(comment_ops::bounds(doc, 0, none));

  const auto r = comment_ops::rect_of(Dict().with("Rect", Object(Array{100, 50, 0, 0})));
  ASSERT_TRUE(r);
  EXPECT_EQ((std::vector<double>{r->x0, r->y0, r->x1, r->y1}), (std::vector<double>{0, 0, 100, 50}));
  EXPECT_FALSE(comment_ops::rect_of(Dict().with("Rect", Object(Array{1, 2, 3}))));
  EXPECT_FALSE(comment_ops::rect_of(Dict().with("Rect", Object(ObjRef{1, 0}))));
}

struct ArrangeCase {
  const char* name;
  std::vector<obj::Rect> rects;
  std::size_t anchor;
  ArrangeMode mode;
  std::vector<Offset> want;
};

void PrintTo(const ArrangeCase& c, std::ostream* os) { *os << c.name; }

class Arrange : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(Arrange, Offsets) {
  const auto& c = GetParam();
  EXPECT_EQ(comment_ops::arrange_deltas(c.rects, c.anchor, {0, 0, 612, 792}, c.mode), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Arrange,
    ::testing::Values(
        ArrangeCase{"left", {{10, 10, 50, 50}, {30, 0, 90, 20}}, 0, ArrangeMode::AlignLeft, {{0, 0}, {-20, 0}}},
        ArrangeCase{"left_normalises", {{50, 50, 10, 10}, {30, 0, 90, 20}}, 0, ArrangeMode::AlignLeft, {{0, 0}, {-20, 0}}},
        ArrangeCase{"right_anchor_clamped", {{0, 0, 10, 10}, {0, 0, 20, 10}, {0, 0, 40, 10}}, 9, ArrangeMode::AlignRight,
                    {{30, 0}, {20, 0}, {0, 0}}},
        ArrangeCase{"top", {{0, 0, 10, 10}, {0, 0, 10, 30}}, 1, ArrangeMode::AlignTop, {{0, 20}, {0, 0}}},
        ArrangeCase{"bottom", {{0, 5, 10, 10}, {0, 0, 10, 30}}, 1, ArrangeMode::AlignBottom, {{0, -5}, {0, 0}}},
        ArrangeCase{"vertical_line", {{0, 0, 10, 10}, {20, 0, 40, 10}}, 0, ArrangeMode::AlignVertical, {{0, 0}, {-25, 0}}},
        ArrangeCase{"horizontal_line", {{0, 0, 10, 10}, {0, 20, 10, 40}}, 0, ArrangeMode::AlignHorizontal, {{0, 0}, {0, -25}}},
        ArrangeCase{"center_both", {{0, 0, 100, 100}}, 0, ArrangeMode::CenterBoth, {{256, 346}}},
        ArrangeCase{"center_horizontal_group", {{0, 0, 100, 100}, {100, 0, 200, 10}}, 0, ArrangeMode::CenterHorizontal,
                    {{206, 0}, {206, 0}}},
        ArrangeCase{"center_vertical", {{0, 0, 100, 100}}, 0, ArrangeMode::CenterVertical, {{0, 346}}},
        ArrangeCase{"distribute", {{-5, 0, 5, 1}, {5, 0, 15, 1}, {45, 0, 55, 1}}, 0, ArrangeMode::DistributeHorizontal,
                    {{0, 0}, {15, 0}, {0, 0}}},
        ArrangeCase{"distribute_unsorted", {{45, 0, 55, 1}, {-5, 0, 5, 1}, {5, 0, 15, 1}}, 0,
                    ArrangeMode::DistributeHorizontal, {{0, 0}, {0, 0}, {15, 0}}},
        ArrangeCase{"distribute_ties_keep_order", {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 30, 10, 40}}, 0,
                    ArrangeMode::DistributeVertical, {{0, 0}, {0, 15}, {0, 0}}},
        ArrangeCase{"distribute_two", {{0, 0, 1, 1}, {0, 9, 1, 10}}, 0, ArrangeMode::DistributeVertical, {{0, 0}, {0, 0}}},
        ArrangeCase{"empty", {}, 0, ArrangeMode::CenterBoth, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- image comments ----

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = px[i % 4];
  return out;
}

struct PlacedImageCase {
  const char* name;
  std::uint32_t w, h;
  bool keep;
  bool transparent;
  obj::Rect placed;
};

void PrintTo(const PlacedImageCase& c, std::ostream* os) { *os << c.name; }

class ImageComment : public ::testing::TestWithParam<PlacedImageCase> {};

TEST_P(ImageComment, PlacedWithItsMaskOnlyWhenNeeded) {
  const auto& c = GetParam();
  const auto doc0 = must_open(fixture::page_document(1).bytes());
  auto px = solid(c.w, c.h, {200, 10, 10, 255});
  if (c.transparent) px[3] = 0;
  ObjRef ref;
  const Bytes out = applied(doc0, [&](edit::Edit& e) -> std::expected<void, Error> {
    ref = TRY(comment_ops::add_image_annotation(e, 0, {0, 0, 100, 100}, px, c.w, c.h, c.keep, {}, "Ann", "a picture"));
    return {};
  });
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto doc = must_open(out);
  const auto d = doc.resolve_dict(ref);
  ASSERT_TRUE(d);
  EXPECT_EQ(nums(d->get("Rect")), (std::vector<double>{c.placed.x0, c.placed.y0, c.placed.x1, c.placed.y1}));
  EXPECT_EQ(d->get_name("IT"), std::optional<std::string_view>("StampImage"));
  const auto records = annot::page_annotations(doc, 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(comment_ops::is_image_annotation(records[0]));
  const auto form = doc.resolve_dict(*d->get("AP")->as_dict()->get("N")->as_ref());
  ASSERT_TRUE(form);
  const ObjRef image = *form->get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im0")->as_ref();
  const auto image_dict = doc.resolve_dict(image);
  ASSERT_TRUE(image_dict);
  EXPECT_EQ(image_dict->contains("SMask"), c.transparent);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageComment,
                         ::testing::Values(PlacedImageCase{"proportional", 200, 100, true, false, {0, 25, 100, 75}},
                                           PlacedImageCase{"stretched", 200, 100, false, true, {0, 0, 100, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageStyle, WrittenAndReadBack) {
  struct Case {
    comment_ops::ImageStyle style;
    Dict start;
    std::optional<double> ca;
    std::optional<std::vector<double>> c;
    std::int64_t f;
  };
  const std::vector<Case> cases{
      {{.opacity = 0.5}, Dict(), 0.5, std::nullopt, 4},
      {{.opacity = 1, .border_width = 4, .border_color = {1, 0, 0}}, Dict().with("CA", Object(0.3)), std::nullopt,
       std::vector<double>{1, 0, 0}, 4},
      {{.opacity = -0.2}, Dict().with("C", Object(Array{0, 0, 0})), 0.0, std::nullopt, 4},
      {{.locked = false, .hidden = true}, Dict().with("F", Object(132)), std::nullopt, std::nullopt, 6},
      {{.locked = true}, Dict().with("F", Object(2.7)), std::nullopt, std::nullopt, 128},
  };
  for (const auto& c : cases) {
    Dict d = c.start;
    comment_ops::apply_image_style(d, c.style);
    EXPECT_EQ(d.contains("CA"), c.ca.has_value());
    if (c.ca) {
      EXPECT_EQ(*d.get("CA"), Object(*c.ca));
    }
    EXPECT_EQ(d.contains("C"), c.c.has_value());
    if (c.c) {
      EXPECT_EQ(nums(d.get("C")), *c.c);
    }
    EXPECT_EQ(*d.get("F"), Object(c.f));
    EXPECT_EQ(*d.get("BS")->as_dict()->get("W"), Object(c.style.border_width));
    EXPECT_EQ(*d.get("BS")->as_dict()->get("S"), Object::name("S"));
    const auto back = comment_ops::image_style(d);
    EXPECT_EQ(back.border_width, c.style.border_width);
    EXPECT_EQ(back.locked, c.style.locked);
    EXPECT_EQ(back.hidden, c.style.hidden);
    EXPECT_EQ(back.opacity, std::clamp(c.style.opacity, 0.0, 1.0));
  }
}

std::string stream_text(const obj::Stream& s) {
  // The forms here are Flate-compressed; qpdf-independent check through a round trip file.
  auto f = fixture::page_document(1);
  const ObjRef r = f.add(Object(s));
  const auto doc = must_open(f.bytes());
  auto data = doc.stream_data(r);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST(ImageStyle, AppearanceDrawsBorderInsideAndOpacityState) {
  const auto form = comment_ops::image_appearance({10, 10, 110, 60}, ObjRef{7, 0},
                                                  {.opacity = 0.5, .border_width = 4, .border_color = {0, 0, 1}});
  EXPECT_EQ(stream_text(form), "/GS0 gs\nq 100 0 0 50 10 10 cm /Im0 Do Q\n0 0 1 RG 4 w 12 12 96 46 re S\n");
  const Dict& res = *form.dict.get("Resources")->as_dict();
  EXPECT_EQ(*res.get("XObject")->as_dict()->get("Im0"), Object(ObjRef{7, 0}));
  ASSERT_TRUE(res.get("ExtGState"));
  const auto plain = comment_ops::image_appearance({0, 0, 10, 10}, ObjRef{7, 0}, {});
  EXPECT_EQ(stream_text(plain), "q 10 0 0 10 0 0 cm /Im0 Do Q\n");
}

TEST(ImageStyle, RestyleReusesThePictureAndRefusesOtherStamps) {
  auto f = fixture::page_document(1);
  const ObjRef vector_form = f.add(Object(obj::Stream{Dict().with("Resources", Object(Dict())), Bytes{}}));
  const ObjRef stamp = f.add(Object(Dict()
                                        .with("Subtype", Object::name("Stamp"))
                                        .with("Rect", Object::rect({0, 0, 50, 50}))
                                        .with("AP", Object(Dict().with("N", Object(vector_form))))));
  const ObjRef no_rect = f.add(Object(Dict().with("Subtype", Object::name("Stamp"))));
  const auto doc0 = must_open(f.bytes());
  ObjRef image_comment;
  const auto doc1 = must_open(applied(doc0, [&](edit::Edit& e) -> std::expected<void, Error> {
    image_comment = TRY(comment_ops::add_image_annotation(e, 0, {0, 0, 40, 40}, solid(2, 2, {0, 0, 0, 255}), 2, 2, false,
                                                           {}, "Ann", ""));
    return {};
  }));
  const auto image_of = [&](const document::Document& d) {
    const auto annot = d.resolve_dict(image_comment);
    const auto form = d.resolve_dict(*annot->get("AP")->as_dict()->get("N")->as_ref());
    return *form->get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im0");
  };
  const auto doc2 = must_open(applied(doc1, [&](edit::Edit& e) {
    return comment_ops::set_image_style(e, image_comment, {.opacity = 0.25, .border_width = 2});
  }));
  EXPECT_EQ(image_of(doc2), image_of(doc1));
  EXPECT_EQ(*doc2.resolve_dict(image_comment)->get("CA"), Object(0.25));

  struct Fail {
    ObjRef ref;
    std::string text;
  };
  for (const auto& c : {Fail{stamp, "this annotation's image cannot be found"}, Fail{no_rect, "annotation has no rectangle"},
                        Fail{ObjRef{900, 0}, "annotation not found"}}) {
    auto r = edit::apply(doc1, [&](edit::Edit& e) { return comment_ops::set_image_style(e, c.ref, {}); });
    ASSERT_FALSE(r);
    EXPECT_EQ(*r.error().text(), c.text);
  }
}

// ---- renders through an independent tool ----

struct Pixmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// The page at 72 dpi through `mutool draw` (annotations shown).
std::optional<Pixmap> mutool_draw(const Bytes& pdf) {
  fixture::TempFile in("in.pdf");
  in.write(pdf);
  const auto out = in.folder() / "out.ppm";
  if (fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-o", out.string(), in.path().string(), "1"}) != 0) {
    return std::nullopt;
  }
  auto img = fixture::read_pnm(fixture::read_file(out));
  if (!img || img->channels != 3) return std::nullopt;
  Pixmap p;
  p.width = img->width;
  p.height = img->height;
  p.rgb = std::move(img->samples);
  return p;
}

TEST(ImageCommentRender, HalfOpacityRendersAtAboutHalfIntensity) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  const auto doc0 = must_open(fixture::page_document(1, {0, 0, 200, 200}).bytes());
  const Bytes out = applied(doc0, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(comment_ops::add_image_annotation(e, 0, {50, 50, 150, 150}, solid(4, 4, {0, 0, 0, 255}), 4, 4, false,
                                          {.opacity = 0.5}, "Ann", ""));
    return {};
  });
  const auto p = mutool_draw(out);
  ASSERT_TRUE(p);
  // Black at half opacity over white: mid grey (page y 100 is row 100 from the top).
  const std::uint8_t* px = p->at(100, 100);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(px[k], 128, 24) << k;
  }
  EXPECT_EQ(p->at(10, 10)[0], 255);
}

// ---- pages as stamps ----

TEST(PageStamp, ImportedBoxContentAndResources) {
  auto src = fixture::page_document(2);
  Dict& p0 = *src.objects[ObjRef{3, 0}].as_dict();
  p0.set("CropBox", Object::rect({0, 0, 200, 100}));
  const std::string extra_text = "0 g";
  const ObjRef extra = src.add(Object(obj::Stream::deflated(Dict(), Bytes(extra_text.begin(), extra_text.end()))));
  p0.set("Contents", Object(Array{Object(ObjRef{4, 0}), Object(extra), Object(5)}));
  Dict& p1 = *src.objects[ObjRef{5, 0}].as_dict();
  p1.set("MediaBox", Object(Array{0, 0, 300}));
  p1.remove("Resources");
  const auto source = must_open(src.bytes());
  comment_ops::ImportedForm first, second;
  const auto doc = must_open(applied(source, [&](edit::Edit& e) -> std::expected<void, Error> {
    first = TRY(comment_ops::import_page_as_form(e, source, 0));
    second = TRY(comment_ops::import_page_as_form(e, source, 1));
    return {};
  }));
  EXPECT_EQ((std::vector<double>{first.box.x0, first.box.y0, first.box.x1, first.box.y1}),
            (std::vector<double>{0, 0, 200, 100}));
  EXPECT_EQ((std::vector<double>{second.box.x0, second.box.y0, second.box.x1, second.box.y1}),
            (std::vector<double>{0, 0, 612, 792}));
  auto content = doc.stream_data(first.ref);
  ASSERT_TRUE(content);
  EXPECT_EQ(std::string(content->begin(), content->end()), "BT /F1 12 Tf 72 720 Td (Page 1) Tj ET\n0 g\n");
  const auto form = doc.resolve_dict(first.ref);
  ASSERT_TRUE(form);
  EXPECT_FALSE(form->contains("Matrix"));
  const Object* font = form->get("Resources")->as_dict()->get("Font")->as_dict()->get("F1");
  ASSERT_TRUE(font && font->as_ref());
  EXPECT_NE(*font->as_ref(), (ObjRef{7, 0}));  // copied, not shared with the source page
  EXPECT_EQ(doc.resolve_dict(*font->as_ref())->get_name("BaseFont"), std::optional<std::string_view>("Helvetica"));
  EXPECT_EQ(*doc.resolve_dict(second.ref)->get("Resources"), Object(Dict()));
  // No qpdf check here: the source's Contents holds a number on purpose, which qpdf reports.
}

// A form made from a page draws and extracts as the page does, however the page holds its
// resources: in itself, by reference (as pdfTeX writes it), or inherited from its node.
// A Stamp over `rect` whose appearance draws the imported page.
Dict stamp_of(const obj::Rect& rect, const comment_ops::ImportedForm& imported) {
  return Dict()
      .with("Subtype", Object::name("Stamp"))
      .with("Rect", Object::rect(rect))
      .with("AP", Object(Dict().with("N", Object(comment_ops::placed_form(rect, imported.ref, imported.box)))));
}

TEST(PageStamp, FormKeepsThePageResourcesWhereverTheyAre) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  enum class Where { Direct, Indirect, InheritedDirect, InheritedIndirect };
  for (const Where where : {Where::Direct, Where::Indirect, Where::InheritedDirect, Where::InheritedIndirect}) {
    SCOPED_TRACE(static_cast<int>(where));
    auto src = fixture::text_pages({"Stamped words"});
    Dict& page = *src.objects[ObjRef{3, 0}].as_dict();
    const Object resources = *page.get("Resources");
    Object held = resources;
    if (where == Where::Indirect || where == Where::InheritedIndirect) held = Object(src.add(resources));
    if (where == Where::Direct || where == Where::Indirect) {
      page.set("Resources", held);
    } else {
      page.remove("Resources");
      src.objects[ObjRef{2, 0}].as_dict()->set("Resources", held);
    }
    const auto source = must_open(src.bytes());
    const auto target = must_open(fixture::text_pages({""}).bytes());
    comment_ops::ImportedForm imported;
    const Bytes out = applied(target, [&](edit::Edit& e) -> std::expected<void, Error> {
      imported = TRY(comment_ops::import_page_as_form(e, source, 0));
      TRY(edit::add_annotation(e, 0, stamp_of(obj::Rect{0, 0, 612, 792}, imported)));
      return {};
    });
    if (fixture::have_program("qpdf")) {
      EXPECT_EQ(fixture::qpdf_check(out), 0);
    }
    const auto doc = must_open(out);
    const auto form = doc.resolve_dict(imported.ref);
    ASSERT_TRUE(form);
    const Object res = doc.resolve(*form->get("Resources"));
    ASSERT_TRUE(res.as_dict());
    const Object fonts = doc.resolve(*res.as_dict()->get("Font"));
    ASSERT_TRUE(fonts.as_dict() && fonts.as_dict()->get("F1"));
    fixture::TempFile file("stamped.pdf");
    file.write(out);
    const auto text = fixture::program_output({"pdftotext", "-q", file.path().string(), "-"});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Stamped words"), std::string::npos) << *text;
  }
}

TEST(PageStamp, PlacedFormMapsTheBoxOntoTheRectangle) {
  struct Case {
    obj::Rect rect, box;
    std::string content;
  };
  for (const auto& c : {Case{{50, 50, 150, 100}, {0, 0, 200, 100}, "q 0.5 0 0 0.5 50 50 cm /S0 Do Q"},
                        Case{{150, 100, 50, 50}, {10, 10, 210, 110}, "q 0.5 0 0 0.5 45 45 cm /S0 Do Q"},
                        Case{{0, 0, 10, 10}, {0, 0, 0, 100}, "q 10000000 0 0 0.1 0 0 cm /S0 Do Q"}}) {
    const auto s = comment_ops::placed_form(c.rect, ObjRef{9, 0}, c.box);
    EXPECT_EQ(stream_text(s), c.content);
    EXPECT_EQ(*s.dict.get("Resources")->as_dict()->get("XObject")->as_dict()->get("S0"), Object(ObjRef{9, 0}));
    EXPECT_EQ(nums(s.dict.get("BBox")), (std::vector<double>{std::min(c.rect.x0, c.rect.x1), std::min(c.rect.y0, c.rect.y1),
                                                             std::max(c.rect.x0, c.rect.x1), std::max(c.rect.y0, c.rect.y1)}));
  }
}

TEST(PageStamp, TurnedPageIsStampedUpright) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  // The stored page is 200 wide and 100 high, red on its left half; shown turned a quarter
  // clockwise, it is 100 wide and 200 high, red on its upper half.
  auto src = fixture::page_document(1, {0, 0, 200, 100});
  Dict& p = *src.objects[ObjRef{3, 0}].as_dict();
  p.set("Rotate", Object(90));
  const std::string red = "1 0 0 rg 0 0 100 100 re f";
  src.set(4, Object(obj::Stream{Dict(), Bytes(red.begin(), red.end())}));
  const auto source = must_open(src.bytes());
  const auto target = must_open(fixture::page_document(1, {0, 0, 200, 200}).bytes());
  const Bytes out = applied(target, [&](edit::Edit& e) -> std::expected<void, Error> {
    const auto imported = TRY(comment_ops::import_page_as_form(e, source, 0));
    EXPECT_EQ((std::vector<double>{imported.box.x0, imported.box.y0, imported.box.x1, imported.box.y1}),
              (std::vector<double>{0, 0, 100, 200}));
    TRY(edit::add_annotation(e, 0, stamp_of(obj::Rect{50, 0, 150, 200}, imported)));
    return {};
  });
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto px = mutool_draw(out);
  ASSERT_TRUE(px);
  auto is_red = [&](int x, int y) {
    const auto* c = px->at(x, y);
    return c[0] > 200 && c[1] < 60 && c[2] < 60;
  };
  // Rows from the top: page y 150 is row 50.
  EXPECT_TRUE(is_red(75, 50));
  EXPECT_TRUE(is_red(125, 50));
  EXPECT_FALSE(is_red(75, 150));
  EXPECT_FALSE(is_red(125, 150));
}

TEST(PageStamp, ContentPastTheStreamLimitFailsAndStoresNothing) {
  const fixture::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
  auto src = fixture::page_document(1);
  const Bytes zeros(4 * 1024 * 1024, '0');
  src.set(4, Object(obj::Stream::deflated(Dict(), zeros)));
  const auto source = must_open(src.bytes());
  auto r = edit::apply(source, [&](edit::Edit& e) -> std::expected<void, Error> {
    const auto before = e.update().pending_count();
    const auto next = e.update().next_free();
    auto imported = comment_ops::import_page_as_form(e, source, 0);
    EXPECT_EQ(e.update().pending_count(), before);
    EXPECT_EQ(e.update().next_free(), next);
    if (!imported) return std::unexpected(imported.error());
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Malformed);
  EXPECT_EQ(*r.error().text(), "page content is too large");

  auto missing = edit::apply(source, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(comment_ops::import_page_as_form(e, source, 3));
    return {};
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().page_index(), std::optional<std::size_t>(3));
}

// ---- tick marks ----

using comment_ops::Enclosure;
using comment_ops::TickGlyph;
using comment_ops::TickMark;

TEST(TickMarks, LabelTextAndRectangle) {
  struct Case {
    TickGlyph glyph;
    Enclosure enclosure;
    const char* custom;
    const char* label;
    const char* text;
    double width;  // 0: not checked
  };
  const Case cases[] = {
      {TickGlyph::Check, Enclosure::None, "", "\u2713", "", 20},
      {TickGlyph::Cross, Enclosure::Circle, "", "(\u2717)", "", 20},
      {TickGlyph::Dot, Enclosure::Circle, "", "(\u2022)", "", 20},
      {TickGlyph::Asterisk, Enclosure::Square, "", "[*]", "", 20},
      {TickGlyph::Question, Enclosure::None, "", "?", "?", 20},
      {TickGlyph::Text, Enclosure::Square, "A", "[A]", "A", 20},
      {TickGlyph::Text, Enclosure::None, "12", "12", "12", 9 + 12.4 * 1112 / 1000},
      {TickGlyph::Text, Enclosure::None, "1", "1", "1", 20},
      {TickGlyph::Text, Enclosure::None, "h\u00e9llo w\u00f6rld", "h\u00e9llo w\u00f6rld", "hllo", 0},
      {TickGlyph::Text, Enclosure::None, "\u00e9\u00e9", "\u00e9\u00e9", "", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TickMark mark{c.glyph, c.enclosure, c.custom};
    EXPECT_EQ(mark.label(), c.label);
    EXPECT_EQ(mark.text(), c.text);
    const auto r = comment_ops::tick_mark_rect(mark, {0, 0, 0}, 100, 200, 20);
    EXPECT_DOUBLE_EQ(r.y0, 190);
    EXPECT_DOUBLE_EQ(r.y1, 210);
    EXPECT_NEAR((r.x0 + r.x1) / 2, 100, 1e-9);
    if (c.width > 0) {
      EXPECT_NEAR(r.x1 - r.x0, c.width, 1e-9);
    }
  }
}

TEST(TickMarks, AppearanceLines) {
  struct Case {
    TickMark mark;
    obj::Rect rect;
    std::vector<std::string> lines;  // expected prefixes, line by line
    bool font;
  };
  const std::vector<Case> cases{
      {{TickGlyph::Check, Enclosure::Circle, ""}, {90, 190, 110, 210},
       {"0 0 1 RG 0 0 1 rg 1 J 1 j", "1.4000000000000001 w 108.6 200 m ", "1.872 w 94.816 200.288 m 98.56 195.968 l 105.472 204.896 l S"}, false},
      {{TickGlyph::Cross, Enclosure::None, ""}, {0, 0, 20, 20}, {"0 0 1 RG", "2.4 w 4 4 m 16 16 l S 4 16 m 16 4 l S"}, false},
      {{TickGlyph::Check, Enclosure::Square, ""}, {0, 0, 20, 20}, {"0 0 1 RG", "1.4000000000000001 w 1.4000000000000001 1.4000000000000001 17.2 17.2 re S", "1.872 w 4.816000000000001 10.288 m "}, false},
      {{TickGlyph::Dot, Enclosure::Circle, ""}, {0, 0, 40, 20}, {"0 0 1 RG", "1.4000000000000001 w 38.6 10 m ", "22.88 10 m "}, false},
      {{TickGlyph::Text, Enclosure::None, "1"}, {0, 0, 20, 20}, {"0 0 1 RG", "BT /HeBo 14.399999999999999 Tf 5.9968 4.816000000000001 Td (1) Tj ET"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark.label());
    const auto s = comment_ops::tick_mark_appearance(c.mark, c.rect, {0, 0, 1});
    const auto lines = fixture::lines_of(stream_text(s));
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
    EXPECT_EQ(s.dict.get("Resources")->as_dict()->contains("Font"), c.font);
  }
}

TEST(TickMarks, AddedMarkIsAValidStamp) {
  const auto doc0 = must_open(fixture::page_document(1).bytes());
  ObjRef ref;
  const Bytes out = applied(doc0, [&](edit::Edit& e) -> std::expected<void, Error> {
    ref = TRY(edit::add_annotation(
        e, 0, comment_ops::tick_mark({TickGlyph::Text, Enclosure::Circle, "OK!"}, {1, 0, 0}, "Ann", 100, 100, 24)));
    return {};
  });
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto doc = must_open(out);
  const auto d = doc.resolve_dict(ref);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get_name("Name"), std::optional<std::string_view>("TickMark"));
  EXPECT_EQ(textstr::decode(*d->get("Contents")->as_string()), "(OK!)");
  EXPECT_EQ(textstr::decode(*d->get("Subj")->as_string()), "Tick Mark");
  ASSERT_TRUE(d->get("AP")->as_dict()->get("N")->as_ref());
}

TEST(TickMarks, OpacityBelowOneGoesIntoCaAndTheAppearance) {
  for (double opacity : {1.0, 0.5, 0.0}) {
    SCOPED_TRACE(opacity);
    const Dict d = comment_ops::tick_mark({TickGlyph::Dot, Enclosure::None, ""}, {0, 0, 0}, "Ann", 50, 50, 20, opacity);
    const Object* ca = d.get("CA");
    const auto& form = *d.get("AP")->as_dict()->get("N")->as_stream();
    const Object* gs = form.dict.get("Resources")->as_dict()->get("ExtGState");
    const auto lines = fixture::lines_of(stream_text(form));
    if (opacity >= 1) {
      EXPECT_EQ(ca, nullptr);
      EXPECT_EQ(gs, nullptr);
      EXPECT_NE(lines.front(), "/GS0 gs");
      continue;
    }
    ASSERT_NE(ca, nullptr);
    EXPECT_DOUBLE_EQ(*ca->as_real(), opacity);
    ASSERT_TRUE(gs && gs->as_dict());
    const Dict& gs0 = *gs->as_dict()->get("GS0")->as_dict();
    EXPECT_DOUBLE_EQ(*gs0.get("CA")->as_real(), opacity);
    EXPECT_DOUBLE_EQ(*gs0.get("ca")->as_real(), opacity);
    EXPECT_EQ(lines.front(), "/GS0 gs");
  }
}

// ---- area highlights ----

TEST(AreaHighlight, QuadIsTheNormalisedRectangle) {
  const Dict d = comment_ops::area_highlight({200, 300, 100, 250}, {1, 1, 0}, "Ann", 0.4);
  EXPECT_EQ(nums(d.get("Rect")), (std::vector<double>{100, 250, 200, 300}));
  EXPECT_EQ(nums(d.get("QuadPoints")), (std::vector<double>{100, 300, 200, 300, 100, 250, 200, 250}));
  EXPECT_EQ(*d.get("CA"), Object(0.4));
  EXPECT_EQ(textstr::decode(*d.get("Subj")->as_string()), "Area Highlight");
  EXPECT_FALSE(comment_ops::area_highlight({0, 0, 10, 10}, {1, 1, 0}, "Ann", 1).contains("CA"));

  const auto doc0 = must_open(fixture::page_document(1).bytes());
  const Bytes out = applied(doc0, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(edit::add_annotation(e, 0, d));
    return {};
  });
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto records = annot::page_annotations(must_open(out), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].has_appearance);
}

}  // namespace
