#include "core/signatures/signatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace quorsel_core::signatures {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object str(std::string_view s) { return Object::string(s); }
Object name(std::string_view s) { return Object::name(s); }

// Two pages (objects 3 and 5); the catalog gets an AcroForm whose Fields are `fields`.
testing::PdfFixture form_document(Array fields) {
  auto f = testing::page_document(2);
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(std::move(fields)))));
  f.set(1, Object(std::move(catalog)));
  return f;
}

std::vector<SignatureField> fields_of(const testing::PdfFixture& f) {
  auto doc = testing::open_document(f);
  if (!doc) return {};
  return signature_fields(*doc);
}

std::vector<std::string> names_of(const std::vector<SignatureField>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name);
  return out;
}

Dict sig_field(std::string_view t) { return Dict().with("FT", name("Sig")).with("T", str(t)); }

TEST(SignatureFields, NoFormOrNoFieldsGivesNothing) {
  EXPECT_TRUE(fields_of(testing::page_document(1)).empty());
  auto f = testing::page_document(1);
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(f.add(Object(Dict().with("DA", str("/Helv 0 Tf"))))));
  f.set(1, Object(std::move(catalog)));
  EXPECT_TRUE(fields_of(f).empty());
}

TEST(SignatureFields, UnsignedFieldHasNoInfo) {
  auto f = form_document({});
  const ObjRef field = f.add(Object(sig_field("Approval").with("Rect", Object(Array{100, 200, 10, 20}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(field)}))));
  f.set(1, Object(std::move(catalog)));
  const auto fields = fields_of(f);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].name, "Approval");
  EXPECT_FALSE(fields[0].is_signed);
  EXPECT_FALSE(fields[0].info);
  EXPECT_EQ(fields[0].object, field);
  ASSERT_TRUE(fields[0].rect);
  EXPECT_EQ(fields[0].rect->x0, 10);
  EXPECT_EQ(fields[0].rect->y1, 200);
  EXPECT_FALSE(fields[0].page);  // no P and on no page's Annots
}

TEST(SignatureFields, NamesJoinParentFirstAndWidgetKidsStayWithTheirField) {
  auto f = form_document({});
  // F (no FT) > S (Sig); W (Sig) whose only kids are widgets carrying P and Rect.
  const ObjRef s = f.add(Object(sig_field("S")));
  const ObjRef parent = f.add(Object(Dict().with("T", str("F")).with("Kids", Object(Array{Object(s)}))));
  Dict widget = Dict().with("Subtype", name("Widget")).with("P", Object(ObjRef{3, 0}))
                    .with("Rect", Object(Array{0, 0, 50, 20}));
  const ObjRef w1 = f.add(Object(widget));
  const ObjRef w2 = f.add(Object(std::move(widget)));
  const ObjRef w = f.add(Object(sig_field("W").with("Kids", Object(Array{Object(w1), Object(w2)}))));
  // A text field with a widget kid is not listed.
  const ObjRef tx = f.add(Object(Dict().with("FT", name("Tx")).with("T", str("Name"))
                                     .with("Kids", Object(Array{Object(Dict().with("Subtype", name("Widget")))}))));
  // A direct signature field has no object reference.
  f = [&] {
    Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
    catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(parent), Object(w), Object(tx),
                                                                       Object(sig_field("Direct"))}))));
    f.set(1, Object(std::move(catalog)));
    return f;
  }();
  const auto fields = fields_of(f);
  EXPECT_EQ(names_of(fields), (std::vector<std::string>{"F.S", "W", "Direct"}));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].object, s);
  EXPECT_FALSE(fields[1].page);
  EXPECT_FALSE(fields[1].rect);
  EXPECT_FALSE(fields[2].object);
}

TEST(SignatureFields, PageFromPOrFromTheAnnotsHoldingTheField) {
  auto f = form_document({});
  const ObjRef merged = f.add(Object(sig_field("OnPage2").with("Subtype", name("Widget"))));
  const ObjRef with_p = f.add(Object(sig_field("WithP").with("P", Object(ObjRef{3, 0}))));
  // The second page lists the field through an indirect Annots array.
  const ObjRef annots = f.add(Object(Array{Object(merged)}));
  Dict page = *f.objects.at(ObjRef{5, 0}).as_dict();
  page.set("Annots", Object(annots));
  f.set(5, Object(std::move(page)));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(merged), Object(with_p)}))));
  f.set(1, Object(std::move(catalog)));
  const auto fields = fields_of(f);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].page, 1u);
  EXPECT_EQ(fields[1].page, 0u);
}

// A chain of `levels` parents below Fields with a signature field at the bottom.
testing::PdfFixture nested(std::size_t levels) {
  auto f = form_document({});
  ObjRef node = f.add(Object(sig_field("Leaf")));
  for (std::size_t i = 0; i < levels; ++i)
    node = f.add(Object(Dict().with("T", str("n")).with("Kids", Object(Array{Object(node)}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(node)}))));
  f.set(1, Object(std::move(catalog)));
  return f;
}

TEST(SignatureFields, DepthBound) {
  EXPECT_EQ(fields_of(nested(32)).size(), 1u);  // the leaf at depth 32
  EXPECT_TRUE(fields_of(nested(33)).empty());
}

TEST(SignatureFields, EachNodeIsEnteredOnce) {
  auto f = form_document({});
  // A signed field that lists itself twice among its kids, and a field reached along two
  // paths. Without the visited set the first would make 2^33 visits.
  const ObjRef v = f.add(Object(Dict().with("Type", name("Sig")).with("ByteRange", Object(Array{0, 10, 20, 5}))));
  const ObjRef self{static_cast<std::uint32_t>(v.num + 1), 0};
  f.set(self, Object(sig_field("Self").with("V", Object(v)).with("Kids", Object(Array{Object(self), Object(self)}))));
  const ObjRef shared = f.add(Object(sig_field("Shared")));
  const ObjRef a = f.add(Object(Dict().with("T", str("A")).with("Kids", Object(Array{Object(shared), Object(shared)}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(self), Object(a), Object(a)}))));
  f.set(1, Object(std::move(catalog)));
  const auto fields = fields_of(f);
  EXPECT_EQ(names_of(fields), (std::vector<std::string>{"Self", "A.Shared"}));
  ASSERT_FALSE(fields.empty());
  EXPECT_TRUE(fields[0].is_signed);
}

TEST(SignatureFields, SignatureDictionaryValues) {
  auto f = form_document({});
  std::string cms = "\x30\x82\x0b\xb4" + std::string(3000 - 4, '\x01');
  std::string contents = cms + std::string(16384 - cms.size(), '\0');
  Dict v = Dict()
               .with("Type", name("Sig"))
               .with("Filter", name("Adobe.PPKLite"))
               .with("SubFilter", name("adbe.pkcs7.detached"))
               .with("ByteRange", Object(Array{0, 10, 20, 5}))
               .with("Contents", str(contents))
               .with("Name", str(std::string("\xfe\xff\x00\xc9\x00v\x00" "a", 8)))
               .with("Reason", str(""))
               .with("M", str("D:20240102030405+01'00'"))
               .with("Reference", Object(Array{
                   Object(Dict().with("TransformMethod", name("DocMDP"))),
                   Object(Dict().with("TransformMethod", name("FieldMDP"))
                              .with("TransformParams", Object(Dict().with("Action", name("Include"))
                                                                  .with("Fields", Object(Array{str("A"), str("B")}))))),
                   Object(Dict().with("TransformMethod", name("FieldMDP"))),
               }));
  const ObjRef vref = f.add(Object(std::move(v)));
  const ObjRef field = f.add(Object(sig_field("Signed").with("V", Object(vref))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(field)}))));
  f.set(1, Object(std::move(catalog)));
  const auto fields = fields_of(f);
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_TRUE(fields[0].is_signed);
  const SignatureInfo& info = *fields[0].info;
  EXPECT_EQ(info.byte_range, (std::vector<std::int64_t>{0, 10, 20, 5}));
  EXPECT_EQ(info.contents, cms);
  EXPECT_EQ(info.filter, "Adobe.PPKLite");
  EXPECT_EQ(info.subfilter, "adbe.pkcs7.detached");
  EXPECT_EQ(info.name, "\xc3\x89va");
  EXPECT_FALSE(info.reason);
  EXPECT_FALSE(info.location);
  EXPECT_EQ(info.date, "D:20240102030405+01'00'");
  EXPECT_EQ(info.doc_mdp, 2);
  ASSERT_TRUE(info.field_lock);
  EXPECT_EQ(info.field_lock->first, "Include");
  EXPECT_EQ(info.field_lock->second, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(info.covers_whole_file);
  EXPECT_FALSE(info.is_timestamp);
}

TEST(SignatureFields, DerCut) {
  const std::string cms = "\x30\x82\x0b\xb4" + std::string(3000 - 4, '\x01');
  EXPECT_EQ(der_length(cms + std::string(16384 - 3000, '\0')), 3000u);
  EXPECT_EQ(der_length(std::string("\x30\x03\x01\x02\x03\x00\x00", 7)), 5u);
  // The length announced runs past the string, or uses too many length bytes: kept whole.
  EXPECT_EQ(der_length(std::string("\x30\x82\x40\x00\x00\x00", 6)), 6u);
  EXPECT_EQ(der_length(std::string("\x30\x85\x00\x00\x00\x00\x01\x00", 8)), 8u);
  EXPECT_EQ(der_length(std::string("\x30", 1)), 1u);
}

TEST(SignatureFields, TimestampBySubFilterOrType) {
  struct Case {
    Dict v;
    bool timestamp;
  };
  const std::vector<Case> cases = {
      {Dict().with("SubFilter", name("ETSI.RFC3161")), true},
      {Dict().with("Type", name("DocTimeStamp")), true},
      {Dict().with("Type", name("Sig")).with("SubFilter", name("ETSI.CAdES.detached")), false},
  };
  for (const auto& c : cases) {
    auto f = form_document({});
    const ObjRef field = f.add(Object(sig_field("T").with("V", Object(c.v))));
    Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
    catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(field)}))));
    f.set(1, Object(std::move(catalog)));
    const auto fields = fields_of(f);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(fields[0].info);
    EXPECT_EQ(fields[0].info->is_timestamp, c.timestamp) << obj::debug(c.v);
  }
}

TEST(SignatureFields, CoverageOfTheFile) {
  const std::vector<std::int64_t> br{0, 100, 200, 50};
  auto file = [](std::string tail) {
    std::vector<std::uint8_t> f(250, 'x');
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  EXPECT_TRUE(covers_whole_file(br, file("")));
  EXPECT_TRUE(covers_whole_file(br, file("\r\n")));
  EXPECT_FALSE(covers_whole_file(br, file("\r\nx")));
  EXPECT_FALSE(covers_whole_file(br, std::vector<std::uint8_t>(249, 'x')));
  std::vector<std::uint8_t> eof = file("");
  const std::string marker = "%%EOF\n";
  std::copy(marker.begin(), marker.end(), eof.end() - 20);
  EXPECT_TRUE(ends_at_eof(br, eof));
  EXPECT_FALSE(ends_at_eof(br, file("%%EOF")));  // after the signed range
  EXPECT_FALSE(ends_at_eof({0, 250}, eof));      // fewer than four entries
}

TEST(SignatureFields, Locks) {
  struct Case {
    std::optional<std::pair<std::string, std::vector<std::string>>> lock;
    bool locks_a;
  };
  using Lock = std::pair<std::string, std::vector<std::string>>;
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {Lock{"All", {}}, true},
      {Lock{"Include", {"A"}}, true},
      {Lock{"Include", {}}, false},
      {Lock{"Include", {"a"}}, false},
      {Lock{"Exclude", {"A"}}, false},
      {Lock{"Exclude", {}}, true},
      {Lock{"Exclude", {"B"}}, true},
      {Lock{"Other", {"A"}}, false},
  };
  for (const auto& c : cases) {
    SignatureInfo info;
    info.field_lock = c.lock;
    EXPECT_EQ(info.locks("A"), c.locks_a) << (c.lock ? c.lock->first : "none");
  }
}

TEST(SignatureFields, SignedData) {
  const std::vector<std::uint8_t> file{'a', 'b', 'c', 'd', 'e', 'f'};
  SignatureInfo info;
  info.byte_range = {0, 2, 4, 2};
  EXPECT_EQ(info.signed_data(file), (std::vector<std::uint8_t>{'a', 'b', 'e', 'f'}));
  info.byte_range = {};
  EXPECT_EQ(info.signed_data(file), std::vector<std::uint8_t>{});
  for (auto br : std::vector<std::vector<std::int64_t>>{{0, 2, 4, 3}, {0, 2, 4}, {-1, 2}, {0, -2}, {7, 0}}) {
    info.byte_range = br;
    EXPECT_FALSE(info.signed_data(file)) << br.size();
  }
}

TEST(SignatureFields, TextReadsDecodedNonEmptyStrings) {
  const Dict d = Dict().with("A", str("\xfe\xff\x03\xa9")).with("E", str("")).with("N", name("x"));
  EXPECT_EQ(text(d, "A"), "\xce\xa9");
  EXPECT_FALSE(text(d, "E"));
  EXPECT_FALSE(text(d, "N"));
  EXPECT_FALSE(text(d, "Missing"));
}

TEST(SignatureFields, PushFieldReadsAnIndirectFieldsArray) {
  auto f = form_document({});
  const ObjRef list = f.add(Object(Array{Object(ObjRef{40, 0})}));
  auto opened = testing::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  struct Case {
    Object fields;
    Array expected;
  };
  const std::vector<Case> cases = {
      {Object(list), Array{Object(ObjRef{40, 0}), Object(ObjRef{7, 0})}},
      {Object(Array{Object(ObjRef{41, 0})}), Array{Object(ObjRef{41, 0}), Object(ObjRef{7, 0})}},
      {Object(ObjRef{999, 0}), Array{Object(ObjRef{7, 0})}},
      {name("Fields"), Array{Object(ObjRef{7, 0})}},
      {Object(), Array{Object(ObjRef{7, 0})}},
  };
  for (const auto& c : cases) {
    Dict form = Dict().with("DA", str("x"));
    if (!c.fields.is_null()) form.set("Fields", c.fields);
    push_field(*opened.edit, form, ObjRef{7, 0});
    ASSERT_TRUE(form.get("Fields"));
    EXPECT_EQ(*form.get("Fields"), Object(c.expected)) << obj::debug(c.fields);
    EXPECT_EQ(form.entries()[0].key, "DA");
  }
}

}  // namespace
}  // namespace quorsel_core::signatures
