#include "core/text/redact_metrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace redact = quorsel_core::redact;
using document::Document;
using edit::Edit;
using fixture::name;
using fixture::open_for_edit;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using redact::FontMetrics;

// A one-page document with whatever the case adds, and an edit over it.
using fixture::Opened;

struct MetricsCase {
  const char* what;
  // Builds the font dictionary, adding any objects it refers to.
  std::function<Dict(PdfFixture&)> font;
  double default_width;
  double scale;
  bool two_byte;
  // Sampled codes and their expected widths (nothing: no entry of its own).
  std::vector<std::pair<std::uint32_t, std::optional<double>>> samples;
};

void PrintTo(const MetricsCase& c, std::ostream* os) { *os << c.what; }

class MetricsFrom : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(MetricsFrom, ReadsWidthsDefaultScaleAndCodeLength) {
  const MetricsCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  const Dict font = c.font(f);
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const FontMetrics m = FontMetrics::from(*o.edit, font);
  EXPECT_DOUBLE_EQ(m.default_width, c.default_width);
  EXPECT_DOUBLE_EQ(m.scale, c.scale);
  EXPECT_EQ(m.two_byte, c.two_byte);
  for (const auto& [code, width] : c.samples) {
    const auto it = m.widths.find(code);
    if (width) {
      ASSERT_NE(it, m.widths.end()) << "code " << code;
      EXPECT_DOUBLE_EQ(it->second, *width) << "code " << code;
      EXPECT_DOUBLE_EQ(m.width(code), *width);
    } else {
      EXPECT_EQ(it, m.widths.end()) << "code " << code;
      EXPECT_DOUBLE_EQ(m.width(code), c.default_width);
    }
  }
}

Dict type0(Object descendants) {
  return Dict::typed("Font")
      .with("Subtype", name("Type0"))
      .with("Encoding", name("Identity-H"))
      .with("DescendantFonts", std::move(descendants));
}

Dict cid(Object w, std::optional<Object> dw = std::nullopt) {
  Dict d = Dict::typed("Font").with("Subtype", name("CIDFontType2")).with("W", std::move(w));
  if (dw) d.set("DW", std::move(*dw));
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, MetricsFrom,
    ::testing::Values(
        MetricsCase{"type0 list and range groups, DW given",
                    [](PdfFixture&) {
                      return type0(Object(Array{Object(cid(
                          Object(Array{Object(10), Object(Array{Object(100), Object(200.5)}),
                                       Object(20), Object(22), Object(300)}),
                          Object(700)))}));
                    },
                    700, 0.001, true,
                    {{10, 100.0}, {11, 200.5}, {12, std::nullopt}, {20, 300.0}, {22, 300.0}, {23, std::nullopt}}},
        MetricsCase{"type0 without DW defaults to 1000, non-numbers take DW",
                    [](PdfFixture&) {
                      return type0(Object(Array{Object(cid(
                          Object(Array{Object(5), Object(Array{name("x"), Object(250)})})))}));
                    },
                    1000, 0.001, true, {{5, 1000.0}, {6, 250.0}}},
        MetricsCase{"type0 range covers at most 65536 codes",
                    [](PdfFixture&) {
                      return type0(Object(Array{Object(cid(
                          Object(Array{Object(0), Object(100000), Object(500)})))}));
                    },
                    1000, 0.001, true, {{0, 500.0}, {65535, 500.0}, {65536, std::nullopt}}},
        MetricsCase{"type0 range ending below its start adds nothing",
                    [](PdfFixture&) {
                      return type0(Object(Array{Object(cid(
                          Object(Array{Object(50), Object(40), Object(500), Object(60),
                                       Object(Array{Object(123)})})))}));
                    },
                    1000, 0.001, true, {{40, std::nullopt}, {50, std::nullopt}, {60, 123.0}}},
        MetricsCase{"type0 through references: descendants array, descendant and W",
                    [](PdfFixture& f) {
                      const ObjRef w = f.add(Object(Array{Object(1), Object(3), Object(444)}));
                      const ObjRef d = f.add(Object(cid(Object(w), Object(321))));
                      const ObjRef list = f.add(Object(Array{Object(d)}));
                      return type0(Object(list));
                    },
                    321, 0.001, true, {{1, 444.0}, {3, 444.0}, {4, std::nullopt}}},
        MetricsCase{"simple font skips non-numeric widths without taking a code",
                    [](PdfFixture& f) {
                      const ObjRef fd = f.add(Object(Dict::typed("FontDescriptor").with("MissingWidth", Object(275))));
                      return Dict::typed("Font")
                          .with("Subtype", name("TrueType"))
                          .with("FirstChar", Object(32.7))
                          .with("Widths", Object(Array{Object(250), Object::null(), Object(300.25)}))
                          .with("FontDescriptor", Object(fd));
                    },
                    275, 0.001, false, {{32, 250.0}, {33, 300.25}, {34, std::nullopt}}},
        MetricsCase{"type3 scale is the first number of FontMatrix",
                    [](PdfFixture&) {
                      return Dict::typed("Font")
                          .with("Subtype", name("Type3"))
                          .with("FontMatrix", Object(Array{Object(0.01), Object(0), Object(0), Object(0.01),
                                                           Object(0), Object(0)}))
                          .with("FirstChar", Object(65))
                          .with("Widths", Object(Array{Object(70)}));
                    },
                    0, 0.01, false, {{65, 70.0}}},
        MetricsCase{"no widths: standard metrics of BaseFont for codes 32 to 255",
                    [](PdfFixture&) {
                      return Dict::typed("Font").with("Subtype", name("Type1")).with("BaseFont", name("Courier"));
                    },
                    500, 0.001, false, {{31, std::nullopt}, {32, 600.0}, {65, 600.0}, {255, 600.0}, {256, std::nullopt}}},
        MetricsCase{"no widths and no BaseFont: Helvetica",
                    [](PdfFixture&) { return Dict::typed("Font").with("Subtype", name("TrueType")); },
                    500, 0.001, false, {{32, 278.0}, {65, 667.0}}}));

TEST(MetricsFrom, ReadsPendingObjectsOfTheEdit) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef fd = f.add(Object(Dict::typed("FontDescriptor").with("MissingWidth", Object(100))));
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  o.edit->update().set(fd, Object(Dict::typed("FontDescriptor").with("MissingWidth", Object(900))));
  const Dict font = Dict::typed("Font")
                        .with("Subtype", name("TrueType"))
                        .with("Widths", Object(Array{Object(1)}))
                        .with("FontDescriptor", Object(fd));
  EXPECT_DOUBLE_EQ(FontMetrics::from(*o.edit, font).default_width, 900);
}

TEST(MetricsFrom, HostileWidthArrayIsBounded) {
  // Thousands of full-size ranges would name hundreds of millions of codes.
  Array w;
  for (std::int64_t i = 0; i < 4000; ++i) {
    w.push_back(Object(i * 65536));
    w.push_back(Object(i * 65536 + 65535));
    w.push_back(Object(500));
  }
  PdfFixture f = fixture::page_document(1);
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const FontMetrics m = FontMetrics::from(*o.edit, type0(Object(Array{Object(cid(Object(std::move(w))))})));
  EXPECT_LT(m.widths.size(), std::size_t{2'000'000});
  // The first ranges are still read whole.
  EXPECT_DOUBLE_EQ(m.width(0), 500);
  EXPECT_DOUBLE_EQ(m.width(65535), 500);
  EXPECT_TRUE(m.widths.contains(65535));
}

struct CodesCase {
  bool two_byte;
  std::string bytes;
  std::vector<FontMetrics::Code> expected;
};

class MetricsCodes : public ::testing::TestWithParam<CodesCase> {};

TEST_P(MetricsCodes, SplitsShownBytes) {
  FontMetrics m;
  m.two_byte = GetParam().two_byte;
  EXPECT_EQ(m.codes(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, MetricsCodes,
    ::testing::Values(
        CodesCase{false, "", {}},
        CodesCase{false, std::string("A\xff", 2), {{65, "A"}, {255, "\xff"}}},
        CodesCase{true, std::string("\x01\x02\xff\x00", 4), {{0x0102, "\x01\x02"}, {0xff00, std::string("\xff\x00", 2)}}},
        // An odd trailing byte b reads as b × 256 and carries only itself.
        CodesCase{true, std::string("\x00\x41\x07", 3), {{0x41, std::string("\x00\x41", 2)}, {0x0700, "\x07"}}}));

}  // namespace
