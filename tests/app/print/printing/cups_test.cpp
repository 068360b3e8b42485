// Printing through a real CUPS scheduler of the test's own (tests/tools/cups-sandbox.sh):
// the printed PDFs and options its backend keeps are what a printer would have received.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/print/printing/send.h"
#include "app/print/printing/settings.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"
#include "print_files.h"

namespace {

namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;
using quorsel_core::document::Document;
using tirven::print::PrintDialog;
using tirven::print::Pages;
using tirven::print::Sizing;
using tirven::print::testing::page_sizes;
using tirven::print::testing::page_texts;

const fs::path k_sandbox = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "tools" / "cups-sandbox.sh";

class Cups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qt::have_program("cupsd") && !fs::exists("/usr/sbin/cupsd")) GTEST_SKIP() << "cupsd missing (scripts/setup)";
    folder_ = new qt::TempFile("x");
    // The scheduler's filters and backend run as its own user.
    fs::permissions(folder_->folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    dir_ = folder_->folder() / "cups";
    const auto sock = qt::program_output({k_sandbox.string(), "start", dir_.string(), "Office", "Home"});
    ASSERT_TRUE(sock) << "the scheduler did not start";
    socket_ = dir_ / "cups.sock";
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (!folder_) return;
    qt::run_program({k_sandbox.string(), "stop", dir_.string()});
    ::unsetenv("CUPS_SERVER");
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    // Nothing of these tests may reach the machine's own printers.
    const char* server = std::getenv("CUPS_SERVER");
    ASSERT_TRUE(server != nullptr && fs::path(server) == socket_) << "refusing to print without the test scheduler";
  }

  // The job number of lp's "request id is Office-7 (1 file(s))".
  static int job_of(const std::string& status) {
    const auto dash = status.find('-');
    return dash == std::string::npos ? -1 : std::atoi(status.c_str() + dash + 1);
  }
  // Waits (generously) for the backend to have written the job.
  static fs::path printed(int job) {
    const auto pdf = dir_ / "printed" / (std::to_string(job) + ".pdf");
    for (int i = 0; i < 1200 && !fs::exists(pdf); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return pdf;
  }
  static std::string options_of(int job) {
    printed(job);
    return qt::read_text(dir_ / "printed" / (std::to_string(job) + ".options"));
  }

  PrintDialog settings(const Document& doc) { return PrintDialog::defaults(doc, 0, tirven::print::list_printers()); }

  // Prints and returns the pages' texts of what the printer got.
  std::vector<std::string> print(const Document& doc, const PrintDialog& d, int* job = nullptr) {
    const auto sent = tirven::print::send_to_printer(doc, d);
    EXPECT_TRUE(sent.printed) << sent.status;
    EXPECT_NE(sent.status.find("Office-"), std::string::npos) << sent.status;
    const int n = job_of(sent.status);
    if (job) *job = n;
    return page_texts(printed(n));
  }

  static inline qt::TempFile* folder_ = nullptr;
  static inline fs::path dir_;
  static inline fs::path socket_;
};

TEST_F(Cups, ListsTheDefaultPrinterFirst) {
  EXPECT_EQ(tirven::print::list_printers(), (std::vector<std::string>{"Office", "Home"}));
}

TEST_F(Cups, PrintsTheChosenPagesInOrder) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  using S = std::vector<std::string>;
  const struct {
    const char* range;
    std::uint32_t subset;
    bool reverse;
    std::uint32_t copies;
    S want;
  } cases[] = {
      {"2-5", 1, false, 1, {"Page 3", "Page 5"}},
      {"5,2", 0, false, 1, {"Page 5", "Page 2"}},
      {"1-3", 0, true, 1, {"Page 3", "Page 2", "Page 1"}},
      {"1-2", 0, false, 2, {"Page 1", "Page 2", "Page 1", "Page 2"}},
  };
  for (const auto& c : cases) {
    auto d = settings(doc);
    d.pages = Pages::Range;
    d.range = c.range;
    d.subset = c.subset;
    d.reverse = c.reverse;
    d.copies = c.copies;
    EXPECT_EQ(print(doc, d), c.want) << c.range;
  }
}

TEST_F(Cups, PrintsComposedLayoutsAndScales) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = settings(doc);
  d.sizing = Sizing::Booklet;
  int job = 0;
  print(doc, d, &job);
  auto sizes = page_sizes(qt::read_file(printed(job)));
  ASSERT_EQ(sizes.size(), 4u);
  for (const auto& [w, h] : sizes) EXPECT_GT(w, h);

  d.sizing = Sizing::Multiple;
  d.per_sheet = 4;
  print(doc, d, &job);
  EXPECT_EQ(page_sizes(qt::read_file(printed(job))).size(), 2u);

  d.sizing = Sizing::Custom;
  d.scale = 50;
  d.pages = Pages::Range;
  d.range = "1";
  print(doc, d, &job);
  const auto original = tirven::print::testing::word_width(std::span<const std::uint8_t>(doc.data()->data(), doc.data()->size()), "Page");
  const auto half = tirven::print::testing::word_width(qt::read_file(printed(job)), "Page");
  ASSERT_TRUE(original && half);
  EXPECT_NEAR(*half, *original / 2, 0.5);
}

TEST_F(Cups, ShrinkKeepsASmallPageItsSize) {
  auto f = qt::page_document(1, {0, 0, 300, 400});
  f.set(4, qt::stream("BT /F1 12 Tf 20 200 Td (Page 1) Tj ET"));
  const auto small = qt::open_or_throw(f);
  auto d = settings(small);
  d.sizing = Sizing::Shrink;
  int job = 0;
  print(small, d, &job);
  const auto printed_bytes = qt::read_file(printed(job));
  const auto word = tirven::print::testing::word_width(printed_bytes, "Page");
  const auto source = tirven::print::testing::word_width(std::span<const std::uint8_t>(small.data()->data(), small.data()->size()), "Page");
  ASSERT_TRUE(word && source);
  EXPECT_NEAR(*word, *source, 0.5);
}

TEST_F(Cups, EncryptedDocumentPrintsEveryPage) {
  const auto locked = qt::qpdf_transform(qt::text_pages(tirven::print::testing::six_texts()).bytes(), {"--encrypt", "u", "o", "256", "--"});
  const auto doc = qt::open_document(locked, "u");
  ASSERT_TRUE(doc);
  EXPECT_EQ(print(*doc, settings(*doc)), tirven::print::testing::six_texts());
}

TEST_F(Cups, OptionsReachThePrinterAndTheTemporaryFileIsGone) {
  const auto tmp = folder_->folder() / "tmp";
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = settings(doc);
  d.paper = 1;
  d.two_sided = 1;
  d.grayscale = true;
  d.orientation = 2;
  int job = 0;
  print(doc, d, &job);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  const auto options = " " + options_of(job);
  for (const char* want : {" media=A4", " sides=two-sided-long-edge", " print-color-mode=monochrome", " orientation-requested=4"})
    EXPECT_NE(options.find(want), std::string::npos) << want << " in" << options;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Colour is asked for in so many words: a queue whose default is monochrome prints grey.
TEST_F(Cups, ColourOrGreyIsAlwaysSaid) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  for (const bool grey : {false, true}) {
    auto d = settings(doc);
    d.grayscale = grey;
    int job = 0;
    print(doc, d, &job);
    const auto options = " " + options_of(job);
    const std::string want = grey ? " print-color-mode=monochrome" : " print-color-mode=color";
    const std::string other = grey ? " print-color-mode=color" : " print-color-mode=monochrome";
    EXPECT_NE(options.find(want), std::string::npos) << want << " in" << options;
    EXPECT_EQ(options.find(other), std::string::npos) << other << " in" << options;
  }
}

TEST_F(Cups, RefusalsAndFailuresAreNotReportedAsPrinted) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = settings(doc);
  d.pages = Pages::Range;
  d.range = "9-12";
  auto sent = tirven::print::send_to_printer(doc, d);
  EXPECT_FALSE(sent.printed);
  EXPECT_EQ(sent.status, "No pages to print.");

  d = settings(doc);
  d.printer = "Missing";
  sent = tirven::print::send_to_printer(doc, d);
  EXPECT_FALSE(sent.printed);
  EXPECT_TRUE(sent.status.starts_with("Printing failed: ")) << sent.status;
  EXPECT_NE(sent.status.find("does not exist"), std::string::npos) << sent.status;
}

// The job's stages come in order; a stop at either of them (the job cancelled) hands nothing
// to the print system.
TEST_F(Cups, StagesComeInOrderAndAStopBeforeLpPrintsNothing) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = settings(doc);
  d.sizing = Sizing::Booklet;
  const auto jobs_printed = [] {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir_ / "printed", ec); !ec && it != fs::directory_iterator(); ++it)
      n += it->path().extension() == ".pdf";
    return n;
  };
  struct Row {
    std::string stop_at;  // empty: never stops
    std::vector<std::string> told;
  };
  const std::vector<Row> rows{
      {"Composing the job", {"Composing the job"}},
      {"Sending to the printer", {"Composing the job", "Sending to the printer"}},
      {"", {"Composing the job", "Sending to the printer"}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> told;
    const std::size_t before = jobs_printed();
    const auto sent = tirven::print::send_to_printer(doc, d, std::chrono::seconds(60), [&](std::string_view stage) {
      told.emplace_back(stage);
      return stage != row.stop_at;
    });
    EXPECT_EQ(told, row.told) << row.stop_at;
    if (row.stop_at.empty()) {
      ASSERT_TRUE(sent.printed) << sent.status;
      EXPECT_EQ(page_texts(printed(job_of(sent.status))).size(), 4u);
    } else {
      EXPECT_FALSE(sent.printed);
      EXPECT_EQ(sent.status, tirven::print::kPrintStopped);
      EXPECT_EQ(jobs_printed(), before) << row.stop_at;
    }
  }
}

TEST_F(Cups, AFrozenPrintCommandIsCutOff) {
  // A scheduler that accepts the connection but never answers.
  const auto dead = folder_->folder() / "dead.sock";
  const auto pid = qt::program_output(
      {"sh", "-c",
       "perl -MIO::Socket::UNIX -e '$s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], "
       "Listen => 5) or die; while ($c = $s->accept) { push @c, $c } ' \"$0\" >/dev/null 2>&1 & echo $!",
       dead.string()});
  ASSERT_TRUE(pid);
  const pid_t listener = static_cast<pid_t>(std::atoi(pid->c_str()));
  ASSERT_GT(listener, 0);
  for (int i = 0; i < 200 && !fs::exists(dead); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ::setenv("CUPS_SERVER", dead.c_str(), 1);
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = PrintDialog::defaults(doc, 0, {"Office"});
  const auto sent = tirven::print::send_to_printer(doc, d, std::chrono::milliseconds(1500));
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  ::kill(listener, SIGKILL);
  EXPECT_FALSE(sent.printed);
  EXPECT_EQ(sent.status, "The system print command did not answer in time.");
}

}  // namespace
