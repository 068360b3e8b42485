// The loopback eSCL scanner checked once against a real client (sane-airscan through
// scanimage), and our client against the same server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "escl_loop.h"
#include "scan/escl.h"
#include "scan/run_for.h"
#include "scan_support.h"

namespace scan_airscan_test {

namespace fs = std::filesystem;
namespace ss = scan_support;
namespace qs = quorsel_scan;

// A grey Letter page at 150 dpi as JPEG, made with Pillow.
std::vector<std::uint8_t> jpeg_page(const fs::path& dir) {
  const fs::path out = dir / "page.jpg";
  // Debian's own Python, which has Pillow, before any other on PATH.
  const auto made = qs::run_for({"/usr/bin/python3", "-c",
                                 "import sys; from PIL import Image; "
                                 "Image.new('RGB', (1275, 1650), (200, 200, 200)).save(sys.argv[1], 'JPEG', dpi=(150, 150))",
                                 out.string()},
                                60);
  if (!made) return {};
  const std::string bytes = ss::read_text(out);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(EsclLoopServer, ARealClientAndOursScanItsPages) {
  for (const char* p : {"scanimage"})
    if (!ss::have_program(p)) GTEST_SKIP() << p << " is not installed";
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1") && !fs::exists("/usr/lib/sane/libsane-airscan.so.1"))
    GTEST_SKIP() << "sane-airscan is not installed";
  const auto dir = ss::folder("tirven-airscan-");
  const auto page = jpeg_page(dir.path());
  ASSERT_FALSE(page.empty()) << "Pillow could not write the page";
  scan_loop::LoopScanner scanner(page, 3, 2);
  ss::write_text(dir.path() / "dll.conf", "airscan\n");
  ss::write_text(dir.path() / "airscan.conf", "[devices]\n\"Loop\" = " + scanner.url() + ", eSCL\n[options]\ndiscovery = disable\n");
  setenv("SANE_CONFIG_DIR", dir.path().c_str(), 1);
  const fs::path pages = dir.path() / "pages";
  fs::create_directory(pages);
  const auto out = qs::run_for({"scanimage", "-d", "airscan:e0:Loop", "--source", "ADF", "--resolution", "150",
                                "--format=png", "--batch=" + (pages / "p%d.png").string()},
                               120);
  ASSERT_TRUE(out);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(pages)) files += fs::file_size(e.path()) > 0;
  EXPECT_EQ(files, 3u);
  const auto log = scanner.log();
  std::string joined;
  for (const auto& l : log) joined += l + "\n";
  EXPECT_EQ(std::count(log.begin(), log.end(), "POST /eSCL/ScanJobs"), 1) << joined;
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /eSCL/ScanJobs/1/NextDocument"), 3 * 3 + 1) << joined;
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("DELETE "); }), 1) << joined;

  // Our client on the same server: the pages byte for byte, no DELETE after a normal end.
  const auto ours = qs::escl::scan(scanner.url(), qs::Settings{qs::Source::Feeder}, {}, {});
  ASSERT_TRUE(ours) << ours.error().display();
  ASSERT_EQ(ours->size(), 3u);
  for (const auto& p : *ours) EXPECT_EQ(p, page);
  const auto after = scanner.log();
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& l) { return l.starts_with("DELETE "); }), 1);
}

}  // namespace scan_airscan_test
