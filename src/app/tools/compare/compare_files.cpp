#include "app/tools/compare/compare_files.h"

#include <imgui.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "core/compare/report.h"
#include "core/syntax/utf8.h"

namespace tirven::compare_files {

namespace {

namespace cmp_a11y = tirven::app_a11y;
namespace cd = quorsel_core::comparedocs;
using CmpDocPtr = std::shared_ptr<const quorsel_core::document::Document>;

constexpr float kCompareDpi = 60;
constexpr std::array kChipOrder{cd::MarkKind::ReplacedText,    cd::MarkKind::InsertedText,
                                cd::MarkKind::DeletedText,     cd::MarkKind::LayoutChanged,
                                cd::MarkKind::GraphicsChanged, cd::MarkKind::InsertedPage,
                                cd::MarkKind::DeletedPage};

ImVec4 chip_color(cd::MarkKind kind) {
  auto rgb = [](int r, int g, int b) { return ImVec4{r / 255.0f, g / 255.0f, b / 255.0f, 1}; };
  switch (kind) {
    case cd::MarkKind::InsertedText:
    case cd::MarkKind::InsertedPage: return rgb(33, 158, 63);
    case cd::MarkKind::DeletedText:
    case cd::MarkKind::DeletedPage: return rgb(216, 38, 38);
    case cd::MarkKind::ReplacedText: return rgb(30, 96, 216);
    case cd::MarkKind::LayoutChanged: return rgb(153, 76, 204);
    case cd::MarkKind::GraphicsChanged: return rgb(242, 165, 0);
  }
  return rgb(0, 0, 0);
}

std::string page_number(const std::optional<std::size_t>& page) {
  return page ? std::to_string(*page + 1) : std::string("\u2013");
}

// Null when there is no path, the pre-check refuses the file or it does not open without a
// password.
CmpDocPtr open_version(app::QuorselApp& app, const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  auto doc = ext::open_checked(app, *path);
  if (!doc) return nullptr;
  return std::make_shared<const quorsel_core::document::Document>(std::move(*doc));
}

// What the job hands over.
struct Compared {
  cd::Comparison comparison;
  std::vector<std::uint8_t> report;
};

// The chooser's answer replaces the row, so a cancel leaves it empty.
void file_row(app::QuorselApp& app, const char* id, std::optional<std::filesystem::path>& path) {
  ImGui::PushID(id);
  cmp_a11y::text(name_of(path));
  ImGui::SameLine();
  if (cmp_a11y::button("Choose\u2026")) {
    const auto files = app.file_dialogs->open_files({app::FileFilter{"PDF", {"pdf"}}}, false);
    path = files.empty() ? std::nullopt : std::optional(files.front());
  }
  ImGui::PopID();
}

void draw_dialog(app::QuorselApp& app, State& s) {
  bool open = true, go = false;
  ImGui::SetNextWindowSize({440, 0}, ImGuiCond_FirstUseEver);
  if (cmp_a11y::begin_action_window("Compare Documents", &open, ImGuiWindowFlags_NoCollapse)) {
    const tab::Tab* tab = app.active_tab();
    dialogs::strong("Old version");
    if (tab) {
      const std::string own = "The open document \u201c" + tab->title + "\u201d";
      if (cmp_a11y::radio_button(own.c_str(), s.use_open_document)) s.use_open_document = true;
      if (cmp_a11y::radio_button("A file:", !s.use_open_document)) s.use_open_document = false;
    }
    if (!s.use_open_document || !tab) file_row(app, "old", s.dialog->old);
    dialogs::strong("New version");
    file_row(app, "new", s.dialog->new_);
    ImGui::Separator();
    cmp_a11y::checkbox("Compare text (inserted, deleted, replaced, moved)", &s.compare_text);
    cmp_a11y::checkbox("Compare graphics and images", &s.compare_graphics);
    const bool can = can_compare(app, s);
    cmp_a11y::action_row();
    ImGui::BeginDisabled(!can);
    const bool pressed = window_keys::default_button("Compare");
    ImGui::EndDisabled();
    // The one-shot request of compare_with is used up here, enabled or not.
    const bool asked = std::exchange(app.ext_ok, false);
    go = can && (pressed || asked);
  }
  cmp_a11y::end_window();
  if (go) {
    start(app);
    return;
  }
  if (!open) s.dialog.reset();
}

void draw_results(app::QuorselApp& app, State& s) {
  bool open = true;
  Done& d = *s.done;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (cmp_a11y::begin_window("Comparison Results", &open)) {
    cmp_a11y::text(d.old_name + " \u2192 " + d.new_name);
    const auto& marks = d.comparison.marks;
    if (marks.empty()) {
      cmp_a11y::text("No differences were found.");
    } else {
      const std::string all = "All (" + std::to_string(marks.size()) + ")###chip_all";
      if (cmp_a11y::selectable(all.c_str(), d.filter == Done::kAll, 0, ImGui::CalcTextSize(all.c_str(), nullptr, true)))
        d.filter = Done::kAll;
      for (const cd::MarkKind kind : kChipOrder) {
        std::size_t count = 0;
        for (const auto& m : marks) count += m.kind == kind ? 1 : 0;
        if (count == 0) continue;
        const std::string chip = std::string(cd::label(kind)) + " (" + std::to_string(count) + ")###chip_" + std::string(cd::label(kind));
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, chip_color(kind));
        const auto value = static_cast<std::uint8_t>(kind);
        if (cmp_a11y::selectable(chip.c_str(), d.filter == value, 0, ImGui::CalcTextSize(chip.c_str(), nullptr, true)))
          d.filter = value;
        ImGui::PopStyleColor();
      }
      ImGui::Separator();
      if (cmp_a11y::begin_child("marks", {0, 380})) {
        for (std::size_t i = 0; i < marks.size(); ++i) {
          const auto& m = marks[i];
          if (d.filter != Done::kAll && d.filter != static_cast<std::uint8_t>(m.kind)) continue;
          ImGui::PushID(static_cast<int>(i));
          if (cmp_a11y::selectable(row_text(m).c_str())) show_mark(app, d, m);
          ImGui::PopID();
        }
      }
      cmp_a11y::end_child();
    }
  }
  cmp_a11y::end_window();
  if (!open) s.done.reset();
}

}  // namespace

std::string name_of(const std::optional<std::filesystem::path>& path) {
  if (!path) return "(none)";
  const std::filesystem::path name = path->filename();
  if (name.empty() || name == "." || name == "..") return "(none)";
  return quorsel_core::utf8::decode_lossy(name.string());
}

bool can_compare(const app::QuorselApp& app, const State& s) {
  if (!s.dialog || !s.dialog->new_) return false;
  const bool old_ok = (s.use_open_document && app.active_tab() != nullptr) || s.dialog->old.has_value();
  return old_ok && (s.compare_text || s.compare_graphics);
}

std::string row_text(const cd::Mark& m) {
  std::string detail;
  switch (m.kind) {
    case cd::MarkKind::InsertedText: detail = "\u201c" + m.new_text + "\u201d"; break;
    case cd::MarkKind::DeletedText: detail = "\u201c" + m.old_text + "\u201d"; break;
    case cd::MarkKind::ReplacedText:
      detail = "\u201c" + m.old_text + "\u201d \u2192 \u201c" + m.new_text + "\u201d";
      break;
    default: break;
  }
  std::string row = std::string(cd::label(m.kind)) + "  \u00b7  pages " + page_number(m.old_page) + " / " +
                    page_number(m.new_page);
  // No trailing blanks when there is no detail: the row's name is read out as it stands.
  if (!detail.empty()) row += "  " + detail;
  return row;
}

void start(app::QuorselApp& app) {
  State& s = ext::state<State>(app);
  if (!s.dialog) return;
  const Dialog d = std::move(*s.dialog);
  s.dialog.reset();
  CmpDocPtr old_doc;
  std::string old_name;
  const tab::Tab* tab = app.active_tab();
  if (s.use_open_document && tab && tab->doc) {
    // The report opens as a new tab made from its pages.
    if (auto why = tab::lost_refusal(*tab)) {
      app.dialogs.error = std::move(*why);
      return;
    }
    old_doc = tab->doc;
    old_name = tab->title;
  } else {
    old_doc = open_version(app, d.old);
    if (!old_doc) {
      app.dialogs.error = kOldUnreadable;
      return;
    }
    old_name = name_of(d.old);
  }
  CmpDocPtr new_doc = open_version(app, d.new_);
  if (!new_doc) {
    app.dialogs.error = kNewUnreadable;
    return;
  }
  std::string new_name = name_of(d.new_);
  const cd::Options options{s.compare_text, s.compare_graphics, kCompareDpi};
  app.jobs.spawn_then<Compared>(
      nullptr, "Compare \u201c" + old_name + "\u201d with \u201c" + new_name + "\u201d",
      [old_doc, new_doc, old_name, new_name, options](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto comparison = cd::compare(*old_doc, *new_doc, options, [&ctx](std::size_t done, std::size_t total) {
          ctx.progress(done, total, "Comparing pages");
          return !ctx.cancelled();
        });
        if (!comparison) return std::unexpected(comparison.error().message());
        if (ctx.cancelled()) return {};
        ctx.progress(1, 1, "Writing the report");
        auto bytes = cd::report(*old_doc, *new_doc, *comparison, old_name, new_name);
        if (!bytes) return std::unexpected(bytes.error().message());
        ctx.item(jobs::ItemResult{std::to_string(comparison->marks.size()) + " difference(s)", {}, {}, true});
        ctx.set_result(Compared{std::move(*comparison), std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
        return {};
      },
      [old_name, new_name](app::QuorselApp& a, Compared result) {
        finish(a, std::move(result.comparison), old_name, new_name, std::move(result.report));
      });
}

void finish(app::QuorselApp& app, cd::Comparison comparison, std::string old_name, std::string new_name,
            std::vector<std::uint8_t> report) {
  const std::size_t tabs_before = app.tabs.size();
  ext::open_untitled(app, "Comparison of " + old_name + " and " + new_name, std::move(report));
  Done done;
  if (app.tabs.size() > tabs_before) {
    if (const tab::Tab* t = app.active_tab()) done.report_tab = t->id;
  }
  done.comparison = std::move(comparison);
  done.old_name = std::move(old_name);
  done.new_name = std::move(new_name);
  ext::state<State>(app).done = std::move(done);
}

bool show_mark(app::QuorselApp& app, const Done& done, const cd::Mark& mark) {
  const auto& pairs = done.comparison.pairs;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (pairs[k].old_page != mark.old_page || pairs[k].new_page != mark.new_page) continue;
    if (!done.report_tab) return false;
    for (std::size_t t = 0; t < app.tabs.size(); ++t) {
      if (app.tabs[t].id != *done.report_tab) continue;
      app.active = t;
      app.go_to(k + 1);
      return true;
    }
    return false;
  }
  return false;
}

State& compare_with(app::QuorselApp& app, const std::filesystem::path& path) {
  State& s = ext::state<State>(app);
  const tab::Tab* tab = app.active_tab();
  s.dialog = Dialog{tab ? tab->path : std::nullopt, path};
  s.use_open_document = s.compare_text = s.compare_graphics = true;
  app.ext_ok = true;
  return s;
}

namespace {

// Opens the dialog with the active document as the older one.
bool open_compare(app::QuorselApp& app) {
  State& s = ext::state<State>(app);
  const tab::Tab* tab = app.active_tab();
  s.dialog = Dialog{tab ? tab->path : std::nullopt, std::nullopt};
  s.use_open_document = tab != nullptr;
  s.compare_text = s.compare_graphics = true;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"compare.open", "Review", "Compare Documents…", "diff difference versions changes old new", 0, open_compare},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  State& s = ext::state<State>(app);
  if (s.dialog) draw_dialog(app, s);
  if (s.done) draw_results(app, s);
}

}  // namespace tirven::compare_files
