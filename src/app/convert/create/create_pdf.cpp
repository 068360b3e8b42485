#include "app/convert/create/create_pdf.h"

#include <algorithm>
#include <deque>
#include <utility>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/window_keys.h"
#include "app/document/precheck/isolation.h"
#include "core/document/document.h"
#include "core/organize/extract.h"
#include "core/syntax/utf8.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"
#include "platform/net/http.h"

namespace tirven::create_pdf {

namespace cvui_detail {

namespace fs = std::filesystem;
namespace a11y = app_a11y;
namespace cv = quorsel_convert;

const std::vector<app::FileFilter>& office_filter() {
  static const std::vector<app::FileFilter> kFilter{
      {"Office, OpenDocument, RTF and HTML",
       {"doc", "docx", "odt", "rtf", "xls", "xlsx", "ods", "csv", "ppt", "pptx", "odp", "pages", "wpd", "webarchive",
        "vsd", "html", "htm", "xhtml"}}};
  return kFilter;
}

const std::vector<app::FileFilter>& batch_filter() {
  static const std::vector<app::FileFilter> kFilter{
      {"Supported files",
       {"pdf",  "png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "txt",  "md",  "doc",   "docx",
        "odt",  "rtf", "xls", "xlsx", "ods", "csv", "ppt", "pptx", "odp",  "html", "htm", "xhtml", "webarchive"}}};
  return kFilter;
}

std::string file_name(const fs::path& path) { return quorsel_core::utf8::decode_lossy(path.filename().native()); }

// The file name before its last '.', the whole name without one.
std::string stem_of(const fs::path& path) {
  const std::string name = file_name(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The page's body as text for its links; none when it could not be fetched.
std::optional<std::string> fetch_text(const std::string& address, const CaptureSettings& settings, jobs::JobCtx& ctx) {
  tirven::platform::http::Request request;
  request.url = address;
  request.max_body = settings.max_body;
  request.time_limit = settings.fetch_limit;
  request.connect_limit = settings.connect_limit;
  request.cancelled = [&ctx] { return ctx.cancelled(); };
  auto response = tirven::platform::http::exchange(request);
  if (!response) return std::nullopt;
  return std::string(response->body.begin(), response->body.end());
}

void start_capture(app::QuorselApp& app, const CaptureWindow& w) {
  const std::string address = trimmed(w.address);
  const std::size_t limit = w.page_limit, levels = w.levels;
  app.jobs.spawn_then<std::vector<std::uint8_t>>(
      nullptr, "Create PDF from " + address,
      [address, limit, levels](jobs::JobCtx& ctx) { return capture_web(ctx, address, limit, levels); },
      [address](app::QuorselApp& a, std::vector<std::uint8_t> bytes) {
        std::vector<std::string> refused;
        if (!ext::passes_check(a, address, bytes, refused)) {
          if (!refused.empty()) a.dialogs.error = refused.front();
          return;
        }
        ext::open_untitled(a, capture_name(address), std::move(bytes));
      });
}

}  // namespace cvui_detail

std::optional<std::string> output_refused(const std::vector<std::uint8_t>& bytes) {
  if (!isolation::enabled()) return std::nullopt;
  auto probe = isolation::probe(bytes, isolation::GATE_LIMITS);
  if (!probe) return "the converted document did not pass the check: " + probe.error().text();
  if (probe->pages == 0 || probe->error)
    return "the converted document did not pass the check: " + probe->error.value_or("it has no pages");
  return std::nullopt;
}

std::string capture_name(std::string_view address) {
  std::string_view name = address;
  const auto sep = name.find("://");
  if (sep != std::string_view::npos) {
    name = name.substr(sep + 3);
    const auto again = name.find("://");
    if (again != std::string_view::npos) name = name.substr(0, again);
  }
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return std::string(name);
}

std::expected<std::vector<std::uint8_t>, std::string> any_to_pdf(const std::filesystem::path& path) {
  if (auto own = ext::file_to_pdf(path)) return std::move(*own);
  auto converted = quorsel_convert::file_to_pdf(path);
  if (!converted) return std::unexpected(converted.error().message());
  return std::move(converted->bytes);
}

void convert_and_open(app::QuorselApp& app, const std::filesystem::path& path) {
  const std::string name = cvui_detail::file_name(path);
  const std::string stem = cvui_detail::stem_of(path);
  app.jobs.spawn_then<std::vector<std::uint8_t>>(
      nullptr, "Create PDF from \u201c" + name + "\u201d",
      [path, stem](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Converting");
        auto converted = quorsel_convert::file_to_pdf(path);
        if (!converted) return std::unexpected(converted.error().message());
        ctx.item(jobs::ItemResult{stem + " (with " + converted->label + ")", {}, {}, true});
        ctx.set_result(std::move(converted->bytes));
        return {};
      },
      [path, stem](app::QuorselApp& a, std::vector<std::uint8_t> bytes) {
        // Converter output is outside content: the document check sees it before it opens.
        std::vector<std::string> refused;
        if (!ext::passes_check(a, path, bytes, refused)) {
          if (!refused.empty()) a.dialogs.error = refused.front();
          return;
        }
        ext::open_untitled(a, stem, std::move(bytes));
      });
}

std::expected<void, std::string> capture_web(jobs::JobCtx& ctx, const std::string& address, std::size_t page_limit,
                                             std::size_t levels, const CaptureSettings& settings) {
  struct Entry {
    std::string address;
    std::size_t depth;
  };
  std::deque<Entry> queue{{address, 1}};
  std::vector<std::string> seen{address};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pages;
  while (!queue.empty()) {
    Entry entry = std::move(queue.front());
    queue.pop_front();
    if (ctx.cancelled() || pages.size() >= page_limit) break;
    ctx.progress(pages.size(), std::min(seen.size(), page_limit), entry.address);
    auto printed = settings.print ? settings.print(entry.address) : quorsel_convert::url_to_pdf(entry.address);
    if (!printed) {
      ctx.item(jobs::ItemResult{entry.address, printed.error().message(), {}, false});
      continue;
    }
    if (settings.check_outputs) {
      if (auto refused = output_refused(printed->bytes)) {
        ctx.item(jobs::ItemResult{entry.address, *refused, {}, false});
        continue;
      }
    }
    pages.emplace_back(entry.address, std::move(printed->bytes));
    ctx.item(jobs::ItemResult{entry.address, {}, {}, true});
    if (entry.depth >= levels) continue;
    const auto body = cvui_detail::fetch_text(entry.address, settings, ctx);
    if (!body) continue;
    for (auto& link : quorsel_convert::same_host_links(*body, entry.address)) {
      if (std::ranges::find(seen, link) != seen.end()) continue;
      if (seen.size() >= 4 * page_limit) continue;
      seen.push_back(link);
      queue.push_back({std::move(link), entry.depth + 1});
    }
  }
  if (pages.empty()) return std::unexpected("no page could be captured");
  std::vector<quorsel_core::organize::CombineInput> inputs;
  const std::vector<std::uint8_t>* only = nullptr;  // the bytes of the one page that opened
  for (const auto& [page_address, bytes] : pages) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    if (!doc) continue;  // left out silently
    inputs.push_back({page_address, std::move(*doc)});
    only = &bytes;
  }
  if (inputs.empty()) return std::unexpected("no page could be captured");
  if (inputs.size() == 1) {
    ctx.set_result(*only);
    return {};
  }
  auto combined = quorsel_core::organize::combine(inputs);
  if (!combined) return std::unexpected(combined.error().message());
  ctx.set_result(std::vector<std::uint8_t>(combined->begin(), combined->end()));
  return {};
}

std::expected<void, std::string> batch(jobs::JobCtx& ctx, const std::vector<std::filesystem::path>& files,
                                       const std::filesystem::path& folder, bool check_outputs) {
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (ctx.cancelled()) break;
    const std::string name = cvui_detail::file_name(files[i]);
    ctx.progress(i, n, name);
    auto bytes = any_to_pdf(files[i]);
    if (!bytes) {
      ctx.item(jobs::ItemResult{name, bytes.error(), {}, false});
      continue;
    }
    if (check_outputs) {
      if (auto refused = output_refused(*bytes)) {
        ctx.item(jobs::ItemResult{name, *refused, {}, false});
        continue;
      }
    }
    const std::vector<std::string> stems{cvui_detail::stem_of(files[i])};
    const auto target = quorsel_core::pagetools::unique_paths(folder, stems, "pdf").front();
    quorsel_core::persist::SaveOptions options;
    options.user_document = true;
    options.validate = std::optional<std::string>();  // the PDF check, no password
    // A file that appeared after the name was chosen is not replaced.
    options.create_new = true;
    auto saved = quorsel_core::persist::save(target, *bytes, options);
    if (!saved) {
      ctx.item(jobs::ItemResult{name, saved.error().message(), {}, false});
      continue;
    }
    ctx.item(jobs::ItemResult{name, {}, {target}, true});
  }
  ctx.progress(n, n, "Done");
  return {};
}

namespace {

bool from_web(app::QuorselApp& app) {
  ext::state<State>(app).window = CaptureWindow{};
  return true;
}

bool from_office(app::QuorselApp& app) {
  const auto files = app.file_dialogs->open_files(cvui_detail::office_filter(), true);
  for (const auto& f : files) convert_and_open(app, f);
  return true;
}

bool convert_batch(app::QuorselApp& app) {
  auto files = app.file_dialogs->open_files(cvui_detail::batch_filter(), true);
  if (files.empty()) return true;
  const auto folder = app.file_dialogs->choose_folder("Folder for the PDFs");
  if (!folder) return true;
  const std::string title = "Convert " + std::to_string(files.size()) + " file(s) to PDF";
  app.jobs.spawn(nullptr, title, [files = std::move(files), out = *folder](jobs::JobCtx& ctx) {
    return batch(ctx, files, out);
  });
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Create", "", "", 0},
    {"create.office", "Create", "PDF from Office or HTML File…", "word docx excel xlsx powerpoint pptx rtf odt html convert", 0, from_office},
    {"create.web", "Create", "PDF from Web Page…", "url website html capture", 0, from_web},
    {"create.batch", "Create", "Convert Files to Separate PDFs…", "batch multiple many convert", 0, convert_batch},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  namespace a11y = cvui_detail::a11y;
  auto& state = ext::state<State>(app);
  if (!state.window) return;
  CaptureWindow& w = *state.window;
  bool possible = false;
  for (const auto& t : quorsel_convert::detect())
    possible = possible || t.kind == quorsel_convert::Tool::Browser || t.kind == quorsel_convert::Tool::Wkhtmltopdf;
  bool open = true;
  bool create = false;
  ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Create PDF from Web Page", &open)) {
    if (dialogs::begin_form("web_form")) {
      dialogs::form_row("Address:");
      ImGui::SetNextItemWidth(320);
      a11y::input_text("##address", &w.address);
      a11y::name("Address");
      dialogs::form_row("Levels:");
      int levels = static_cast<int>(w.levels);
      ImGui::SetNextItemWidth(90);
      if (ImGui::InputInt("##levels", &levels, 0, 0)) w.levels = static_cast<unsigned>(std::clamp(levels, 1, 3));
      a11y::item(a11y::Role::TextInput, "Levels", std::to_string(w.levels));
      ImGui::SameLine();
      dialogs::label_for_field("Up to");
      ImGui::SameLine();
      int limit = static_cast<int>(w.page_limit);
      ImGui::SetNextItemWidth(90);
      if (ImGui::InputInt("##page_limit", &limit, 0, 0)) w.page_limit = static_cast<unsigned>(std::clamp(limit, 1, 100));
      a11y::item(a11y::Role::TextInput, "Pages", std::to_string(w.page_limit));
      dialogs::beside_if_fits(ImGui::CalcTextSize("pages, same site only").x);
      dialogs::label_for_field("pages, same site only");
      dialogs::end_form();
    }
    const char* note = "The page is loaded in a separate, private browser profile; nothing from your own browser is used.";
    bool enabled = false;
    if (possible) {
      a11y::text_disabled(note);
      enabled = (w.address.starts_with("http://") || w.address.starts_with("https://")) && w.address.size() > 10;
    } else {
      ImGui::TextColored(ImVec4(0.85f, 0.45f, 0.1f, 1.0f), "%s",
                         "Install Chromium, Google Chrome, Microsoft Edge or wkhtmltopdf to capture web pages.");
      a11y::item(a11y::Role::Label, "Install Chromium, Google Chrome, Microsoft Edge or wkhtmltopdf to capture web pages.");
      a11y::text_disabled(note);
    }
    a11y::action_row();
    ImGui::BeginDisabled(!enabled);
    create = window_keys::default_button("Create") && enabled;
    ImGui::EndDisabled();
  }
  a11y::end_window();
  if (!open) {
    state.window.reset();
    return;
  }
  if (create) {
    const CaptureWindow chosen = w;
    state.window.reset();
    cvui_detail::start_capture(app, chosen);
  }
}

}  // namespace tirven::create_pdf
