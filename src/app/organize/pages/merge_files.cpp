#include "app/organize/pages/merge_files.h"

#include <imgui.h>

#include <optional>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"

namespace tirven::merge_files {

namespace a11y = app_a11y;
using quorsel_core::merge::FieldPolicy;
using quorsel_core::merge::Issue;

namespace {

constexpr const char* kMuNoCopy = "This document's security settings do not allow copying its content.";

// The opened inputs in list order, with their display names.
std::vector<std::pair<std::string, DocRef>> mu_opened_inputs(const Dialog& dialog) {
  std::vector<std::pair<std::string, DocRef>> out;
  for (const auto& input : dialog.inputs)
    if (const DocRef* d = input.doc()) out.emplace_back(input.name, *d);
  return out;
}

struct MuCombined {
  std::vector<std::uint8_t> bytes;
  std::string summary;
};

enum class MuRowOp : std::uint8_t { Up, Down, Remove };

}  // namespace

std::string display_name(const std::filesystem::path& path) {
  if (!path.has_filename()) return {};
  return quorsel_core::utf8::decode_lossy(path.stem().string());
}

void add(app::QuorselApp& app, Dialog& dialog, const std::filesystem::path& path) {
  Input input{display_name(path), std::string()};
  dialog.dirty = true;
  auto bytes = ext::file_to_pdf(path);
  if (!bytes) {
    input.outcome = bytes.error();
    dialog.inputs.push_back(std::move(input));
    return;
  }
  auto shared = quorsel_core::document::share_bytes(std::move(*bytes));
  if (app.pre_check) {
    std::optional<std::string> before = std::exchange(app.dialogs.error, std::nullopt);
    const bool ok = app.pre_check(path, shared);
    std::optional<std::string> refusal = std::exchange(app.dialogs.error, std::move(before));
    if (!ok) {
      input.outcome = refusal.value_or("the file was not opened");
      dialog.inputs.push_back(std::move(input));
      return;
    }
  }
  auto doc = quorsel_core::document::Document::from_bytes(shared);
  if (!doc) {
    const auto kind = doc.error().kind();
    input.outcome = kind == quorsel_core::Error::Kind::PasswordRequired
                        ? std::string("password protected; open it with its password and combine from there")
                        : doc.error().message();
  } else if (!quorsel_core::document::permissions(*doc).copy) {
    input.outcome = std::string(kMuNoCopy);
  } else {
    input.outcome = std::make_shared<const quorsel_core::document::Document>(std::move(*doc));
  }
  dialog.inputs.push_back(std::move(input));
}

void refresh(Dialog& dialog) {
  if (!dialog.dirty) return;
  std::vector<const quorsel_core::document::Document*> docs;
  for (const auto& input : dialog.inputs)
    if (const DocRef* d = input.doc()) docs.push_back(d->get());
  dialog.issues = quorsel_core::merge::preflight(docs);
  dialog.dirty = false;
}

std::vector<std::string> check_lines(const Dialog& dialog) {
  std::vector<std::string> lines;
  const auto opened = mu_opened_inputs(dialog);
  std::vector<const Issue*> clashes;
  for (const auto& issue : dialog.issues)
    if (issue.kind == Issue::Kind::FieldClash) clashes.push_back(&issue);
  const bool grouped = clashes.size() >= 4;
  if (grouped) {
    std::string names;
    for (const Issue* c : clashes) {
      if (!names.empty()) names += ", ";
      names += c->name;
    }
    lines.push_back("\u2022 " + std::to_string(clashes.size()) + " form fields are in more than one file (" + names +
                    "); they will be " +
                    (dialog.policy == FieldPolicy::Link ? "linked where their types match" : "renamed in later files"));
  }
  for (const auto& issue : dialog.issues) {
    if (grouped && issue.kind == Issue::Kind::FieldClash) continue;
    std::string prefix;
    if (issue.kind == Issue::Kind::Signatures || issue.kind == Issue::Kind::DynamicXfa) {
      if (issue.input < opened.size()) prefix = opened[issue.input].first + ": ";
    }
    lines.push_back("\u2022 " + prefix + issue.fmt());
  }
  return lines;
}

bool can_combine(const Dialog& dialog) {
  if (dialog.inputs.size() < 2) return false;
  for (const auto& input : dialog.inputs)
    if (input.error()) return false;
  return true;
}

std::string summary(const quorsel_core::merge::Report& report) {
  std::vector<std::string> parts;
  if (!report.renamed.empty()) {
    std::string s = "renamed " + std::to_string(report.renamed.size()) + " field(s): ";
    for (std::size_t i = 0; i < report.renamed.size() && i < 4; ++i) {
      if (i) s += ", ";
      s += report.renamed[i].old_name + " \u2192 " + report.renamed[i].new_name;
    }
    if (report.renamed.size() > 4) s += " and " + std::to_string(report.renamed.size() - 4) + " more";
    parts.push_back(std::move(s));
  }
  if (!report.linked.empty()) parts.push_back("linked " + std::to_string(report.linked.size()) + " field(s)");
  if (report.signatures_cleared) parts.push_back("cleared " + std::to_string(report.signatures_cleared) + " signature(s)");
  if (report.destinations_renamed)
    parts.push_back("renamed " + std::to_string(report.destinations_renamed) + " named destination(s)");
  if (report.scripts_renamed)
    parts.push_back("renamed " + std::to_string(report.scripts_renamed) + " document script(s)");
  if (parts.empty()) return "no conflicts";
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

std::string row_label(const Input& input) {
  if (const std::string* e = input.error()) return input.name + ": " + *e;
  const std::size_t n = (*input.doc())->page_count();
  return input.name + "  (" + std::to_string(n) + " page" + (n == 1 ? "" : "s") + ")";
}

Dialog fresh(app::QuorselApp& app) {
  Dialog d;
  if (const tab::Tab* t = app.active_tab(); t && t->doc) {
    if (quorsel_core::document::permissions(t->rights()).copy)
      d.inputs.push_back({t->title, t->doc});
    else
      d.inputs.push_back({t->title, std::string(kMuNoCopy)});
  }
  return d;
}

void combine_with(app::QuorselApp& app, std::span<const std::filesystem::path> files, bool link,
                  std::optional<std::filesystem::path> output) {
  Dialog d = fresh(app);
  for (const auto& f : files) add(app, d, f);
  d.policy = link ? FieldPolicy::Link : FieldPolicy::Separate;
  d.output = std::move(output);
  ext::state<State>(app).dialog = std::move(d);
}

std::uint64_t start(app::QuorselApp& app, Dialog dialog) {
  auto pairs = mu_opened_inputs(dialog);
  std::string title = "Combine " + std::to_string(pairs.size()) + " files";
  return app.jobs.spawn_then<MuCombined>(
      nullptr, std::move(title),
      [pairs = std::move(pairs), policy = dialog.policy, output = dialog.output](jobs::JobCtx& ctx)
          -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Combining");
        std::vector<quorsel_core::organize::CombineInput> inputs;
        inputs.reserve(pairs.size());
        for (const auto& [name, doc] : pairs) inputs.push_back({name, *doc});
        auto combined = quorsel_core::merge::combine(inputs, policy);
        if (!combined) return std::unexpected(combined.error().message());
        MuCombined result{std::move(combined->first), summary(combined->second)};
        jobs::ItemResult item{"Combined document", result.summary, {}, true};
        if (output) {
          quorsel_core::persist::SaveOptions options;
          options.user_document = true;
          options.validate = std::optional<std::string>{};
          auto saved = quorsel_core::persist::save(*output, result.bytes, options);
          if (!saved) return std::unexpected(saved.error().message());
          item.outputs.push_back(*output);
        }
        ctx.item(std::move(item));
        ctx.progress(1, 1, "Combining");
        ctx.set_result(std::move(result));
        return {};
      },
      [](app::QuorselApp& a, MuCombined result) {
        const std::size_t before = a.tabs.size();
        ext::open_untitled(a, "Combined", std::move(result.bytes));
        if (a.tabs.size() != before) a.set_status("Combined: " + result.summary);
      });
}

namespace {

bool combine_checked(app::QuorselApp& app) {
  ext::state<State>(app).dialog = fresh(app);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"organize.combine_checked", "Organize", "Combine Files with Checks…", "merge combine join forms fields conflicts preflight", 0, combine_checked},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  auto& s = ext::state<State>(app);
  if (!s.dialog) return;
  Dialog& d = *s.dialog;
  refresh(d);
  const bool ok_request = std::exchange(app.ext_ok, false);
  bool open = true;
  bool combine = false;
  std::optional<std::pair<std::size_t, MuRowOp>> op;
  ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (a11y::begin_action_window("Combine Files with Checks", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (a11y::begin_child("combine_inputs", {500, std::min(180.0f, 28.0f * static_cast<float>(d.inputs.size()) + 8)})) {
      for (std::size_t i = 0; i < d.inputs.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(i == 0);
        if (a11y::small_button("\u2191")) op = {i, MuRowOp::Up};
        a11y::tooltip("Move up");
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(i + 1 == d.inputs.size());
        if (a11y::small_button("\u2193")) op = {i, MuRowOp::Down};
        a11y::tooltip("Move down");
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (a11y::small_button("\u2715")) op = {i, MuRowOp::Remove};
        a11y::tooltip("Remove");
        ImGui::SameLine();
        if (d.inputs[i].error()) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.85f, 0.2f, 0.2f, 1));
        a11y::text(row_label(d.inputs[i]));
        if (d.inputs[i].error()) ImGui::PopStyleColor();
        ImGui::PopID();
      }
    }
    a11y::end_child();
    if (a11y::button("Add Files\u2026")) {
      const std::vector<app::FileFilter> filters{
          {"PDF, images and text", {"pdf", "png", "jpg", "jpeg", "tif", "tiff", "txt", "md"}}};
      for (const auto& f : app.file_dialogs->open_files(filters, true)) add(app, d, f);
    }
    ImGui::Separator();
    a11y::text("Form fields with the same name");
    if (a11y::radio_button("Keep them separate (later ones are renamed)", d.policy == FieldPolicy::Separate))
      d.policy = FieldPolicy::Separate;
    if (a11y::radio_button("Link them (one value shown in every copy)", d.policy == FieldPolicy::Link))
      d.policy = FieldPolicy::Link;
    ImGui::Separator();
    const auto lines = check_lines(d);
    if (!lines.empty()) {
      a11y::text("Checks");
      if (a11y::begin_child("combine_checks", {500, std::min(160.0f, 20.0f * static_cast<float>(lines.size()) + 8)})) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.85f, 0.6f, 0.1f, 1));
        for (const auto& line : lines) a11y::text_wrapped(line);
        ImGui::PopStyleColor();
      }
      a11y::end_child();
    } else {
      a11y::text("No problems were found.");
    }
    bool failed = false;
    for (const auto& input : d.inputs) failed = failed || input.error() != nullptr;
    if (failed) a11y::text("Remove the files that cannot be opened to continue.");
    a11y::action_row();
    ImGui::BeginDisabled(!can_combine(d));
    combine = window_keys::default_button("Combine");
    ImGui::EndDisabled();
  }
  a11y::end_window();
  if (op) {
    auto [i, what] = *op;
    if (what == MuRowOp::Up && i > 0) std::swap(d.inputs[i], d.inputs[i - 1]);
    if (what == MuRowOp::Down && i + 1 < d.inputs.size()) std::swap(d.inputs[i], d.inputs[i + 1]);
    if (what == MuRowOp::Remove) d.inputs.erase(d.inputs.begin() + static_cast<std::ptrdiff_t>(i));
    d.dirty = true;
  }
  if (!open) {
    s.dialog.reset();
    return;
  }
  if ((combine || ok_request) && can_combine(d)) {
    Dialog taken = std::move(*s.dialog);
    s.dialog.reset();
    start(app, std::move(taken));
  }
}

}  // namespace tirven::merge_files
