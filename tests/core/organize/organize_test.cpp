#include "core/organize/organize.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::organize {
namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::PdfFixture;
using testing::ref;

Object name(std::string_view s) {
  return Object::name(s);
}
// A box as read back from a file: the writer writes integral numbers as integers.
Object box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return Object(Array{Object(x0), Object(y0), Object(x1), Object(y1)});
}

// Object equality with both sides shown in the system's debug form on failure; a missing
// value (a null pointer) never equals anything.
::testing::AssertionResult same_object(const char* a_expr, const char* b_expr, const Object* a,
                                       const Object* b) {
  if (a && b && *a == *b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << a_expr << " is " << (a ? obj::debug(*a) : "missing") << "\n"
         << b_expr << " is " << (b ? obj::debug(*b) : "missing");
}
::testing::AssertionResult same_object(const char* a_expr, const char* b_expr, const Object* a,
                                       const Object& b) {
  return same_object(a_expr, b_expr, a, &b);
}
::testing::AssertionResult same_object(const char* a_expr, const char* b_expr, const Object& a,
                                       const Object* b) {
  return same_object(a_expr, b_expr, &a, b);
}
::testing::AssertionResult same_object(const char* a_expr, const char* b_expr, const Object& a,
                                       const Object& b) {
  return same_object(a_expr, b_expr, &a, &b);
}
#define EXPECT_OBJ_EQ(a, b) EXPECT_PRED_FORMAT2(same_object, a, b)

// Records what the copier hands over; target numbers start at 500 so that they never look
// like source numbers.
struct RecordingSink final : Sink {
  std::uint32_t next = 500;
  std::vector<ObjRef> allocated;
  std::set<ObjRef> reserved;
  std::vector<ObjRef> put_order;
  std::map<ObjRef, Object> stored;
  std::vector<ObjRef> stray;  // put under a reference not allocated here, or put twice

  ObjRef alloc() override {
    ObjRef r{next++, 0};
    allocated.push_back(r);
    reserved.insert(r);
    return r;
  }
  void put(ObjRef r, Object value) override {
    if (!reserved.contains(r) || stored.contains(r)) stray.push_back(r);
    put_order.push_back(r);
    stored.insert_or_assign(r, std::move(value));
  }

  // Every reserved reference was stored exactly once, and nothing else was.
  bool consistent() const { return stray.empty() && stored.size() == allocated.size(); }

  // The stored object a target reference names; null when the value is no stored reference.
  const Object* deref(const Object* value) const {
    if (!value || !value->as_ref()) return nullptr;
    auto it = stored.find(*value->as_ref());
    return it == stored.end() ? nullptr : &it->second;
  }
  const Dict* dict(const Object* value) const {
    const Object* o = deref(value);
    if (!o) return nullptr;
    if (const Dict* d = o->as_dict()) return d;
    if (const obj::Stream* s = o->as_stream()) return &s->dict;
    return nullptr;
  }
};

// Follows direct keys and array indices, "Resources/Font/F1" or "Annots/0"; null when a step
// is missing.
const Object* path(const Dict& dict, std::string_view steps) {
  const Object* cur = nullptr;
  const Dict* d = &dict;
  while (!steps.empty()) {
    const std::size_t slash = steps.find('/');
    const std::string_view step = steps.substr(0, slash);
    steps = slash == std::string_view::npos ? std::string_view() : steps.substr(slash + 1);
    if (d) {
      cur = d->get(step);
    } else if (cur && cur->as_array()) {
      const std::size_t i = std::stoul(std::string(step));
      cur = i < cur->as_array()->size() ? &(*cur->as_array())[i] : nullptr;
    } else {
      return nullptr;
    }
    if (!cur) return nullptr;
    d = cur->as_dict();
  }
  return cur;
}

#define OPEN_OR_FAIL(doc, fixture)                             \
  auto doc##_opened = Document::from_bytes((fixture).bytes()); \
  ASSERT_TRUE(doc##_opened) << doc##_opened.error().debug();   \
  const Document& doc = *doc##_opened

Dict& dict_at(PdfFixture& f, std::uint32_t num) {
  return *f.objects.at(ObjRef{num, 0}).as_dict();
}

// page_document(2): catalog 1, page tree 2, pages 3 and 5 with content streams 4 and 6,
// shared font 7.
constexpr ObjRef kPage0{3, 0}, kPage1{5, 0};

// ---------------------------------------------------------------- copy_page

TEST(CopyPage, CopiesPageAndEverythingItReaches) {
  PdfFixture f = testing::page_document(2);
  dict_at(f, 3).set("StructParents", Object(3));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const ObjRef target = sink.alloc();
  auto page = copier.copy_page(sink, 0, target);
  ASSERT_TRUE(page) << page.error().debug();
  sink.put(target, Object(*page));  // the caller stores the page

  EXPECT_EQ(page->get_name("Type"), "Page");
  EXPECT_FALSE(page->contains("Parent"));
  EXPECT_FALSE(page->contains("StructParents"));
  EXPECT_OBJ_EQ(page->get("MediaBox"), box(0, 0, 612, 792));

  const Object* content = sink.deref(page->get("Contents"));
  ASSERT_TRUE(content && content->as_stream());
  const std::string text = "BT /F1 12 Tf 72 720 Td (Page 1) Tj ET";
  EXPECT_EQ(content->as_stream()->data, obj::Bytes(text.begin(), text.end()));

  const Dict* font = sink.dict(path(*page, "Resources/Font/F1"));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->get_name("BaseFont"), "Helvetica");

  EXPECT_EQ(copier.map.at(kPage0), target);
  EXPECT_FALSE(copier.map.contains(kPage1));  // the other page was not dragged along
  EXPECT_FALSE(copier.map.contains(ObjRef{2, 0}));
  EXPECT_TRUE(sink.consistent());
}

TEST(CopyPage, FillsInAttributesInheritedFromSeveralLevels) {
  // Root 2 -> middle node 8 -> pages 3 and 5. Resources and MediaBox sit on the root, CropBox
  // and a nearer Rotate on the middle node; page 5 has a Rotate of its own.
  PdfFixture f = testing::page_document(2);
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(Array{ref(8)}))
                      .with("Count", Object(2))
                      .with("Rotate", Object(90))
                      .with("MediaBox", Object::rect({0, 0, 300, 400}))
                      .with("Resources",
                            Object(Dict().with("Font", Object(Dict().with("F1", ref(7))))))));
  f.set(8, Object(Dict::typed("Pages")
                      .with("Parent", ref(2))
                      .with("Kids", Object(Array{ref(3), ref(5)}))
                      .with("Count", Object(2))
                      .with("Rotate", Object(180))
                      .with("CropBox", Object::rect({10, 10, 290, 390}))));
  for (std::uint32_t p : {3u, 5u}) {
    Dict& page = dict_at(f, p);
    page.set("Parent", ref(8));
    page.remove("MediaBox");
    page.remove("Resources");
  }
  dict_at(f, 5).set("Rotate", Object(270));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  // The second page reads the same ancestors again; both must see them whole.
  for (std::size_t i : {0u, 1u}) {
    auto copied = copier.copy_page(sink, i, sink.alloc());
    ASSERT_TRUE(copied) << copied.error().debug();
    EXPECT_FALSE(copied->contains("Parent"));
    EXPECT_OBJ_EQ(copied->get("Rotate"), Object(i == 0 ? 180 : 270));
    EXPECT_OBJ_EQ(copied->get("MediaBox"), box(0, 0, 300, 400));
    EXPECT_OBJ_EQ(copied->get("CropBox"), box(10, 10, 290, 390));
    const Dict* font = sink.dict(path(*copied, "Resources/Font/F1"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->get_name("BaseFont"), "Helvetica");
  }
  // The intermediate nodes were read, never copied.
  EXPECT_FALSE(copier.map.contains(ObjRef{8, 0}));
  EXPECT_FALSE(copier.map.contains(ObjRef{2, 0}));
}

struct BadIndexCase {
  std::size_t pages;
  std::size_t index;
};

void PrintTo(const BadIndexCase& c, std::ostream* os) {
  *os << "index " << c.index << " of " << c.pages << " pages";
}

class CopyPageBadIndex : public ::testing::TestWithParam<BadIndexCase> {};

TEST_P(CopyPageBadIndex, FailsWithNoSuchPageCarryingTheIndex) {
  OPEN_OR_FAIL(doc, testing::page_document(GetParam().pages));
  RecordingSink sink;
  Copier copier(doc);
  auto page = copier.copy_page(sink, GetParam().index, ObjRef{900, 0});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), Error::no_such_page(GetParam().index));
  EXPECT_TRUE(copier.map.empty());
  EXPECT_TRUE(sink.allocated.empty());
}

TEST(CopyPage, PageWrittenIntoKidsCopiesAsAnyOther) {
  // A page dictionary written directly into Kids has no reference of its own: it is copied
  // from the dictionary the page list holds.
  PdfFixture f = testing::page_document(1);
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids",
                            Object(Array{ref(3), Object(Dict::typed("Page").with(
                                                     "MediaBox", Object::rect({0, 0, 10, 10})))}))
                      .with("Count", Object(2))));
  OPEN_OR_FAIL(doc, f);
  ASSERT_EQ(doc.page_count(), 2u);
  ASSERT_FALSE(doc.page_ref(1));

  RecordingSink sink;
  Copier copier(doc);
  auto page = copier.copy_page(sink, 1, ObjRef{900, 0});
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(*page->get("MediaBox"), Object(Array{Object(0), Object(0), Object(10), Object(10)}));
  EXPECT_TRUE(copier.copy_page(sink, 0, ObjRef{901, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyPageBadIndex,
    ::testing::Values(BadIndexCase{1, 1}, BadIndexCase{3, 3}, BadIndexCase{3, 4},
                      BadIndexCase{2, std::numeric_limits<std::size_t>::max()}));

TEST(CopyPage, StructParentsGoesButAnnotationStructParentStays) {
  PdfFixture f = testing::page_document(1);
  const ObjRef annot = f.add(Object(Dict::typed("Annot")
                                        .with("Subtype", name("Square"))
                                        .with("Rect", Object::rect({1, 1, 5, 5}))
                                        .with("StructParent", Object(7))
                                        .with("P", ref(3))));
  dict_at(f, 3).set("StructParents", Object(4));
  dict_at(f, 3).set("Annots", Object(Array{Object(annot)}));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const ObjRef target = sink.alloc();
  auto page = copier.copy_page(sink, 0, target);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->contains("StructParents"));
  const Dict* a = sink.dict(path(*page, "Annots/0"));
  ASSERT_NE(a, nullptr);
  EXPECT_OBJ_EQ(a->get("StructParent"), Object(7));
  EXPECT_OBJ_EQ(a->get("P"), Object(target));  // the annotation's page is the new page
}

TEST(CopyPage, OverwritesAnEarlierMapEntryForThePage) {
  PdfFixture f = testing::page_document(1);
  const ObjRef annot =
      f.add(Object(Dict::typed("Annot").with("Subtype", name("Text")).with("P", ref(3))));
  dict_at(f, 3).set("Annots", Object(Array{Object(annot)}));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  copier.map[kPage0] = ObjRef{900, 0};
  auto page = copier.copy_page(sink, 0, ObjRef{901, 0});
  ASSERT_TRUE(page);
  EXPECT_EQ(copier.map.at(kPage0), (ObjRef{901, 0}));
  const Dict* copied = sink.dict(path(*page, "Annots/0"));
  ASSERT_NE(copied, nullptr);
  EXPECT_OBJ_EQ(copied->get("P"), ref(901));
}

// ---------------------------------------------------------------- links between pages

struct LinkCase {
  const char* label;
  bool register_target_page;
  bool expect_link;  // else Null in place of the page reference
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.label;
}

class CopyPageLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CopyPageLinks, PageReferenceIsMappedOrNull) {
  PdfFixture f = testing::page_document(2);
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", name("Link"))
                                       .with("Rect", Object::rect({0, 0, 10, 10}))
                                       .with("Dest", Object(Array{ref(5), name("Fit")}))
                                       .with("P", ref(3))));
  dict_at(f, 3).set("Annots", Object(Array{Object(link)}));
  // A direct page reference in the page dictionary itself behaves the same.
  dict_at(f, 3).set("Next", ref(5));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const ObjRef t0 = sink.alloc(), t1 = sink.alloc();
  copier.map[kPage0] = t0;
  if (GetParam().register_target_page) copier.map[kPage1] = t1;
  auto page = copier.copy_page(sink, 0, t0);
  ASSERT_TRUE(page);

  const Object expected = GetParam().expect_link ? Object(t1) : Object();
  const Dict* annot = sink.dict(path(*page, "Annots/0"));
  ASSERT_NE(annot, nullptr);
  EXPECT_OBJ_EQ(annot->get("Dest"), Object(Array{expected, name("Fit")}));
  EXPECT_OBJ_EQ(page->get("Next"), expected);
  EXPECT_OBJ_EQ(annot->get("P"), Object(t0));
  // The other page is never copied as a side effect.
  for (const auto& [r, o] : sink.stored) {
    const Dict* d = o.as_dict();
    EXPECT_FALSE(d && d->get_name("Type") == "Page") << r.num;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyPageLinks,
                         ::testing::Values(LinkCase{"registered", true, true},
                                           LinkCase{"not_registered", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CopyPage, FieldWithAWidgetOnAPageNotCopied) {
  PdfFixture f = testing::page_document(2);
  f.set(20, Object(Dict()
                       .with("FT", name("Tx"))
                       .with("T", Object::string("name"))
                       .with("Kids", Object(Array{ref(21), ref(22)}))));
  for (std::uint32_t w : {21u, 22u})
    f.set(w, Object(Dict::typed("Annot")
                        .with("Subtype", name("Widget"))
                        .with("Rect", Object::rect({0, 0, 50, 20}))
                        .with("Parent", ref(20))
                        .with("P", ref(w == 21 ? 3 : 5))));
  dict_at(f, 3).set("Annots", Object(Array{ref(21)}));
  dict_at(f, 5).set("Annots", Object(Array{ref(22)}));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const ObjRef t0 = sink.alloc();
  auto page = copier.copy_page(sink, 0, t0);
  ASSERT_TRUE(page);
  sink.put(t0, Object(*page));

  const Object* w1_ref = path(*page, "Annots/0");
  const Dict* w1 = sink.dict(w1_ref);
  ASSERT_NE(w1, nullptr);
  EXPECT_OBJ_EQ(w1->get("P"), Object(t0));
  const Dict* field = sink.dict(w1->get("Parent"));
  ASSERT_NE(field, nullptr);
  const Object* kids_value = field->get("Kids");
  ASSERT_TRUE(kids_value && kids_value->as_array() && kids_value->as_array()->size() == 2);
  const Array& kids = *kids_value->as_array();
  EXPECT_OBJ_EQ(kids[0], w1_ref);
  const Dict* w2 = sink.dict(&kids[1]);
  ASSERT_NE(w2, nullptr);
  EXPECT_TRUE(w2->get("P")->is_null());
  EXPECT_OBJ_EQ(w2->get("Parent"), w1->get("Parent"));
  EXPECT_TRUE(sink.consistent());
}

TEST(CopyPage, PagesSharingResourcesShareOneCopy) {
  PdfFixture f = testing::page_document(2);
  // One image stream reached from both pages and, on page 0, a second time through an
  // appearance stream's resources.
  const ObjRef image =
      f.add(Object(obj::Stream::deflated(Dict::typed("XObject")
                                             .with("Subtype", name("Image"))
                                             .with("Width", Object(1))
                                             .with("Height", Object(1))
                                             .with("ColorSpace", name("DeviceGray"))
                                             .with("BitsPerComponent", Object(8)),
                                         obj::Bytes{0x80})));
  const ObjRef form = f.add(Object(obj::Stream{
      Dict::typed("XObject")
          .with("Subtype", name("Form"))
          .with("BBox", Object::rect({0, 0, 1, 1}))
          .with("Resources",
                Object(Dict().with("XObject", Object(Dict().with("Im", Object(image)))))),
      obj::Bytes{'/', 'I', 'm', ' ', 'D', 'o'}}));
  const ObjRef annot = f.add(Object(Dict::typed("Annot")
                                        .with("Subtype", name("Stamp"))
                                        .with("Rect", Object::rect({0, 0, 1, 1}))
                                        .with("AP", Object(Dict().with("N", Object(form))))));
  for (std::uint32_t p : {3u, 5u})
    dict_at(f, p)
        .get_mut("Resources")
        ->as_dict()
        ->set("XObject", Object(Dict().with("Im", Object(image))));
  dict_at(f, 3).set("Annots", Object(Array{Object(annot)}));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const ObjRef t0 = sink.alloc(), t1 = sink.alloc();
  copier.map[kPage0] = t0;
  copier.map[kPage1] = t1;
  auto p0 = copier.copy_page(sink, 0, t0);
  auto p1 = copier.copy_page(sink, 1, t1);
  ASSERT_TRUE(p0 && p1);
  sink.put(t0, Object(*p0));
  sink.put(t1, Object(*p1));

  EXPECT_OBJ_EQ(path(*p0, "Resources/Font/F1"), path(*p1, "Resources/Font/F1"));
  const Object* im = path(*p0, "Resources/XObject/Im");
  ASSERT_TRUE(im && im->as_ref());
  EXPECT_OBJ_EQ(path(*p1, "Resources/XObject/Im"), im);
  const Dict* stamp = sink.dict(path(*p0, "Annots/0"));
  ASSERT_NE(stamp, nullptr);
  const Dict* ap = sink.dict(path(*stamp, "AP/N"));
  ASSERT_NE(ap, nullptr);
  EXPECT_OBJ_EQ(path(*ap, "Resources/XObject/Im"), im);
  EXPECT_EQ(copier.map.at(image), *im->as_ref());
  // Every reserved number was stored exactly once: the shared objects have one copy.
  EXPECT_TRUE(sink.consistent());
}

// ---------------------------------------------------------------- copy_obj

TEST(CopyObj, ReferenceWithGenerationFiveBecomesGenerationZero) {
  PdfFixture f = testing::page_document(1);
  const obj::Stream source =
      obj::Stream::deflated(Dict().with("Kind", name("Data")), obj::Bytes(300, 'z'));
  f.set(ObjRef{20, 5}, Object(source));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const Object out = copier.copy_obj(sink, ref(20, 5));
  ASSERT_TRUE(out.as_ref());
  EXPECT_EQ(out.as_ref()->generation, 0);
  EXPECT_EQ(copier.map.at(ObjRef{20, 5}), *out.as_ref());
  // The data travels as stored, still compressed, with its Filter.
  const Object* stored = sink.deref(&out);
  ASSERT_TRUE(stored && stored->as_stream());
  const obj::Stream* copy = stored->as_stream();
  EXPECT_EQ(copy->data, source.data);
  EXPECT_EQ(copy->dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(copy->dict.get_name("Kind"), "Data");
}

TEST(CopyObj, ScalarsAndDirectStructureCopyUnchanged) {
  OPEN_OR_FAIL(doc, testing::page_document(1));
  RecordingSink sink;
  Copier copier(doc);
  const Object value(Array{
      Object(), Object(true), Object(-7), Object(2.5), Object::string(std::string_view("s\0t", 3)),
      name("N"), Object(Dict().with("K", Object(Array{Object(1)}))),
      Object(Dict::typed("Page").with("Parent", Object(3)).with("X", Object(1)))});
  Object expected = value;
  // A direct dictionary of Type Page also loses its Parent.
  expected.as_array()->back().as_dict()->remove("Parent");
  EXPECT_OBJ_EQ(copier.copy_obj(sink, value), expected);
  EXPECT_TRUE(sink.allocated.empty());
}

TEST(CopyObj, UnreadableReferencesBecomeNull) {
  PdfFixture f = testing::page_document(1);
  // 8 and 9 are free entries of the table; 11 is beyond its end; 10 is the null object.
  f.set(10, Object());
  OPEN_OR_FAIL(doc, f);
  RecordingSink sink;
  Copier copier(doc);
  const Object out = copier.copy_obj(sink, Object(Array{ref(8), ref(9), ref(10), ref(11), ref(0),
                                                        ref(4'000'000'000u), Object(1)}));
  EXPECT_OBJ_EQ(
      out, Object(Array{Object(), Object(), Object(), Object(), Object(), Object(), Object(1)}));
  EXPECT_TRUE(sink.allocated.empty());
}

TEST(CopyObj, CyclesEndAtTheSecondVisit) {
  PdfFixture f = testing::page_document(1);
  // A markup annotation and its pop-up point at each other; 30 points at itself.
  f.set(20, Object(Dict::typed("Annot").with("Subtype", name("Text")).with("Popup", ref(21))));
  f.set(21, Object(Dict::typed("Annot").with("Subtype", name("Popup")).with("Parent", ref(20))));
  f.set(30, Object(Dict().with("Self", ref(30)).with("Loop", Object(Array{ref(30), ref(30)}))));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const Object markup = copier.copy_obj(sink, ref(20));
  const Dict* m = sink.dict(&markup);
  ASSERT_NE(m, nullptr);
  const Dict* popup = sink.dict(m->get("Popup"));
  ASSERT_NE(popup, nullptr);
  EXPECT_OBJ_EQ(popup->get("Parent"), markup);

  const Object self = copier.copy_obj(sink, ref(30));
  const Dict* s = sink.dict(&self);
  ASSERT_NE(s, nullptr);
  EXPECT_OBJ_EQ(s->get("Self"), self);
  EXPECT_OBJ_EQ(s->get("Loop"), Object(Array{self, self}));
  EXPECT_TRUE(sink.consistent());
}

TEST(CopyObj, DeeperObjectsAreStoredBeforeTheirReferrers) {
  PdfFixture f = testing::page_document(1);
  f.set(20, Object(Dict().with("Next", ref(21))));
  f.set(21, Object(Dict().with("Next", ref(22))));
  f.set(22, Object(Dict().with("End", Object(true))));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  copier.copy_obj(sink, ref(20));
  const std::vector<ObjRef> expected{copier.map.at(ObjRef{22, 0}), copier.map.at(ObjRef{21, 0}),
                                     copier.map.at(ObjRef{20, 0})};
  EXPECT_EQ(sink.put_order, expected);
  // Numbers are reserved in the order references are met.
  EXPECT_EQ(sink.allocated, (std::vector<ObjRef>{expected[2], expected[1], expected[0]}));
}

TEST(CopyObj, SameSourceOncePerCopier) {
  PdfFixture f = testing::page_document(1);
  f.set(20, Object(Dict().with("V", Object(1))));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier first(doc), second(doc);
  const Object a = first.copy_obj(sink, ref(20));
  EXPECT_OBJ_EQ(first.copy_ref(sink, 20, 0), a);
  const Object b = second.copy_obj(sink, ref(20));
  ASSERT_TRUE(a.as_ref() && b.as_ref());
  EXPECT_NE(*a.as_ref(), *b.as_ref());
  EXPECT_OBJ_EQ(sink.deref(&a), sink.deref(&b));
  EXPECT_TRUE(sink.consistent());
}

TEST(CopyObj, ReferencesRegisteredByTheCallerAreUsedAsTheyStand) {
  PdfFixture f = testing::page_document(1);
  f.set(20, Object(Dict().with("Shared", ref(21)).with("Own", ref(22))));
  f.set(21, Object(Dict().with("V", Object(1))));
  f.set(22, Object(Dict().with("V", Object(2))));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  copier.map[ObjRef{21, 0}] = ObjRef{77, 0};
  const Dict out = copier.copy_dict(sink, *doc.resolve_dict(ObjRef{20, 0}));
  EXPECT_OBJ_EQ(out.get("Shared"), ref(77));
  const Dict* own = sink.dict(out.get("Own"));
  ASSERT_NE(own, nullptr);
  EXPECT_OBJ_EQ(own->get("V"), Object(2));
  EXPECT_EQ(sink.allocated, std::vector<ObjRef>{*out.get("Own")->as_ref()});
}

TEST(CopyObj, OnlyPageDictionariesLoseTheirParent) {
  PdfFixture f = testing::page_document(1);
  // A Pages node outside the tree with a parent of its own, and a hidden page that names the
  // real page tree as its Parent.
  f.set(40, Object(Dict::typed("Pages")
                       .with("Kids", Object(Array{}))
                       .with("Count", Object(0))
                       .with("Parent", ref(41))));
  f.set(41, Object(Dict::typed("Pages")
                       .with("Kids", Object(Array{}))
                       .with("Count", Object(0))
                       .with("Mark", Object(1))));
  f.set(42, Object(Dict::typed("Page")
                       .with("Parent", ref(2))
                       .with("MediaBox", Object::rect({0, 0, 100, 100}))
                       .with("Contents", ref(4))));
  f.set(43, Object(Dict().with("Parent", ref(20)).with("T", Object::string("child"))));
  f.set(20, Object(Dict().with("T", Object::string("parent"))));
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  const Object pages_ref = copier.copy_obj(sink, ref(40));
  const Dict* pages = sink.dict(&pages_ref);
  ASSERT_NE(pages, nullptr);
  const Dict* grand = sink.dict(pages->get("Parent"));
  ASSERT_NE(grand, nullptr);
  EXPECT_OBJ_EQ(grand->get("Mark"), Object(1));

  const Object hidden_ref = copier.copy_obj(sink, ref(42));
  const Dict* hidden = sink.dict(&hidden_ref);
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(hidden->contains("Parent"));
  EXPECT_OBJ_EQ(hidden->get("MediaBox"), box(0, 0, 100, 100));
  ASSERT_NE(sink.deref(hidden->get("Contents")), nullptr);
  EXPECT_FALSE(copier.map.contains(ObjRef{2, 0}));  // the page tree stayed behind

  const Object child_ref = copier.copy_obj(sink, ref(43));
  const Dict* child = sink.dict(&child_ref);
  ASSERT_NE(child, nullptr);
  const Dict* parent = sink.dict(child->get("Parent"));
  ASSERT_NE(parent, nullptr);
  EXPECT_OBJ_EQ(parent->get("T"), Object::string("parent"));
}

TEST(CopyObj, LongReferenceChainDoesNotExhaustTheStack) {
  constexpr std::uint32_t kFirst = 10, kLength = 100'000;
  PdfFixture f = testing::page_document(1);
  for (std::uint32_t i = 0; i < kLength; ++i) {
    Dict d = Dict().with("I", Object(i));
    if (i + 1 < kLength) d.set("Next", ref(kFirst + i + 1));
    f.set(kFirst + i, Object(std::move(d)));
  }
  OPEN_OR_FAIL(doc, f);

  RecordingSink sink;
  Copier copier(doc);
  Object link = copier.copy_obj(sink, ref(kFirst));
  // Walk the copied chain: every link leads to the copy of the next source object.
  std::uint32_t walked = 0;
  bool intact = true;
  for (const Dict* d = sink.dict(&link); d; d = sink.dict(d->get("Next"))) {
    if (*d->get("I") != Object(walked) ||
        copier.map.at(ObjRef{kFirst + walked, 0}) != *link.as_ref()) {
      intact = false;
      break;
    }
    ++walked;
    if (const Object* next = d->get("Next")) link = *next;
  }
  EXPECT_TRUE(intact) << "broken at " << walked;
  EXPECT_EQ(walked, kLength);
  EXPECT_TRUE(sink.consistent());
}

// ---------------------------------------------------------------- flattened_page

TEST(FlattenedPage, OwnEntriesFirstThenInheritedInFixedOrder) {
  PdfFixture f = testing::page_document(1);
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(Array{ref(8)}))
                      .with("Count", Object(1))
                      .with("Rotate", Object(270))
                      .with("CropBox", Object::rect({5, 5, 50, 50}))
                      .with("MediaBox", Object::rect({0, 0, 60, 60}))
                      .with("Resources", ref(9))
                      .with("Other", Object(1))));
  f.set(8, Object(Dict::typed("Pages")
                      .with("Parent", ref(2))
                      .with("Kids", Object(Array{ref(3)}))
                      .with("Count", Object(1))
                      .with("Rotate", Object(90))));
  f.set(9, Object(Dict().with("Font", Object(Dict()))));
  f.set(3, Object(Dict::typed("Page")
                      .with("Parent", ref(8))
                      .with("Contents", ref(4))
                      .with("MediaBox", Object::rect({0, 0, 10, 20}))));
  OPEN_OR_FAIL(doc, f);

  auto page = flattened_page(doc, kPage0);
  ASSERT_TRUE(page);
  std::vector<std::string> keys;
  for (const auto& e : *page) keys.push_back(e.key);
  // Nearest ancestor first, each in the fixed order of the attributes.
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Contents", "MediaBox", "Rotate", "Resources",
                                            "CropBox"}));
  EXPECT_OBJ_EQ(page->get("MediaBox"), box(0, 0, 10, 20));  // the page's own wins
  EXPECT_OBJ_EQ(page->get("Rotate"), Object(90));           // the nearer ancestor wins
  EXPECT_OBJ_EQ(page->get("Resources"), ref(9));            // references stay references
  EXPECT_OBJ_EQ(page->get("CropBox"), box(5, 5, 50, 50));
}

struct FlattenCase {
  const char* label;
  std::optional<Object> page_media_box;
  std::optional<Object> root_media_box;
  Object expected;
};

void PrintTo(const FlattenCase& c, std::ostream* os) {
  *os << c.label;
}

class FlattenedPageMediaBox : public ::testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenedPageMediaBox, OwnThenInheritedThenDefault) {
  // Page 3 -> node 8 -> root 2: the root is two levels up.
  PdfFixture f = testing::page_document(1);
  Dict root = Dict::typed("Pages").with("Kids", Object(Array{ref(8)})).with("Count", Object(1));
  if (GetParam().root_media_box) root.set("MediaBox", *GetParam().root_media_box);
  f.set(2, Object(std::move(root)));
  f.set(8, Object(Dict::typed("Pages")
                      .with("Parent", ref(2))
                      .with("Kids", Object(Array{ref(3)}))
                      .with("Count", Object(1))));
  Dict& page = dict_at(f, 3);
  page.set("Parent", ref(8));
  page.remove("MediaBox");
  if (GetParam().page_media_box) page.set("MediaBox", *GetParam().page_media_box);
  OPEN_OR_FAIL(doc, f);

  auto flat = flattened_page(doc, kPage0);
  ASSERT_TRUE(flat);
  EXPECT_OBJ_EQ(flat->get("MediaBox"), GetParam().expected);
  EXPECT_FALSE(flat->contains("Parent"));
}

const Object kBoxA = box(0, 0, 200, 300);
const Object kBoxB = box(0, 0, 400, 500);

INSTANTIATE_TEST_SUITE_P(
    Table, FlattenedPageMediaBox,
    ::testing::Values(FlattenCase{"from_root_two_levels_up", std::nullopt, kBoxA, kBoxA},
                      FlattenCase{"own_wins_over_ancestor", kBoxB, kBoxA, kBoxB},
                      FlattenCase{"own_without_ancestor", kBoxB, std::nullopt, kBoxB},
                      // Four Reals, never Ints.
                      FlattenCase{
                          "default_letter", std::nullopt, std::nullopt,
                          Object(Array{Object(0.0), Object(0.0), Object(612.0), Object(792.0)})}),
    [](const auto& info) { return std::string(info.param.label); });

struct DepthCase {
  const char* label;
  std::uint32_t ancestors;  // length of the Parent chain above the page
  bool rotate_inherited;    // Rotate sits on the last ancestor only
};

void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.label;
}

class FlattenedPageDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(FlattenedPageDepth, WalksAtMostSixtyFiveAncestors) {
  // Page 3 -> 100 -> 101 -> ... ; only the topmost node has Rotate.
  PdfFixture f = testing::page_document(1);
  const std::uint32_t n = GetParam().ancestors;
  for (std::uint32_t i = 0; i < n; ++i) {
    Dict node = Dict::typed("Pages");
    if (i + 1 < n)
      node.set("Parent", ref(101 + i));
    else
      node.set("Rotate", Object(90));
    f.set(100 + i, Object(std::move(node)));
  }
  dict_at(f, 3).set("Parent", ref(100));
  // The parser's own tree stays the flat one under 2.
  OPEN_OR_FAIL(doc, f);

  auto flat = flattened_page(doc, kPage0);
  ASSERT_TRUE(flat);
  if (GetParam().rotate_inherited) {
    ASSERT_NE(flat->get("Rotate"), nullptr);
    EXPECT_OBJ_EQ(flat->get("Rotate"), Object(90));
  } else {
    EXPECT_FALSE(flat->contains("Rotate"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FlattenedPageDepth,
                         ::testing::Values(DepthCase{"one", 1, true},
                                           DepthCase{"sixty_five", 65, true},
                                           DepthCase{"sixty_six", 66, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FlattenedPage, CyclicParentsEnd) {
  PdfFixture f = testing::page_document(1);
  // 3 -> 100 -> 101 -> 100 ...; and 102, a page that is its own Parent.
  f.set(100, Object(Dict::typed("Pages").with("Parent", ref(101)).with("Rotate", Object(180))));
  f.set(101, Object(Dict::typed("Pages")
                        .with("Parent", ref(100))
                        .with("CropBox", Object::rect({1, 2, 3, 4}))));
  dict_at(f, 3).set("Parent", ref(100));
  f.set(102, Object(Dict::typed("Page").with("Parent", ref(102))));
  OPEN_OR_FAIL(doc, f);

  auto flat = flattened_page(doc, kPage0);
  ASSERT_TRUE(flat);
  EXPECT_OBJ_EQ(flat->get("Rotate"), Object(180));
  EXPECT_OBJ_EQ(flat->get("CropBox"), box(1, 2, 3, 4));

  auto self = flattened_page(doc, ObjRef{102, 0});
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->contains("Parent"));
}

TEST(FlattenedPage, StreamPageFlattensThroughItsDictionary) {
  PdfFixture f = testing::page_document(1);
  f.set(20,
        Object(obj::Stream{Dict::typed("Page").with("Parent", ref(2)).with("Rotate", Object(90)),
                           obj::Bytes{'x'}}));
  dict_at(f, 2).set("Resources", Object(Dict().with("Marker", Object(1))));
  OPEN_OR_FAIL(doc, f);

  auto flat = flattened_page(doc, ObjRef{20, 0});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->get_name("Type"), "Page");
  EXPECT_OBJ_EQ(flat->get("Rotate"), Object(90));
  EXPECT_OBJ_EQ(flat->get("Resources"), Object(Dict().with("Marker", Object(1))));
  EXPECT_FALSE(flat->contains("Parent"));
}

TEST(FlattenedPage, UnreadableAncestorStopsTheWalk) {
  PdfFixture f = testing::page_document(1);
  // 3 -> 100 (an integer, not a node) ; the page keeps what it has and gets the default box.
  f.set(100, Object(42));
  Dict& page = dict_at(f, 3);
  page.set("Parent", ref(100));
  page.remove("MediaBox");
  OPEN_OR_FAIL(doc, f);

  auto flat = flattened_page(doc, kPage0);
  ASSERT_TRUE(flat);
  EXPECT_FALSE(flat->contains("Parent"));
  EXPECT_OBJ_EQ(flat->get("MediaBox"), Object::rect({0, 0, 612, 792}));
}

class FlattenedPageUnreadable : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FlattenedPageUnreadable, GivesNothing) {
  PdfFixture f = testing::page_document(1);
  f.set(20, Object(42));
  f.set(21, Object(Array{Object(1)}));
  f.set(22, ref(3));  // a reference is not itself a dictionary
  OPEN_OR_FAIL(doc, f);
  EXPECT_FALSE(flattened_page(doc, ObjRef{GetParam(), 0}));
}

// 20 to 22 are no dictionaries; 19 is a free entry; 23 lies beyond the table; 0 never exists.
INSTANTIATE_TEST_SUITE_P(Table, FlattenedPageUnreadable,
                         ::testing::Values(20u, 21u, 22u, 19u, 23u, 0u));

}  // namespace
}  // namespace quorsel_core::organize
