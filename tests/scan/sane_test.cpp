// SANE through scanimage: the listing readers on tables and on the real listing of Debian's
// test backend, fake scanimage programs for the command line and the outcomes, and real
// scans with the test backend.

#include "scan/sane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan/run_for.h"
#include "scan_support.h"

namespace scan_sane_test {

namespace qs = quorsel_scan;
namespace sane = quorsel_scan::sane;
namespace fs = std::filesystem;
namespace ss = scan_support;
using namespace std::chrono_literals;

// Folders named like ours in the temporary folder, to see that a scan leaves none behind.
// TMPDIR pointed at a folder of this test's own while it lives, so that the scan folders it
// counts are its own and not those of a suite running beside it.
class OwnTmp {
 public:
  OwnTmp() : dir_(ss::folder("tirven-scan-tmp-")) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~OwnTmp() {
    if (old_) setenv("TMPDIR", old_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  OwnTmp(const OwnTmp&) = delete;
  OwnTmp& operator=(const OwnTmp&) = delete;

 private:
  tirven::platform::os::PrivateFolder dir_;
  std::optional<std::string> old_;
};

std::vector<fs::path> scan_folders() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("quorsel-scan-")) out.push_back(it->path());
  return out;
}

TEST(SaneListings, DeviceLines) {
  struct Row {
    const char* line;
    std::optional<qs::Device> device;
  };
  const Row rows[] = {
      {"device `demo:0' is a Demo flatbed scanner", qs::Device::sane("Demo flatbed scanner", "demo:0")},
      {"  device `test:1' is a Noname frontend-tester virtual device\r", qs::Device::sane("Noname frontend-tester virtual device", "test:1")},
      {"device `demo:0 is a Demo flatbed scanner", std::nullopt},
      {"device `demo:0'", qs::Device::sane("", "demo:0")},
      {"device `airscan:e0:Loop' Loop Scanner", qs::Device::sane("Loop Scanner", "airscan:e0:Loop")},
      {"No scanners were identified.", std::nullopt},
      {"device 'x' is a y", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(sane::parse_devices(row.line), row.device) << row.line;
}

TEST(SaneListings, ChoicesAndCapabilities) {
  const std::string listing =
      "  Scan Mode:\n"
      "    --source Flatbed|ADF|ADF Duplex [Flatbed]\n"
      "    --mode Lineart|Gray|Color|Halftone [Color]\n"
      "    --resolution 75|150|300|600dpi [75]\n";
  EXPECT_EQ(sane::choices(listing, "source"), (std::vector<std::string>{"Flatbed", "ADF", "ADF Duplex"}));
  EXPECT_TRUE(sane::choices(listing, "depth").empty());
  const auto caps = sane::capabilities_from("dev:0", listing);
  EXPECT_EQ(caps.model, "dev:0");
  EXPECT_EQ(caps.resolutions, (std::vector<std::uint32_t>{75, 150, 300, 600}));
  EXPECT_EQ(caps.colors, (std::vector<qs::ColorMode>{qs::ColorMode::BlackWhite, qs::ColorMode::Gray, qs::ColorMode::Color}));
  EXPECT_TRUE(caps.flatbed && caps.feeder && caps.duplex);

  const auto range = sane::capabilities_from("d", "    --resolution 50..2400dpi [300]\n    --mode Halftone [Halftone]\n");
  EXPECT_EQ(range.resolutions, (std::vector<std::uint32_t>{150, 300, 600}));
  EXPECT_TRUE(range.colors.empty());
  EXPECT_TRUE(range.flatbed);  // no source line: a flatbed
  EXPECT_FALSE(range.feeder);

  // The real listing of Debian's test backend.
  const auto real = sane::capabilities_from("test:0", ss::read_text(fs::path(TIRVEN_SCAN_FIXTURES) / "test-backend-listing.txt"));
  EXPECT_EQ(real.resolutions, (std::vector<std::uint32_t>{150, 300, 600}));
  EXPECT_EQ(real.colors, (std::vector<qs::ColorMode>{qs::ColorMode::Gray, qs::ColorMode::Color}));
  EXPECT_TRUE(real.flatbed);
  EXPECT_TRUE(real.feeder);
  EXPECT_FALSE(real.duplex);
}

TEST(SaneScan, SourcePickAndArguments) {
  const std::vector<std::string> sources{"Flatbed", "ADF", "ADF Duplex"};
  qs::Settings feeder{qs::Source::Feeder, true, qs::ColorMode::Gray, 300, qs::Paper::A4};
  EXPECT_EQ(sane::pick_source(sources, feeder), "ADF Duplex");
  feeder.duplex = false;
  EXPECT_EQ(sane::pick_source(sources, feeder), "ADF");
  EXPECT_EQ(sane::pick_source({"Flatbed", "Automatic Document Feeder"}, {qs::Source::Feeder, true}), "Automatic Document Feeder");
  EXPECT_EQ(sane::pick_source({}, qs::Settings{}), std::nullopt);
  EXPECT_EQ(sane::pick_source({"Glass"}, qs::Settings{}), std::nullopt);

  const qs::Settings flat{qs::Source::Flatbed, false, qs::ColorMode::Gray, 300, qs::Paper::A4};
  EXPECT_EQ(sane::scan_arguments("test:0", flat, std::nullopt, "/tmp/d"),
            (std::vector<std::string>{"-d", "test:0", "--format=png", "--mode", "Gray", "--resolution", "300", "-x", "210",
                                      "-y", "297", "--batch=/tmp/d/page%04d.png", "--batch-count=1"}));
  const qs::Settings letter{qs::Source::Feeder, false, qs::ColorMode::BlackWhite, 150, qs::Paper::Legal};
  EXPECT_EQ(sane::scan_arguments("x", letter, "ADF", "/f"),
            (std::vector<std::string>{"-d", "x", "--format=png", "--mode", "Lineart", "--resolution", "150", "-x", "215.9",
                                      "-y", "355.6", "--source", "ADF", "--batch=/f/page%04d.png"}));
}

TEST(SaneScan, FakeProgramOutcomes) {
  const auto dir = ss::folder("tirven-scan-fake-");
  const fs::path args_file = dir.path() / "args";
  // Lists a feeder with duplex; a scan writes three pages, a note of its arguments, and fails.
  const auto fake = ss::script(dir.path(), "scanimage",
                               "case \" $* \" in *\" -A \"*) echo '    --source Flatbed|ADF|ADF Duplex [Flatbed]'; exit 0;; esac\n"
                               "for a in \"$@\"; do echo \"$a\"; done > '" + args_file.string() + "'\n"
                               "case \"$MODE\" in\n"
                               " pages) for a in \"$@\"; do case \"$a\" in --batch=*) p=${a#--batch=};; esac; done\n"
                               "   for n in 3 1 2; do printf 'page %s' $n > \"$(printf \"$p\" $n)\"; done\n"
                               "   : > \"$(printf \"$p\" 4)\"; echo 'feeder empty' >&2; exit 7;;\n"
                               " silent) exit 7;;\n"
                               " talk) echo '  scanimage: no such device  ' >&2; exit 1;;\n"
                               "esac");
  setenv("QUORSEL_SCANIMAGE", fake.c_str(), 1);
  const OwnTmp tmp;
  const auto before = scan_folders();

  setenv("MODE", "pages", 1);
  std::vector<std::size_t> progress;
  const qs::Settings duplex{qs::Source::Feeder, true, qs::ColorMode::Color, 200, qs::Paper::A5};
  const auto got = sane::scan("dev", duplex, [] { return false; }, [&](std::size_t n) { progress.push_back(n); });
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 3u);  // the empty fourth file is skipped
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::string(got->at(i).begin(), got->at(i).end()), "page " + std::to_string(i + 1));
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3}));
  const std::string args = ss::read_text(args_file);
  EXPECT_NE(args.find("--source\nADF Duplex\n"), std::string::npos) << args;
  EXPECT_NE(args.find("-x\n148\n-y\n210\n"), std::string::npos) << args;
  EXPECT_EQ(args.find("--batch-count"), std::string::npos) << args;

  setenv("MODE", "silent", 1);
  const auto silent = sane::scan("dev", qs::Settings{}, {}, {});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), qs::Error::reported("scanimage ended with exit status: 7"));

  setenv("MODE", "talk", 1);
  const auto talk = sane::scan("dev", qs::Settings{}, {}, {});
  ASSERT_FALSE(talk);
  EXPECT_EQ(talk.error(), qs::Error::reported("scanimage: no such device"));
  EXPECT_EQ(scan_folders(), before);

  // A missing program.
  setenv("QUORSEL_SCANIMAGE", (dir.path() / "none").c_str(), 1);
  EXPECT_TRUE(sane::devices().empty());
  EXPECT_EQ(sane::capabilities("test:0").error(), qs::Error::message("scanimage is not available"));
  const auto missing = sane::scan("dev", qs::Settings{}, {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, qs::Error::Kind::Message);
  EXPECT_TRUE(missing.error().text.starts_with("scanimage could not be started: ")) << missing.error().text;
  // A relative name is never looked up in the working folder.
  setenv("QUORSEL_SCANIMAGE", "./scanimage", 1);
  EXPECT_TRUE(sane::devices().empty());
}

class SaneTestBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUORSEL_SCANIMAGE");
    if (!ss::have_program("scanimage")) GTEST_SKIP() << "scanimage is not installed (sane-utils)";
  }
};

TEST_F(SaneTestBackend, DevicesAndCapabilities) {
  const auto conf = ss::folder("tirven-sane-conf-");
  ss::use_sane_test_backend(conf.path());
  const auto list = sane::devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id(), "test:0");
  EXPECT_EQ(list[1].id(), "test:1");
  EXPECT_EQ(list[0].name, "Noname frontend-tester virtual device");
  const auto caps = sane::capabilities("test:0");
  ASSERT_TRUE(caps) << caps.error().display();
  EXPECT_EQ(caps->model, "test:0");
  EXPECT_EQ(caps->resolutions, (std::vector<std::uint32_t>{150, 300, 600}));
  EXPECT_EQ(caps->colors, (std::vector<qs::ColorMode>{qs::ColorMode::Gray, qs::ColorMode::Color}));
  EXPECT_TRUE(caps->flatbed);
  EXPECT_TRUE(caps->feeder);
  EXPECT_FALSE(caps->duplex);
}

TEST_F(SaneTestBackend, FlatbedAndFeederScans) {
  const auto conf = ss::folder("tirven-sane-conf-");
  ss::use_sane_test_backend(conf.path());
  const OwnTmp tmp;
  const auto before = scan_folders();
  const auto flat = sane::scan("test:0", qs::Settings{qs::Source::Flatbed, false, qs::ColorMode::Gray, 300, qs::Paper::A4}, {}, {});
  ASSERT_TRUE(flat) << flat.error().display();
  ASSERT_EQ(flat->size(), 1u);
  // The backend's area ends at 200 mm: 200 / 25.4 * 300.
  EXPECT_EQ(ss::png_size(flat->front()), std::make_pair(2362u, 2362u));

  std::vector<std::size_t> progress;
  const auto fed = sane::scan("test:0", qs::Settings{qs::Source::Feeder, false, qs::ColorMode::Gray, 50, qs::Paper::A5}, {},
                              [&](std::size_t n) { progress.push_back(n); });
  ASSERT_TRUE(fed) << fed.error().display();
  EXPECT_EQ(fed->size(), 10u);  // the backend's feeder runs empty after 10 sheets
  for (const auto& page : *fed) EXPECT_TRUE(ss::png_size(page).has_value());
  ASSERT_EQ(progress.size(), 10u);
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i + 1);
  EXPECT_EQ(scan_folders(), before);
}

TEST_F(SaneTestBackend, ACancelEndsScanimage) {
  const auto conf = ss::folder("tirven-sane-conf-");
  ss::use_sane_test_backend(conf.path(), "read-delay true\nread-delay-duration 1000000\n");
  const OwnTmp tmp;
  const auto before = scan_folders();
  const auto start = std::chrono::steady_clock::now();
  int asked = 0;
  const auto got = sane::scan("test:0", qs::Settings{qs::Source::Flatbed, false, qs::ColorMode::Color, 300, qs::Paper::A4},
                              [&] { return ++asked > 5; }, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), qs::Error::cancelled());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // a hang bound
  EXPECT_EQ(scan_folders(), before);
}

}  // namespace scan_sane_test
