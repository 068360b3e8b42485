#pragma once
// The file commands that turn the active document into other files: Save As Other (any export
// format), Save as Text, Save as Page Images and Export All Images, each a cancellable
// background job whose end sets the status line (a failure also opens the error dialog); and
// the export engine the application installs in ext's slot.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext_export.h"
#include "app/document/jobs/jobs.h"
#include "core/document/document.h"
#include "core/write/persist.h"
#include "export/export.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::export_cmd {

using commands::ExportFormat;

// The two enumerations share one order.
quorsel_export::Format to_library(ExportFormat format);
ExportFormat to_app(quorsel_export::Format format);
// quorsel_export::format_from_extension in the application's terms.
std::optional<ExportFormat> format_from_extension(std::string_view extension);

quorsel_export::ExportOptions library_options(const ext::ExportOptions& options);
// The engine over quorsel_export::export_document; its errors are the library's messages.
std::shared_ptr<ext::ExportEngine> engine();
// Puts engine() in ext's slot unless something is there already (start-up).
void install(app::QuorselApp& app);

// The file stem of the tab's path (the name without its last extension), or `fallback`
// when the tab has no path or the path has no stem.
std::string default_stem(const tab::Tab& tab, std::string_view fallback);

// "Saved {label} to {path}", and " ({n} page(s) have no text; run OCR first to convert them)"
// when n > 0.
std::string saved_status(ExportFormat format, const std::filesystem::path& target, std::size_t textless);
// " (page 3 could not be read)", " (pages 3 and 7 could not be read)",
// " (pages 2, 3 and 7 could not be read)"; empty for none. Pages are 0-based.
std::string unread_note(const std::vector<std::size_t>& pages);

// What the Save As Other job hands its continuation.
struct SavedAs {
  std::size_t textless = 0;
};
// The Save As Other job body: ext::export_job with the engine, then what the status needs.
// An engine failure fails the job with "The document could not be converted: " and its text;
// a file that cannot be written with "{path} could not be written: " and the error's text.
std::expected<void, std::string> save_as_job(jobs::JobCtx& ctx, ext::ExportEngine& engine,
                                             const quorsel_core::document::Document& doc, ExportFormat format,
                                             const ext::ExportOptions& options, const std::filesystem::path& target);

// The count the page-image and image jobs hand their continuations.
struct FilesWritten {
  std::size_t count = 0;
};

struct TextSaved {
  std::vector<std::size_t> unread;  // pages whose text could not be extracted, 0-based
};
// Every page's text followed by two line feeds, written to `target` through persist::save.
// A page whose content cannot be read (extraction fails, or a content stream does not
// decode) is left out and listed.
std::expected<void, std::string> text_job(jobs::JobCtx& ctx, const quorsel_core::document::Document& doc,
                                          const std::filesystem::path& target,
                                          const quorsel_core::persist::SaveOptions& save_options =
                                              quorsel_core::persist::user_document());

// Renders every page at 150 dpi into "{stem}_Page_{n}.png" in `folder`, never over an existing
// file (such a name takes the next free number). Pages that fail are skipped. The result is
// the number of files written.
std::expected<void, std::string> page_images_job(jobs::JobCtx& ctx, const quorsel_core::document::Document& doc,
                                                 const std::filesystem::path& folder, const std::string& stem);

// Saves the embedded images of every page as "page{P}_image{I}.jpg" (JPEG data as stored) or
// ".png", never over an existing file. The result is the number of files written.
std::expected<void, std::string> images_job(jobs::JobCtx& ctx, const quorsel_core::document::Document& doc,
                                            const std::filesystem::path& folder);

// The commands. Each does nothing without an active tab; refusals go to the error dialog.
// With a target, Save As Other asks for no file.
void export_to(app::QuorselApp& app, ExportFormat format, std::optional<std::filesystem::path> target);
void save_as_text(app::QuorselApp& app);
void save_as_images(app::QuorselApp& app);
void export_images(app::QuorselApp& app);

}  // namespace tirven::export_cmd
