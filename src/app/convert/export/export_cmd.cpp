#include "app/convert/export/export_cmd.h"

#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "core/content/extract.h"
#include "core/content/image_write.h"
#include "core/content/images.h"
#include "core/content/render.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/pagetools.h"

namespace tirven::export_cmd {

namespace persist = quorsel_core::persist;
namespace pagetools = quorsel_core::pagetools;
namespace qx = quorsel_export;
using quorsel_core::document::Document;

static_assert(static_cast<int>(ExportFormat::Docx) == static_cast<int>(qx::Format::Docx));
static_assert(static_cast<int>(ExportFormat::Text) == static_cast<int>(qx::Format::Text));
static_assert(static_cast<int>(ExportFormat::Xml) == static_cast<int>(qx::Format::Xml));
static_assert(static_cast<int>(ExportFormat::Bmp) == static_cast<int>(qx::Format::Bmp));

namespace {

constexpr const char* kCopyRefused = "Converting is not allowed by this document's security settings.";
constexpr const char* kTextRefused = "Extracting text is not allowed by this document's security settings.";

std::string shown_path(const std::filesystem::path& path) { return quorsel_core::utf8::decode_lossy(path.native()); }

// A job of these commands that fails says why in the error dialog, and the status line keeps
// it once the dialog is closed.
void export_failed(app::QuorselApp& app, const std::string& text) {
  app.dialogs.error = text;
  app.set_status(text);
}

class LibraryEngine final : public ext::ExportEngine {
 public:
  std::expected<ext::ExportResult, std::string> run(const Document& doc, ExportFormat format,
                                                    const ext::ExportOptions& options) override {
    auto done = qx::export_document(doc, to_library(format), library_options(options));
    if (!done) return std::unexpected(done.error().message());
    ext::ExportResult result;
    for (auto& out : done->outputs) result.outputs.push_back({std::move(out.suffix), std::move(out.bytes)});
    result.pages_without_text = std::move(done->textless_pages);
    return result;
  }
};

// Passes the run on and keeps the count the status line needs.
class CountingEngine final : public ext::ExportEngine {
 public:
  explicit CountingEngine(ext::ExportEngine& inner) : inner_(inner) {}
  std::expected<ext::ExportResult, std::string> run(const Document& doc, ExportFormat format,
                                                    const ext::ExportOptions& options) override {
    auto result = inner_.run(doc, format, options);
    if (result) textless = result->pages_without_text.size();
    return result;
  }
  std::size_t textless = 0;

 private:
  ext::ExportEngine& inner_;
};

bool copy_allowed(const tab::Tab& tab) { return quorsel_core::document::permissions(tab.rights()).copy; }

// Anything converted from a tab whose file lost bytes would carry the zeros: said as a failure.
bool lost_refused(app::QuorselApp& app, const tab::Tab& tab) {
  auto why = tab::lost_refusal(tab);
  if (why) export_failed(app, *why);
  return why.has_value();
}

// Whether every content stream of the page decodes: the interpreter reads past what does not,
// so a damaged page would otherwise look merely empty. Stored bytes that decode to nothing
// (a broken compressed stream) count as not decoding.
bool contents_decode(const Document& doc, std::size_t page) {
  const auto entries = doc.page_entries(page, {"Contents"});
  if (!entries) return false;
  const quorsel_core::obj::Object* contents = entries->get("Contents");
  if (!contents || contents->is_null()) return true;
  auto decodes = [&](const quorsel_core::obj::Object& part) {
    if (const auto* ref = part.as_ref()) {
      auto data = doc.stream_data(*ref);
      if (!data) return false;
      if (!data->empty()) return true;
      auto raw = doc.raw_stream_data(*ref);
      return raw && raw->empty();
    }
    return part.as_stream() != nullptr;
  };
  if (const auto* parts = contents->as_array()) {
    for (const auto& part : *parts)
      if (!decodes(part)) return false;
    return true;
  }
  return decodes(*contents);
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

qx::Format to_library(ExportFormat format) { return static_cast<qx::Format>(format); }
ExportFormat to_app(qx::Format format) { return static_cast<ExportFormat>(format); }

std::optional<ExportFormat> format_from_extension(std::string_view extension) {
  const auto format = qx::format_from_extension(extension);
  if (!format) return std::nullopt;
  return to_app(*format);
}

qx::ExportOptions library_options(const ext::ExportOptions& options) {
  qx::ExportOptions out;
  out.pages = options.pages;
  out.title = options.title;
  out.resolution = options.resolution;
  out.images = options.images;
  out.tables = options.detect_tables;
  out.single_sheet = options.one_sheet;
  out.jpeg_quality = options.jpeg_quality;
  return out;
}

std::shared_ptr<ext::ExportEngine> engine() { return std::make_shared<LibraryEngine>(); }

void install(app::QuorselApp& app) {
  auto& slot = ext::state<ext::ExportEngineSlot>(app);
  if (!slot.engine) slot.engine = engine();
}

std::string default_stem(const tab::Tab& tab, std::string_view fallback) {
  std::string stem;
  if (tab.path && tab.path->has_filename()) stem = shown_path(tab.path->stem());
  return stem.empty() ? std::string(fallback) : stem;
}

std::string saved_status(ExportFormat format, const std::filesystem::path& target, std::size_t textless) {
  std::string text = "Saved " + std::string(commands::format_label(format)) + " to " + shown_path(target);
  if (textless > 0)
    text += " (" + std::to_string(textless) + " page(s) have no text; run OCR first to convert them)";
  return text;
}

std::string unread_note(const std::vector<std::size_t>& pages) {
  if (pages.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) list += i + 1 == pages.size() ? " and " : ", ";
    list += std::to_string(pages[i] + 1);
  }
  return std::string(" (") + (pages.size() == 1 ? "page " : "pages ") + list + " could not be read)";
}

std::expected<void, std::string> save_as_job(jobs::JobCtx& ctx, ext::ExportEngine& engine, const Document& doc,
                                             ExportFormat format, const ext::ExportOptions& options,
                                             const std::filesystem::path& target) {
  CountingEngine counting(engine);
  auto ran = ext::export_job(ctx, counting, doc, format, options, target);
  if (!ran) return std::unexpected("The document could not be converted: " + ran.error());
  {
    // A file that could not be written fails the job with its path; files before it stay.
    std::lock_guard lock(ctx.shared->mutex);
    for (const auto& item : ctx.shared->items)
      if (!item.ok) return std::unexpected(item.name + " could not be written: " + item.message);
  }
  ctx.set_result(SavedAs{counting.textless});
  return {};
}

std::expected<void, std::string> text_job(jobs::JobCtx& ctx, const Document& doc, const std::filesystem::path& target,
                                          const persist::SaveOptions& save_options) {
  const std::size_t n = doc.page_count();
  TextSaved saved;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (ctx.cancelled()) return {};
    ctx.progress(i, n, "Page " + std::to_string(i + 1));
    auto page = quorsel_core::text::extract(doc, i);
    if (!page || !contents_decode(doc, i)) {
      saved.unread.push_back(i);
      continue;
    }
    text += page->text();
    text += "\n\n";
  }
  if (ctx.cancelled()) return {};
  auto written = persist::save(target, text_bytes(text), save_options);
  if (!written) return std::unexpected(written.error().message());
  jobs::ItemResult item;
  item.name = shown_path(target);
  item.ok = true;
  item.outputs.push_back(target);
  ctx.item(std::move(item));
  ctx.progress(n, n, "Done");
  ctx.set_result(std::move(saved));
  return {};
}

std::expected<void, std::string> page_images_job(jobs::JobCtx& ctx, const Document& doc,
                                                 const std::filesystem::path& folder, const std::string& stem) {
  const std::size_t n = doc.page_count();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(stem + "_Page_" + std::to_string(i + 1));
  const auto paths = pagetools::unique_paths(folder, names, "png");
  quorsel_core::render::RenderOptions options;
  options.scale = 150.0f / 72.0f;
  options.background = {255, 255, 255, 255};
  options.with_annotations = true;
  FilesWritten written;
  for (std::size_t i = 0; i < n; ++i) {
    if (ctx.cancelled()) return {};
    ctx.progress(i, n, shown_path(paths[i].filename()));
    auto bitmap = quorsel_core::render::render_page(*doc.pdf(), i, options);
    if (!bitmap) continue;
    auto png = quorsel_core::images::encode_page_png(bitmap->pixels, bitmap->width, bitmap->height);
    if (!png) continue;
    persist::SaveOptions save_options;
    save_options.user_document = true;
    save_options.create_new = true;
    if (!persist::save(paths[i], *png, save_options)) continue;
    ++written.count;
    jobs::ItemResult item;
    item.name = shown_path(paths[i]);
    item.ok = true;
    item.outputs.push_back(paths[i]);
    ctx.item(std::move(item));
  }
  ctx.progress(n, n, "Done");
  ctx.set_result(written);
  return {};
}

std::expected<void, std::string> images_job(jobs::JobCtx& ctx, const Document& doc,
                                            const std::filesystem::path& folder) {
  const std::size_t n = doc.page_count();
  FilesWritten written;
  for (std::size_t p = 0; p < n; ++p) {
    if (ctx.cancelled()) return {};
    ctx.progress(p, n, "Page " + std::to_string(p + 1));
    auto found = quorsel_core::extract::page_images(*doc.pdf(), p);
    if (!found) return std::unexpected(found.error().message());
    for (std::size_t i = 0; i < found->size(); ++i) {
      auto& image = (*found)[i];
      std::vector<std::uint8_t> bytes;
      if (image.jpeg) {
        bytes = std::move(*image.jpeg);
      } else if (auto png = quorsel_core::images::encode_png(image.pixels, image.width, image.height)) {
        bytes = std::move(*png);
      } else {
        return std::unexpected("An image of page " + std::to_string(p + 1) + " could not be encoded.");
      }
      const std::string name = "page" + std::to_string(p + 1) + "_image" + std::to_string(i + 1);
      const std::string names[] = {name};
      const auto path = pagetools::unique_paths(folder, names, image.jpeg ? "jpg" : "png").front();
      persist::SaveOptions save_options;
      save_options.user_document = true;
      save_options.create_new = true;
      auto saved = persist::save(path, bytes, save_options);
      if (!saved) return std::unexpected(shown_path(path) + " could not be written: " + saved.error().message());
      ++written.count;
      jobs::ItemResult item;
      item.name = shown_path(path);
      item.ok = true;
      item.outputs.push_back(path);
      ctx.item(std::move(item));
    }
  }
  ctx.progress(n, n, "Done");
  ctx.set_result(written);
  return {};
}

void export_to(app::QuorselApp& app, ExportFormat format, std::optional<std::filesystem::path> target) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || lost_refused(app, *tab)) return;
  if (!copy_allowed(*tab)) {
    app.dialogs.error = kCopyRefused;
    return;
  }
  if (!target) {
    const std::string extension(ext::default_extension(format));
    const std::vector<app::FileFilter> filters{{std::string(commands::format_label(format)), {extension}}};
    target = app.file_dialogs->save_file(default_stem(*tab, "document") + "." + extension, filters);
    if (!target) return;
  }
  std::shared_ptr<ext::ExportEngine> used = ext::state<ext::ExportEngineSlot>(app).engine;
  if (!used) used = engine();
  ext::ExportOptions options;
  options.title = tab->title;
  app.jobs.spawn_then<SavedAs>(
      nullptr, ext::export_title(*target, format),
      [doc = tab->doc, used, format, options, path = *target](jobs::JobCtx& ctx) {
        return save_as_job(ctx, *used, *doc, format, options, path);
      },
      [format, path = *target](app::QuorselApp& a, SavedAs saved) {
        a.set_status(saved_status(format, path, saved.textless));
      },
      export_failed);
}

void save_as_text(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || lost_refused(app, *tab)) return;
  if (!copy_allowed(*tab)) {
    app.dialogs.error = kTextRefused;
    return;
  }
  const std::vector<app::FileFilter> filters{{"Text", {"txt"}}};
  auto target = app.file_dialogs->save_file(default_stem(*tab, "document") + ".txt", filters);
  if (!target) return;
  app.jobs.spawn_then<TextSaved>(
      nullptr, "Save as Text \u201C" + shown_path(target->filename()) + "\u201D",
      [doc = tab->doc, path = *target](jobs::JobCtx& ctx) { return text_job(ctx, *doc, path); },
      [path = *target](app::QuorselApp& a, TextSaved saved) {
        a.set_status("Saved text to " + shown_path(path) + unread_note(saved.unread));
      },
      export_failed);
}

void save_as_images(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || lost_refused(app, *tab)) return;
  auto folder = app.file_dialogs->choose_folder("Choose a folder for page images");
  if (!folder) return;
  app.jobs.spawn_then<FilesWritten>(
      nullptr, "Save as Page Images to " + shown_path(*folder),
      [doc = tab->doc, folder = *folder, stem = default_stem(*tab, "page")](jobs::JobCtx& ctx) {
        return page_images_job(ctx, *doc, folder, stem);
      },
      [folder = *folder](app::QuorselApp& a, FilesWritten written) {
        a.set_status("Exported " + std::to_string(written.count) + " page image(s) to " + shown_path(folder));
      },
      export_failed);
}

void export_images(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || lost_refused(app, *tab)) return;
  if (!copy_allowed(*tab)) {
    app.dialogs.error = kCopyRefused;
    return;
  }
  auto folder = app.file_dialogs->choose_folder("Choose a folder for images");
  if (!folder) return;
  app.jobs.spawn_then<FilesWritten>(
      nullptr, "Export All Images to " + shown_path(*folder),
      [doc = tab->doc, folder = *folder](jobs::JobCtx& ctx) { return images_job(ctx, *doc, folder); },
      [folder = *folder](app::QuorselApp& a, FilesWritten written) {
        a.set_status("Exported " + std::to_string(written.count) + " image(s) to " + shown_path(folder));
      },
      export_failed);
}

}  // namespace tirven::export_cmd
