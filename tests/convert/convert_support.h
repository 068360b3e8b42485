#pragma once
// Helpers of the conversion tests: outside programs' output, scripts standing in for
// converters, a loopback web server over a folder, and the in-order share of words.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace convert_testing {

// Standard output of a program run directly; nothing when it cannot start or exits non-zero.
std::optional<std::string> output_of(const std::vector<std::string>& argv);
// Exit status of a program run directly (-1 when it could not start).
int status_of(const std::vector<std::string>& argv);
void write_file(const std::filesystem::path& path, const std::string& text);
// An executable /bin/sh script.
void write_script(const std::filesystem::path& path, const std::string& body);
// pdftotext of the bytes (written beside `scratch`).
std::string pdf_text(const std::vector<std::uint8_t>& pdf, const std::filesystem::path& scratch);
bool qpdf_check(const std::vector<std::uint8_t>& pdf, const std::filesystem::path& scratch);
// Share of the source's words found in the same order in `copy` (0..1).
double word_order_share(const std::string& source, const std::string& copy);

// A folder of this test, world-readable, removed at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// python3 -m http.server on 127.0.0.1 over `root`, on a free port; stopped by its pid.
class SiteServer {
 public:
  explicit SiteServer(const std::filesystem::path& root);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;
  int port() const { return port_; }
  bool ready() const { return pid_ > 0 && port_ > 0; }
  std::string url(const std::string& path) const;

 private:
  int pid_ = -1;
  int port_ = 0;
};

// True when this process may start the browser (it refuses to run as root).
bool browser_allowed();
// True when converters can run here at all: they run only inside bubblewrap.
bool converters_can_run();
// Runs this test program again as nobody with a fresh HOME, only `test_name` (Suite.Name),
// with the extra environment entries; its exit status.
int rerun_as_nobody(const std::string& test_name, const std::vector<std::string>& env,
                    const std::filesystem::path& home);

}  // namespace convert_testing
