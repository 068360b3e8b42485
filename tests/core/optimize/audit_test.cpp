#include "core/optimize/audit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/syntax/writer.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace opt = quorsel_core::optimize;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using fixture::name;
using fixture::PdfFixture;
using fixture::ref;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::map<std::string, opt::Usage> rows_by_name(const std::vector<opt::Usage>& rows) {
  std::map<std::string, opt::Usage> out;
  for (const auto& r : rows) out[r.category] = r;
  return out;
}

std::vector<opt::Usage> audit_of(const PdfFixture& f) {
  const auto doc = fixture::open_document(f);
  if (!doc) return {};
  return opt::audit(*doc);
}

// Two pages sharing one font (object 7), a form XObject in the resources, an annotation with
// an appearance, an outline of two items linked by Next, an action chain whose Next is not
// followed, and an object nothing refers to.
PdfFixture audited_document() {
  PdfFixture f = fixture::page_document(2);
  const Object form = f.add(fixture::stream("0 0 m 10 10 l S", Dict::typed("XObject").with("Subtype", name("Form"))
                                                                    .with("BBox", Object::rect({0, 0, 10, 10}))));
  const Object appearance = f.add(fixture::stream("0 0 m 5 5 l S", Dict::typed("XObject").with("Subtype", name("Form"))
                                                                          .with("BBox", Object::rect({0, 0, 5, 5}))));
  const Object note_text = f.add(str("a note's text held as an object of its own"));
  const Object annot = f.add(Object(Dict::typed("Annot").with("Subtype", name("Square")).with("Rect", Object::rect({0, 0, 5, 5}))
                                        .with("Contents", note_text).with("AP", Object(Dict().with("N", appearance)))));
  const Object odd = f.add(Object(Dict::typed("Annot").with("Subtype", name("Form"))));
  Dict& page = *f.objects.at(fixture::kPage0).as_dict();
  page.get_mut("Resources")->as_dict()->set("XObject", Object(Dict().with("Fm0", form)));
  page.set("Annots", Object(Array{annot, odd}));

  const ObjRef outlines{100, 0}, first{101, 0}, second{102, 0};
  f.set(outlines, Object(Dict::typed("Outlines").with("First", Object(first)).with("Last", Object(second))));
  f.set(first, Object(Dict().with("Title", str("One")).with("Parent", Object(outlines)).with("Next", Object(second))));
  f.set(second, Object(Dict().with("Title", str("Two")).with("Parent", Object(outlines)).with("Prev", Object(first))));
  const ObjRef chained{103, 0};
  f.set(chained, Object(Dict().with("S", name("JavaScript")).with("JS", str(std::string(400, 'x')))));
  Dict& cat = fixture::catalog_of(f);
  cat.set("Outlines", Object(outlines));
  cat.set("OpenAction", Object(Dict().with("S", name("Named")).with("N", name("NextPage")).with("Next", Object(chained))));
  f.set(104, Object(Dict().with("Unused", str(std::string(300, 'u')))));
  return f;
}

TEST(Audit, CountsEachObjectOnceUnderItsKind) {
  const auto rows = audit_of(audited_document());
  const auto by = rows_by_name(rows);
  EXPECT_EQ(by.at("Fonts").objects, 1u);             // shared by both pages
  EXPECT_EQ(by.at("Form XObjects").objects, 2u);     // the resource form and the appearance
  EXPECT_EQ(by.at("Comments and form fields").objects, 3u);  // annotation, its text, the odd one
  EXPECT_EQ(by.at("Content streams").objects, 2u);
  EXPECT_EQ(by.at("Pages").objects, 3u);             // the tree and two pages
  EXPECT_EQ(by.at("Bookmarks").objects, 3u);         // Next followed among outline items
  EXPECT_EQ(by.at("Document overhead").objects, 1u); // the catalog; the chained action is not reached
  EXPECT_EQ(by.count("Metadata"), 0u);
  // The unreached objects (the chained script and the unused one) fall into the remainder.
  ASSERT_TRUE(by.contains(opt::kFileStructure));
  EXPECT_EQ(by.at(opt::kFileStructure).objects, 0u);
  EXPECT_GT(by.at(opt::kFileStructure).bytes, 700u);

  std::uint64_t sum = 0;
  for (const auto& r : rows) {
    sum += r.bytes;
    EXPECT_GT(r.bytes, 0u);
    if (r.category != std::string(opt::kFileStructure)) {
      EXPECT_GE(r.objects, 1u) << r.category;
    }
  }
  const auto doc = fixture::open_document(audited_document());
  EXPECT_EQ(sum, doc->data()->size());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i - 1].bytes > rows[i].bytes ||
                (rows[i - 1].bytes == rows[i].bytes && std::string(rows[i - 1].category) < rows[i].category));
  }
}

TEST(Audit, EstimatesStreamsFromStoredDataAndOthersFromTheirSyntax) {
  PdfFixture f = fixture::page_document(1);
  // The content stream: its data, its dictionary as the file has it (with its Length), and 30.
  const auto by = rows_by_name(audit_of(f));
  const std::string text = "BT /F1 12 Tf 72 720 Td (Page 1) Tj ET";
  quorsel_core::writer::Buffer dict;
  quorsel_core::writer::write_dict(dict, Dict().with("Length", static_cast<std::uint64_t>(text.size())));
  EXPECT_EQ(by.at("Content streams").bytes, text.size() + dict.size() + 30);
  EXPECT_EQ(by.at("Content streams").objects, 1u);
}

TEST(Audit, RemainderRowGoesWhenObjectStreamsPackTheObjects) {
  PdfFixture f = fixture::page_document(1);
  Array annots;
  for (int i = 0; i < 60; ++i)
    annots.push_back(f.add(Object(Dict::typed("Annot").with("Subtype", name("Text")).with("Rect", Object::rect({0, 0, 20, 20}))
                                      .with("Contents", str("the same long note text over and over again " + std::to_string(i % 3))))));
  f.objects.at(fixture::kPage0).as_dict()->set("Annots", Object(annots));
  const auto packed = fixture::qpdf_transform(f.bytes(), {"--object-streams=generate"});
  if (packed.empty()) GTEST_SKIP() << "qpdf missing";
  const auto doc = fixture::open_document(packed);
  ASSERT_TRUE(doc);
  const auto by = rows_by_name(opt::audit(*doc));
  EXPECT_EQ(by.at("Comments and form fields").objects, 60u);
  EXPECT_FALSE(by.contains(opt::kFileStructure));
}

// An object reached only through nested direct arrays is visited down to depth 64.
TEST(Audit, StopsBelowDepthSixtyFour) {
  for (const auto& [levels, visited] : std::vector<std::pair<int, bool>>{{63, true}, {64, false}}) {
    PdfFixture f = fixture::page_document(1);
    f.set(50, Object(Dict::typed("Font").with("Subtype", name("Type1")).with("BaseFont", name("Deep"))));
    Object nested = ref(50);
    for (int i = 0; i < levels; ++i) nested = Object(Array{nested});
    fixture::catalog_of(f).set("Deep", nested);
    const auto by = rows_by_name(audit_of(f));
    // The page's own Helvetica is one font; the deep one makes two.
    EXPECT_EQ(by.at("Fonts").objects, visited ? 2u : 1u) << levels;
  }
}

}  // namespace
