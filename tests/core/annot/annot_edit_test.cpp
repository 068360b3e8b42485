#include "core/annot/annot_edit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
using document::Document;
using edit::Edit;
using edit::Point;
using fixture::open_document;
using fixture::PdfFixture;
using fixture::reals;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

// ---- helpers --------------------------------------------------------------------------------

Object ref_obj(ObjRef r) {
  return Object(r);
}

// A value as it reads back from a written file: the writer puts integral reals as integers.
Object as_written(Object o) {
  if (const double* r = o.as_real(); r && *r == std::trunc(*r) && std::abs(*r) < 1e15) {
    return Object(static_cast<std::int64_t>(*r));
  }
  if (Array* a = o.as_array()) {
    for (Object& e : *a) e = as_written(std::move(e));
  } else if (Dict* d = o.as_dict()) {
    for (std::size_t i = 0; i < d->size(); ++i) d->value_at(i) = as_written(std::move(d->value_at(i)));
  }
  return o;
}

// Page i of fixture::page_document is object 3 + 2i.
ObjRef page_ref(std::size_t i) {
  return {static_cast<std::uint32_t>(3 + 2 * i), 0};
}

void set_annots(PdfFixture& f, std::size_t page, Object annots) {
  f.objects.at(page_ref(page)).as_dict()->set("Annots", std::move(annots));
}

std::optional<Edit> start(const Document& doc) {
  auto e = Edit::create(doc);
  if (!e) {
    ADD_FAILURE() << "cannot start an edit: " << e.error().debug();
    return std::nullopt;
  }
  return std::move(*e);
}

Array annots_of_page(const Edit& e, std::size_t page) {
  auto p = e.page_dict(page);
  return p ? e.annots_of(p->second) : Array{};
}

Dict square(obj::Rect r = {0, 0, 100, 50}) {
  return Dict::typed("Annot").with("Subtype", Object::name("Square")).with("Rect", Object::rect(r));
}

obj::Stream form_xobject(const std::string& content) {
  return obj::Stream{Dict::typed("XObject")
                         .with("Subtype", Object::name("Form"))
                         .with("BBox", Object::rect({0, 0, 10, 10})),
                     obj::Bytes(content.begin(), content.end())};
}

// An appearance generator that records what it is asked for and gives `result`.
struct TestGenerator {
  std::vector<Dict> asked;
  std::optional<obj::Stream> result = form_xobject("0 0 1 rg 0 0 10 10 re f");

  edit::AppearanceGenerator fn() {
    return [this](const Dict& d) {
      asked.push_back(d);
      return result;
    };
  }
};

std::optional<obj::Stream> no_appearance(const Dict&) {
  return std::nullopt;
}

// The time and counter of a generated name "quorsel-<hex>-<hex>" (lower case, no leading
// zeros); nothing when the name has another form.
struct NameParts {
  std::uint64_t time = 0, counter = 0;
};
std::optional<NameParts> name_parts(const std::string& name) {
  const auto hex = [](std::string_view s) -> std::optional<std::uint64_t> {
    if (s.empty() || s.size() > 16 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
      if (c >= '0' && c <= '9') {
        v = v * 16 + static_cast<std::uint64_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = v * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  };
  const std::string_view prefix = "quorsel-";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(prefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto time = hex(rest.substr(0, dash)), counter = hex(rest.substr(dash + 1));
  if (!time || !counter) return std::nullopt;
  return NameParts{*time, *counter};
}

// `qpdf --check` passes (without warnings) when qpdf is installed.
void expect_qpdf_check(const Bytes& bytes, const std::string& password = {}) {
  static const bool have = fixture::have_program("qpdf");
  if (have) {
    EXPECT_EQ(fixture::qpdf_check(bytes, password), 0);
  }
}

bool is_date(const Object* o) {
  return o && o->as_string() && textstr::parse_date(*o->as_string());
}

// ---- names ----------------------------------------------------------------------------------

struct UniqueNameCase {
  const char* name;
  std::chrono::nanoseconds since_1970;
  std::uint64_t counter;
  const char* expected;
};
void PrintTo(const UniqueNameCase& c, std::ostream* os) {
  *os << c.name;
}

class AnnotationName : public ::testing::TestWithParam<UniqueNameCase> {};

TEST_P(AnnotationName, IsTimeAndCounterInLowerCaseHex) {
  const auto t = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(GetParam().since_1970));
  EXPECT_EQ(edit::annotation_name(t, GetParam().counter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnotationName,
    ::testing::Values(
        UniqueNameCase{"FirstOfAProcess", std::chrono::nanoseconds(0x17f3a5b2c4d6e8f1), 0,
                       "quorsel-17f3a5b2c4d6e8f1-0"},
        UniqueNameCase{"CounterInHex", std::chrono::nanoseconds(0xabc), 0xff0a, "quorsel-abc-ff0a"},
        UniqueNameCase{"AtTheEpoch", std::chrono::nanoseconds(0), 1, "quorsel-0-1"},
        UniqueNameCase{"ClockBefore1970", std::chrono::seconds(-86400), 16, "quorsel-0-10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UniqueName, DistinctAcrossThreadsAndRisingWithinEach) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&names, t] {
      for (int i = 0; i < kEach; ++i) names[t].push_back(edit::unique_name());
    });
  }
  for (auto& th : threads) th.join();

  std::set<std::string> all;
  for (const auto& list : names) {
    std::uint64_t last_counter = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto parts = name_parts(list[i]);
      ASSERT_TRUE(parts) << list[i];
      if (i > 0) {
        EXPECT_GT(parts->counter, last_counter) << list[i];
      }
      last_counter = parts->counter;
      all.insert(list[i]);
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(UniqueName, AnnotationsAddedTogetherDifferByTheCounter) {
  auto doc = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  const auto before = std::chrono::system_clock::now();
  auto a = edit::add_annotation(*e, 0, square(), no_appearance);
  auto b = edit::add_annotation(*e, 0, square(), no_appearance);
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(annots_of_page(*e, 0), (Array{ref_obj(*a), ref_obj(*b)}));

  const std::string na = *e->dict(*a)->get("NM")->as_string(),
                    nb = *e->dict(*b)->get("NM")->as_string();
  const auto ma = name_parts(na), mb = name_parts(nb);
  ASSERT_TRUE(ma) << na;
  ASSERT_TRUE(mb) << nb;
  // Same nanosecond or not, the counter alone keeps them apart.
  EXPECT_EQ(mb->counter, ma->counter + 1);
  const auto ns = [](auto tp) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count());
  };
  EXPECT_GE(ma->time, ns(before));
  EXPECT_LE(mb->time, ns(after));
}

// ---- adding ---------------------------------------------------------------------------------

TEST(AddAnnotation, FillsMissingEntriesAndListsItOnItsPage) {
  auto doc = open_document(fixture::page_document(2).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  const std::uint32_t next = e->update().next_free();
  auto ref = edit::add_annotation(*e, 1, square(), no_appearance);
  ASSERT_TRUE(ref) << ref.error().debug();
  EXPECT_EQ(*ref, (ObjRef{next, 0}));

  const auto d = e->dict(*ref);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get_name("Type"), "Annot");
  EXPECT_EQ(*d->get("P"), ref_obj(page_ref(1)));
  ASSERT_TRUE(d->get("NM") && d->get("NM")->as_string());
  EXPECT_TRUE(name_parts(*d->get("NM")->as_string()));
  EXPECT_TRUE(is_date(d->get("M")));
  EXPECT_EQ(*d->get("CreationDate"), *d->get("M"));
  EXPECT_EQ(*d->get("F"), Object(4));
  EXPECT_FALSE(d->contains("AP"));

  // A page without /Annots gets a one-element direct array; the other page is not touched.
  const Object* page = e->update().get(page_ref(1));
  ASSERT_TRUE(page && page->as_dict());
  EXPECT_EQ(*page->as_dict()->get("Annots"), Object(Array{ref_obj(*ref)}));
  EXPECT_EQ(e->update().get(page_ref(0)), nullptr);
}

TEST(AddAnnotation, KeepsGivenEntriesButAlwaysSetsTypeAndPage) {
  auto doc = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  const Object ap(Dict().with("N", ref_obj({3, 0})));
  Dict given = square()
                   .with("Type", Object::name("NotAnnot"))
                   .with("P", ref_obj({77, 0}))
                   .with("NM", Object::string("mine"))
                   .with("M", Object::string("D:20010101"))
                   .with("CreationDate", Object::string("D:20000101"))
                   .with("F", Object(0))
                   .with("AP", ap);
  TestGenerator gen;
  auto ref = edit::add_annotation(*e, 0, given, gen.fn());
  ASSERT_TRUE(ref);
  const auto d = e->dict(*ref);
  ASSERT_TRUE(d);
  for (const char* key : {"NM", "M", "CreationDate", "F", "AP", "Rect", "Subtype"}) {
    EXPECT_EQ(*d->get(key), *given.get(key)) << key;
  }
  EXPECT_EQ(d->get_name("Type"), "Annot");
  EXPECT_EQ(*d->get("P"), ref_obj(page_ref(0)));
  EXPECT_TRUE(gen.asked.empty()) << "an annotation with /AP needs no appearance";
}

TEST(AddAnnotation, WidgetGetsModificationDateButNoCreationDate) {
  auto doc = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  auto ref = edit::add_annotation(
      *e, 0,
      Dict().with("Subtype", Object::name("Widget")).with("Rect", Object::rect({0, 0, 9, 9})),
      no_appearance);
  ASSERT_TRUE(ref);
  const auto d = e->dict(*ref);
  EXPECT_TRUE(is_date(d->get("M")));
  EXPECT_FALSE(d->contains("CreationDate"));
}

TEST(AddAnnotation, AppearanceTakesTheNumberRightAfterTheAnnotation) {
  auto doc = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  TestGenerator gen;
  auto ref = edit::add_annotation(*e, 0, square(), gen.fn());
  ASSERT_TRUE(ref);
  const ObjRef stream_ref{ref->num + 1, 0};
  const auto d = e->dict(*ref);
  EXPECT_EQ(*d->get("AP"), Object(Dict().with("N", ref_obj(stream_ref))));
  const Object* stored = e->update().get(stream_ref);
  ASSERT_TRUE(stored && stored->as_stream());
  EXPECT_EQ(*stored->as_stream(), *gen.result);
  // The generator saw the finished dictionary.
  ASSERT_EQ(gen.asked.size(), 1u);
  EXPECT_TRUE(gen.asked[0].contains("NM"));
  EXPECT_EQ(*gen.asked[0].get("P"), ref_obj(page_ref(0)));
}

struct ListCase {
  const char* name;
  // Sets up page 0's /Annots; returns the entries expected before the new one.
  std::function<Array(PdfFixture&)> setup;
};
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class AddAnnotationList : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddAnnotationList, AppendsToTheListAsADirectArray) {
  PdfFixture f = fixture::page_document(2);
  const Array before = GetParam().setup(f);
  const Object* old_annots = f.objects.at(page_ref(0)).as_dict()->get("Annots");
  const std::optional<Object> old_value = old_annots ? std::optional(*old_annots) : std::nullopt;
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);

  ObjRef added;
  auto bytes = edit::apply(*doc, [&](Edit& e) -> std::expected<void, Error> {
    added = TRY(edit::add_annotation(e, 0, square(), no_appearance));
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  auto next = open_document(*bytes);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->was_repaired());
  Array expected = before;
  expected.push_back(ref_obj(added));
  EXPECT_EQ(*next->page_dict(0)->get("Annots"), as_written(Object(expected)));
  // An array kept in an object of its own stays in the file as it was.
  if (old_value && old_value->as_ref()) {
    EXPECT_EQ(next->owned(*old_value->as_ref()), Object(before));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddAnnotationList,
                         ::testing::Values(ListCase{"Missing", [](PdfFixture&) { return Array{}; }},
                                           ListCase{
                                               "DirectWithOtherKinds",
                                               [](PdfFixture& f) {
                                                 const ObjRef u = f.add(Object(square()));
                                                 Array a{ref_obj(u), Object(square({1, 1, 2, 2}))};
                                                 set_annots(f, 0, Object(a));
                                                 return a;
                                               }},
                                           ListCase{"ReferencedArrayObject",
                                                    [](PdfFixture& f) {
                                                      const ObjRef u = f.add(Object(square()));
                                                      Array a{ref_obj(u)};
                                                      set_annots(f, 0, ref_obj(f.add(Object(a))));
                                                      return a;
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddAnnotation, NoSuchPageFailsTheWholeEdit) {
  auto doc = open_document(fixture::page_document(2).bytes());
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [](Edit& e) -> std::expected<void, Error> {
    TRY(edit::add_annotation(e, 0, square(), no_appearance));
    TRY(edit::add_annotation(e, 2, square(), no_appearance));
    return {};
  });
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), Error::no_such_page(2));
}

// ---- pop-ups --------------------------------------------------------------------------------

TEST(AddPopup, LinksPopupAndParent) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef parent = f.add(Object(square().with("P", ref_obj(page_ref(0)))));
  set_annots(f, 0, Object(Array{ref_obj(parent)}));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  TestGenerator gen;
  gen.result.reset();
  auto popup = edit::add_popup(*e, 0, parent, {100, 200, 300, 400}, true, gen.fn());
  ASSERT_TRUE(popup) << popup.error().debug();

  const auto d = e->dict(*popup);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get_name("Type"), "Annot");
  EXPECT_EQ(d->get_name("Subtype"), "Popup");
  EXPECT_EQ(*d->get("Rect"), reals({100, 200, 300, 400}));
  EXPECT_EQ(*d->get("Parent"), ref_obj(parent));
  EXPECT_EQ(*d->get("Open"), Object(true));
  EXPECT_EQ(*d->get("F"), Object(28));
  EXPECT_EQ(*e->dict(parent)->get("Popup"), ref_obj(*popup));
  EXPECT_EQ(annots_of_page(*e, 0), (Array{ref_obj(parent), ref_obj(*popup)}));
}

TEST(AddPopup, UnreadableParentIsLeftAlone) {
  auto doc = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  const ObjRef missing{500, 0};
  auto popup = edit::add_popup(*e, 0, missing, {0, 0, 10, 10}, false, no_appearance);
  ASSERT_TRUE(popup);
  EXPECT_EQ(e->update().get(missing), nullptr);
  EXPECT_EQ(*e->dict(*popup)->get("Open"), Object(false));
  EXPECT_EQ(annots_of_page(*e, 0), Array{ref_obj(*popup)});
}

TEST(AddPopup, ParentStoredAsAStreamKeepsItsData) {
  PdfFixture f = fixture::page_document(1);
  const obj::Stream odd{square(), obj::Bytes{'x', 'y'}};
  const ObjRef parent = f.add(Object(odd));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  auto popup = edit::add_popup(*e, 0, parent, {0, 0, 10, 10}, false, no_appearance);
  ASSERT_TRUE(popup);
  const Object* stored = e->update().get(parent);
  ASSERT_TRUE(stored && stored->as_stream());
  EXPECT_EQ(stored->as_stream()->data, odd.data);
  EXPECT_EQ(*stored->as_stream()->dict.get("Popup"), ref_obj(*popup));
}

TEST(AddPopup, NoSuchPage) {
  auto doc = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  auto popup = edit::add_popup(*e, 1, {3, 0}, {0, 0, 10, 10}, false, no_appearance);
  ASSERT_FALSE(popup);
  EXPECT_EQ(popup.error(), Error::no_such_page(1));
}

// ---- deleting -------------------------------------------------------------------------------

// Four pages. A (page 1) has the pop-up PA; R1 (page 2) answers A and has the pop-up PR1; R2
// answers R1 from an earlier page (0); R3 answers R2 (page 2). U1 and U2 (a reply to U1), a
// direct annotation and page 3's own annotation are unrelated.
struct ReplyThread {
  PdfFixture f = fixture::page_document(4);
  ObjRef a, pa, r1, pr1, r2, r3, u1, u2, u3;
  Object direct = as_written(Object(square({5, 5, 6, 6})));

  ReplyThread() {
    a = f.add(Object(square()));
    pa = f.add(Object(Dict().with("Subtype", Object::name("Popup")).with("Parent", ref_obj(a))));
    f.objects.at(a).as_dict()->set("Popup", ref_obj(pa));
    r1 = f.add(Object(Dict().with("Subtype", Object::name("Text")).with("IRT", ref_obj(a))));
    pr1 = f.add(Object(Dict().with("Subtype", Object::name("Popup")).with("Parent", ref_obj(r1))));
    f.objects.at(r1).as_dict()->set("Popup", ref_obj(pr1));
    r2 = f.add(Object(Dict().with("Subtype", Object::name("Text")).with("IRT", ref_obj(r1))));
    r3 = f.add(Object(Dict().with("Subtype", Object::name("Text")).with("IRT", ref_obj(r2))));
    u1 = f.add(Object(square()));
    u2 = f.add(Object(Dict().with("Subtype", Object::name("Text")).with("IRT", ref_obj(u1))));
    u3 = f.add(Object(square()));
    set_annots(f, 0, Object(Array{ref_obj(r2), ref_obj(u1)}));
    set_annots(f, 1, Object(Array{ref_obj(u2), ref_obj(a), direct, ref_obj(pa)}));
    set_annots(f, 2, Object(Array{ref_obj(r3), ref_obj(r1), ref_obj(pr1)}));
    set_annots(f, 3, Object(Array{ref_obj(u3)}));
  }
};

TEST(DeleteAnnotation, UnlistsPopupsAndReplyChainsOnEveryPage) {
  ReplyThread t;
  auto doc = open_document(t.f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  ASSERT_TRUE(edit::delete_annotation(*e, t.a));

  EXPECT_EQ(annots_of_page(*e, 0), Array{ref_obj(t.u1)});
  EXPECT_EQ(annots_of_page(*e, 1), (Array{ref_obj(t.u2), t.direct}));
  EXPECT_EQ(annots_of_page(*e, 2), Array{});
  // Only pages that lost an entry are stored, and no annotation object is rewritten.
  EXPECT_EQ(e->update().get(page_ref(3)), nullptr);
  for (ObjRef r : {t.a, t.pa, t.r1, t.pr1, t.r2, t.r3})
    EXPECT_EQ(e->update().get(r), nullptr) << obj::debug(r);

  auto bytes = std::move(e->update()).apply(*doc->data());
  ASSERT_TRUE(bytes);
  auto next = open_document(*bytes);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->was_repaired());
  EXPECT_EQ(*next->page_dict(2)->get("Annots"), Object(Array{}));
  EXPECT_EQ(*next->page_dict(3)->get("Annots"), Object(Array{ref_obj(t.u3)}));
  // The objects stay in the file, untouched.
  for (ObjRef r : {t.a, t.pa, t.r1, t.pr1, t.r2, t.r3})
    EXPECT_EQ(next->owned(r), as_written(t.f.objects.at(r))) << obj::debug(r);
  expect_qpdf_check(*bytes);
}

TEST(DeleteAnnotation, DeletingAReplyKeepsWhatItAnswers) {
  ReplyThread t;
  auto doc = open_document(t.f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  ASSERT_TRUE(edit::delete_annotation(*e, t.r1));
  EXPECT_EQ(annots_of_page(*e, 0), Array{ref_obj(t.u1)});
  EXPECT_EQ(annots_of_page(*e, 1), (Array{ref_obj(t.u2), ref_obj(t.a), t.direct, ref_obj(t.pa)}));
  EXPECT_EQ(annots_of_page(*e, 2), Array{});
  EXPECT_EQ(e->update().get(page_ref(1)), nullptr);
}

TEST(DeleteAnnotation, AnnotationNoPageListsChangesNothing) {
  ReplyThread t;
  const ObjRef loose = t.f.add(Object(square()));
  auto doc = open_document(t.f.bytes());
  ASSERT_TRUE(doc);
  for (ObjRef r : {loose, ObjRef{900, 0}}) {
    auto e = start(*doc);
    ASSERT_TRUE(e);
    EXPECT_TRUE(edit::delete_annotation(*e, r));
    EXPECT_EQ(e->update().pending_count(), 0u);
  }
}

TEST(DeleteAnnotation, APageThatCannotBeReadFailsTheOperation) {
  ReplyThread t;
  auto doc = open_document(t.f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  // Replaced earlier in the same edit by something that is no dictionary.
  e->update().set(page_ref(3), Object(7));
  auto r = edit::delete_annotation(*e, t.a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed("page is not a dictionary"));
  EXPECT_EQ(e->update().get(page_ref(1)), nullptr);
}

// ---- moving and resizing --------------------------------------------------------------------

struct MapCase {
  const char* name;
  const char* key;
  Object before;
  Object after;
};
void PrintTo(const MapCase& c, std::ostream* os) {
  *os << c.name;
}

class SetAnnotationRect : public ::testing::TestWithParam<MapCase> {};

// Old rectangle (0, 0, 100, 50), new (10, 10, 210, 60): x -> 10 + 2x, y -> 10 + y.
TEST_P(SetAnnotationRect, MapsCoordinatesFromTheOldRectangleToTheNew) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef annot = f.add(Object(square().with(GetParam().key, GetParam().before)));
  set_annots(f, 0, Object(Array{ref_obj(annot)}));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  auto r = edit::set_annotation_rect(*e, annot, {10, 10, 210, 60}, no_appearance);
  ASSERT_TRUE(r) << r.error().debug();
  const auto d = e->dict(annot);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->get(GetParam().key), GetParam().after);
  EXPECT_EQ(*d->get("Rect"), reals({10, 10, 210, 60}));
  EXPECT_TRUE(is_date(d->get("M")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAnnotationRect,
    ::testing::Values(
        MapCase{"QuadPoints", "QuadPoints", reals({0, 0, 100, 50, 50, 25, 0, 50}),
                reals({10, 10, 210, 60, 110, 35, 10, 60})},
        MapCase{"LineOfIntegers", "L", Object(Array{50, 25, 100, 0}), reals({110, 35, 210, 10})},
        MapCase{"VerticesMixed", "Vertices", Object(Array{50, 25.0, 0, 0}),
                reals({110, 35, 10, 10})},
        MapCase{"CalloutOddLastDropped", "CL", Object(Array{50, 25, 7}), reals({110, 35})},
        MapCase{"OnlyNumbersKept", "CL", Object(Array{50, Object::name("X"), 25, Object::null()}),
                reals({110, 35})},
        MapCase{"InkPaths", "InkList",
                Object(Array{Object(Array{50, 25}), Object(Array{0, 0, 100, 50})}),
                Object(Array{reals({110, 35}), reals({10, 10, 210, 60})})},
        MapCase{"InkPathNotAnArrayKept", "InkList",
                Object(Array{Object(Array{50, 25}), Object::name("Odd")}),
                Object(Array{reals({110, 35}), Object::name("Odd")})},
        MapCase{"InkListNotAnArrayKept", "InkList", Object::name("Odd"), Object::name("Odd")},
        MapCase{"LineNotAnArrayKept", "L", Object(5), Object(5)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
  const char* name;
  Object old_rect;
  obj::Rect to;
  Object line_before, line_after, rect_after;
};
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class SetAnnotationRectShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SetAnnotationRectShapes, NormalisesTheOldRectangleAndStoresTheNewOneAsGiven) {
  const ShapeCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  const ObjRef annot = f.add(Object(Dict()
                                        .with("Subtype", Object::name("Line"))
                                        .with("Rect", c.old_rect)
                                        .with("L", c.line_before)));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  ASSERT_TRUE(edit::set_annotation_rect(*e, annot, c.to, no_appearance));
  const auto d = e->dict(annot);
  EXPECT_EQ(*d->get("L"), c.line_after);
  EXPECT_EQ(*d->get("Rect"), c.rect_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAnnotationRectShapes,
    ::testing::Values(
        // x -> 210 - 2x, y -> 60 - y.
        ShapeCase{"ReversedBoth",
                  Object(Array{100, 50, 0, 0}),
                  {210, 60, 10, 10},
                  Object(Array{50, 25, 0, 0}),
                  reals({110, 35, 210, 60}),
                  reals({210, 60, 10, 10})},
        // A degenerate side moves without scaling: x -> 30 + (x - 20), y -> 2y.
        ShapeCase{"ZeroWidth",
                  Object(Array{20, 0, 20, 50}),
                  {30, 0, 40, 100},
                  Object(Array{20, 25, 23, 50}),
                  reals({30, 50, 33, 100}),
                  reals({30, 0, 40, 100})},
        // x -> 2x, y -> 30 + (y - 20).
        ShapeCase{"ZeroHeight",
                  Object(Array{0, 20, 50, 20}),
                  {0, 30, 100, 40},
                  Object(Array{25, 20, 50, 22}),
                  reals({50, 30, 100, 32}),
                  reals({0, 30, 100, 40})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetAnnotationRectReferences, ArraysInObjectsOfTheirOwnAreMappedIntoTheAnnotation) {
  PdfFixture f = fixture::page_document(1);
  const Array line{50, 25, 100, 0}, path{0, 0, 100, 50};
  const ObjRef line_ref = f.add(Object(line)), path_ref = f.add(Object(path));
  const ObjRef annot = f.add(Object(square()
                                        .with("L", ref_obj(line_ref))
                                        .with("InkList", Object(Array{ref_obj(path_ref)}))
                                        .with("Vertices", ref_obj({999, 0}))));
  set_annots(f, 0, Object(Array{ref_obj(annot)}));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [&](Edit& e) {
    return edit::set_annotation_rect(e, annot, {10, 10, 210, 60}, no_appearance);
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  auto next = open_document(*bytes);
  ASSERT_TRUE(next);
  const auto d = next->resolve_dict(annot);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->get("L"), as_written(reals({110, 35, 210, 10})));
  EXPECT_EQ(*d->get("InkList"), as_written(Object(Array{reals({10, 10, 210, 60})})));
  // A reference to nothing is kept; the shared arrays stay as they were.
  EXPECT_EQ(*d->get("Vertices"), ref_obj({999, 0}));
  EXPECT_EQ(next->owned(line_ref), Object(line));
  EXPECT_EQ(next->owned(path_ref), Object(path));
}

// ---- callouts -------------------------------------------------------------------------------

struct CalloutCase {
  const char* name;
  Object rect;
  std::optional<Object> rd;
  std::vector<Point> points;
  Object expected_rect, expected_rd, expected_cl;
};
void PrintTo(const CalloutCase& c, std::ostream* os) {
  *os << c.name;
}

class SetCallout : public ::testing::TestWithParam<CalloutCase> {};

TEST_P(SetCallout, GrowsTheRectangleAndKeepsTheTextBox) {
  const CalloutCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  Dict d = Dict().with("Subtype", Object::name("FreeText")).with("Rect", c.rect);
  if (c.rd) d.set("RD", *c.rd);
  const ObjRef annot = f.add(Object(std::move(d)));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  TestGenerator gen;
  auto r = edit::set_callout(*e, annot, c.points, gen.fn());
  ASSERT_TRUE(r) << r.error().debug();
  const auto out = e->dict(annot);
  EXPECT_EQ(*out->get("Rect"), c.expected_rect);
  EXPECT_EQ(*out->get("RD"), c.expected_rd);
  EXPECT_EQ(*out->get("CL"), c.expected_cl);
  EXPECT_TRUE(is_date(out->get("M")));
  ASSERT_EQ(gen.asked.size(), 1u);
  EXPECT_EQ(*gen.asked[0].get("Rect"), c.expected_rect);
  EXPECT_TRUE(out->get("AP"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetCallout,
                         ::testing::Values(CalloutCase{"OnePointZeroRd",
                                                       Object(Array{10, 10, 50, 30}),
                                                       Object(Array{0, 0, 0, 0}),
                                                       {{0, 0}},
                                                       reals({-4, -4, 50, 30}),
                                                       reals({14, 14, 0, 0}),
                                                       reals({0, 0})},
                                           CalloutCase{"PointAboveRight",
                                                       Object(Array{10, 10, 50, 30}),
                                                       std::nullopt,
                                                       {{60, 40}},
                                                       reals({10, 10, 64, 44}),
                                                       reals({0, 0, 14, 14}),
                                                       reals({60, 40})},
                                           CalloutCase{"RdNotFourNumbersCountsAsZero",
                                                       Object(Array{10, 10, 50, 30}),
                                                       Object(Array{1, 2, 3}),
                                                       {{0, 0}},
                                                       reals({-4, -4, 50, 30}),
                                                       reals({14, 14, 0, 0}),
                                                       reals({0, 0})},
                                           CalloutCase{"PointsRightOfAnInsetBox",
                                                       reals({0, 0, 100, 50}),
                                                       Object(Array{2, 2, 2, 2}),
                                                       {{150, 25}, {120, 25}},
                                                       reals({2, 2, 154, 48}),
                                                       reals({0, 0, 56, 0}),
                                                       reals({150, 25, 120, 25})},
                                           CalloutCase{"NoPoints",
                                                       Object(Array{10, 10, 50, 30}),
                                                       std::nullopt,
                                                       {},
                                                       reals({10, 10, 50, 30}),
                                                       reals({0, 0, 0, 0}),
                                                       reals({})}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MoveCase {
  const char* name;
  Object cl;
};
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class MoveCalloutBox : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveCalloutBox, MovesTheBoxAndAllButTheFirstPoint) {
  PdfFixture f = fixture::page_document(1);
  // Text box (10, 10, 50, 30).
  const ObjRef annot = f.add(Object(Dict()
                                        .with("Subtype", Object::name("FreeText"))
                                        .with("Rect", Object(Array{-4, -4, 50, 30}))
                                        .with("RD", Object(Array{14, 14, 0, 0}))
                                        .with("CL", GetParam().cl)));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  auto r = edit::move_callout_box(*e, annot, 5, 0, no_appearance);
  ASSERT_TRUE(r) << r.error().debug();
  const auto d = e->dict(annot);
  EXPECT_EQ(*d->get("CL"), reals({0, 0, 10, 5, 15, 15}));
  EXPECT_EQ(*d->get("Rect"), reals({-4, -4, 55, 30}));
  EXPECT_EQ(*d->get("RD"), reals({19, 14, 0, 0}));  // text box (15, 10, 55, 30)
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveCalloutBox,
    ::testing::Values(MoveCase{"ThreePoints", Object(Array{0, 0, 5, 5, 10, 15})},
                      MoveCase{"OddLastNumberDropped", Object(Array{0, 0, 5, 5, 10.0, 15, 99})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- errors ---------------------------------------------------------------------------------

enum class EditOp { Rect, Callout, MoveBox };

struct ErrorCase {
  const char* name;
  EditOp op;
  std::optional<Object> annot;  // nothing: a reference to no object
  const char* error;            // nullptr: the operation succeeds
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class AnnotationErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AnnotationErrors, FailWithTheirTextAndStoreNothing) {
  const ErrorCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  const ObjRef annot = c.annot ? f.add(*c.annot) : ObjRef{700, 0};
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  const std::vector<Point> points{{0, 0}};
  std::expected<void, Error> r;
  switch (c.op) {
    case EditOp::Rect:
      r = edit::set_annotation_rect(*e, annot, {0, 0, 1, 1}, no_appearance);
      break;
    case EditOp::Callout:
      r = edit::set_callout(*e, annot, points, no_appearance);
      break;
    case EditOp::MoveBox:
      r = edit::move_callout_box(*e, annot, 1, 1, no_appearance);
      break;
  }
  if (!c.error) {
    EXPECT_TRUE(r) << r.error().debug();
    return;
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed(c.error));
  EXPECT_EQ(e->update().pending_count(), 0u);
}

Object with_rect(Object rect) {
  return Object(Dict().with("Subtype", Object::name("FreeText")).with("Rect", std::move(rect)));
}
Object callout(Object rect, Object cl) {
  return Object(Dict()
                    .with("Subtype", Object::name("FreeText"))
                    .with("Rect", std::move(rect))
                    .with("CL", std::move(cl)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnotationErrors,
    ::testing::Values(
        ErrorCase{"RectMissingObject", EditOp::Rect, std::nullopt, "annotation not found"},
        ErrorCase{"RectNotADictionary", EditOp::Rect, Object(Array{0, 0, 1, 1}),
                  "annotation not found"},
        ErrorCase{"RectAbsent", EditOp::Rect, Object(Dict().with("Subtype", Object::name("Square"))),
                  "annotation has no rectangle"},
        ErrorCase{"RectThreeNumbers", EditOp::Rect, with_rect(Object(Array{0, 0, 1})),
                  "annotation has no rectangle"},
        ErrorCase{"RectFiveNumbers", EditOp::Rect, with_rect(Object(Array{0, 0, 1, 1, 1})),
                  "annotation has no rectangle"},
        ErrorCase{"RectNotAnArray", EditOp::Rect, with_rect(Object::name("R")),
                  "annotation has no rectangle"},
        ErrorCase{"RectOtherElementsIgnored", EditOp::Rect,
                  with_rect(Object(Array{0, 0, Object::name("X"), 1, 1.5})), nullptr},
        ErrorCase{"CalloutMissingObject", EditOp::Callout, std::nullopt, "annotation not found"},
        ErrorCase{"CalloutRectThreeNumbers", EditOp::Callout, with_rect(Object(Array{0, 0, 1})),
                  "annotation has no rectangle"},
        ErrorCase{"CalloutAnySubtype", EditOp::Callout,
                  Object(Dict()
                             .with("Subtype", Object::name("Square"))
                             .with("Rect", Object(Array{0, 0, 1, 1}))),
                  nullptr},
        ErrorCase{"MoveMissingObject", EditOp::MoveBox, std::nullopt, "annotation not found"},
        ErrorCase{"MoveWithoutCl", EditOp::MoveBox, with_rect(Object(Array{0, 0, 1, 1})),
                  "not a callout"},
        ErrorCase{"MoveClThreeNumbers", EditOp::MoveBox,
                  callout(Object(Array{0, 0, 1, 1}), Object(Array{1, 2, 3})), "not a callout"},
        ErrorCase{"MoveClNotAnArray", EditOp::MoveBox,
                  callout(Object(Array{0, 0, 1, 1}), Object::name("CL")), "not a callout"},
        ErrorCase{"MoveRectThreeNumbers", EditOp::MoveBox,
                  callout(Object(Array{0, 0, 1}), Object(Array{1, 2, 3, 4})), "not a callout"},
        ErrorCase{"MoveFourNumbers", EditOp::MoveBox,
                  callout(Object(Array{0, 0, 1, 1}), Object(Array{1, 2, 3, 4})), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- appearances ----------------------------------------------------------------------------

struct AppearanceCase {
  const char* name;
  Dict annot;
  bool renewed;
};
void PrintTo(const AppearanceCase& c, std::ostream* os) {
  *os << c.name;
}

class RefreshAppearance : public ::testing::TestWithParam<AppearanceCase> {};

const Object kOldAp(
    Dict().with("N", ref_obj({4, 0})).with("D", ref_obj({4, 0})).with("R", ref_obj({4, 0})));

Dict annot_of(const char* subtype, bool with_ap, bool quorsel_stamp = false) {
  Dict d = Dict().with("Subtype", Object::name(subtype)).with("Rect", Object(Array{0, 0, 100, 50}));
  if (with_ap) d.set("AP", kOldAp);
  if (quorsel_stamp) d.set("QuorselStamp", Object(true));
  return d;
}

// Driven through a move, which renews the appearance where it may.
TEST_P(RefreshAppearance, RenewsOnlyWhereAllowedAndAlwaysStores) {
  const AppearanceCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  const ObjRef annot = f.add(Object(c.annot));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  TestGenerator gen;
  const std::uint32_t next = e->update().next_free();
  ASSERT_TRUE(edit::set_annotation_rect(*e, annot, {1, 1, 101, 51}, gen.fn()));

  const Object* stored = e->update().get(annot);
  ASSERT_TRUE(stored && stored->as_dict());
  EXPECT_EQ(*stored->as_dict()->get("Rect"), reals({1, 1, 101, 51}));
  if (c.renewed) {
    ASSERT_EQ(gen.asked.size(), 1u);
    EXPECT_EQ(*stored->as_dict()->get("AP"), Object(Dict().with("N", ref_obj({next, 0}))));
    EXPECT_EQ(*e->update().get({next, 0}), Object(*gen.result));
  } else {
    EXPECT_TRUE(gen.asked.empty());
    const Object* ap = c.annot.get("AP");
    EXPECT_EQ(stored->as_dict()->get("AP") != nullptr, ap != nullptr);
    if (ap) {
      EXPECT_EQ(*stored->as_dict()->get("AP"), *ap);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshAppearance,
    ::testing::Values(AppearanceCase{"SquareWithout", annot_of("Square", false), true},
                      AppearanceCase{"SquareDropsDownAndRollover", annot_of("Square", true), true},
                      AppearanceCase{"Link", annot_of("Link", true), false},
                      AppearanceCase{"Popup", annot_of("Popup", false), false},
                      AppearanceCase{"Widget", annot_of("Widget", true), false},
                      AppearanceCase{"ForeignStampKeepsItsLook", annot_of("Stamp", true), false},
                      AppearanceCase{"OwnStamp", annot_of("Stamp", true, true), true},
                      AppearanceCase{"StampWithout", annot_of("Stamp", false), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefreshAppearanceDirect, NothingGeneratedKeepsApAndStillStores) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef annot = f.add(Object(annot_of("Square", true)));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  auto e = start(*doc);
  ASSERT_TRUE(e);
  TestGenerator gen;
  gen.result.reset();
  Dict changed = annot_of("Square", true).with("Contents", Object::string("new"));
  edit::refresh_appearance(*e, annot, changed, gen.fn());
  EXPECT_EQ(gen.asked.size(), 1u);
  EXPECT_EQ(*e->update().get(annot), Object(changed));
}

// ---- whole files ----------------------------------------------------------------------------

struct FileCase {
  const char* name;
  std::vector<std::string> qpdf_args;  // empty: the fixture as written
  std::string password;
};
void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class AnnotationFiles : public ::testing::TestWithParam<FileCase> {};

// The output of every operation is a sound file that opens without repair and reads back.
TEST_P(AnnotationFiles, EditsPassQpdfAndReopenWithoutRepair) {
  const FileCase& c = GetParam();
  Bytes original = fixture::page_document(2).bytes();
  if (!c.qpdf_args.empty()) {
    if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    original = fixture::qpdf_transform(original, c.qpdf_args);
    ASSERT_FALSE(original.empty());
  }
  const std::optional<std::string> password =
      c.password.empty() ? std::nullopt : std::optional(c.password);
  auto doc = open_document(original, password);
  ASSERT_TRUE(doc);
  TestGenerator gen;

  ObjRef square_ref, popup_ref, note_ref;
  auto bytes = edit::apply(*doc, [&](Edit& e) -> std::expected<void, Error> {
    square_ref = TRY(
        edit::add_annotation(e, 0, square().with("Contents", Object::string("caf\xe9")), gen.fn()));
    popup_ref = TRY(edit::add_popup(e, 0, square_ref, {200, 200, 300, 300}, true, gen.fn()));
    note_ref = TRY(edit::add_annotation(e, 1,
                                        Dict()
                                            .with("Subtype", Object::name("FreeText"))
                                            .with("Rect", Object::rect({10, 10, 50, 30})),
                                        gen.fn()));
    const std::vector<Point> points{{0, 0}, {8, 8}};
    TRY(edit::set_callout(e, note_ref, points, gen.fn()));
    TRY(edit::move_callout_box(e, note_ref, 5, 0, gen.fn()));
    TRY(edit::set_annotation_rect(e, square_ref, {10, 10, 210, 60}, gen.fn()));
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  expect_qpdf_check(*bytes, c.password);
  auto next = doc->reload(*bytes);
  ASSERT_TRUE(next) << next.error().debug();
  EXPECT_FALSE(next->was_repaired());

  const auto sq = next->resolve_dict(square_ref);
  ASSERT_TRUE(sq);
  EXPECT_TRUE(name_parts(*sq->get("NM")->as_string()));
  EXPECT_EQ(*sq->get("Contents"), Object::string("caf\xe9"));
  EXPECT_EQ(*sq->get("Popup"), ref_obj(popup_ref));
  EXPECT_EQ(*sq->get("Rect"), as_written(reals({10, 10, 210, 60})));
  const ObjRef* ap = sq->get("AP")->as_dict()->get("N")->as_ref();
  ASSERT_TRUE(ap);
  auto content = next->stream_data(*ap);
  ASSERT_TRUE(content) << content.error().debug();
  EXPECT_EQ(*content, gen.result->data);
  EXPECT_EQ(*next->resolve_dict(note_ref)->get("CL"), as_written(reals({0, 0, 13, 8})));
  EXPECT_EQ(*next->page_dict(0)->get("Annots"),
            Object(Array{ref_obj(square_ref), ref_obj(popup_ref)}));

  // A second change on top of the first.
  auto second = edit::apply(*next, [&](Edit& e) { return edit::delete_annotation(e, square_ref); });
  ASSERT_TRUE(second) << second.error().debug();
  expect_qpdf_check(*second, c.password);
  auto last = next->reload(*second);
  ASSERT_TRUE(last) << last.error().debug();
  EXPECT_FALSE(last->was_repaired());
  EXPECT_EQ(*last->page_dict(0)->get("Annots"), Object(Array{}));
  EXPECT_EQ(*last->page_dict(1)->get("Annots"), Object(Array{ref_obj(note_ref)}));
  EXPECT_TRUE(last->resolve_dict(square_ref));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AnnotationFiles,
    ::testing::Values(
        FileCase{"ClassicTable", {}, ""},
        FileCase{"CrossReferenceStream", {"--object-streams=generate"}, ""},
        FileCase{"EncryptedAes256", {"--encrypt", "user", "owner", "256", "--"}, "user"},
        FileCase{
            "EncryptedRc4", {"--encrypt", "user", "owner", "128", "--use-aes=n", "--"}, "user"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
