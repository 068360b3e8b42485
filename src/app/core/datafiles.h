#pragma once
// Files that are imported into documents rather than opened as documents.

#include <filesystem>
#include <string>

namespace tirven::datafiles {

// True when the extension, in any case, is fdf, xfdf, xdp, cer, crt, der, pem, p7c, p7b, p12
// or pfx.
bool is_data_file(const std::filesystem::path& path);
// The extension after the last "." of the file name in ASCII lower case; empty without a dot.
std::string extension_lower(const std::filesystem::path& path);
// The target named inside a data file, resolved against the data file's folder.
std::filesystem::path resolve_relative(const std::filesystem::path& data_file,
                                       const std::filesystem::path& target);

}  // namespace tirven::datafiles
