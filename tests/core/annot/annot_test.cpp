#include "core/annot/annot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace action = quorsel_core::action;
namespace annot = quorsel_core::annot;
namespace dest = quorsel_core::dest;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using annot::Annotation;
using annot::Point;
using document::Document;
using fixture::kPage0;
using fixture::name;
using fixture::open_document;
using fixture::PdfFixture;
using fixture::reals;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr ObjRef kAnnot{10, 0};   // where the annotation under test is stored
constexpr ObjRef kExtraA{20, 0};  // objects the annotation refers to
constexpr ObjRef kExtraB{21, 0};

Object ints(std::initializer_list<int> v) {
  Array a(v.size());
  std::size_t k = 0;
  for (int i : v) a[k++] = Object(i);
  return Object(std::move(a));
}

void put_annots(PdfFixture& f, Object annots, ObjRef page = kPage0) {
  f.objects.at(page).as_dict()->set("Annots", std::move(annots));
}

// One page whose only annotation is `annot`, stored as object 10, plus further objects.
PdfFixture with_annotation(Dict annot, const std::map<ObjRef, Object>& extra = {},
                           const std::map<ObjRef, std::string>& raw = {}) {
  PdfFixture f = fixture::page_document(1);
  f.set(kAnnot, Object(std::move(annot)));
  for (const auto& [ref, o] : extra) f.set(ref, o);
  for (const auto& [ref, body] : raw) f.raw_objects[ref] = body;
  put_annots(f, Object(Array{Object(kAnnot)}));
  return f;
}

std::optional<Annotation> read_only_annotation(const PdfFixture& f) {
  auto doc = open_document(f);
  if (!doc) return std::nullopt;
  auto list = annot::page_annotations(*doc, 0);
  if (list.size() != 1) {
    ADD_FAILURE() << "expected one annotation, got " << list.size();
    return std::nullopt;
  }
  return list[0];
}

}  // namespace

namespace quorsel_core::annot {
// Field by field, so that a failing comparison shows which field differs.
[[maybe_unused]] static void PrintTo(const Annotation& a, std::ostream* os) {
  auto opt = [](const auto& o) -> std::string {
    if (!o) return "-";
    if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, std::string>)
      return '"' + *o + '"';
    else
      return "set";
  };
  *os << "{ref=" << (a.reference ? std::to_string(a.reference->num) : "-") << " page=" << a.page
      << " subtype=" << a.subtype << " rect=" << a.rect[0] << "," << a.rect[1] << "," << a.rect[2]
      << "," << a.rect[3] << " contents=" << opt(a.contents) << " author=" << opt(a.author)
      << " subject=" << opt(a.subject) << " nm=" << opt(a.unique_name) << " m=" << opt(a.modified)
      << " created=" << opt(a.created) << " C=" << (a.color ? a.color->size() : 99)
      << " IC=" << (a.interior_color ? a.interior_color->size() : 99) << " CA=" << a.opacity
      << " F=" << a.flags << " W=" << a.border_width << " S=" << opt(a.border_style)
      << " dash=" << a.dash.size() << " cloudy=" << a.cloudy << " quads=" << a.quads.size()
      << " ink=" << a.ink.size() << " line=" << opt(a.line)
      << " LE=" << (a.line_endings ? a.line_endings->first + "/" + a.line_endings->second : "-")
      << " vertices=" << a.vertices.size() << " CL=" << a.callout.size() << " icon=" << opt(a.icon)
      << " irt=" << opt(a.in_reply_to) << " rt=" << opt(a.reply_type) << " state=" << opt(a.state)
      << "/" << opt(a.state_model) << " popup=" << opt(a.popup) << " parent=" << opt(a.parent)
      << " open=" << a.open << " ap=" << a.has_appearance << " DA=" << opt(a.default_appearance)
      << " RC=" << opt(a.rich_text) << " IT=" << opt(a.intent) << " file=" << opt(a.file)
      << " field=" << opt(a.field_name) << " Q=" << a.quadding << " measured=" << a.measured
      << " overlay=" << opt(a.overlay_text) << "}";
}
}  // namespace quorsel_core::annot

namespace {

// ---- every field: defaults and the reading rules --------------------------------------------

struct FieldCase {
  const char* name;
  Dict entries;                             // added to << /Type /Annot /Subtype ... >>
  std::function<void(Annotation&)> expect;  // changes from the all-default record
  std::map<ObjRef, Object> extra = {};
  std::map<ObjRef, std::string> raw = {};
};

std::vector<FieldCase> field_cases() {
  const std::string utf16 = std::string("\xFE\xFF\x00H\x00\xE9", 6);
  return {
      {"defaults", Dict(), [](Annotation&) {}},
      {"rect reversed corners are normalised", Dict().with("Rect", reals({200, 700, 100, 650})),
       [](Annotation& a) {
         a.rect = {100, 650, 200, 700};
       }},
      {"rect with extra elements uses the first four", Dict().with("Rect", ints({1, 2, 3, 4, 5})),
       [](Annotation& a) {
         a.rect = {1, 2, 3, 4};
       }},
      {"rect with three numbers is zero", Dict().with("Rect", ints({1, 2, 3})), [](Annotation&) {}},
      {"rect with a non-number among the first four is zero",
       Dict().with("Rect", Object(Array{Object(1), str("x"), Object(3), Object(4)})),
       [](Annotation&) {}},
      {"rect elements through references",
       Dict().with("Rect", Object(Array{Object(kExtraA), Object(2), Object(3), Object(4)})),
       [](Annotation& a) {
         a.rect = {1, 2, 3, 4};
       },
       {{kExtraA, Object(1)}}},
      {"texts are decoded",
       Dict()
           .with("Contents", str(utf16))
           .with("Subj", str("Subject"))
           .with("NM", str("n-1"))
           .with("M", str("D:20240101120000Z"))
           .with("CreationDate", str("D:2023"))
           .with("T", str("Ann")),
       [](Annotation& a) {
         a.contents = "H\xC3\xA9";
         a.subject = "Subject";
         a.unique_name = "n-1";
         a.modified = "D:20240101120000Z";
         a.created = "D:2023";
         a.author = "Ann";
       }},
      {"a text entry that is not a string is absent",
       Dict().with("Contents", name("Hello")).with("T", Object(3)), [](Annotation&) {}},
      {"a text entry through a reference",
       Dict().with("Contents", Object(kExtraA)),
       [](Annotation& a) { a.contents = "indirect"; },
       {{kExtraA, str("indirect")}}},
      {"colours", Dict().with("C", reals({1, 0.5, 0})).with("IC", Object(Array{})),
       [](Annotation& a) {
         a.color = std::vector<float>{1.0f, 0.5f, 0.0f};
         a.interior_color = std::vector<float>{};
       }},
      {"colour numbers stop at a non-number",
       Dict().with("C", Object(Array{Object(1), name("x"), Object(0)})),
       [](Annotation& a) { a.color = std::vector<float>{1.0f}; }},
      {"a colour that is not an array is absent",
       Dict().with("C", name("Red")).with("IC", Object(1)), [](Annotation&) {}},
      {"a colour through a reference",
       Dict().with("IC", Object(kExtraA)),
       [](Annotation& a) { a.interior_color = std::vector<float>{0.25f}; },
       {{kExtraA, reals({0.25})}}},
      {"opacity, flags and quadding",
       Dict().with("CA", Object(0.5)).with("F", Object(4)).with("Q", Object(2)),
       [](Annotation& a) {
         a.opacity = 0.5f;
         a.flags = 4;
         a.quadding = 2;
       }},
      {"integer opacity counts as a number", Dict().with("CA", Object(0)),
       [](Annotation& a) { a.opacity = 0; }},
      {"flags and quadding must be integers",
       Dict(),
       [](Annotation&) {},
       {},
       {{kAnnot, "<< /Type /Annot /Subtype /Square /F 4.0 /Q 1.0 /CA (x) >>"}}},
      {"Border [0 0 0] gives width 0", Dict().with("Border", ints({0, 0, 0})),
       [](Annotation& a) { a.border_width = 0; }},
      {"Border [0 0] gives width 1", Dict().with("Border", ints({0, 0})), [](Annotation&) {}},
      {"Border with a dash array keeps the third number",
       Dict().with("Border", Object(Array{Object(0), Object(0), Object(2), ints({3})})),
       [](Annotation& a) { a.border_width = 2; }},
      {"BS W wins over Border",
       Dict().with("BS", Object(Dict().with("W", Object(3)))).with("Border", ints({0, 0, 0})),
       [](Annotation& a) { a.border_width = 3; }},
      {"BS without W falls back to Border",
       Dict().with("BS", Object(Dict().with("S", name("D")))).with("Border", ints({0, 0, 5})),
       [](Annotation& a) {
         a.border_width = 5;
         a.border_style = "D";
       }},
      {"BS style without W or Border",
       Dict().with("BS", Object(Dict().with("S", name("D")).with("D", ints({3, 2})))),
       [](Annotation& a) {
         a.border_style = "D";
         a.dash = {3.0f, 2.0f};
       }},
      {"BS through a reference",
       Dict().with("BS", Object(kExtraA)),
       [](Annotation& a) {
         a.border_width = 2.5f;
         a.border_style = "U";
       },
       {{kExtraA, Object(Dict().with("W", Object(2.5)).with("S", name("U")))}}},
      {"BE /S /C is cloudy",
       Dict().with("BE", Object(Dict().with("S", name("C")).with("I", Object(1)))),
       [](Annotation& a) { a.cloudy = true; }},
      {"BE /S /Cloudy is not", Dict().with("BE", Object(Dict().with("S", name("Cloudy")))),
       [](Annotation&) {}},
      {"QuadPoints drop a partial group",
       Dict().with("QuadPoints", ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})),
       [](Annotation& a) {
         a.quads = {{1, 2, 3, 4, 5, 6, 7, 8}};
       }},
      {"InkList strokes, the odd number dropped and an empty stroke kept",
       Dict().with("InkList", Object(Array{ints({1, 2, 3, 4, 5}), Object(Array{})})),
       [](Annotation& a) {
         a.ink = {{Point{1, 2}, Point{3, 4}}, {}};
       }},
      {"InkList stops at an element that is not an array",
       Dict().with("InkList", Object(Array{ints({1, 2}), Object(5), ints({3, 4})})),
       [](Annotation& a) {
         a.ink = {{Point{1, 2}}};
       }},
      {"InkList stroke through a reference",
       Dict().with("InkList", Object(Array{Object(kExtraA)})),
       [](Annotation& a) {
         a.ink = {{Point{7, 8}}};
       },
       {{kExtraA, ints({7, 8})}}},
      {"L with four numbers", Dict().with("L", ints({1, 2, 3, 4})),
       [](Annotation& a) {
         a.line = std::array<double, 4>{1, 2, 3, 4};
       }},
      {"L with five numbers is absent", Dict().with("L", ints({1, 2, 3, 4, 5})),
       [](Annotation&) {}},
      {"LE with one name", Dict().with("LE", Object(Array{name("OpenArrow")})),
       [](Annotation& a) {
         a.line_endings = std::pair<std::string, std::string>{"OpenArrow", "None"};
       }},
      {"LE empty", Dict().with("LE", Object(Array{})),
       [](Annotation& a) {
         a.line_endings = std::pair<std::string, std::string>{"None", "None"};
       }},
      {"LE with three names keeps two",
       Dict().with("LE", Object(Array{name("Circle"), name("Square"), name("Butt")})),
       [](Annotation& a) {
         a.line_endings = std::pair<std::string, std::string>{"Circle", "Square"};
       }},
      {"LE names stop at a non-name", Dict().with("LE", Object(Array{Object(1), name("Square")})),
       [](Annotation& a) {
         a.line_endings = std::pair<std::string, std::string>{"None", "None"};
       }},
      {"LE bare name is absent", Dict().with("LE", name("Circle")), [](Annotation&) {}},
      {"Vertices and CL in pairs",
       Dict().with("Vertices", ints({1, 2, 3, 4, 5})).with("CL", ints({9, 8, 7, 6})),
       [](Annotation& a) {
         a.vertices = {Point{1, 2}, Point{3, 4}};
         a.callout = {Point{9, 8}, Point{7, 6}};
       }},
      {"names",
       Dict()
           .with("Name", name("Comment"))
           .with("RT", name("Group"))
           .with("IT", name("FreeTextCallout")),
       [](Annotation& a) {
         a.icon = "Comment";
         a.reply_type = "Group";
         a.intent = "FreeTextCallout";
       }},
      {"a name entry that is a string is absent", Dict().with("Name", str("Comment")),
       [](Annotation&) {}},
      {"references",
       Dict()
           .with("IRT", Object(kExtraA))
           .with("Popup", Object(kExtraB))
           .with("Parent", Object(ObjRef{30, 2})),
       [](Annotation& a) {
         a.in_reply_to = kExtraA;
         a.popup = kExtraB;
         a.parent = ObjRef{30, 2};
       },
       {{kExtraA, Object(Dict().with("Subtype", name("Text")))},
        {kExtraB, Object(Dict().with("Subtype", name("Popup")))}}},
      {"a direct value is no reference",
       Dict().with("IRT", Object(Dict())).with("Popup", Object(5)), [](Annotation&) {}},
      {"review state", Dict().with("State", str("Accepted")).with("StateModel", str("Review")),
       [](Annotation& a) {
         a.state = "Accepted";
         a.state_model = "Review";
       }},
      {"Open true", Dict().with("Open", Object(true)), [](Annotation& a) { a.open = true; }},
      {"Open must be a boolean", Dict().with("Open", Object(1)), [](Annotation&) {}},
      {"AP and Measure dictionaries",
       Dict().with("AP", Object(Dict())).with("Measure", Object(kExtraA)),
       [](Annotation& a) {
         a.has_appearance = true;
         a.measured = true;
       },
       {{kExtraA, Object(Dict::typed("Measure"))}}},
      {"AP that is not a dictionary", Dict().with("AP", str("x")).with("Measure", Object(Array{})),
       [](Annotation&) {}},
      {"DA and overlay text",
       Dict().with("DA", str("/Helv 12 Tf 0 g")).with("OverlayText", str("REDACTED")),
       [](Annotation& a) {
         a.default_appearance = "/Helv 12 Tf 0 g";
         a.overlay_text = "REDACTED";
       }},
      {"RC as a string", Dict().with("RC", str("<body>hi</body>")),
       [](Annotation& a) { a.rich_text = "<body>hi</body>"; }},
      {"RC as a compressed stream",
       Dict().with("RC", Object(kExtraA)),
       [](Annotation& a) { a.rich_text = "<body>rich</body>"; },
       {{kExtraA,
         Object(obj::Stream::deflated(
             Dict(), std::vector<std::uint8_t>{'<', 'b', 'o', 'd', 'y', '>', 'r', 'i', 'c', 'h',
                                               '<', '/', 'b', 'o', 'd', 'y', '>'}))}}},
      {"RC that is neither string nor stream is absent",
       Dict().with("RC", Object(kExtraA)),
       [](Annotation&) {},
       {{kExtraA, Object(Dict())}}},
      {"a file specification is read only for file attachments",
       Dict().with("FS", Object(Dict().with("F", str("a.txt")))), [](Annotation&) {}},
  };
}

TEST(AnnotRead, EveryFieldFollowsItsReadingRule) {
  for (const FieldCase& c : field_cases()) {
    SCOPED_TRACE(c.name);
    Dict annot = Dict::typed("Annot").with("Subtype", name("Square"));
    for (const auto& e : c.entries) annot.set(e.key, e.value);
    auto got = read_only_annotation(with_annotation(std::move(annot), c.extra, c.raw));
    ASSERT_TRUE(got);
    Annotation want;
    want.reference = kAnnot;
    want.page = 0;
    want.subtype = "Square";
    c.expect(want);
    EXPECT_EQ(*got, want);
  }
}

TEST(AnnotRead, DefaultRecordHoldsTheStatedDefaults) {
  // Guards the defaults the table above builds on.
  const Annotation a;
  EXPECT_EQ(a.rect, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(a.opacity, 1.0f);
  EXPECT_FLOAT_EQ(a.border_width, 1.0f);
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(a.quadding, 0);
  EXPECT_FALSE(a.open || a.cloudy || a.has_appearance || a.measured);
  EXPECT_FALSE(a.color || a.line || a.line_endings || a.file || a.field_name || a.author);
}

TEST(AnnotRead, RectIgnoresNaNCorners) {
  PdfFixture f = fixture::page_document(1);
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Dict d = Dict()
               .with("Subtype", name("Square"))
               .with("Rect", Object(Array{Object(nan), Object(1.0), Object(5.0), Object(nan)}));
  auto a = annot::read(*doc, 3, d, std::nullopt);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rect, (std::array<double, 4>{5, 1, 5, 1}));
  EXPECT_EQ(a->page, 3u);
  EXPECT_FALSE(a->reference);
}

TEST(AnnotRead, NoSubtypeNameGivesNoRecord) {
  PdfFixture f = fixture::page_document(1);
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(annot::read(*doc, 0, Dict().with("Rect", ints({0, 0, 1, 1})), std::nullopt));
  EXPECT_FALSE(annot::read(*doc, 0, Dict().with("Subtype", str("Square")), std::nullopt));
}

TEST(AnnotRead, NonUtf8SubtypeIsListedAsMarkup) {
  PdfFixture f = fixture::page_document(1);
  f.set_raw(10, "<< /Type /Annot /Subtype /#C3#28 /Rect [0 0 10 10] >>");
  put_annots(f, Object(Array{Object(kAnnot)}));
  auto a = read_only_annotation(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->subtype, "{non-ascii key}");
  EXPECT_EQ(a->display_type(), "Annotation");
  EXPECT_TRUE(a->is_markup());
}

TEST(AnnotRead, SubtypeThroughAReference) {
  PdfFixture f =
      with_annotation(Dict().with("Subtype", Object(kExtraA)), {{kExtraA, name("Circle")}});
  auto a = read_only_annotation(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->subtype, "Circle");
}

// ---- listing a page -------------------------------------------------------------------------

TEST(AnnotList, KeepsAnnotsOrderAndSkipsWhatIsNoAnnotation) {
  PdfFixture f = fixture::page_document(2);
  f.set(ObjRef{10, 0}, Object(Dict().with("Subtype", name("Square"))));
  f.set(ObjRef{11, 0}, Object(Dict().with("Rect", ints({0, 0, 1, 1}))));  // no Subtype
  f.set(ObjRef{12, 0}, Object(Dict().with("Subtype", name("Link"))));
  f.set(ObjRef{13, 0}, Object(Array{}));  // not a dictionary
  f.set(ObjRef{14, 0}, Object(Array{Object(ObjRef{12, 0}), Object(ObjRef{10, 0})}));
  put_annots(f, Object(Array{Object(ObjRef{10, 0}), Object(ObjRef{11, 0}),
                             Object(Dict().with("Subtype", name("Highlight"))), Object(5),
                             Object(ObjRef{13, 0}), Object(ObjRef{99, 0}), Object(ObjRef{12, 0})}));
  // The second page's /Annots is an indirect array.
  put_annots(f, Object(ObjRef{14, 0}), ObjRef{5, 0});
  auto doc = open_document(f);
  ASSERT_TRUE(doc);

  auto first = annot::page_annotations(*doc, 0);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].subtype, "Square");
  EXPECT_EQ(first[0].reference, (ObjRef{10, 0}));
  EXPECT_EQ(first[1].subtype, "Highlight");
  EXPECT_FALSE(first[1].reference);
  EXPECT_EQ(first[2].subtype, "Link");

  auto second = annot::page_annotations(*doc, 1);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].subtype, "Link");
  EXPECT_EQ(second[0].page, 1u);
  EXPECT_EQ(second[1].reference, (ObjRef{10, 0}));

  EXPECT_TRUE(annot::page_annotations(*doc, 2).empty());  // index == page count

  auto all = annot::all_annotations(*doc);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].page, 0u);
  EXPECT_EQ(all[4].page, 1u);

  auto markup = annot::comments(*doc);
  ASSERT_EQ(markup.size(), 3u);
  EXPECT_EQ(markup[0].subtype, "Square");
  EXPECT_EQ(markup[1].subtype, "Highlight");
  EXPECT_EQ(markup[2].subtype, "Square");
  EXPECT_EQ(markup[2].page, 1u);
}

TEST(AnnotList, PagesWithoutAnAnnotsArrayHaveNone) {
  PdfFixture f = fixture::page_document(3);
  put_annots(f, Object(Dict().with("Subtype", name("Square"))), ObjRef{3, 0});
  put_annots(f, Object(ObjRef{40, 0}), ObjRef{5, 0});  // a reference to nothing
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(annot::page_annotations(*doc, i).empty()) << i;
  EXPECT_TRUE(annot::all_annotations(*doc).empty());
}

// ---- kinds ----------------------------------------------------------------------------------

TEST(AnnotKind, DisplayType) {
  struct Row {
    const char* subtype;
    std::optional<std::string> intent;
    bool measured;
    bool cloudy;
    std::string_view want;
  };
  const Row rows[] = {
      {"Text", {}, false, false, "Sticky Note"},
      {"FreeText", {}, false, false, "Text Box"},
      {"FreeText", "FreeTextCallout", false, false, "Callout"},
      {"FreeText", "FreeTextTypeWriter", false, false, "Typewriter"},
      {"FreeText", "FreeTextTypewriter", false, false, "Text Box"},
      {"Line", {}, false, false, "Line"},
      {"Line", {}, true, false, "Distance"},
      {"PolyLine", {}, false, false, "Polygonal Line"},
      {"PolyLine", {}, true, false, "Perimeter"},
      {"Polygon", {}, false, false, "Polygon"},
      {"Polygon", {}, false, true, "Cloud"},
      {"Polygon", {}, true, true, "Area"},
      {"Square", {}, false, false, "Rectangle"},
      {"Circle", {}, false, false, "Oval"},
      {"Ink", {}, false, false, "Pencil"},
      {"Highlight", {}, false, false, "Highlight"},
      {"Underline", {}, false, false, "Underline"},
      {"Squiggly", {}, false, false, "Squiggly Underline"},
      {"StrikeOut", {}, false, false, "Strikethrough"},
      {"Caret", {}, false, false, "Inserted Text"},
      {"Caret", "Replace", false, false, "Replace Text"},
      {"Caret", "replace", false, false, "Inserted Text"},
      {"Stamp", {}, false, false, "Stamp"},
      {"Sound", {}, false, false, "Sound"},
      {"FileAttachment", {}, false, false, "File Attachment"},
      {"Redact", {}, false, false, "Redaction"},
      {"Widget", {}, false, false, "Form Field"},
      {"Link", {}, false, false, "Link"},
      {"Popup", {}, false, false, "Popup"},
      {"Square", {}, true, true, "Rectangle"},
      {"square", {}, false, false, "Annotation"},
      {"Watermark", {}, false, false, "Annotation"},
  };
  for (const Row& r : rows) {
    Annotation a;
    a.subtype = r.subtype;
    a.intent = r.intent;
    a.measured = r.measured;
    a.cloudy = r.cloudy;
    EXPECT_EQ(a.display_type(), r.want) << r.subtype << " " << r.intent.value_or("-");
  }
}

TEST(AnnotKind, IsMarkup) {
  for (const char* s : {"Link", "Popup", "Movie", "Widget", "Screen", "TrapNet", "Watermark",
                        "RichMedia", "Projection", "PrinterMark", "3D"}) {
    Annotation a;
    a.subtype = s;
    EXPECT_FALSE(a.is_markup()) << s;
  }
  for (const char* s :
       {"Text", "Highlight", "Stamp", "Redact", "FileAttachment", "MyVendorKind", "link", ""}) {
    Annotation a;
    a.subtype = s;
    EXPECT_TRUE(a.is_markup()) << s;
  }
}

// ---- form-field names -----------------------------------------------------------------------

TEST(AnnotFieldName, WidgetNameComesFromItsParents) {
  // Widget (T "city") -> parent 20 (T "address") -> grandparent 21 (no T).
  PdfFixture f = with_annotation(
      Dict().with("Subtype", name("Widget")).with("T", str("city")).with("Parent", Object(kExtraA)),
      {{kExtraA, Object(Dict().with("T", str("address")).with("Parent", Object(kExtraB)))},
       {kExtraB, Object(Dict().with("Kids", Object(Array{Object(kExtraA)})))}});
  auto a = read_only_annotation(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->field_name, "address.city");
  EXPECT_FALSE(a->author);
  EXPECT_EQ(a->parent, kExtraA);
  EXPECT_EQ(a->display_type(), "Form Field");
  EXPECT_FALSE(a->is_markup());
}

TEST(AnnotFieldName, NoTInTheChainGivesNoName) {
  PdfFixture f =
      with_annotation(Dict().with("Subtype", name("Widget")).with("Parent", Object(kExtraA)),
                      {{kExtraA, Object(Dict().with("FT", name("Tx")))}});
  auto a = read_only_annotation(f);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->field_name);
}

TEST(AnnotFieldName, OnlyWidgetsGetAFieldName) {
  PdfFixture f = with_annotation(
      Dict().with("Subtype", name("Text")).with("T", str("Ann")).with("Parent", Object(kExtraA)),
      {{kExtraA, Object(Dict().with("T", str("field")))}});
  auto a = read_only_annotation(f);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->field_name);
  EXPECT_EQ(a->author, "Ann");
}

TEST(AnnotFieldName, WalkStopsAfterThirtyTwoAncestors) {
  // Objects 20..59: 40 fields, each the parent of the one before; the widget's parent is 20.
  PdfFixture f = fixture::page_document(1);
  for (std::uint32_t i = 0; i < 40; ++i) {
    Dict field = Dict().with("T", str("p" + std::to_string(i)));
    if (i + 1 < 40) field.set("Parent", Object(ObjRef{21 + i, 0}));
    f.set(ObjRef{20 + i, 0}, Object(std::move(field)));
  }
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const Dict widget = Dict()
                          .with("Subtype", name("Widget"))
                          .with("T", str("w"))
                          .with("Parent", Object(ObjRef{20, 0}));
  std::string want = "w";
  for (int i = 0; i < 32; ++i) want = "p" + std::to_string(i) + "." + want;
  EXPECT_EQ(annot::qualified_field_name(*doc, widget), want);

  // A Parent cycle ends at the same bound.
  f.set(ObjRef{20, 0}, Object(Dict().with("T", str("a")).with("Parent", Object(ObjRef{20, 0}))));
  auto cyc = open_document(f);
  ASSERT_TRUE(cyc);
  const std::string name_of = annot::qualified_field_name(*cyc, widget);
  EXPECT_EQ(std::count(name_of.begin(), name_of.end(), '.'), 32);
}

// ---- link targets ----------------------------------------------------------------------------

struct LinkCase {
  const char* name;
  Dict entries;  // added to << /Subtype /Link >>
  std::optional<annot::LinkTarget> expected;
};

annot::LinkTarget to_dest(std::size_t page) {
  return {annot::LinkTarget::Destination{{page, {dest::DestKind::Fit{}}}}};
}
annot::LinkTarget to_chain(action::ActionChain chain) {
  return {annot::LinkTarget::Action{std::move(chain)}};
}
action::Action uri(std::string address) {
  return {action::Action::Uri{std::move(address)}};
}

}  // namespace

namespace quorsel_core::annot {
[[maybe_unused]] static void PrintTo(const LinkTarget& t, std::ostream* os) {
  if (const auto* d = std::get_if<LinkTarget::Destination>(&t.value)) {
    *os << "Destination " << dest::debug(d->destination);
  } else {
    const auto& chain = std::get<LinkTarget::Action>(t.value).chain;
    *os << "Action";
    for (const action::Action* a : chain.flatten()) *os << " " << action::debug(*a);
  }
}
}  // namespace quorsel_core::annot

namespace {

TEST(AnnotLink, TargetFromActionOrDestination) {
  PdfFixture base = fixture::page_document(1);
  const Object page0_fit(Array{Object(kPage0), name("Fit")});
  const Dict uri_action = Dict().with("S", name("URI")).with("URI", str("https://example.org"));
  const std::vector<LinkCase> cases = {
      {"A", Dict().with("A", Object(uri_action)), to_chain({uri("https://example.org"), {}})},
      {"A through a reference with Next", Dict().with("A", Object(kExtraA)),
       to_chain({uri("https://a.example"), {{uri("https://example.org"), {}}}})},
      {"A wins over Dest", Dict().with("A", Object(uri_action)).with("Dest", page0_fit),
       to_chain({uri("https://example.org"), {}})},
      {"A GoTo to a missing name still links",
       Dict().with("A", Object(Dict().with("S", name("GoTo")).with("D", str("nowhere")))),
       to_chain({{action::Action::GoToUnresolved{"String(\"nowhere\")"}}, {}})},
      {"unreadable A hides Dest",
       Dict().with("A", Object(Dict().with("URI", str("x")))).with("Dest", page0_fit),
       std::nullopt},
      {"A not a dictionary falls back to Dest", Dict().with("A", name("URI")).with("Dest", page0_fit),
       to_dest(0)},
      {"Dest array", Dict().with("Dest", page0_fit), to_dest(0)},
      {"Dest through a reference", Dict().with("Dest", Object(kExtraB)), to_dest(0)},
      {"Dest name", Dict().with("Dest", name("start")), to_dest(0)},
      {"Dest string", Dict().with("Dest", str("start")), to_dest(0)},
      {"Dest unresolvable", Dict().with("Dest", str("nowhere")), std::nullopt},
      {"Dest on a page that does not exist", Dict().with("Dest", Object(Array{Object(4)})),
       std::nullopt},
      {"neither", Dict(), std::nullopt},
  };
  const std::map<ObjRef, Object> extra = {
      {kExtraA, Object(Dict()
                           .with("S", name("URI"))
                           .with("URI", str("https://a.example"))
                           .with("Next", Object(uri_action)))},
      {kExtraB, page0_fit},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dict d = Dict().with("Subtype", name("Link"));
    for (const auto& e : c.entries) d.set(e.key, e.value);
    PdfFixture f = with_annotation(std::move(d), extra);
    f.objects.at(ObjRef{1, 0}).as_dict()->set("Dests", Object(Dict().with("start", page0_fit)));
    auto a = read_only_annotation(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->link, c.expected);
  }
}

TEST(AnnotLink, OnlyLinksHaveATarget) {
  for (const char* subtype : {"Text", "Widget", "Screen"}) {
    SCOPED_TRACE(subtype);
    PdfFixture f = with_annotation(
        Dict()
            .with("Subtype", name(subtype))
            .with("A", Object(Dict().with("S", name("Named")).with("N", name("NextPage"))))
            .with("Dest", Object(Array{Object(kPage0), name("Fit")})));
    auto a = read_only_annotation(f);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->link);
  }
}

}  // namespace
