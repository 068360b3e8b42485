#include "scan_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/os/program_finder.h"

namespace scan_support {

tirven::platform::os::PrivateFolder folder(const std::string& prefix) {
  auto f = tirven::platform::os::PrivateFolder::create("", prefix);
  if (!f) std::abort();
  return std::move(*f);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  write_text(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0700);
  return path;
}

void use_sane_test_backend(const std::filesystem::path& dir, const std::optional<std::string>& test_conf) {
  write_text(dir / "dll.conf", "test\n");
  if (test_conf) write_text(dir / "test.conf", *test_conf);
  setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& b) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 24 || !std::equal(kSig, kSig + 8, b.begin())) return std::nullopt;
  const auto be = [&](std::size_t i) {
    return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
  };
  return std::make_pair(be(16), be(20));
}

bool have_program(const std::string& name) { return tirven::platform::os::find_program(name).has_value(); }

}  // namespace scan_support
