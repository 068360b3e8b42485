#include "core/document/properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::document {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using obj::Stream;
using testing::name;
using testing::open_or_throw;
using testing::ref;
using testing::str;

using Objects = testing::ObjectMap;

// ---------------------------------------------------------------- XMP title

struct XmpCase {
  std::string what;
  std::string xmp;
  std::optional<std::string> expected;
};

class XmpTitleTest : public ::testing::TestWithParam<XmpCase> {};
TEST_P(XmpTitleTest, FirstListItemOfDcTitle) { EXPECT_EQ(xmp_title(GetParam().xmp), GetParam().expected); }

std::string dc_title(std::string_view item) {
  return "<x:xmpmeta><rdf:RDF><rdf:Description><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
         std::string(item) + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmpTitleTest,
    ::testing::Values(
        XmpCase{"plain", dc_title("Annual Report"), "Annual Report"},
        XmpCase{"trimmed", dc_title(" \n\t Report \r\n"), "Report"},
        XmpCase{"references_decoded", dc_title("A &lt; B &amp; C"), "A < B & C"},
        XmpCase{"reference_decoded_once", dc_title("A &amp;lt; B"), "A &lt; B"},
        XmpCase{"gt_decoded", dc_title("x &gt; y &amp;gt;"), "x > y &gt;"},
        XmpCase{"other_references_stay", dc_title("&quot;q&quot; &#38;"), "&quot;q&quot; &#38;"},
        XmpCase{"blank", dc_title("   "), std::nullopt},
        XmpCase{"empty", dc_title(""), std::nullopt},
        XmpCase{"no_dc_title", "<rdf:li>Other</rdf:li>", std::nullopt},
        XmpCase{"no_list_item", "<dc:title>Bare</dc:title>", std::nullopt},
        XmpCase{"first_item_wins",
                "<dc:title><rdf:Alt><rdf:li>One</rdf:li><rdf:li>Two</rdf:li></rdf:Alt></dc:title>",
                "One"},
        XmpCase{"items_before_dc_title_ignored",
                "<dc:creator><rdf:li>Ann</rdf:li></dc:creator><dc:title><rdf:li>T</rdf:li>", "T"},
        XmpCase{"unterminated_start_tag", "<dc:title><rdf:li lang=\"en\"", std::nullopt},
        XmpCase{"close_before_start_tag_end", "<dc:title><rdf:li</rdf:li> >x", std::nullopt},
        XmpCase{"no_close", "<dc:title><rdf:li>Open", std::nullopt}),
    [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------- header version

struct HeaderCase {
  std::string what;
  std::string bytes;
  std::optional<std::string> expected;
};

class HeaderVersionTest : public ::testing::TestWithParam<HeaderCase> {};
TEST_P(HeaderVersionTest, VersionAfterMarkerInFirstKilobyte) {
  const std::string& b = GetParam().bytes;
  const std::vector<std::uint8_t> data(b.begin(), b.end());
  EXPECT_EQ(header_version(data), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderVersionTest,
    ::testing::Values(HeaderCase{"plain", "%PDF-1.7\n%\xE2\xE3", "1.7"},
                      HeaderCase{"after_garbage", "xyz%PDF-2.0\r\n", "2.0"},
                      HeaderCase{"line_break_right_after", "%PDF-\n1.7", std::nullopt},
                      HeaderCase{"short_file", "%PDF", std::nullopt},
                      HeaderCase{"empty", "", std::nullopt},
                      HeaderCase{"digits_and_dots_only", "%PDF-1.4.2b", "1.4.2"},
                      HeaderCase{"first_marker_decides", "%PDF-x %PDF-1.5", std::nullopt},
                      HeaderCase{"at_end_of_file", "%PDF-1", "1"},
                      // The marker ends exactly at byte 1024: nothing after it is looked at.
                      HeaderCase{"marker_ends_at_1024", std::string(1019, ' ') + "%PDF-1.7",
                                 std::nullopt},
                      HeaderCase{"version_cut_at_1024", std::string(1016, ' ') + "%PDF-1.75",
                                 "1.7"},
                      HeaderCase{"marker_across_1024", std::string(1020, ' ') + "%PDF-1.7",
                                 std::nullopt}),
    [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------- info dictionary

TEST(Info, EntriesDecodedAndCustomStringsListed) {
  Objects o;
  o.add(7, str("By Reference"));
  const Dict info = Dict()
                        .with("Title", str("   "))
                        .with("Author", ref(7))
                        .with("Subject", str(""))
                        .with("Keywords", Object(5))
                        .with("Creator", str(std::string("\xFE\xFF\x00\xC4\x00x", 6)))
                        .with("Company", str("ACME"))
                        .with("Pages", Object(12))
                        .with("CreationDate", str("D:20240102030405+01'00'"))
                        .with("Trapped", name("True"))
                        .with("Empty", str(""))
                        .with("Ref", ref(7))
                        .with("Named", name("N"));
  DocInfo expected;
  expected.title = "   ";  // blank, but not empty, so kept
  expected.author = "By Reference";
  expected.creator = "\xC3\x84x";
  expected.creation_date = "D:20240102030405+01'00'";
  expected.trapped = "True";
  expected.custom = {{"Company", "ACME"}, {"Empty", ""}, {"Ref", "By Reference"}};
  EXPECT_EQ(info_from_dict(info, o.resolver()), expected);
}

TEST(Info, EmptyDictionaryGivesNothing) {
  Objects o;
  EXPECT_EQ(info_from_dict(Dict(), o.resolver()), DocInfo{});
  // Wrong kinds count as absent: a name Title, a string Trapped.
  const Dict d = Dict().with("Title", name("T")).with("Trapped", str("True"));
  EXPECT_EQ(info_from_dict(d, o.resolver()), DocInfo{});
}

// ---------------------------------------------------------------- viewer preferences

TEST(ViewerPreferences, EveryFieldRead) {
  Objects o;
  o.add(8, Object(Array{Object(1), Object(3), Object(-5), Object(7), Object(9)}));
  o.add(9, Object(true));
  const Dict vp = Dict()
                      .with("HideToolbar", Object(true))
                      .with("HideMenubar", ref(9))
                      .with("HideWindowUI", Object(true))
                      .with("FitWindow", Object(true))
                      .with("CenterWindow", Object(true))
                      .with("DisplayDocTitle", Object(true))
                      .with("NonFullScreenPageMode", name("UseOutlines"))
                      .with("Direction", name("R2L"))
                      .with("PrintScaling", name("None"))
                      .with("Duplex", name("DuplexFlipLongEdge"))
                      .with("NumCopies", Object(3))
                      .with("PrintPageRange", ref(8));
  const Dict catalog = Dict::typed("Catalog")
                           .with("PageMode", name("FullScreen"))
                           .with("PageLayout", name("TwoColumnLeft"))
                           .with("ViewerPreferences", Object(vp));
  ViewerPreferences expected;
  expected.page_mode = "FullScreen";
  expected.page_layout = "TwoColumnLeft";
  expected.hide_toolbar = expected.hide_menubar = expected.hide_window_ui = true;
  expected.fit_window = expected.center_window = expected.display_doc_title = true;
  expected.non_full_screen_page_mode = "UseOutlines";
  expected.right_to_left = true;
  expected.print_scaling_none = true;
  expected.duplex = "DuplexFlipLongEdge";
  expected.num_copies = 3;
  expected.print_page_range = {{1, 3}, {0, 7}};  // -5 becomes 0; the trailing 9 is dropped
  EXPECT_EQ(viewer_preferences_from_catalog(catalog, o.resolver()), expected);
}

struct VpCase {
  std::string what;
  Object vp;  // the ViewerPreferences value
};

class ViewerPreferencesDefaultTest : public ::testing::TestWithParam<VpCase> {};
TEST_P(ViewerPreferencesDefaultTest, MalformedEntriesKeepDefaults) {
  Objects o;
  const Dict catalog = Dict::typed("Catalog")
                           .with("PageMode", str("UseNone"))  // a string, not a name
                           .with("ViewerPreferences", GetParam().vp);
  EXPECT_EQ(viewer_preferences_from_catalog(catalog, o.resolver()), ViewerPreferences{});
}
INSTANTIATE_TEST_SUITE_P(
    Table, ViewerPreferencesDefaultTest,
    ::testing::Values(
        VpCase{"not_a_dictionary", Object(Array{Object(true)})},
        VpCase{"dangling_reference", ref(99)},
        VpCase{"wrong_kinds",
               Object(Dict()
                          .with("HideToolbar", Object(1))
                          .with("FitWindow", str("true"))
                          .with("DisplayDocTitle", name("true"))
                          .with("Direction", name("L2R"))
                          .with("PrintScaling", name("AppDefault"))
                          .with("Duplex", str("Simplex"))
                          .with("NumCopies", Object(2.0))
                          .with("PrintPageRange", Object(Array{Object(1), Object(2.5)})))},
        VpCase{"direction_is_case_sensitive",
               Object(Dict().with("Direction", name("r2l")).with("PrintScaling", name("none")))},
        VpCase{"range_not_an_array", Object(Dict().with("PrintPageRange", Object(4)))},
        VpCase{"single_number_range", Object(Dict().with("PrintPageRange", Object(Array{Object(4)})))}),
    [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------- transitions

struct TransCase {
  std::string what;
  Dict trans;
  Transition expected;
};

Transition transition(std::string style, double duration, std::optional<double> direction,
                      double scale = 1.0, std::string dm = "H", std::string m = "I") {
  return Transition{std::move(style), duration, std::move(dm), std::move(m), direction, scale};
}

class TransitionTest : public ::testing::TestWithParam<TransCase> {};
TEST_P(TransitionTest, FieldsAndDefaults) {
  Objects o;
  o.add(5, Object(12));
  EXPECT_EQ(transition_from_dict(GetParam().trans, o.resolver()), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, TransitionTest,
    ::testing::Values(
        TransCase{"defaults", Dict(), Transition{}},
        TransCase{"defaults_match_documented_values", Dict(), transition("R", 1.0, 0.0)},
        TransCase{"duration_clamped_high", Dict().with("D", Object(45)), transition("R", 30.0, 0.0)},
        TransCase{"duration_clamped_low", Dict().with("D", Object(-1)), transition("R", 0.0, 0.0)},
        TransCase{"duration_read_as_float", Dict().with("D", Object(0.1)),
                  transition("R", static_cast<double>(0.1f), 0.0)},
        TransCase{"direction_none_is_absent", Dict().with("Di", name("None")),
                  transition("R", 1.0, std::nullopt)},
        TransCase{"any_direction_name_is_absent", Dict().with("Di", name("Left")),
                  transition("R", 1.0, std::nullopt)},
        TransCase{"direction_number", Dict().with("Di", Object(270)), transition("R", 1.0, 270.0)},
        TransCase{"direction_wrong_kind", Dict().with("Di", str("90")), transition("R", 1.0, 0.0)},
        TransCase{"all_fields",
                  Dict()
                      .with("S", name("Split"))
                      .with("D", ref(5))
                      .with("Dm", name("V"))
                      .with("M", name("O"))
                      .with("Di", Object(315))
                      .with("SS", Object(0.5)),
                  transition("Split", 12.0, 315.0, 0.5, "V", "O")},
        TransCase{"letters_need_names",
                  Dict().with("S", str("Wipe")).with("Dm", Object(1)).with("M", Object(true)),
                  transition("R", 1.0, 0.0)}),
    [](const auto& info) { return info.param.what; });

// ---------------------------------------------------------------- fonts

struct SubsetCase {
  std::string name;
  bool subset;
};
class SubsetNameTest : public ::testing::TestWithParam<SubsetCase> {};
TEST_P(SubsetNameTest, SixCapitalsAndPlus) {
  EXPECT_EQ(is_subset_name(GetParam().name), GetParam().subset) << GetParam().name;
}
INSTANTIATE_TEST_SUITE_P(Table, SubsetNameTest,
                         ::testing::Values(SubsetCase{"ABCDEF+Helvetica", true},
                                           SubsetCase{"ZZZZZZ+A", true},
                                           SubsetCase{"ABCDEF+", false},  // 7 bytes
                                           SubsetCase{"ABCDE+Foo", false},
                                           SubsetCase{"ABCDEFG+Foo", false},
                                           SubsetCase{"ABcDEF+Foo", false},
                                           SubsetCase{"ABC1EF+Foo", false},
                                           SubsetCase{"ABCDEF-Helvetica", false},
                                           SubsetCase{"Helvetica", false}));

struct FontCase {
  std::string what;
  Dict font;
  FontInfo expected;
};

class FontInfoTest : public ::testing::TestWithParam<FontCase> {};
TEST_P(FontInfoTest, DescribesFontDictionary) {
  Objects o;
  o.add(10, Object(Dict::typed("FontDescriptor").with("FontFile2", ref(11))));
  o.add(12, Object(Dict::typed("Font").with("Subtype", name("CIDFontType2")).with("FontDescriptor", ref(10))));
  o.add(13, Object(Dict::typed("Encoding").with("Differences", Object(Array{}))));
  EXPECT_EQ(font_info(GetParam().font, o.resolver()), GetParam().expected);
}

Dict font(std::string_view subtype, std::string_view base) {
  return Dict::typed("Font").with("Subtype", name(subtype)).with("BaseFont", name(base));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FontInfoTest,
    ::testing::Values(
        FontCase{"subset_type1_embedded",
                 font("Type1", "ABCDEF+Helvetica")
                     .with("FontDescriptor", Object(Dict().with("FontFile3", ref(11)))),
                 FontInfo{"Helvetica", "Type 1", std::nullopt, true, true, false}},
        FontCase{"five_letters_is_no_subset", font("Type1", "ABCDE+Foo"),
                 FontInfo{"ABCDE+Foo", "Type 1", std::nullopt, false, false, false}},
        FontCase{"encoding_name", font("TrueType", "Arial").with("Encoding", name("WinAnsiEncoding")),
                 FontInfo{"Arial", "TrueType", "WinAnsiEncoding", false, false, false}},
        FontCase{"encoding_dictionary_by_reference",
                 font("Type1", "Times-Roman").with("Encoding", ref(13)),
                 FontInfo{"Times-Roman", "Type 1", "Custom", false, false, false}},
        FontCase{"encoding_wrong_kind", font("Type1", "X").with("Encoding", str("Std")),
                 FontInfo{"X", "Type 1", std::nullopt, false, false, false}},
        FontCase{"type0_descriptor_of_descendant",
                 font("Type0", "QRSTUV+NotoSans")
                     .with("Encoding", name("Identity-H"))
                     .with("DescendantFonts", Object(Array{ref(12)})),
                 FontInfo{"NotoSans", "Type 0", "Identity-H", true, true, true}},
        FontCase{"type0_own_descriptor_ignored",
                 font("Type0", "F").with("FontDescriptor", ref(10)),
                 FontInfo{"F", "Type 0", std::nullopt, false, false, true}},
        FontCase{"type3_always_embedded", font("Type3", "T3"),
                 FontInfo{"T3", "Type 3", std::nullopt, true, false, false}},
        FontCase{"multiple_master", font("MMType1", "MM"),
                 FontInfo{"MM", "Multiple Master", std::nullopt, false, false, false}},
        FontCase{"other_subtype_unchanged", font("CIDFontType0", "C"),
                 FontInfo{"C", "CIDFontType0", std::nullopt, false, false, false}},
        FontCase{"descriptor_key_presence_counts",
                 font("TrueType", "Null").with("FontDescriptor", Object(Dict().with("FontFile", Object()))),
                 FontInfo{"Null", "TrueType", std::nullopt, true, false, false}},
        FontCase{"descriptor_without_program",
                 font("TrueType", "Bare").with("FontDescriptor", Object(Dict().with("FontName", name("Bare")))),
                 FontInfo{"Bare", "TrueType", std::nullopt, false, false, false}},
        FontCase{"unnamed_and_untyped", Dict::typed("Font"),
                 FontInfo{"(unnamed)", "", std::nullopt, false, false, false}},
        FontCase{"basefont_string_is_unnamed",
                 Dict::typed("Font").with("Subtype", name("Type1")).with("BaseFont", str("Helvetica")),
                 FontInfo{"(unnamed)", "Type 1", std::nullopt, false, false, false}}),
    [](const auto& info) { return info.param.what; });

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\n a b \r"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");  // U+00A0, U+3000
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xC3\xA9"), "\xC3\xA9");
}

// ---------------------------------------------------------------- through a document

using testing::PdfFixture;

Document open_bytes(std::vector<std::uint8_t> bytes) {
  auto doc = Document::from_bytes(std::move(bytes));
  if (!doc) throw std::runtime_error("fixture did not open: " + doc.error().debug());
  return std::move(*doc);
}

Dict& catalog(PdfFixture& f) { return *f.objects.at(ObjRef{1, 0}).as_dict(); }
Dict& page(PdfFixture& f, std::uint32_t index) { return *f.objects.at(ObjRef{3 + 2 * index, 0}).as_dict(); }

ObjRef add_metadata(PdfFixture& f, const std::string& xmp, bool compressed = false) {
  Dict d = Dict::typed("Metadata").with("Subtype", name("XML"));
  const obj::Bytes data(xmp.begin(), xmp.end());
  const ObjRef r = f.add(compressed ? Object(Stream::deflated(std::move(d), data))
                                    : Object(Stream{std::move(d), data}));
  catalog(f).set("Metadata", Object(r));
  return r;
}

TEST(DocumentProperties, InfoFromTrailerInfoDictionary) {
  PdfFixture f = testing::page_document(1);
  f.info = f.add(Object(Dict()
                            .with("Title", str("Report"))
                            .with("Producer", str("Tirven"))
                            .with("ModDate", str("D:2023"))
                            .with("Company", str("ACME"))
                            .with("Pages", Object(3))));
  add_metadata(f, dc_title("Ignored"));
  const Document doc = open_or_throw(f);
  const DocInfo info_ = info(doc);
  EXPECT_EQ(info_.title, "Report");
  EXPECT_EQ(info_.producer, "Tirven");
  EXPECT_EQ(info_.mod_date, "D:2023");
  EXPECT_EQ(info_.custom, (std::vector<std::pair<std::string, std::string>>{{"Company", "ACME"}}));
}

TEST(DocumentProperties, EmptyInfoTitleFallsBackToCompressedXmp) {
  PdfFixture f = testing::page_document(1);
  f.info = f.add(Object(Dict().with("Title", str("")).with("Author", str("Ann"))));
  add_metadata(f, dc_title("From &lt;XMP&gt;"), /*compressed=*/true);
  const Document doc = open_or_throw(f);
  EXPECT_EQ(info(doc).title, "From <XMP>");
  EXPECT_EQ(info(doc).author, "Ann");
  EXPECT_EQ(xmp_metadata(doc), dc_title("From &lt;XMP&gt;"));
}

TEST(DocumentProperties, XmpWithInvalidUtf8IsReplaced) {
  PdfFixture f = testing::page_document(1);
  add_metadata(f, "<x>\xFF</x>");
  const Document doc = open_or_throw(f);
  EXPECT_EQ(xmp_metadata(doc), "<x>\xEF\xBF\xBD</x>");
  EXPECT_EQ(info(doc), DocInfo{});
}

TEST(DocumentProperties, MetadataThatIsNoStreamGivesNoXmp) {
  PdfFixture f = testing::page_document(1);
  const ObjRef r = f.add(Object(Dict::typed("Metadata").with("Title", Object::string(dc_title("T")))));
  catalog(f).set("Metadata", Object(r));
  EXPECT_EQ(xmp_metadata(open_or_throw(f)), std::nullopt);
  EXPECT_EQ(info(open_or_throw(f)).title, std::nullopt);
  catalog(f).set("Metadata", Object::string(dc_title("T")));
  EXPECT_EQ(xmp_metadata(open_or_throw(f)), std::nullopt);
}

TEST(DocumentProperties, BlankTitleIsKeptButNotDisplayed) {
  PdfFixture f = testing::page_document(1);
  f.info = f.add(Object(Dict().with("Title", str("   "))));
  catalog(f).set("ViewerPreferences", Object(Dict().with("DisplayDocTitle", Object(true))));
  const Document doc = open_or_throw(f);
  EXPECT_EQ(info(doc).title, "   ");
  EXPECT_EQ(display_title(doc), "Untitled.pdf");
}

TEST(DocumentProperties, DisplayTitleNeedsDisplayDocTitle) {
  for (const bool display : {true, false}) {
    PdfFixture f = testing::page_document(1);
    f.info = f.add(Object(Dict().with("Title", str(" Spaced Title "))));
    catalog(f).set("ViewerPreferences", Object(Dict().with("DisplayDocTitle", Object(display))));
    const Document doc = open_or_throw(f);
    EXPECT_EQ(display_title(doc), display ? " Spaced Title " : "Untitled.pdf");
  }
}

TEST(DocumentProperties, DisplayTitleUsesFileNameOfPath) {
  PdfFixture f = testing::page_document(1);
  f.info = f.add(Object(Dict().with("Title", str("T"))));
  testing::TempFile file("report v2.pdf");
  file.write(f.bytes());
  auto doc = Document::open_with_password(file.path());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(display_title(*doc), "report v2.pdf");
}

TEST(DocumentProperties, VersionFromCatalogThenHeader) {
  PdfFixture f = testing::page_document(1);
  f.version = "1.3";
  EXPECT_EQ(version(open_or_throw(f)), "1.3");
  catalog(f).set("Version", name("1.6"));
  EXPECT_EQ(version(open_or_throw(f)), "1.6");
  catalog(f).set("Version", str("1.9"));  // not a name
  EXPECT_EQ(version(open_or_throw(f)), "1.3");
}

TEST(DocumentProperties, VersionAfterGarbageAndDefault) {
  PdfFixture f = testing::page_document(1);
  f.version = "2.0";
  std::vector<std::uint8_t> bytes = f.bytes();
  bytes.insert(bytes.begin(), {'a', 'b', 'c'});
  EXPECT_EQ(version(open_bytes(bytes)), "2.0");

  f.version = "";  // "%PDF-" and a line break
  EXPECT_EQ(version(open_or_throw(f)), "1.4");
}

TEST(DocumentProperties, LanguageDecoded) {
  PdfFixture f = testing::page_document(1);
  EXPECT_EQ(language(open_or_throw(f)), std::nullopt);
  catalog(f).set("Lang", str(std::string("\xFE\xFF\x00" "d\x00" "e", 6)));
  EXPECT_EQ(language(open_or_throw(f)), "de");
  catalog(f).set("Lang", name("en"));
  EXPECT_EQ(language(open_or_throw(f)), std::nullopt);
}

TEST(DocumentProperties, ViewerPreferencesOfCatalog) {
  PdfFixture f = testing::page_document(1);
  EXPECT_EQ(viewer_preferences(open_or_throw(f)), ViewerPreferences{});
  const ObjRef vp = f.add(Object(Dict()
                                     .with("PrintPageRange", Object(Array{Object(1), Object(3),
                                                                          Object(-5), Object(7),
                                                                          Object(9)}))
                                     .with("Direction", name("R2L"))));
  catalog(f).set("ViewerPreferences", Object(vp));
  catalog(f).set("PageLayout", name("SinglePage"));
  ViewerPreferences expected;
  expected.page_layout = "SinglePage";
  expected.right_to_left = true;
  expected.print_page_range = {{1, 3}, {0, 7}};
  EXPECT_EQ(viewer_preferences(open_or_throw(f)), expected);
}

TEST(DocumentProperties, PageTransition) {
  PdfFixture f = testing::page_document(3);
  page(f, 0).set("Trans", Object(Dict().with("S", name("Dissolve")).with("D", Object(45))));
  const ObjRef t = f.add(Object(Dict().with("Di", name("None")).with("D", Object(-1))));
  page(f, 1).set("Trans", Object(t));
  const Document doc = open_or_throw(f);
  EXPECT_EQ(page_transition(doc, 0), transition("Dissolve", 30.0, 0.0));
  EXPECT_EQ(page_transition(doc, 1), transition("R", 0.0, std::nullopt));
  EXPECT_EQ(page_transition(doc, 2), std::nullopt);  // no Trans
  EXPECT_EQ(page_transition(doc, 3), std::nullopt);  // index equal to the page count
}

TEST(DocumentProperties, TransitionNotADictionaryGivesNothing) {
  PdfFixture f = testing::page_document(1);
  page(f, 0).set("Trans", name("Wipe"));
  EXPECT_EQ(page_transition(open_or_throw(f), 0), std::nullopt);
}

TEST(DocumentProperties, PageDuration) {
  PdfFixture f = testing::page_document(5);
  page(f, 0).set("Dur", Object(2.5));
  page(f, 1).set("Dur", Object(f.add(Object(0))));  // through a reference; 0 as it is
  page(f, 2).set("Dur", Object(-3));
  page(f, 3).set("Dur", name("Long"));
  const Document doc = open_or_throw(f);
  EXPECT_EQ(page_duration(doc, 0), 2.5f);
  EXPECT_EQ(page_duration(doc, 1), 0.0f);
  EXPECT_EQ(page_duration(doc, 2), -3.0f);
  EXPECT_EQ(page_duration(doc, 3), std::nullopt);
  EXPECT_EQ(page_duration(doc, 4), std::nullopt);  // no Dur
  EXPECT_EQ(page_duration(doc, 5), std::nullopt);  // index equal to the page count
}

// Fonts.

std::vector<std::string> names_of(const std::vector<FontInfo>& fonts) {
  std::vector<std::string> out;
  for (const auto& f : fonts) out.push_back(f.name);
  return out;
}

Dict font_resources(Dict fonts) { return Dict().with("Font", Object(std::move(fonts))); }

TEST(DocumentFonts, SharedFontListedOnceDirectFontsEachTime) {
  PdfFixture f = testing::page_document(50);  // every page uses the one Helvetica object
  page(f, 0).set("Resources", Object(font_resources(
                                  Dict().with("F1", Object(ObjRef{3 + 2 * 50, 0}))
                                      .with("F2", Object(font("TrueType", "Direct"))))));
  page(f, 1).set("Resources", Object(font_resources(
                                  Dict().with("F2", Object(font("TrueType", "Direct"))))));
  const auto fonts = fonts_used(open_or_throw(f), 200);
  EXPECT_EQ(names_of(fonts), (std::vector<std::string>{"Direct", "Direct", "Helvetica"}));
  EXPECT_EQ(fonts.back(), (FontInfo{"Helvetica", "Type 1", "WinAnsiEncoding", false, false, false}));
}

TEST(DocumentFonts, SortedByNameBytesWithPrefixesFirst) {
  PdfFixture f = testing::page_document(1);
  Dict fonts;
  fonts.set("A", Object(font("Type1", "ab")));
  fonts.set("B", Object(font("Type1", "a")));
  fonts.set("C", Object(font("Type1", "B")));
  fonts.set("D", Object(font("Type1", "\xC3\xA9")));
  fonts.set("E", Object(font("Type1", "ABCDEF+b")));
  page(f, 0).set("Resources", Object(font_resources(std::move(fonts))));
  EXPECT_EQ(names_of(fonts_used(open_or_throw(f), 200)),
            (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(DocumentFonts, ResourcesInheritedFromPageTree) {
  PdfFixture f = testing::page_document(2);
  page(f, 0).remove("Resources");
  page(f, 1).remove("Resources");
  const ObjRef inherited = f.add(Object(font("Type1", "Inherited")));
  f.objects.at(ObjRef{2, 0}).as_dict()->set(
      "Resources", Object(font_resources(Dict().with("F9", Object(inherited)))));
  EXPECT_EQ(names_of(fonts_used(open_or_throw(f), 200)), (std::vector<std::string>{"Inherited"}));
}

TEST(DocumentFonts, FormsSearchedToDepthFourAndCyclesEnd) {
  PdfFixture f = testing::page_document(1);
  // Forms 1..6 nested in a chain, each with its own font; form 6 draws form 1 again.
  std::vector<ObjRef> forms, fonts;
  for (int i = 1; i <= 6; ++i) {
    fonts.push_back(f.add(Object(font("Type1", "Depth" + std::to_string(i)))));
    forms.push_back(f.add(Object()));
  }
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const ObjRef next = forms[(i + 1) % forms.size()];
    Dict res = font_resources(Dict().with("F", Object(fonts[i])));
    res.set("XObject", Object(Dict().with("X", Object(next))));
    f.set(forms[i], Object(Stream{Dict::typed("XObject")
                                      .with("Subtype", name("Form"))
                                      .with("BBox", Object(Array{Object(0), Object(0), Object(1), Object(1)}))
                                      .with("Resources", Object(std::move(res))),
                                  obj::Bytes{'/', 'X', ' ', 'D', 'o'}}));
  }
  Dict page_res = font_resources(Dict());
  page_res.set("XObject", Object(Dict().with("X", Object(forms[0]))));
  page(f, 0).set("Resources", Object(std::move(page_res)));
  // The page is depth 0, forms 1..4 are depths 1..4; form 5 is not reached.
  EXPECT_EQ(names_of(fonts_used(open_or_throw(f), 200)),
            (std::vector<std::string>{"Depth1", "Depth2", "Depth3", "Depth4"}));
}

TEST(DocumentFonts, PageLimitBoundsTheSearch) {
  PdfFixture f = testing::page_document(300);
  for (std::uint32_t i = 200; i < 300; ++i)
    page(f, i).set("Resources", Object(font_resources(Dict().with("L", Object(font("Type1", "Late"))))));
  const Document doc = open_or_throw(f);
  EXPECT_EQ(names_of(fonts_used(doc, 200)), (std::vector<std::string>{"Helvetica"}));
  EXPECT_EQ(names_of(fonts_used(doc, 201)), (std::vector<std::string>{"Helvetica", "Late"}));
  EXPECT_TRUE(fonts_used(doc, 0).empty());
}

}  // namespace
}  // namespace quorsel_core::document
