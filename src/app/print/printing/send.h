#pragma once
// The Print window's two actions without the window: handing the job to `lp`, and writing it
// to a file.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/print/printing/job.h"
#include "app/print/printing/settings.h"
#include "core/document/document.h"

namespace tirven::print {

struct Sent {
  bool printed = false;  // only then the window closes
  std::string status;    // the status line's text
};

// Told when each stage starts ("Composing the job", "Sending to the printer"); false stops
// before that stage. Called on the thread that prints.
using Stage = std::function<bool(std::string_view)>;
inline constexpr std::string_view kPrintStopped = "Printing was cancelled.";

// Composes the job, writes it to a private temporary file (removed again when `lp` returns),
// runs `lp` and reads its answer. Runs on the calling thread: the Print window calls it in a
// job, since a composed layout of a long document and a slow print system take seconds.
Sent send_to_printer(const quorsel_core::document::Document& doc, const PrintDialog& d,
                     std::chrono::milliseconds limit = std::chrono::seconds(60), const Stage& stage = {});

// The job as a file at `path`, replacing one there; the error's text when it fails.
std::expected<void, std::string> save_job(const quorsel_core::document::Document& doc, const PrintDialog& d,
                                          const std::filesystem::path& path, const Stage& stage = {});

// A new 0600 file "tirven-print-XXXXXX.pdf" in the temporary folder holding the bytes.
std::expected<std::filesystem::path, std::string> write_temporary(std::span<const std::uint8_t> bytes);

}  // namespace tirven::print
