#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "app/shell/workspace/recent_files.h"
#include "core/document/security.h"
#include "core/redact/apply.h"
#include "core/redact/areas.h"
#include "core/signatures/signatures.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

namespace tirven::protect::redact {

namespace {

constexpr const char* kSaveCopyLabel = "Save a redacted copy (recommended) \u2014 this document keeps its marks";

namespace fs = std::filesystem;
using quorsel_core::document::Document;
using quorsel_core::release::Finding;
using quorsel_core::release::ReleaseCopy;
using quorsel_core::release::ReleaseOptions;

const ImVec4 kApplyWarning{200 / 255.0f, 120 / 255.0f, 0, 1};
const ImVec4 kApplyPassed{30 / 255.0f, 140 / 255.0f, 60 / 255.0f, 1};

std::size_t pages_with_marks(const Document& doc) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < doc.page_count(); ++p)
    if (!quorsel_core::redact::marks_on_page(doc, p).empty()) ++n;
  return n;
}

bool has_signed_field(const Document& doc) {
  for (const auto& f : quorsel_core::signatures::signature_fields(doc))
    if (f.is_signed) return true;
  return false;
}

bool input_encrypted(const Document& doc) { return quorsel_core::document::security(doc).encrypted; }

// The text removed and the document as the marks leave it: one edit over every page.
struct Applied {
  std::uint64_t removed = 0;
  Document doc;
};

std::expected<Applied, std::string> apply_every_mark(const Document& doc) {
  std::uint64_t removed = 0;
  auto bytes = quorsel_core::edit::apply_shared(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto report = quorsel_core::redact::apply(e, {});
    if (!report) return std::unexpected(report.error());
    removed = report->removed_glyphs;
    return {};
  });
  if (!bytes) return std::unexpected(bytes.error().message());
  auto reloaded = doc.reload(std::move(*bytes));
  if (!reloaded) return std::unexpected(reloaded.error().message());
  return Applied{removed, std::move(*reloaded)};
}

// Whether two paths name one file, links followed; false when either does not exist.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

struct ReleaseInput {
  std::shared_ptr<const Document> doc;
  fs::path path;
  std::optional<cert::Session> session;
  std::optional<std::string> password;
  bool remove_metadata = true;
  bool remove_comments = true;
  bool remove_attachments = false;
};

struct ReleaseOutcome {
  Report report;
  std::optional<std::string> password;  // the copy's, when it is encrypted with it
  std::optional<cert::Session> session;
  quorsel_core::document::SharedBytes bytes;
};

constexpr std::uint64_t kReleaseSteps = 4;

std::expected<void, std::string> release_body(jobs::JobCtx& ctx, ReleaseInput& in) {
  ctx.progress(0, kReleaseSteps, "removing marked content");
  const std::vector<std::string> terms = quorsel_core::redact::text_under_marks(*in.doc);
  const quorsel_core::redact::UnderMarks under = quorsel_core::redact::under_marks(*in.doc);
  auto applied = apply_every_mark(*in.doc);
  if (!applied) return std::unexpected(applied.error());
  if (ctx.cancelled()) return {};

  ctx.progress(1, kReleaseSteps, "writing the copy");
  const ReleaseOptions options{terms, in.remove_metadata, in.remove_comments, in.remove_attachments,
                               !in.session.has_value()};
  auto copy = quorsel_core::release::release_copy(applied->doc, options);
  if (!copy) return std::unexpected(copy.error().message());
  if (ctx.cancelled()) return {};

  ctx.progress(2, kReleaseSteps, "checking the copy");
  const bool still_encrypted = in.password && !copy->encryption_dropped && !in.session;
  auto findings = quorsel_core::release::find_left(copy->bytes, still_encrypted ? in.password : std::nullopt, under);
  if (!findings) return std::unexpected(findings.error().message());
  quorsel_core::document::SharedBytes final_bytes = quorsel_core::document::share_bytes(std::move(copy->bytes));
  if (in.session) {
    auto sealed = cert::seal(*in.session, final_bytes, nullptr);
    if (!sealed) return std::unexpected(sealed.error());
    final_bytes = sealed->bytes;
  }
  if (ctx.cancelled()) return {};

  ctx.progress(3, kReleaseSteps, "saving");
  const auto document = quorsel_core::persist::user_document();
  if (auto saved = quorsel_core::persist::save(in.path, final_bytes->span(), document); !saved)
    return std::unexpected(saved.error().message());
  ctx.item(jobs::ItemResult{in.path.string(), {}, {in.path}, true});
  // The check is an item of its own, so that leftovers end the job with problems, not failed.
  ctx.item(jobs::ItemResult{"Check for redacted text",
                            findings->empty() ? std::string() : "some redacted text was found in the copy",
                            {}, findings->empty()});
  ctx.progress(4, kReleaseSteps, "done");

  ReleaseOutcome out;
  // A certificate-protected copy is sealed again, so it is not one that lost its encryption.
  out.report.lines = report_lines(applied->removed, *copy, terms.size(), input_encrypted(*in.doc) && !in.session);
  out.report.lines.insert(out.report.lines.begin(), "Saved the redacted copy to " + in.path.string() + ".");
  out.report.findings = std::move(*findings);
  out.report.path = in.path;
  if (still_encrypted) out.password = in.password;
  out.session = std::move(in.session);
  out.bytes = std::move(final_bytes);
  ctx.set_result(std::move(out));
  return {};
}

void release_done(app::QuorselApp& app, std::uint64_t job, ReleaseOutcome out) {
  ProtectState& st = state(app);
  if (st.apply && st.apply->job == job) st.apply.reset();
  const fs::path path = *out.report.path;
  if (out.session) {
    auto opened = cert::unlock(out.bytes, out.session->info, out.session->key.view(), out.session->permissions);
    if (opened)
      cert::push_tab(app, std::move(opened->doc), path);
    else
      app.dialogs.error = "\u201c" + path.string() + "\u201d could not be opened: " + opened.error();
  } else {
    app.open_path(path, out.password);
  }
  app.set_status(out.report.findings.empty() ? "Redacted copy saved and checked: none of the redacted text remains"
                                             : "Redacted copy saved, but some redacted text was found in it");
  st.report = std::move(out.report);
}

struct InPlaceOutcome {
  Report report;
  std::vector<std::uint8_t> bytes;
  std::uint64_t removed = 0;
};

constexpr std::uint64_t kInPlaceSteps = 3;

std::expected<void, std::string> in_place_body(jobs::JobCtx& ctx, const Document& doc, const ReleaseInput& in) {
  ctx.progress(0, kInPlaceSteps, "removing marked content");
  const std::vector<std::string> terms = quorsel_core::redact::text_under_marks(doc);
  const quorsel_core::redact::UnderMarks under = quorsel_core::redact::under_marks(doc);
  auto applied = apply_every_mark(doc);
  if (!applied) return std::unexpected(applied.error());
  if (ctx.cancelled()) return {};

  ctx.progress(1, kInPlaceSteps, "rewriting the document");
  const ReleaseOptions options{terms, in.remove_metadata, in.remove_comments, in.remove_attachments, true};
  auto copy = quorsel_core::release::release_copy(applied->doc, options);
  if (!copy) return std::unexpected(copy.error().message());
  if (ctx.cancelled()) return {};

  ctx.progress(2, kInPlaceSteps, "checking the document");
  auto findings = quorsel_core::release::find_left(copy->bytes, doc.password(), under);
  if (!findings) return std::unexpected(findings.error().message());
  ctx.progress(kInPlaceSteps, kInPlaceSteps, "done");
  InPlaceOutcome out;
  out.report = Report{report_lines(applied->removed, *copy, terms.size(), input_encrypted(doc)), std::move(*findings),
                      std::nullopt};
  out.bytes = std::move(copy->bytes);
  out.removed = applied->removed;
  ctx.set_result(std::move(out));
  return {};
}

// Lands the rewritten document in its tab, unless the tab changed while the job ran: the
// result would then undo those changes.
void in_place_done(app::QuorselApp& app, std::uint64_t job, std::uint64_t tab_id, std::uint64_t revision,
                   InPlaceOutcome out) {
  ProtectState& st = state(app);
  ApplyDialog* d = st.apply && st.apply->job == job ? &*st.apply : nullptr;
  const auto refuse = [&](std::string text) {
    if (d) {
      d->busy = false;
      d->job.reset();
      d->error = std::move(text);
    } else {
      app.dialogs.error = std::move(text);
    }
  };
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t) return;
  if (t->revision != revision) {
    refuse("The redactions were not applied: the document changed meanwhile. Apply them again.");
    return;
  }
  if (auto landed = t->apply_edit(std::move(out.bytes)); !landed) {
    refuse(landed.error().message());
    return;
  }
  if (d) st.apply.reset();
  st.report = std::move(out.report);
  app.set_status("Redactions applied in memory (" + std::to_string(out.removed) +
                 " characters removed). Save the document to make them permanent.");
}

// The rewrite of a whole document runs in a job, so that the window goes on drawing; the
// dialog shows "Applying…" until it lands.
bool apply_here(app::QuorselApp& app, ApplyDialog& d) {
  tab::Tab* t = app.tab_by_id(d.tab);
  if (!t) {
    d.error = "The document was closed.";
    return true;
  }
  if (auto ok = rewritable(*t->doc); !ok) {
    d.error = ok.error();
    return true;
  }
  ReleaseInput in;
  in.doc = t->doc;
  in.remove_metadata = d.remove_metadata;
  in.remove_comments = d.remove_comments;
  in.remove_attachments = d.remove_attachments;
  d.error.reset();
  d.busy = true;
  const std::uint64_t tab_id = t->id, revision = t->revision;
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<InPlaceOutcome>(
      nullptr, "Apply redactions in \u201c" + t->title + "\u201d",
      [in = std::move(in)](jobs::JobCtx& ctx) { return in_place_body(ctx, *in.doc, in); },
      [token, tab_id, revision](app::QuorselApp& a, InPlaceOutcome out) {
        in_place_done(a, *token, tab_id, revision, std::move(out));
      });
  app.jobs.window_open = window_was_open;
  *token = id;
  d.job = id;
  return true;
}

bool start_copy(app::QuorselApp& app, ApplyDialog& d) {
  tab::Tab* t = app.tab_by_id(d.tab);
  if (!t) return false;  // the dialog goes with its tab
  if (t->path && same_file(d.copy_path, *t->path)) {
    d.error = std::string(kSameFile);
    return true;
  }
  ReleaseInput in;
  in.doc = t->doc;
  in.path = d.copy_path;
  in.session = cert::session_of(*t->doc);
  if (!in.session) in.password = t->doc->password();
  in.remove_metadata = d.remove_metadata;
  in.remove_comments = d.remove_comments;
  in.remove_attachments = d.remove_attachments;
  d.error.reset();
  d.busy = true;
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<ReleaseOutcome>(
      nullptr, "Apply redactions to \u201c" + t->title + "\u201d",
      [in = std::move(in)](jobs::JobCtx& ctx) mutable { return release_body(ctx, in); },
      [token](app::QuorselApp& a, ReleaseOutcome out) { release_done(a, *token, std::move(out)); });
  app.jobs.window_open = window_was_open;
  *token = id;
  d.job = id;
  return true;
}

void apply_error_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

void apply_warning_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kApplyWarning);
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

}  // namespace

std::vector<std::string> report_lines(std::uint64_t removed, const ReleaseCopy& stats, std::size_t terms,
                                      bool input_was_encrypted) {
  std::vector<std::string> out;
  out.push_back(std::to_string(removed) + " character(s) of text removed under the marks.");
  if (stats.scrubbed > 0)
    out.push_back("The redacted text was also removed from " + std::to_string(stats.scrubbed) +
                  " other place(s): properties, bookmarks, form values or alternate text.");
  else if (terms > 0)
    out.push_back("The redacted text did not appear in properties, bookmarks or form values.");
  if (stats.comments_removed > 0)
    out.push_back(std::to_string(stats.comments_removed) + " comment(s) mentioning redacted text removed.");
  if (stats.attachments_removed > 0)
    out.push_back(std::to_string(stats.attachments_removed) + " attachment(s) removed.");
  if (stats.metadata_removed) out.push_back("Document metadata removed.");
  if (input_was_encrypted && stats.encryption_dropped) out.push_back("The output is not encrypted.");
  out.push_back("Earlier versions and unused objects were not kept.");
  return out;
}

std::optional<fs::path> documents_folder() {
  const char* home_env = std::getenv("HOME");
  const std::optional<fs::path> home =
      home_env && *home_env ? std::optional<fs::path>(home_env) : std::nullopt;
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else if (home)
    config = *home / ".config";
  if (!config.empty()) {
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
      if (!line.starts_with(key)) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.starts_with("$HOME")) {
        if (!home) break;
        value = home->string() + value.substr(5);
      }
      if (!value.empty() && fs::path(value).is_absolute()) return fs::path(value);
      break;
    }
  }
  std::error_code ec;
  if (home && fs::is_directory(*home / "Documents", ec)) return *home / "Documents";
  return std::nullopt;
}

fs::path proposed_copy(const std::optional<fs::path>& file, std::string_view title, const fs::path& fallback_folder) {
  fs::path folder = fallback_folder;
  std::string stem;
  if (file && file->has_filename()) {
    stem = file->stem().string();
    if (file->has_parent_path()) folder = file->parent_path();
  } else {
    stem = std::string(title);
    while (stem.size() >= 4 && stem.ends_with(".pdf")) stem.resize(stem.size() - 4);
  }
  const std::vector<std::string> names{stem + "_Redacted"};
  return quorsel_core::pagetools::unique_paths(folder, names, "pdf").front();
}

void open_apply(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const Document& doc = *t->doc;
  const std::size_t marks = quorsel_core::redact::mark_count(doc);
  if (marks == 0) {
    app.dialogs.notice =
        "There are no areas marked for redaction. Mark text, areas or pages first (Protect > Search & Redact, Smart "
        "Redact or Redact Pages, or the Redact tool).";
    return;
  }
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    app.dialogs.error = std::string(kRefused);
    return;
  }
  ApplyDialog d;
  d.tab = t->id;
  d.mark_count = marks;
  d.page_count = pages_with_marks(doc);
  if (auto ok = rewritable(doc); !ok) d.in_place_blocked = ok.error();
  d.is_signed = has_signed_field(doc);
  const auto sec = quorsel_core::document::security(doc);
  d.encryption_lost = sec.encrypted && (!sec.r || *sec.r <= 4) && !cert::session_of(doc);
  d.copy_path = proposed_copy(t->path, t->title, documents_folder().value_or(fs::path(".")));
  state(app).apply = std::move(d);
}

bool press_apply(app::QuorselApp& app, ApplyDialog& d) {
  if (d.busy) return true;
  if (d.save_copy) return start_copy(app, d);
  return apply_here(app, d);
}

void poll_apply(app::QuorselApp& app, ApplyDialog& d) {
  if (!d.busy || !d.job) return;
  const jobs::Job* job = app.jobs.find(*d.job);
  if (!job) return;
  const jobs::JobState s = job->state();
  if (s.kind == jobs::JobState::Kind::Cancelled || s.kind == jobs::JobState::Kind::Failed) {
    d.busy = false;
    d.job.reset();
    d.error = "The redactions were not applied: " +
              (s.kind == jobs::JobState::Kind::Cancelled ? std::string("Cancelled.") : s.error);
  }
}

namespace detail_apply {

// Draws Apply Redactions; false once it is closed or its work is done.
bool apply_window(app::QuorselApp& app, ApplyDialog& d) {
  if (!app.tab_by_id(d.tab)) return false;
  poll_apply(app, d);
  bool request = std::exchange(app.ext_ok, false);
  bool cancel = false;
  bool open = true;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  {
    // Never narrower than the longest control that cannot wrap.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float widest = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                         ImGui::CalcTextSize(kSaveCopyLabel).x + style.WindowPadding.x * 2 + style.ScrollbarSize;
    const ImVec2 room = ImGui::GetMainViewport()->WorkSize;
    ImGui::SetNextWindowSizeConstraints({std::min(widest, room.x), 0}, {FLT_MAX, FLT_MAX});
  }
  if (app_a11y::begin_action_window("Apply Redactions", &open, ImGuiWindowFlags_NoCollapse)) {
    {
      style::StrongText strong;
      app_a11y::text_wrapped(std::to_string(d.mark_count) + " area(s) on " + std::to_string(d.page_count) +
                             " page(s) are marked for redaction and not applied yet.");
    }
    ImGui::Dummy({0, 4});
    app_a11y::text_wrapped(
        "Applying permanently removes the text (including hidden OCR text), images and drawings under the marks, "
        "and the comments and form fields that overlap them. The redacted text is also removed from bookmarks, "
        "form values and document properties. This cannot be undone once the result is saved.");
    if (d.is_signed) apply_warning_line("This document is digitally signed: the signatures will no longer be valid.");
    ImGui::Separator();
    app_a11y::text("Output");
    if (app_a11y::radio_button(kSaveCopyLabel, d.save_copy))
      d.save_copy = true;
    ImGui::BeginDisabled(!d.save_copy);
    ImGui::Indent(20);
    // A long path wraps to the window's width: the button goes below it, never past the edge.
    app_a11y::text_wrapped("Save to: " + d.copy_path.string());
    if (app_a11y::small_button("Change\u2026")) {
      if (auto chosen = app.file_dialogs->save_file(d.copy_path.filename().string(), {{"PDF", {"pdf"}}}))
        d.copy_path = *chosen;
    }
    if (d.encryption_lost)
      apply_warning_line("This document's older encryption cannot be kept: the copy will not be encrypted.");
    ImGui::Unindent(20);
    ImGui::EndDisabled();
    ImGui::BeginDisabled(d.in_place_blocked.has_value());
    if (app_a11y::radio_button("Apply in this document", !d.save_copy)) d.save_copy = false;
    ImGui::EndDisabled();
    if (d.in_place_blocked)
      app_a11y::text_disabled(*d.in_place_blocked);
    else if (!d.save_copy)
      app_a11y::text_disabled(
          "The content is removed in memory now and the document is rewritten without its earlier versions; until "
          "you save it, the file on disk still contains the original content.");
    ImGui::Separator();
    app_a11y::text("Also remove");
    app_a11y::checkbox("Document metadata (title, author, keywords, XMP)", &d.remove_metadata);
    app_a11y::checkbox("Comments that mention redacted text", &d.remove_comments);
    app_a11y::checkbox("File attachments", &d.remove_attachments);
    if (d.error) apply_error_line(*d.error);
    app_a11y::action_row();
    if (d.busy) {
      app_a11y::text("Applying\u2026");
    } else {
      // Not on Enter: once saved, what it removes is gone for good.
      if (app_a11y::button(d.save_copy ? "Apply and Save Copy###apply" : "Apply###apply")) request = true;
      ImGui::SameLine();
      if (app_a11y::button("Cancel")) cancel = true;
    }
  }
  app_a11y::end_window();
  if (!open || (cancel && !d.busy)) return false;
  if (request && !d.busy) return press_apply(app, d);
  return true;
}

// Draws the Redaction Report; false once it is closed.
bool report_window(app::QuorselApp& app, Report& r) {
  bool close = std::exchange(app.ext_ok, false);
  bool open = true;
  ImGui::SetNextWindowSize({520, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Redaction Report", &open, ImGuiWindowFlags_NoCollapse)) {
    for (const std::string& line : r.lines) app_a11y::text_wrapped(line);
    ImGui::Separator();
    if (!r.findings.empty()) {
      apply_error_line("Redacted text is still present:");
      for (const Finding& f : r.findings) app_a11y::text_wrapped("\u201c" + f.term + "\u201d in " + f.place);
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, kApplyPassed);
      app_a11y::text_wrapped(
          "Check passed: the redacted text was not found in the page text, comments, bookmarks, form fields, "
          "metadata or the file's data.");
      ImGui::PopStyleColor();
    }
    if (!r.path)
      app_a11y::text_disabled("State: applied in memory, not saved. Save the document to make the redaction permanent.");
    app_a11y::action_row();
    if (r.path) {
      if (app_a11y::button("Show in Folder")) workspace::show_in_folder(app, *r.path);
      ImGui::SameLine();
    }
    if (window_keys::default_button("Close")) close = true;
  }
  app_a11y::end_window();
  return open && !close;
}

}  // namespace detail_apply

}  // namespace tirven::protect::redact
