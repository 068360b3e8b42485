#include "app/core/datafiles.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tirven::datafiles {

std::string extension_lower(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool is_data_file(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 11> kData = {
      "fdf", "xfdf", "xdp", "cer", "crt", "der", "pem", "p7c", "p7b", "p12", "pfx"};
  const std::string ext = extension_lower(path);
  return std::find(kData.begin(), kData.end(), ext) != kData.end();
}

std::filesystem::path resolve_relative(const std::filesystem::path& data_file,
                                       const std::filesystem::path& target) {
  return data_file.parent_path() / target;
}

}  // namespace tirven::datafiles
