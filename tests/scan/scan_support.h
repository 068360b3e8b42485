#pragma once
// Helpers of the scanning tests: fake programs in a private folder, a private SANE
// configuration with the test backend, and PNG sizes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/private_folder.h"

namespace scan_support {

// A private folder that lives for the test.
tirven::platform::os::PrivateFolder folder(const std::string& prefix);
// An executable sh script `name` in `dir` with the body; its path.
std::filesystem::path script(const std::filesystem::path& dir, const std::string& name, const std::string& body);
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);
// A SANE configuration folder with only the test backend (and `test_conf` as its test.conf
// when given), set as SANE_CONFIG_DIR for this process.
void use_sane_test_backend(const std::filesystem::path& dir, const std::optional<std::string>& test_conf = {});
// Width and height of a PNG, from its header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& bytes);
bool have_program(const std::string& name);

}  // namespace scan_support
