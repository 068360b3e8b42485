#include "app/tools/compare/compare_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/protect/password/password.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "core/document/document.h"
#include "core/syntax/utf8.h"

namespace tirven::compare_files::dialog {

namespace {

namespace cf_a11y = tirven::app_a11y;
namespace cf_cmp = quorsel_core::compare;

const ImVec4 kInsertedGreen{30 / 255.0f, 140 / 255.0f, 60 / 255.0f, 1};
const ImVec4 kDeletedRed{200 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
constexpr float kListHeight = 380;

// The row's name, "(none)" without a file or a plain name; a cancelled chooser keeps the file.
void cf_file_row(app::QuorselApp& app, const char* label, const char* chooser,
                 std::optional<std::filesystem::path>& path) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  // Both texts sit on the button's text line.
  dialogs::label_for_field(label);
  ImGui::TableNextColumn();
  const std::string name = path ? file_name(*path) : std::string();
  ImGui::AlignTextToFramePadding();
  cf_a11y::text(name.empty() ? "(none)" : name);
  ImGui::TableNextColumn();
  ImGui::PushID(label);
  const bool pressed = cf_a11y::button("Choose\u2026");
  // Both rows' buttons read "Choose…": the name says which file each one picks.
  cf_a11y::name(chooser);
  ImGui::PopID();
  if (!pressed) return;
  const auto files = app.file_dialogs->open_files({app::FileFilter{"PDF", {"pdf"}}}, false);
  if (!files.empty()) path = files.front();
}

// What the job hands to the continuation.
struct CfCompared {
  cf_cmp::Comparison report;
};

}  // namespace

void open(app::QuorselApp& app) { password::state(app).compare_dialog = CompareDialog{}; }

std::string file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return quorsel_core::utf8::decode_lossy(name.string());
}

std::string heading(const CompareResult& r) {
  return r.old_name + " (" + std::to_string(r.report.old_pages) + " pages) \u2192 " + r.new_name + " (" +
         std::to_string(r.report.new_pages) + " pages)";
}

std::string summary(const cf_cmp::Comparison& report) {
  const auto deleted = static_cast<std::size_t>(
      std::count_if(report.changes.begin(), report.changes.end(), [](const cf_cmp::Change& c) { return c.deleted; }));
  return std::to_string(report.changes.size()) + " change(s): " + std::to_string(report.changes.size() - deleted) +
         " insertion(s), " + std::to_string(deleted) + " deletion(s)";
}

std::string row_text(std::string_view text) {
  if (text.size() <= kRowTextBytes) return std::string(text);
  std::size_t cut = kRowTextBytes;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\u2026";
}

bool contents(app::QuorselApp& app, CompareDialog& d) {
  const bool running = d.job.has_value();
  if (ImGui::BeginTable("files", 3, ImGuiTableFlags_SizingFixedFit)) {
    // The files stay those being compared while the comparison runs.
    ImGui::BeginDisabled(running);
    cf_file_row(app, "Old file:", "Old file: Choose\u2026", d.old_file);
    cf_file_row(app, "New file:", "New file: Choose\u2026", d.new_file);
    ImGui::EndDisabled();
    ImGui::EndTable();
  }
  ImGui::Spacing();
  const bool can = d.old_file && d.new_file && !running;
  ImGui::BeginDisabled(!can);
  const bool pressed = cf_a11y::button("Compare");
  ImGui::EndDisabled();
  if (running) {
    if (jobs::Job* job = app.jobs.find(*d.job)) {
      const jobs::Snapshot snap = job->snapshot();
      ImGui::SameLine();
      if (cf_a11y::button("Cancel")) job->cancel();
      const float fraction =
          snap.total == 0 ? 0.0f : static_cast<float>(std::min(snap.done, snap.total)) / static_cast<float>(snap.total);
      cf_a11y::progress_bar(fraction, {-FLT_MIN, 0}, snap.text.empty() ? nullptr : snap.text.c_str());
    }
  }
  return can && pressed;
}

void start(app::QuorselApp& app, CompareDialog& d) {
  if (!d.old_file || !d.new_file || d.job) return;
  // Both files come from outside: each passes the document pre-check before it is parsed.
  auto old_doc = ext::open_checked(app, *d.old_file);
  auto new_doc = old_doc ? ext::open_checked(app, *d.new_file) : std::unexpected(std::string());
  if (!old_doc || !new_doc) {
    app.dialogs.error = std::string(kUnreadable);
    return;
  }
  std::string old_name = file_name(*d.old_file), new_name = file_name(*d.new_file);
  // The job's id is known once it is started; the continuation reads it from here.
  auto id = std::make_shared<std::uint64_t>(0);
  *id = app.jobs.spawn_then<CfCompared>(
      nullptr, "Compare \u201c" + old_name + "\u201d with \u201c" + new_name + "\u201d",
      [a = std::move(*old_doc), b = std::move(*new_doc)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        std::size_t last_done = 0, last_total = 0;
        bool told = false;
        auto result = cf_cmp::compare(a, b, [&](std::size_t done, std::size_t total) {
          // The search asks again and again at the end; the window hears of each change once.
          if (!told || done != last_done || total != last_total)
            ctx.progress(done, total, done < total ? "Reading pages" : "Comparing words");
          told = true;
          last_done = done;
          last_total = total;
          return !ctx.cancelled();
        });
        if (!result) return std::unexpected(result.error().message());
        if (!*result) return {};  // cancelled: the job ends so, without results
        ctx.item(jobs::ItemResult{std::to_string((*result)->changes.size()) + " change(s)", {}, {}, true});
        ctx.set_result(CfCompared{std::move(**result)});
        return {};
      },
      [id, old_name, new_name](app::QuorselApp& a, CfCompared done) {
        finish(a, *id, CompareResult{old_name, new_name, std::move(done.report)});
      });
  d.job = *id;
}

void follow(app::QuorselApp& app, CompareDialog& d) {
  if (!d.job) return;
  jobs::Job* job = app.jobs.find(*d.job);
  if (!job) {
    d.job.reset();
    return;
  }
  const jobs::JobState st = job->state();
  if (!st.finished()) return;
  if (st.kind == jobs::JobState::Kind::Failed) app.dialogs.error = st.error;
  // A job that ended well closes the window through its continuation; one whose continuation
  // is spent without closing it (no result) leaves the window free again.
  if (!st.ended_well() || !job->then) d.job.reset();
}

void finish(app::QuorselApp& app, std::uint64_t job, CompareResult result) {
  password::PremiumState& s = password::state(app);
  s.compare_result = std::move(result);
  if (s.compare_dialog && s.compare_dialog->job == job) s.compare_dialog.reset();
}

std::optional<std::size_t> results(const CompareResult& r) {
  cf_a11y::text(heading(r));
  cf_a11y::text(summary(r.report));
  const auto& changes = r.report.changes;
  if (changes.empty()) return std::nullopt;
  ImGui::Separator();
  std::optional<std::size_t> picked;
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  const float height = std::min(kListHeight, row_h * static_cast<float>(changes.size()) + 8);
  if (cf_a11y::begin_child("changes", {0, height})) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(changes.size()), row_h);
    while (clipper.Step()) {
      for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
        const cf_cmp::Change& c = changes[static_cast<std::size_t>(n)];
        ImGui::PushID(n);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, c.deleted ? kDeletedRed : kInsertedGreen);
        cf_a11y::text(c.deleted ? "Deleted" : "Inserted");
        ImGui::PopStyleColor();
        ImGui::SameLine();
        // A link: the button's frame shows only under the pointer.
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_FrameBgHovered));
        ImGui::PushStyleColor(ImGuiCol_Text, style::link_color());
        const std::string link = "p" + std::to_string(c.page + 1) + "##page";
        if (cf_a11y::button(link.c_str())) picked = c.page;
        ImGui::PopStyleColor(3);
        ImGui::SameLine();
        cf_a11y::text(row_text(c.text));
        ImGui::PopID();
      }
    }
  }
  cf_a11y::end_child();
  return picked;
}

void show_page(app::QuorselApp& app, std::size_t page) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const std::size_t count = t->doc->page_count();
  if (count == 0) return;
  t->nav_target = tab::NavTarget{std::min(page, count - 1), std::nullopt, std::nullopt};
}

}  // namespace tirven::compare_files::dialog
