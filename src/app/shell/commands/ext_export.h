#pragma once
// Exporting a document to other formats: the engine behind a small interface, the background
// job that writes what it yields next to the chosen target, and its start from the UI thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/document/jobs/jobs.h"
#include "core/document/document.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::ext {

using commands::ExportFormat;

struct ExportOptions {
  std::vector<std::size_t> pages;  // 0-based; empty for every page
  std::string title;               // empty: the document's own title
  float resolution = 150;          // dots per inch of image formats
  bool detect_tables = true;       // the two layout-analysis switches: ruled tables
  bool images = true;              // and the page's images
  bool one_sheet = false;          // spreadsheets: every page on one worksheet
  std::uint8_t jpeg_quality = 85;
  friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// One file the engine made: its name suffix ("" or "_Page_" and a number) and its bytes.
struct ExportOutput {
  std::string suffix;
  std::vector<std::uint8_t> bytes;
};
struct ExportResult {
  std::vector<ExportOutput> outputs;        // in writing order
  std::vector<std::size_t> pages_without_text;  // 0-based
};

// Turns a document into files. Called on a job thread with a document nobody changes.
class ExportEngine {
 public:
  virtual ~ExportEngine() = default;
  // The error is the text the job fails with.
  virtual std::expected<ExportResult, std::string> run(const quorsel_core::document::Document& doc,
                                                       ExportFormat format, const ExportOptions& options) = 0;
};

// The engine the application exports with: there is none yet, so every export fails with
// "Export is not available yet.".
std::shared_ptr<ExportEngine> unavailable_engine();
// The engine start_export uses; null means unavailable_engine (tests put a fake here).
struct ExportEngineSlot {
  std::shared_ptr<ExportEngine> engine;
};

// "docx" ... "bmp": the extension offered for a format and used for a target without one.
std::string_view default_extension(ExportFormat format);
bool is_document_format(ExportFormat format);

// "Export “{stem}” — {label}".
std::string export_title(const std::filesystem::path& target, ExportFormat format);

// The job body: runs the engine, then writes its outputs. A first output without a suffix is
// the confirmed target and replaces it; every other output gets a fresh numbered name and never
// overwrites a file (nor follows a link) that is already there.
std::expected<void, std::string> export_job(jobs::JobCtx& ctx, ExportEngine& engine,
                                            const quorsel_core::document::Document& doc, ExportFormat format,
                                            const ExportOptions& options, const std::filesystem::path& target);

// The save panel's proposal: the tab's file stem, or its title when it has no usable path,
// with the format's extension ("report.final.pdf" proposes "report.final.docx").
std::string suggested_name(const tab::Tab& tab, ExportFormat format);

// Exports the active document in the background; nothing without one. When the job ends
// well and `open_after` is set, its first output is opened.
void start_export(app::QuorselApp& app, ExportFormat format, ExportOptions options, std::filesystem::path target,
                  bool open_after);

}  // namespace tirven::ext
