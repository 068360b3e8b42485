#pragma once
// Print to PDF from any program's print dialog: a CUPS print queue whose backend hands each
// job to `tirven --print-to-pdf` as the user who printed it. `tirven --install-pdf-printer`
// adds the queue and its backend, `--remove-pdf-printer` takes both away; both need the rights
// to change the print system (root).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tirven::pdf_printer {

// CUPS queue names hold no spaces: print dialogs show the queue's description.
inline constexpr std::string_view kQueue = "Tirven-PDF";
inline constexpr std::string_view kDescription = "Tirven PDF";
inline constexpr std::string_view kBackend = "tirven-pdf";

// Where the print system looks for backends: $CUPS_SERVERBIN/backend when that is set (as a
// scheduler of its own sets it), else /usr/lib/cups/backend.
std::filesystem::path backend_dir();

// The backend, a shell script for the program at `executable`. CUPS runs a backend of mode
// 0700 as root; the script only uses that to become the job's user (never root, nor an
// account without a home folder) before anything of the job is read by a program of ours,
// and takes no path from the job.
std::string backend_text(std::string_view executable);

// Writes the backend and adds the queue (lpadmin), enabled and not shared; the text says what
// was done. The error is a sentence for standard error.
std::expected<std::string, std::string> install();
// Removes the queue and the backend; a part that is not there is no error.
std::expected<std::string, std::string> remove();

}  // namespace tirven::pdf_printer
