// Exported text of pages whose text is not drawn as plain horizontal lines (upLaTeX's vertical
// columns, LibreOffice's Hindi with ActualText spans) holds a phrase as often as pdftotext
// reads it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ci_need.h"
#include "export/export.h"
#include "pdf_fixture.h"

namespace {

namespace qe = quorsel_export;
namespace sfx = quorsel_core::testing;

struct ScriptExportCase {
  const char* name;
  const char* file;
  const char* phrase;
};

class ScriptExport : public ::testing::TestWithParam<ScriptExportCase> {};

TEST_P(ScriptExport, TextHoldsThePhraseAsOftenAsThePeerReadsIt) {
  const ScriptExportCase& c = GetParam();
  TIRVEN_NEED(sfx::have_program("pdftotext"), "needs poppler-utils (scripts/setup)");
  const std::string path = std::string(TIRVEN_FIXTURES) + "/text/" + c.file;
  const auto peer = sfx::program_output({"pdftotext", "-q", "-enc", "UTF-8", path, "-"});
  ASSERT_TRUE(peer);
  const std::size_t theirs = sfx::count(*peer, c.phrase);
  ASSERT_GE(theirs, 2u);
  auto doc = sfx::open_document(sfx::read_file(path));
  ASSERT_TRUE(doc);
  auto r = qe::export_document(*doc, qe::Format::Text, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->outputs.size(), 1u);
  const std::string text(r->outputs[0].bytes.begin(), r->outputs[0].bytes.end());
  EXPECT_EQ(sfx::count(text, c.phrase), theirs) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScriptExport,
    ::testing::Values(ScriptExportCase{"verticalColumns", "vertical-columns.pdf", "\u7E26\u66F8\u304D\u306E\u6587\u7AE0"},
                      ScriptExportCase{"hindiActualText", "hindi-actualtext.pdf", "\u0939\u093F\u0928\u094D\u0926\u0940"}),
    [](const ::testing::TestParamInfo<ScriptExportCase>& i) { return std::string(i.param.name); });

}  // namespace
