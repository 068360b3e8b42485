#include "app/convert/optimize/optimizer.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/chrome/fit_text.h"
#include "core/document/security.h"
#include "core/signatures/signatures.h"
#include "core/syntax/textstr.h"
#include "core/write/persist.h"

namespace tirven::optimizer {

namespace {

namespace opt_a11y = tirven::app_a11y;

constexpr const char* kAuditWindow = "Audit Space Usage";
constexpr const char* kAuditResultWindow = "Audit Space Usage###audit_result";

void draw_audit(AuditResult& result, bool& open) {
  // A window of its own, not the one that said it was measuring: it takes the height of its
  // rows when it appears (as far as the screen allows), not the measuring window's two lines.
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_Appearing);
  if (opt_a11y::begin_window(kAuditResultWindow, &open)) {
    opt_a11y::text("\u201c" + result.title + "\u201d: " + quorsel_core::textstr::byte_size(result.total, 2));
    if (ImGui::BeginTable("audit_rows", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableNextRow();
      for (const char* head : {"Content", "Bytes", "Share", "Objects"}) {
        ImGui::TableNextColumn();
        dialogs::strong(head);
      }
      for (const auto& row : result.rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        opt_a11y::text(row.category);
        ImGui::TableNextColumn();
        opt_a11y::text(quorsel_core::textstr::byte_size(row.bytes, 2));
        ImGui::TableNextColumn();
        opt_a11y::text(share_text(row.bytes, result.total));
        ImGui::TableNextColumn();
        if (row.objects != 0) opt_a11y::text(std::to_string(row.objects));
      }
      ImGui::EndTable();
    }
    chrome::fit::note(
        "Objects shared by several kinds of content are counted once, under the first kind that uses them.");
  }
  opt_a11y::end_window();
}

// The window while its job measures: it stays drawn and says so.
void draw_auditing(app::QuorselApp& app, const Auditing& auditing, bool& open) {
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_Appearing);
  if (opt_a11y::begin_window(kAuditWindow, &open)) {
    opt_a11y::text("\u201c" + auditing.title + "\u201d");
    const jobs::Job* job = app.jobs.find(auditing.job);
    const jobs::JobState js = job ? job->state() : jobs::JobState{};
    opt_a11y::text_disabled(js.kind == jobs::JobState::Kind::Failed ? js.label()
                                                                    : std::string("Measuring space usage\u2026"));
  }
  opt_a11y::end_window();
}

// What the job hands to the UI thread.
struct OptimizedBytes {
  std::vector<std::uint8_t> bytes;
  bool keep = true;  // false: not smaller and nothing removed for its own sake
};

void finish(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t revision, const std::string& title,
            OptimizedBytes result) {
  // A result that is not smaller is not wanted anywhere, as a separate copy either.
  if (!result.keep) {
    app.set_status(kNotSmallerStatus);
    return;
  }
  tab::Tab* tab = app.tab_by_id(tab_id);
  if (!tab || tab->revision != revision) {
    ext::open_untitled(app, title + " (optimized)", std::move(result.bytes));
    app.dialogs.error = "The document changed while it was being optimized, so the result was opened as a separate copy.";
    return;
  }
  if (auto replaced = tab->replace_bytes(std::move(result.bytes), tab->doc->password()); !replaced) {
    app.dialogs.error = "The optimized document could not be opened: " + replaced.error().message();
    return;
  }
  app.set_status(kOptimizedStatus);
}

namespace opt = quorsel_core::optimize;

const app::FileFilter kPresetFilter{"Optimizer settings", {"optimize"}};

void ppi_field(const char* id, const char* name, double& value, double max) {
  ImGui::SetNextItemWidth(90);
  if (ImGui::InputDouble(id, &value, 0, 0, "%.0f ppi")) value = std::clamp(value, 24.0, max);
  // A raw field: recorded (and reached by Tab) through item, which name alone would not do.
  opt_a11y::item(opt_a11y::Role::TextInput, name);
}

void flags_panel(std::span<const std::pair<const char*, bool*>> boxes) {
  for (const auto& [label, flag] : boxes) opt_a11y::checkbox(label, flag);
}

void draw_panel(std::size_t panel, opt::Settings& s) {
  switch (panel) {
    case 0:
      class_ui("Colour images", s.colour, false);
      ImGui::Dummy({0, 4});
      class_ui("Greyscale images", s.grey, false);
      ImGui::Dummy({0, 4});
      class_ui("Monochrome images", s.mono, true);
      break;
    case 1:
      opt_a11y::checkbox("Unembed standard fonts (Helvetica/Arial, Times, Courier, Symbol, Zapf Dingbats)",
                         &s.unembed_standard_fonts);
      opt_a11y::text_disabled("Subset and symbolic fonts are kept embedded because removing them would change how text displays.");
      break;
    case 2: {
      const std::pair<const char*, bool*> boxes[] = {
          {"JavaScript actions", &s.remove_javascript},
          {"Form submission, import and reset actions", &s.remove_form_actions},
          {"Flatten form fields", &s.flatten_form_fields},
          {"Alternate images", &s.remove_alternate_images},
          {"Embedded page thumbnails", &s.remove_thumbnails},
          {"Document tags (structure) \u2014 reduces accessibility", &s.remove_structure},
          {"Bookmarks", &s.remove_bookmarks},
          {"Links to external files and web pages", &s.remove_external_links},
          {"Embedded search index", &s.remove_search_index}};
      flags_panel(boxes);
      break;
    }
    case 3: {
      const std::pair<const char*, bool*> boxes[] = {{"Comments", &s.remove_comments},
                                                     {"File attachments", &s.remove_attachments},
                                                     {"Document metadata (XMP)", &s.remove_metadata},
                                                     {"Private data of other applications", &s.remove_private_data}};
      flags_panel(boxes);
      break;
    }
    default: {
      const std::pair<const char*, bool*> boxes[] = {
          {"Compress document structure (object streams)", &s.object_streams},
          {"Re-encode LZW streams with Flate", &s.lzw_to_flate},
          {"Optimize page content", &s.optimize_content},
          {"Remove links to pages that no longer exist", &s.remove_invalid_links}};
      flags_panel(boxes);
      break;
    }
  }
}

void load_preset(app::QuorselApp& app, opt::Settings& settings) {
  if (!app.file_dialogs) return;
  const auto files = app.file_dialogs->open_files_titled("Load Optimizer Settings", {kPresetFilter}, false);
  if (files.empty()) return;
  std::ifstream in(files.front(), std::ios::binary);
  if (!in) return;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return;
  settings = opt::read_preset(bytes);
}

void save_preset(app::QuorselApp& app, const opt::Settings& settings) {
  if (!app.file_dialogs) return;
  const auto chosen = app.file_dialogs->save_file("Custom.optimize", {kPresetFilter});
  if (!chosen) return;
  const std::string text = opt::write_preset(settings);
  if (auto saved = quorsel_core::persist::save(*chosen, std::vector<std::uint8_t>(text.begin(), text.end())); !saved)
    app.dialogs.error = "The settings could not be saved: " + saved.error().message();
}

void draw_optimizer(app::QuorselApp& app, State& st) {
  opt::Settings& s = *st.settings;
  bool open = true, load = false, save = false, audit = false, go = false;
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  if (opt_a11y::begin_action_window("PDF Optimizer", &open)) {
    opt_a11y::text("Settings:");
    // The row wraps where the window is too narrow for it.
    const auto next = [](const char* label) { dialogs::beside_if_fits(dialogs::button_width(label)); };
    next("Standard");
    if (opt_a11y::button("Standard")) s = opt::standard();
    next("Mobile");
    if (opt_a11y::button("Mobile")) s = opt::mobile();
    next("High quality");
    if (opt_a11y::button("High quality")) s = opt::high_quality();
    next("Load\u2026");
    load = opt_a11y::button("Load\u2026");
    next("Save\u2026");
    save = opt_a11y::button("Save\u2026");
    next("Audit Space Usage\u2026");
    audit = opt_a11y::button("Audit Space Usage\u2026");
    ImGui::Separator();
    const char* panels[] = {"Images", "Fonts", "Discard Objects", "Discard User Data", "Clean Up"};
    for (std::size_t i = 0; i < std::size(panels); ++i) {
      if (i > 0) dialogs::beside_if_fits(dialogs::button_width(panels[i]));
      if (dialogs::choice_button(panels[i], st.panel == i)) st.panel = i;
    }
    ImGui::Separator();
    draw_panel(st.panel, s);
    ImGui::Separator();
    opt_a11y::action_row();
    go = window_keys::default_button("Optimize");
  }
  opt_a11y::end_window();
  if (load) load_preset(app, s);
  if (save) save_preset(app, s);
  if (!open) {
    st.settings.reset();
    return;
  }
  if (audit) ext::run_row(module_rows(), app, "optimize.audit");
  if (go) {
    const opt::Settings chosen = s;
    st.settings.reset();
    start(app, chosen);
  }
}

}  // namespace

void class_ui(const char* title, opt::ClassSettings& c, bool mono) {
  ImGui::PushID(title);
  dialogs::strong(title);
  // Rows wrap where the window is narrower than they are. Every class's fields start at one x,
  // after the wider of the check box and the label that begin its rows.
  const ImGuiStyle& st = ImGui::GetStyle();
  const float labels = std::max(dialogs::marked_width("Downsample to"), dialogs::label_column({"Compression:"}));
  if (!dialogs::begin_form("class_form", labels)) {
    ImGui::PopID();
    return;
  }
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  opt_a11y::checkbox("Downsample to", &c.downsample);
  ImGui::TableNextColumn();
  ppi_field("##to", "Downsample to (ppi)", c.target_ppi, 1200);
  dialogs::beside_if_fits(ImGui::CalcTextSize("for images above").x + st.ItemSpacing.x + 90);
  dialogs::label_for_field("for images above");
  ImGui::SameLine();
  ppi_field("##above", "for images above (ppi)", c.above_ppi, 2400);
  dialogs::form_row("Compression:");
  if (opt_a11y::radio_button("Retain", c.compression == opt::Compression::Retain)) c.compression = opt::Compression::Retain;
  if (!mono) {
    dialogs::beside_if_fits(dialogs::marked_width("JPEG"));
    if (opt_a11y::radio_button("JPEG", c.compression == opt::Compression::Jpeg)) c.compression = opt::Compression::Jpeg;
  }
  dialogs::beside_if_fits(dialogs::marked_width("Lossless (Flate)"));
  if (opt_a11y::radio_button("Lossless (Flate)", c.compression == opt::Compression::Flate))
    c.compression = opt::Compression::Flate;
  if (c.compression == opt::Compression::Jpeg) {
    dialogs::beside_if_fits(ImGui::CalcTextSize("Quality:").x + st.ItemSpacing.x + 140);
    dialogs::label_for_field("Quality:");
    ImGui::SameLine();
    int q = c.quality;
    ImGui::SetNextItemWidth(140);
    if (opt_a11y::slider_int("##quality", &q, 10, 100, "%d", ImGuiSliderFlags_AlwaysClamp))
      c.quality = static_cast<std::uint8_t>(std::clamp(q, 10, 100));
    opt_a11y::name("Quality");
  }
  dialogs::end_form();
  ImGui::PopID();
}

std::string saving_text(const quorsel_core::optimize::Report& r) {
  const double saved = (static_cast<double>(r.input_size) - static_cast<double>(r.optimized_size)) * 100.0 /
                       static_cast<double>(std::max<std::uint64_t>(r.input_size, 1));
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.0f", saved);
  return quorsel_core::textstr::byte_size(r.input_size, 2) + " \u2192 " +
         quorsel_core::textstr::byte_size(r.optimized_size, 2) + " (" + percent + "% smaller)";
}

bool removes_for_its_own_sake(const quorsel_core::optimize::Settings& s) {
  return s.remove_javascript || s.remove_form_actions || s.remove_structure || s.remove_comments ||
         s.flatten_form_fields || s.remove_bookmarks || s.remove_metadata || s.remove_attachments ||
         s.remove_external_links || s.remove_search_index;
}

void start(app::QuorselApp& app, const quorsel_core::optimize::Settings& settings) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  // Its result replaces the tab or, once the tab changed, opens as a new one.
  if (auto why = tab::lost_refusal(*tab)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  if (quorsel_core::document::security(*tab->doc).encrypted) {
    app.dialogs.notice = kEncryptedError;
    return;
  }
  const auto fields = quorsel_core::signatures::signature_fields(*tab->doc);
  if (std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.is_signed; }))
    // The program's own warning: a notice, not a document script's alert.
    app.dialogs.notice = kSignedAlert;
  const std::uint64_t tab_id = tab->id, revision = tab->revision;
  std::string title = tab->title;
  app.jobs.spawn_then<OptimizedBytes>(
      nullptr, "Optimize \u201c" + title + "\u201d",
      [doc = tab->doc, settings](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto report = quorsel_core::optimize::optimize(*doc, settings, [&ctx](std::string_view step) {
          ctx.progress(0, 1, step);
          return ctx.cancelled();
        });
        if (!report) return std::unexpected(report.error().message());
        ctx.item(jobs::ItemResult{saving_text(*report), {}, {}, true});
        for (const std::string& w : report->warnings) ctx.warn(w);
        const bool keep = report->smaller() || removes_for_its_own_sake(settings);
        ctx.set_result(OptimizedBytes{std::move(report->bytes), keep});
        return {};
      },
      [tab_id, revision, title](app::QuorselApp& a, OptimizedBytes result) {
        finish(a, tab_id, revision, title, std::move(result));
      });
}

AuditResult audit_result(std::string title, const quorsel_core::document::Document& doc) {
  AuditResult r;
  r.title = std::move(title);
  r.total = doc.data() ? doc.data()->size() : 0;
  r.rows = quorsel_core::optimize::audit(doc);
  return r;
}

std::string share_text(std::uint64_t bytes, std::uint64_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                static_cast<double>(bytes) * 100.0 / static_cast<double>(std::max<std::uint64_t>(total, 1)));
  return text;
}

namespace {

bool open_optimizer(app::QuorselApp& app) {
  auto& st = ext::state<State>(app);
  st.panel = 0;
  st.settings = quorsel_core::optimize::standard();
  return true;
}

bool reduce_size(app::QuorselApp& app) {
  start(app, quorsel_core::optimize::standard());
  return true;
}

bool audit_space(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return true;
  // The document as it is now, measured on a job (a large file takes a second or more).
  std::string title = tab->title;
  auto& st = ext::state<State>(app);
  const std::uint64_t serial = ++st.audits;
  const std::uint64_t job = app.jobs.spawn_then<AuditResult>(
      nullptr, "Audit space usage of \u201c" + title + "\u201d",
      [doc = tab->doc, title](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Measuring");
        ctx.set_result(audit_result(title, *doc));
        return {};
      },
      [serial](app::QuorselApp& a, AuditResult result) {
        auto& now = ext::state<State>(a);
        // Closed while it measured, or replaced by a newer audit: nothing to show.
        if (!now.auditing || now.auditing->serial != serial) return;
        now.auditing.reset();
        now.audit = std::move(result);
      });
  st.audit.reset();
  st.auditing = Auditing{std::move(title), job, serial};
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"optimize.reduce", "Edit PDF", "Reduce File Size", "compress smaller optimize shrink", 1, reduce_size},
    {"optimize.open", "Edit PDF", "PDF Optimizer…", "compress images fonts discard clean up downsample", 1, open_optimizer},
    {"optimize.audit", "Edit PDF", "Audit Space Usage…", "size bytes space usage", 1, audit_space},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& s = ext::state<State>(app);
  if (s.auditing) {
    bool open = true;
    draw_auditing(app, *s.auditing, open);
    if (!open) {
      if (jobs::Job* job = app.jobs.find(s.auditing->job)) job->cancel();
      s.auditing.reset();
    }
  }
  if (s.audit) {
    bool open = true;
    draw_audit(*s.audit, open);
    if (!open) s.audit.reset();
  }
  if (s.settings) draw_optimizer(app, s);
}

}  // namespace tirven::optimizer
