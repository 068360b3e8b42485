#pragma once
// Reading a document file for opening: one read whose bytes serve the pre-check, the parser
// and the fingerprint alike.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/write/persist.h"

namespace tirven::app {

struct FileRead {
  quorsel_core::document::SharedBytes bytes;
  std::optional<quorsel_core::persist::FileTime> modified;  // as of this read
};

// The whole file and its modification time, taken from the same open file. Io on failure.
std::expected<FileRead, quorsel_core::Error> read_document_file(const std::filesystem::path& path);

class QuorselApp;

// What a document's /PageMode asks of the window: a side pane shown, or full screen.
void apply_page_mode(QuorselApp& app, std::string_view mode);

// "Tirven could not open “{path}”.\n\n{message}"
std::string open_error_text(const std::filesystem::path& path, const quorsel_core::Error& error);

}  // namespace tirven::app
