#pragma once
// Create PDF from office files, HTML files and web pages: the three Create commands, the
// "Create PDF from Web Page" window and the jobs behind them. Results open as new untitled
// documents or are written as new files; an open document never changes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/jobs/jobs.h"
#include "convert/convert.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::create_pdf {

struct CaptureWindow {
  std::string address = "https://";
  unsigned levels = 1;       // 1..3
  unsigned page_limit = 20;  // 1..100
  friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
};

// The module's state in the extension state store: the web-capture window when open.
struct State {
  std::optional<CaptureWindow> window;
};

void frame(app::QuorselApp& app);

// Starts one conversion job; its result opens as a new document named by the file's stem.
void convert_and_open(app::QuorselApp& app, const std::filesystem::path& path);
// The program's own conversion first (PDF, images, text), else the converters. Blocking.
std::expected<std::vector<std::uint8_t>, std::string> any_to_pdf(const std::filesystem::path& path);

// How a capture prints a page and fetches its links (tests shorten the fetch and print
// without a converter).
struct CaptureSettings {
  std::chrono::milliseconds fetch_limit{60000};
  std::chrono::milliseconds connect_limit{20000};
  std::size_t max_body = 5u << 20;
  std::function<std::expected<quorsel_convert::Converted, quorsel_convert::ConvertError>(const std::string&)> print;
  // Produced PDFs pass the sandboxed document check before they are parsed here.
  bool check_outputs = true;
};

// The web-capture job body: same-host pages breadth first up to `levels` deep and
// `page_limit` pages, combined with one top-level bookmark per address. The PDF bytes are the
// job's result.
std::expected<void, std::string> capture_web(jobs::JobCtx& ctx, const std::string& address, std::size_t page_limit,
                                             std::size_t levels, const CaptureSettings& settings = {});
// The document name of a captured address: without its scheme and trailing '/'.
std::string capture_name(std::string_view address);
// The batch job body: every file converted and written as folder/stem.pdf (numbered when taken).
std::expected<void, std::string> batch(jobs::JobCtx& ctx, const std::vector<std::filesystem::path>& files,
                                       const std::filesystem::path& folder, bool check_outputs = true);
// Why produced bytes are refused by the sandboxed document check; none when they pass (or the
// check is switched off).
std::optional<std::string> output_refused(const std::vector<std::uint8_t>& bytes);

}  // namespace tirven::create_pdf
