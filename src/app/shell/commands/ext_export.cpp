#include "app/shell/commands/ext_export.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include "app/shell/commands/ext_dialogs.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/syntax/utf8.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace tirven::ext {

namespace utf8 = quorsel_core::utf8;
namespace persist = quorsel_core::persist;
namespace pagetools = quorsel_core::pagetools;

namespace {

constexpr std::array<std::string_view, commands::kExportFormatCount> kExtensions{
    "docx", "xlsx", "pptx", "html", "rtf", "txt", "xml", "png", "jpg", "tif", "bmp"};

class Unavailable final : public ExportEngine {
 public:
  std::expected<ExportResult, std::string> run(const quorsel_core::document::Document&, ExportFormat,
                                               const ExportOptions&) override {
    return std::unexpected(std::string("Export is not available yet."));
  }
};

std::string lossy(const std::filesystem::path& path) { return utf8::decode_lossy(path.native()); }

}  // namespace

std::shared_ptr<ExportEngine> unavailable_engine() { return std::make_shared<Unavailable>(); }

std::string_view default_extension(ExportFormat format) {
  return kExtensions[static_cast<std::size_t>(format) % kExtensions.size()];
}

bool is_document_format(ExportFormat format) { return format <= ExportFormat::Xml; }

std::string export_title(const std::filesystem::path& target, ExportFormat format) {
  return "Export \u201C" + lossy(target.stem()) + "\u201D \u2014 " + std::string(commands::format_label(format));
}

std::expected<void, std::string> export_job(jobs::JobCtx& ctx, ExportEngine& engine,
                                            const quorsel_core::document::Document& doc, ExportFormat format,
                                            const ExportOptions& options, const std::filesystem::path& target) {
  ctx.progress(0, 1, "Analysing pages");
  auto result = engine.run(doc, format, options);
  if (!result) return std::unexpected(std::move(result).error());
  if (ctx.cancelled()) return {};

  if (is_document_format(format) && !result->pages_without_text.empty()) {
    std::string pages;
    for (const std::size_t page : result->pages_without_text)
      pages += (pages.empty() ? "" : ", ") + std::to_string(page + 1);
    ctx.warn("Pages without a text layer were exported as images only: " + pages +
             ". Run OCR to make their text editable.");
  }

  auto& outputs = result->outputs;
  const std::filesystem::path folder = target.parent_path();
  const std::string base = target.has_filename() ? lossy(target.stem()) : "Export";
  const std::string extension =
      target.has_extension() ? lossy(target.extension()).substr(1) : std::string(default_extension(format));

  // Only the target the user confirmed may be replaced; every other name is numbered past
  // whatever is on disk already.
  const bool first_is_target = !outputs.empty() && outputs.front().suffix.empty();
  std::vector<std::string> names;
  for (std::size_t i = first_is_target ? 1 : 0; i < outputs.size(); ++i) names.push_back(base + outputs[i].suffix);
  const auto numbered = pagetools::unique_paths(folder, names, extension);

  const std::size_t n = outputs.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (ctx.cancelled()) break;
    const bool replaces = i == 0 && first_is_target;
    const std::filesystem::path path = replaces ? target : numbered[first_is_target ? i - 1 : i];
    ctx.progress(i + 1, n, lossy(path.filename()));
    persist::SaveOptions save_options;
    save_options.user_document = true;
    save_options.create_new = !replaces;
    auto saved = persist::save(path, outputs[i].bytes, save_options);
    jobs::ItemResult item;
    item.name = lossy(path);
    item.ok = saved.has_value();
    if (saved)
      item.outputs.push_back(path);
    else
      item.message = saved.error().message();
    ctx.item(std::move(item));
  }
  if (!ctx.cancelled()) ctx.progress(n, n, "Done");
  return {};
}

void start_export(app::QuorselApp& app, ExportFormat format, ExportOptions options, std::filesystem::path target,
                  bool open_after) {
  const tab::Tab* tab = app.active_tab();
  if (!tab) return;
  std::shared_ptr<ExportEngine> engine = state<ExportEngineSlot>(app).engine;
  if (!engine) engine = unavailable_engine();
  std::string title = export_title(target, format);
  const std::uint64_t id = app.jobs.spawn(
      nullptr, std::move(title),
      [doc = tab->doc, engine = std::move(engine), format, options = std::move(options),
       target = std::move(target)](jobs::JobCtx& ctx) { return export_job(ctx, *engine, *doc, format, options, target); });
  if (auto* job = app.jobs.find(id)) job->open_output = open_after;
}

// The name the save panel proposes: the document's file name with the format's extension,
// or the tab's title for a document without a usable path.
std::string suggested_name(const tab::Tab& tab, ExportFormat format) {
  std::string stem;
  if (tab.path && tab.path->has_filename()) stem = lossy(tab.path->stem());
  if (stem.empty()) stem = tab.title;
  return stem + "." + std::string(default_extension(format));
}

namespace dialogs {

namespace a11y = app_a11y;
namespace form = tirven::dialogs;

namespace {

enum class OptionRow { EditableNote, OneSheet, Resolution, None };

OptionRow option_row(ExportFormat format) {
  switch (format) {
    case ExportFormat::Xlsx: return OptionRow::OneSheet;
    case ExportFormat::Text:
    case ExportFormat::Xml: return OptionRow::None;
    case ExportFormat::Png:
    case ExportFormat::Jpeg:
    case ExportFormat::Tiff:
    case ExportFormat::Bmp: return OptionRow::Resolution;
    default: return OptionRow::EditableNote;
  }
}

void format_combo(ExportDialog& dialog) {
  form::form_row("Format:");
  const auto current = static_cast<ExportFormat>(dialog.format % commands::kExportFormatCount);
  const std::string preview(commands::format_label(current));
  if (a11y::begin_combo("##export_format", preview.c_str())) {
    for (std::size_t i = 0; i < commands::kExportFormatCount; ++i) {
      const std::string label(commands::format_label(static_cast<ExportFormat>(i)));
      if (a11y::selectable(label.c_str(), i == dialog.format)) dialog.format = static_cast<std::uint8_t>(i);
    }
    a11y::end_combo();
  }
  a11y::name("Format");
}

// The format's options: a resolution is a row of the form (`in_form`), the others follow it.
void options(ExportDialog& dialog, bool in_form) {
  const auto format = static_cast<ExportFormat>(dialog.format % commands::kExportFormatCount);
  if (in_form != (option_row(format) == OptionRow::Resolution)) return;
  switch (option_row(format)) {
    case OptionRow::EditableNote:
      chrome::fit::note(
          "Text, headings, lists, ruled tables and images are recreated as editable content. Pages that are "
          "only scanned images need OCR first to produce text.");
      break;
    case OptionRow::OneSheet: a11y::checkbox("Put all pages on one worksheet", &dialog.one_sheet); break;
    case OptionRow::Resolution: {
      form::form_row("Resolution:");
      ImGui::SetNextItemWidth(100);
      ImGui::DragFloat("##export_dpi", &dialog.resolution, 1.0f, 36, 1200, "%.0f dpi", ImGuiSliderFlags_AlwaysClamp);
      a11y::item(a11y::Role::Slider, "Resolution", std::to_string(std::lround(dialog.resolution)) + " dpi");
      if (format == ExportFormat::Jpeg) {
        form::form_row("Quality:");
        int quality = dialog.quality;
        ImGui::SetNextItemWidth(80);
        if (ImGui::DragInt("##export_quality", &quality, 1.0f, 1, 100, "%d", ImGuiSliderFlags_AlwaysClamp))
          dialog.quality = static_cast<std::uint8_t>(std::clamp(quality, 1, 100));
        a11y::item(a11y::Role::Slider, "Quality", std::to_string(dialog.quality));
      }
      break;
    }
    case OptionRow::None: break;
  }
}

}  // namespace

Outcome body(app::QuorselApp& app, ExportDialog& dialog, bool confirmed) {
  const tab::Tab* tab = app.active_tab();
  const std::size_t page_count = tab ? tab->doc->page_count() : 0;

  if (form::begin_form("export_form", form::label_column({"Format:", "Pages:", "Resolution:", "Quality:"}))) {
    format_combo(dialog);
    form::form_row("Pages:");
    ImGui::SetNextItemWidth(160);
    const std::string hint = "all (1\u2013" + std::to_string(page_count) + ")";
    a11y::input_text_with_hint("##export_range", hint.c_str(), &dialog.range);
    a11y::name("Pages");
    options(dialog, true);
    form::end_form();
  }
  options(dialog, false);
  a11y::checkbox("Open the result when done", &dialog.open_after);
  auto pages = parse_range(dialog.range, page_count);
  if (!pages) {
    ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
    a11y::text(pages.error());
    ImGui::PopStyleColor();
  }
  ImGui::BeginDisabled(!pages);
  const bool pressed = window_keys::default_button("Export\u2026");
  ImGui::EndDisabled();

  if (!(pressed || confirmed) || !pages) return Outcome::Keep;
  if (!tab) return Outcome::Finish;
  const auto format = static_cast<ExportFormat>(dialog.format % commands::kExportFormatCount);
  const std::vector<app::FileFilter> filters{
      {std::string(commands::format_label(format)), {std::string(default_extension(format))}}};
  auto target = app.file_dialogs->save_file(suggested_name(*tab, format), filters);
  if (!target) return Outcome::Keep;
  ExportOptions chosen;
  chosen.pages = std::move(*pages);
  chosen.title = tab->title;
  chosen.resolution = dialog.resolution;
  chosen.jpeg_quality = dialog.quality;
  chosen.one_sheet = dialog.one_sheet;
  start_export(app, format, std::move(chosen), std::move(*target), dialog.open_after);
  return Outcome::Finish;
}

}  // namespace dialogs

namespace {

template <ExportFormat Format>
bool open_export(app::QuorselApp& app) {
  ExportDialog d;
  d.format = static_cast<std::uint8_t>(Format);
  app.ext.dialog = std::move(d);
  return true;
}

constexpr CommandRow kExportRows[] = {
    {"convert.word", "Convert", "To Microsoft Word…", "docx export office", 3, open_export<ExportFormat::Docx>},
    {"convert.excel", "Convert", "To Microsoft Excel…", "xlsx spreadsheet tables export office", 3, open_export<ExportFormat::Xlsx>},
    {"convert.powerpoint", "Convert", "To Microsoft PowerPoint…", "pptx slides export office", 3, open_export<ExportFormat::Pptx>},
    {"convert.html", "Convert", "To HTML…", "web page export", 3, open_export<ExportFormat::Html>},
    {"convert.rtf", "Convert", "To RTF…", "rich text export", 3, open_export<ExportFormat::Rtf>},
    {"convert.text", "Convert", "To Text…", "txt plain export", 3, open_export<ExportFormat::Text>},
    {"convert.xml", "Convert", "To XML…", "structure export", 3, open_export<ExportFormat::Xml>},
    {"convert.image", "Convert", "To Images…", "png jpeg tiff bmp export pictures", 1, open_export<ExportFormat::Png>},
};

}  // namespace

RowSpan export_rows() { return kExportRows; }

}  // namespace tirven::ext
