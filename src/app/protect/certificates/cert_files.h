#pragma once
// Small helpers shared by the certificate windows.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/document.h"

namespace tirven::protect::cert {

// The path in typographic quotes.
std::string quoted(const std::filesystem::path& path);
// The whole file; the quoted path, " could not be read: " and the system's text on failure.
std::expected<std::vector<std::uint8_t>, std::string> read_whole(const std::filesystem::path& path);
// The path's last component with invalid UTF-8 replaced.
std::string shown_name(const std::filesystem::path& path);
// Every content stream of the first page of a readable copy decrypts under the file key and
// decodes through its filters, and those of the next pages (up to the eighth) decrypt with
// sound padding.
bool first_page_decodes(const quorsel_core::document::Document& doc, quorsel_core::crypt::ByteView key);

}  // namespace tirven::protect::cert
