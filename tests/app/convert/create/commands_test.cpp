// The three Create commands and the capture window's state, through the application with
// scripted file panels; a conversion's result opening as a new tab.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "app/shell/commands/ext.h"
#include "app/convert/create/create_pdf.h"
#include "app/shell/commands/rows.h"
#include "ci_need.h"
#include "convert_support.h"
#include "core/create/create.h"
#include "core/syntax/base64.h"
#include "fakes.h"

namespace fs = std::filesystem;
namespace ct = convert_testing;
namespace cu = tirven::create_pdf;

namespace {

std::vector<std::move_only_function<void()>> g_convert_jobs;

struct ConvertHarness {
  tirven::fakes::AppHarness h;
  ConvertHarness() {
    // Job bodies run when the test says so.
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_convert_jobs.push_back(std::move(body));
      return {};
    };
  }
  ~ConvertHarness() { g_convert_jobs.clear(); }
  cu::State& state() { return tirven::ext::state<cu::State>(h.app); }
};

}  // namespace

TEST(CreateCommands, WebOpensTheWindowWithItsDefaultsEachTime) {
  ConvertHarness w;
  EXPECT_FALSE(w.state().window.has_value());
  ASSERT_TRUE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.web"));
  ASSERT_TRUE(w.state().window.has_value());
  EXPECT_EQ(*w.state().window, (cu::CaptureWindow{"https://", 1, 20}));
  w.state().window->address = "http://example.test/";
  w.state().window->levels = 3;
  ASSERT_TRUE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.web"));
  EXPECT_EQ(*w.state().window, (cu::CaptureWindow{"https://", 1, 20}));
  EXPECT_FALSE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.other"));
}

TEST(CreateCommands, OfficeStartsOneJobPerChosenFile) {
  ConvertHarness w;
  ASSERT_TRUE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.office"));  // cancelled panel
  EXPECT_TRUE(w.h.app.jobs.jobs.empty());
  w.h.dialogs.open_answers.push_back({"/tmp/a.rtf", "/tmp/Quarterly Report.docx"});
  ASSERT_TRUE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.office"));
  ASSERT_EQ(w.h.app.jobs.jobs.size(), 2u);
  EXPECT_EQ(w.h.app.jobs.jobs[0].title, "Create PDF from \u201ca.rtf\u201d");
  EXPECT_EQ(w.h.app.jobs.jobs[1].title, "Create PDF from \u201cQuarterly Report.docx\u201d");
}

TEST(CreateCommands, BatchNeedsFilesAndAFolder) {
  ConvertHarness w;
  w.h.dialogs.open_answers.push_back({"/tmp/a.txt", "/tmp/b.txt"});
  ASSERT_TRUE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.batch"));  // the folder panel cancelled
  EXPECT_TRUE(w.h.app.jobs.jobs.empty());
  EXPECT_EQ(w.h.dialogs.folder_titles, std::vector<std::string>{"Folder for the PDFs"});
  w.h.dialogs.open_answers.push_back({"/tmp/a.txt", "/tmp/b.txt"});
  w.h.dialogs.folder_answers.push_back(fs::path("/tmp"));
  ASSERT_TRUE(tirven::ext::run_row(cu::module_rows(), w.h.app, "create.batch"));
  ASSERT_EQ(w.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(w.h.app.jobs.jobs[0].title, "Convert 2 file(s) to PDF");
}

TEST(CreateCommands, ConvertedFileOpensAsANewTabNamedByItsStem) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ConvertHarness w;
  ct::Scratch s;
  // The converter sees no folder but its own: the PDF it makes travels in the script.
  const auto pdf = quorsel_core::create::from_text("Converted words", false).value();
  ct::write_script(s.path() / "soffice", "base64 -d > \"$7/input.pdf\" <<'END'\n" + quorsel_core::base64::encode(pdf) +
                                             "\nEND");
  ct::write_file(s.path() / "Quarterly Report.docx", "stand-in input");
  setenv("QUORSEL_SOFFICE", (s.path() / "soffice").c_str(), 1);
  cu::convert_and_open(w.h.app, s.path() / "Quarterly Report.docx");
  ASSERT_EQ(g_convert_jobs.size(), 1u);
  g_convert_jobs[0]();
  unsetenv("QUORSEL_SOFFICE");
  tirven::jobs::poll(nullptr, w.h.app, w.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  const auto items = w.h.app.jobs.jobs[0].items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Quarterly Report (with LibreOffice)");
  ASSERT_EQ(w.h.app.tabs.size(), 1u);
  EXPECT_EQ(w.h.app.tabs[0].title, "Quarterly Report");
  EXPECT_TRUE(w.h.app.tabs[0].modified);
}
