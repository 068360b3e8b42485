// The checker and its fixes on files other programs wrote: LibreOffice (tagged and untagged,
// headings and a form) and a TeX manual from Debian, judged by poppler's tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "a11y/check/check.h"
#include "a11y/fix/fix.h"
#include "core/document/document.h"
#include "core/forms/fields.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace check_producers_test {

namespace fixture = quorsel_core::testing;
namespace check = quorsel_a11y::check;
namespace fix = quorsel_a11y::fix;
using check::Status;

constexpr const char* kHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:ooo="http://openoffice.org/2004/office"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
)";

// Headings that skip levels, between paragraphs.
constexpr const char* kHeadings = R"(<office:body><office:text>
<text:h text:outline-level="1">Overview</text:h><text:p>First words.</text:p>
<text:h text:outline-level="3">Too deep</text:h><text:p>More words.</text:p>
<text:h text:outline-level="2">Back up</text:h><text:p>Still more.</text:p>
<text:h text:outline-level="4">Deep again</text:h><text:p>The end.</text:p>
</office:text></office:body></office:document>
)";

// Two text fields, each after its label on one line.
std::string form_body() {
  std::string controls, fields;
  const std::vector<std::pair<std::string, std::string>> f{{"first_name", "First name:"}, {"homeTown", "Home town:"}};
  for (std::size_t i = 0; i < f.size(); ++i) {
    const std::string id = "control" + std::to_string(i + 1);
    controls += "<form:text form:name=\"" + f[i].first + "\" form:control-implementation=\"ooo:com.sun.star.form.component.TextField\" "
                "xml:id=\"" + id + "\" form:id=\"" + id + "\"><form:properties><form:property form:property-name=\"DefaultControl\" "
                "office:value-type=\"string\" office:string-value=\"com.sun.star.form.control.TextField\"/></form:properties></form:text>\n";
    fields += "<text:p>" + f[i].second + " <draw:control text:anchor-type=\"as-char\" draw:z-index=\"" + std::to_string(i) +
              "\" draw:style-name=\"gr1\" svg:width=\"5cm\" svg:height=\"0.7cm\" draw:control=\"" + id + "\"/></text:p>\n";
  }
  // The controls need a graphic style to become fields in the PDF.
  return "<office:automatic-styles><style:style style:name=\"gr1\" style:family=\"graphic\"><style:graphic-properties "
         "style:vertical-pos=\"top\" style:vertical-rel=\"baseline\"/></style:style></office:automatic-styles>\n"
         "<office:body><office:text>\n<office:forms form:automatic-focus=\"false\" form:apply-design-mode=\"false\">"
         "<form:form form:name=\"Form\" form:control-implementation=\"ooo:com.sun.star.form.component.Form\">\n" +
         controls + "</form:form></office:forms>\n<text:h text:outline-level=\"1\">Application</text:h>\n" + fields +
         "</office:text></office:body></office:document>\n";
}

// The writer's PDFs, converted once: headings tagged and untagged, and the form (tagged).
struct Converted {
  std::unique_ptr<fixture::TempFile> scratch;
  std::filesystem::path headings, untagged, form;
};

const Converted& converted() {
  static const Converted made = [] {
    Converted c;
    for (const char* tool : {"soffice", "pdfinfo", "pdftotext", "qpdf"})
      if (!fixture::have_program(tool)) return c;
    c.scratch = std::make_unique<fixture::TempFile>("headings.fodt");
    const auto dir = c.scratch->folder();
    fixture::write_text(dir / "headings.fodt", std::string(kHead) + kHeadings);
    fixture::write_text(dir / "form.fodt", std::string(kHead) + form_body());
    std::filesystem::create_directories(dir / "plain");
    fixture::write_text(dir / "plain" / "headings.fodt", std::string(kHead) + kHeadings);
    const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
    EXPECT_EQ(fixture::run_program({"soffice", profile, "--headless", "--norestore", "--convert-to",
                                    R"(pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}})", "--outdir",
                                    (dir / "out").string(), (dir / "headings.fodt").string(), (dir / "form.fodt").string()}),
              0);
    EXPECT_EQ(fixture::run_program({"soffice", profile, "--headless", "--norestore", "--convert-to", "pdf", "--outdir",
                                    (dir / "out" / "plain").string(), (dir / "plain" / "headings.fodt").string()}),
              0);
    c.headings = dir / "out" / "headings.pdf";
    c.form = dir / "out" / "form.pdf";
    c.untagged = dir / "out" / "plain" / "headings.pdf";
    return c;
  }();
  return made;
}

const check::RuleResult& rule_result(const check::Report& r, std::string_view id) {
  for (const auto& x : r.results)
    if (x.rule->id == id) return x;
  throw std::runtime_error("no such rule");
}

check::Report check_file(const std::filesystem::path& path) {
  auto doc = fixture::open_document(fixture::read_file(path));
  if (!doc) throw std::runtime_error("does not open");
  return check::run(*doc, {});
}

TEST(CheckProducers, TaggedExactlyWhenPdfinfoSaysSo) {
  const Converted& c = converted();
  if (!c.scratch) GTEST_SKIP() << "LibreOffice or poppler's tools are not installed";
  for (const auto& path : {c.headings, c.untagged, c.form}) {
    SCOPED_TRACE(path.string());
    const auto info = fixture::program_output({"pdfinfo", path.string()});
    ASSERT_TRUE(info);
    const bool yes = info->find("Tagged:          yes") != std::string::npos;
    const auto report = check_file(path);
    EXPECT_EQ(rule_result(report, "doc.tagged").status, yes ? Status::Passed : Status::Failed);
  }
}

// The findings follow the heading sequence that pdfinfo prints.
TEST(CheckProducers, HeadingFindingsFollowPdfinfosSequence) {
  const Converted& c = converted();
  if (!c.scratch) GTEST_SKIP() << "LibreOffice or poppler's tools are not installed";
  const auto structure = fixture::program_output({"pdfinfo", "-struct", c.headings.string()});
  ASSERT_TRUE(structure);
  std::vector<int> levels;
  std::istringstream in(*structure);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    const std::string word = line.substr(at, line.find_first_of(" :", at) - at);
    if (word.size() == 2 && word[0] == 'H' && word[1] >= '1' && word[1] <= '9') levels.push_back(word[1] - '0');
  }
  ASSERT_EQ(levels, (std::vector<int>{1, 3, 2, 4}));
  std::vector<std::string> want;
  int previous = 0;
  for (int l : levels) {
    if (l > previous + 1)
      want.push_back(previous == 0 ? "The first heading is H" + std::to_string(l) + "; headings should start at H1."
                                   : "H" + std::to_string(l) + " follows H" + std::to_string(previous) + ", skipping a level.");
    previous = l;
  }
  const auto report = check_file(c.headings);
  const auto& r = rule_result(report, "headings.nesting");
  std::vector<std::string> got;
  for (const auto& f : r.findings) {
    got.push_back(f.message);
    EXPECT_EQ(f.page, 0U);
    EXPECT_TRUE(f.object);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.status, Status::Failed);
}

// pdftotext's words on the widget's line, left of it, in the page's top-down space.
std::string label_left_of(const std::string& bbox_html, const std::array<double, 4>& rect, double page_height) {
  const double top = page_height - rect[3], bottom = page_height - rect[1];
  std::string label;
  std::istringstream in(bbox_html);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<word ") == std::string::npos) continue;
    auto num = [&](const char* key) {
      const auto at = line.find(key);
      return std::stod(line.substr(at + std::string(key).size()));
    };
    const double x1 = num("xMax=\""), y0 = num("yMin=\""), y1 = num("yMax=\"");
    if (x1 > rect[0] || (y0 + y1) / 2 < top || (y0 + y1) / 2 > bottom) continue;
    const auto open = line.find('>') + 1;
    const std::string word = line.substr(open, line.rfind("</word>") - open);
    label += (label.empty() ? "" : " ") + word;
  }
  while (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

TEST(CheckProducers, FormFieldsGetTheLabelsBesideThem) {
  const Converted& c = converted();
  if (!c.scratch) GTEST_SKIP() << "LibreOffice or poppler's tools are not installed";
  const auto bytes = fixture::read_file(c.form);
  auto doc = fixture::open_document(bytes);
  ASSERT_TRUE(doc);
  const auto fields = quorsel_core::forms::fields(*doc);
  ASSERT_EQ(fields.size(), 2U);
  const auto before = check::run(*doc, {});
  EXPECT_EQ(rule_result(before, "forms.descriptions").status, Status::Failed);
  EXPECT_EQ(rule_result(before, "forms.descriptions").findings.size(), 2U);

  auto out = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    EXPECT_EQ(fix::field_descriptions(e), 2U);
    return {};
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(fixture::qpdf_check(*out), 0);
  auto fixed = fixture::open_document(*out);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(rule_result(check::run(*fixed, {}), "forms.descriptions").status, Status::Passed);

  const auto bbox = fixture::program_output({"pdftotext", "-bbox", c.form.string(), "-"});
  ASSERT_TRUE(bbox);
  const double height = doc->page_size(0).value().second;
  for (const auto& f : quorsel_core::forms::fields(*fixed)) {
    SCOPED_TRACE(f.name);
    ASSERT_FALSE(f.widgets.empty());
    const std::string label = label_left_of(*bbox, f.widgets[0].rect, height);
    EXPECT_FALSE(label.empty());
    EXPECT_EQ(f.tooltip, label);
  }
}

// The fonts pdffonts lists without a Unicode map ("uni no"): each one's table line and its
// name without the subset prefix.
struct UnmappedFont {
  std::string line, name;
};
std::vector<UnmappedFont> pdffonts_unmapped(const std::string& file) {
  std::vector<UnmappedFont> out;
  const auto fonts = fixture::program_output({"pdffonts", file});
  if (!fonts) return out;
  std::istringstream in(*fonts);
  std::string line;
  std::getline(in, line);  // the heading and its rule
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 7 || w[w.size() - 3] != "no") continue;
    std::string name = w[0];
    if (const auto plus = name.find('+'); plus != std::string::npos) name = name.substr(plus + 1);
    out.push_back({line, name});
  }
  return out;
}

// A TeX manual without tags: every page untagged, and every font named is one pdffonts shows
// without a Unicode map.
TEST(CheckProducers, AnUntaggedManual) {
  const std::string file = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (!std::filesystem::exists(file) || !fixture::have_program("pdffonts")) GTEST_SKIP() << "no libtasn1.pdf or pdffonts";
  auto doc = quorsel_core::document::Document::open_with_password(file);
  ASSERT_TRUE(doc);
  const auto report = check::run(*doc, {});
  EXPECT_EQ(rule_result(report, "doc.tagged").message, "The document has no tags.");
  const auto& content = rule_result(report, "page.tagged_content");
  EXPECT_EQ(content.status, Status::Failed);
  std::vector<std::size_t> pages;
  for (const auto& f : content.findings) pages.push_back(*f.page);
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < doc->page_count(); ++i) all.push_back(i);
  EXPECT_EQ(pages, all);

  ASSERT_TRUE(fixture::program_output({"pdffonts", file}));
  std::set<std::string> without_map;
  for (const auto& f : pdffonts_unmapped(file)) without_map.insert(f.name);
  // Its Type 1 fonts with built-in encodings count as mapped (their glyph names carry the
  // characters), so the list may be empty; a font it names must lack a map for poppler too.
  const auto& enc = rule_result(report, "page.char_encoding");
  EXPECT_EQ(enc.status, enc.findings.empty() ? Status::Passed : Status::Failed);
  for (const auto& f : enc.findings) {
    const std::string name = f.message.substr(5, f.message.find(':') - 5);
    EXPECT_TRUE(without_map.contains(name)) << f.message;
  }
}

// gnuplot's manual has Type 3 fonts without a map: the fonts named are those pdffonts shows with
// "uni no", one finding each.
TEST(CheckProducers, FontsWithoutAMapAsPdffontsSeesThem) {
  const std::string file = "/usr/share/doc/gnuplot/gnuplot.pdf";
  if (!std::filesystem::exists(file) || !fixture::have_program("pdffonts")) GTEST_SKIP() << "no gnuplot.pdf or pdffonts";
  auto doc = quorsel_core::document::Document::open_with_password(file);
  ASSERT_TRUE(doc);
  check::Options o;
  o.categories = {check::Category::PageContent};
  const auto report = check::run(*doc, o);
  std::vector<std::string> theirs;  // the kind of each font without a map
  for (const auto& f : pdffonts_unmapped(file))
    theirs.push_back(f.line.substr(37, 17).starts_with("Type 3") ? "Type 3" : "other");
  std::vector<std::string> ours;
  for (const auto& f : rule_result(report, "page.char_encoding").findings)
    ours.push_back(f.message.find("a Type 3 font") != std::string::npos ? "Type 3" : "other");
  ASSERT_FALSE(theirs.empty());
  std::sort(theirs.begin(), theirs.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, theirs);
}

}  // namespace check_producers_test
