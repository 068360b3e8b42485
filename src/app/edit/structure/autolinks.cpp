#include "app/edit/structure/autolinks.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <utility>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "core/document/security.h"
#include "core/write/edit.h"
#include "core/write/incremental.h"

namespace tirven::autolinks {

namespace {

using document_edit::Scope;
using WebFound = std::vector<links::FoundLink>;
using XrefFound = std::vector<links::CrossRef>;

constexpr const char* kKindLabels[] = {"Page references", "Figures", "Tables", "Sections and chapters"};

bool links_bound(const app::QuorselApp& app, std::uint64_t id) {
  const tab::Tab* t = app.active_tab();
  return t && t->id == id;
}

void links_error(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

void place_window(float width) {
  ImGui::SetNextWindowSize({width, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
}

std::string count_label(std::string_view before, std::size_t n, std::string_view after) {
  std::string out(before);
  out += std::to_string(n);
  out += after;
  return out;
}

// A background scan that ended without its result: the window stops waiting and says why.
template <class Dialog>
void notice_job_end(app::QuorselApp& app, Dialog& d) {
  if (!d.searching) return;
  const jobs::Job* job = app.jobs.find(d.job);
  if (job) {
    const auto state = job->state();
    if (!state.finished() || state.kind == jobs::JobState::Kind::Done) return;
    d.error = state.kind == jobs::JobState::Kind::Failed && !state.error.empty() ? state.error : "Cancelled.";
  } else {
    d.error = "Cancelled.";
  }
  d.searching = false;
  d.job = 0;
}

// Starts the scan job; its continuation fills the create window only when that window still
// belongs to the same tab and generation and waits for this job.
template <class Found, class Find, class Fill>
std::uint64_t start_scan(app::QuorselApp& app, std::string title, tab::DocPtr doc, Find find, Fill fill) {
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<Found>(
      nullptr, std::move(title),
      [doc, find = std::move(find)](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
        ctx.progress(0, 1, "Reading page text");
        std::optional<Found> found = find(*doc, ctx.cancel_flag.get());
        if (!found || ctx.cancelled()) return std::unexpected(std::string("Cancelled."));
        ctx.set_result(std::move(*found));
        return {};
      },
      [token, fill = std::move(fill)](app::QuorselApp& app, Found found) mutable { fill(app, *token, std::move(found)); });
  app.jobs.window_open = window_was_open;
  *token = id;
  return id;
}

void scan_web(app::QuorselApp& app, CreateDialog& d, tab::Tab& t) {
  if (d.searching) return;
  const std::size_t count = t.doc->page_count();
  auto pages = document_edit::scope_pages(d.scope, d.range, count, t.page);
  if (!pages) return;
  ScanKey key{d.scope, d.range, {}, t.revision};
  if (d.scanned == key) return;
  d.scanned = key;
  d.error.clear();
  d.found.clear();
  if (!web_scan_in_background(pages->size())) {
    for (auto& f : links::find_web_links(*t.doc, *pages).value_or(WebFound{})) d.found.emplace_back(std::move(f), true);
    return;
  }
  d.searching = true;
  const std::uint64_t revision = t.revision, tab_id = t.id;
  d.job = start_scan<WebFound>(
      app, "Find web addresses", t.doc,
      [pages = *pages](const quorsel_core::document::Document& doc, const std::atomic<bool>* cancel) {
        return links::find_web_links(doc, pages, cancel);
      },
      [revision, tab_id](app::QuorselApp& app, std::uint64_t job, WebFound found) {
        auto& w = ext::state<LinksState>(app).create;
        if (!w || w->tab != tab_id || w->job != job) return;
        w->searching = false;
        w->job = 0;
        // Read from an older document: dropped; the next frame scans the current one.
        const tab::Tab* t = app.tab_by_id(tab_id);
        if (!t || t->revision != revision) return;
        w->found.clear();
        for (auto& f : found) w->found.emplace_back(std::move(f), true);
        w->searching = false;
        w->job = 0;
      });
}

void scan_xref(app::QuorselApp& app, XrefDialog& d, tab::Tab& t) {
  if (d.searching) return;
  const std::size_t count = t.doc->page_count();
  auto pages = document_edit::scope_pages(d.scope, d.range, count, t.page);
  if (!pages) return;
  ScanKey key{d.scope, d.range, d.kinds, t.revision};
  if (d.scanned == key) return;
  d.scanned = key;
  d.error.clear();
  d.found.clear();
  std::vector<links::RefKind> kinds;
  for (int k : d.kinds) kinds.push_back(static_cast<links::RefKind>(k));
  if (!xref_scan_in_background(pages->size(), count)) {
    for (auto& r : links::find_cross_refs(*t.doc, *pages, kinds).value_or(XrefFound{})) {
      const bool tick = r.target.has_value();
      d.found.emplace_back(std::move(r), tick);
    }
    return;
  }
  d.searching = true;
  const std::uint64_t revision = t.revision, tab_id = t.id;
  d.job = start_scan<XrefFound>(
      app, "Find cross-references", t.doc,
      [pages = *pages, kinds](const quorsel_core::document::Document& doc, const std::atomic<bool>* cancel) {
        return links::find_cross_refs(doc, pages, kinds, cancel);
      },
      [revision, tab_id](app::QuorselApp& app, std::uint64_t job, XrefFound found) {
        auto& w = ext::state<LinksState>(app).xref;
        if (!w || w->tab != tab_id || w->job != job) return;
        w->searching = false;
        w->job = 0;
        // Read from an older document: dropped; the next frame scans the current one.
        const tab::Tab* t = app.tab_by_id(tab_id);
        if (!t || t->revision != revision) return;
        w->found.clear();
        for (auto& r : found) {
          const bool tick = r.target.has_value();
          w->found.emplace_back(std::move(r), tick);
        }
        w->searching = false;
        w->job = 0;
      });
}

// Each window returns true when it is done with.
bool create_window(app::QuorselApp& app, CreateDialog& d, tab::Tab& t) {
  notice_job_end(app, d);
  scan_web(app, d, t);
  const std::size_t ticked = static_cast<std::size_t>(std::ranges::count_if(d.found, [](const auto& f) { return f.second; }));
  const bool can = ticked > 0 && !d.searching;
  const bool request = can && std::exchange(app.ext_ok, false);
  bool open = true, ok = false, cancel = false;
  std::expected<std::vector<std::size_t>, std::string> pages = std::vector<std::size_t>{};
  place_window(520);
  if (app_a11y::begin_action_window("Create Web Links", &open, ImGuiWindowFlags_NoCollapse)) {
    pages = document_edit::scope_ui(d.scope, d.range, t.doc->page_count(), t.page);
    ImGui::Separator();
    if (d.searching) {
      app_a11y::text("Looking for web addresses\u2026");
    } else if (!d.found.empty()) {
      app_a11y::text(count_label("", d.found.size(), " address(es) found. Links will be created for the checked ones:"));
      if (app_a11y::begin_child("##web_found", {0, std::min(260.0f, 24.0f * (d.found.size() + 1) + 8)})) {
        if (ImGui::BeginTable("web_grid", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
          // Addresses take what the window leaves; a long one ends in an ellipsis.
          ImGui::TableSetupColumn("##tick", ImGuiTableColumnFlags_WidthFixed);
          ImGui::TableSetupColumn("##page", ImGuiTableColumnFlags_WidthFixed);
          ImGui::TableSetupColumn("##link", ImGuiTableColumnFlags_WidthStretch);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ImGui::TableNextColumn();
          app_a11y::text("Page");
          ImGui::TableNextColumn();
          app_a11y::text("Link");
          for (std::size_t i = 0; i < d.found.size(); ++i) {
            auto& [link, tick] = d.found[i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(i));
            app_a11y::checkbox("##tick", &tick);
            app_a11y::name(link.uri);
            ImGui::PopID();
            ImGui::TableNextColumn();
            app_a11y::text(std::to_string(link.page + 1));
            ImGui::TableNextColumn();
            const chrome::fit::Fitted uri = chrome::fit::fit(link.uri, ImGui::GetContentRegionAvail().x);
            app_a11y::text(uri.shown);
            if (uri.cut) app_a11y::name(link.uri);
            app_a11y::tooltip(uri.cut ? link.uri + "\n" + link.text : link.text);
          }
          ImGui::EndTable();
        }
      }
      app_a11y::end_child();
    } else {
      app_a11y::text_disabled("No web addresses without links were found on these pages.");
    }
    if (!d.error.empty()) links_error(d.error);
    app_a11y::action_row();
    document_edit::ok_cancel(can, ok, cancel, count_label("Create ", ticked, " Link(s)").c_str());
  }
  app_a11y::end_window();
  if (!open || cancel) return true;
  if (!(ok || request) || !can || !pages) return false;
  if (!document_edit::may_change(app, t)) return false;
  std::vector<links::FoundLink> chosen;
  for (const auto& [link, tick] : d.found)
    if (tick) chosen.push_back(link);
  return document_edit::apply(app, count_label("Created ", chosen.size(), " web link(s)"),
                           [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
                             auto n = links::create_web_links(e, chosen);
                             if (!n) return std::unexpected(n.error());
                             return {};
                           });
}

std::size_t web_link_count(RemoveDialog& d, const tab::Tab& t) {
  auto pages = document_edit::scope_pages(d.scope, d.range, t.doc->page_count(), t.page);
  if (!pages) return 0;
  ScanKey key{d.scope, d.range, {}, t.revision};
  if (d.counted != key) {
    d.count = links::web_links(*t.doc, *pages).size();
    d.counted = key;
    ++d.counts;
  }
  return d.count;
}

// The removed annotations would still carry their addresses as objects nothing uses; they
// become null, unless a page outside the choice still lists the same object.
void blank_removed_links(quorsel_core::edit::Edit& e, const quorsel_core::document::Document& doc,
                         const std::vector<std::size_t>& pages) {
  std::vector<std::size_t> all(doc.page_count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::set<quorsel_core::obj::ObjRef> removed, kept;
  for (const auto& l : links::web_links(doc, all))
    (std::ranges::binary_search(pages, l.page) ? removed : kept).insert(l.annot);
  for (const auto& ref : removed)
    if (!kept.count(ref)) e.update().set(ref, quorsel_core::obj::Object());
}

bool remove_window(app::QuorselApp& app, RemoveDialog& d, tab::Tab& t) {
  std::size_t n = web_link_count(d, t);
  const bool request = n > 0 && std::exchange(app.ext_ok, false);
  bool open = true, ok = false, cancel = false;
  place_window(420);
  if (app_a11y::begin_action_window("Remove Web Links", &open, ImGuiWindowFlags_NoCollapse)) {
    document_edit::scope_ui(d.scope, d.range, t.doc->page_count(), t.page);
    n = web_link_count(d, t);
    app_a11y::text_wrapped(count_label("", n, " web link(s) on these pages will be removed. Links to pages, files and other actions are kept."));
    app_a11y::action_row();
    document_edit::ok_cancel(n != 0, ok, cancel, "Remove", document_edit::OkKey::ClickOnly);
  }
  app_a11y::end_window();
  if (!open || cancel) return true;
  if (!(ok || request) || n == 0) return false;
  auto pages = document_edit::scope_pages(d.scope, d.range, t.doc->page_count(), t.page);
  if (!pages) return false;
  if (!document_edit::may_change(app, t)) return false;
  std::size_t removed = 0;
  const bool done = document_edit::apply(app, "Web links removed",
                                      [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
                                        auto r = links::remove_web_links(e, *pages);
                                        if (!r) return std::unexpected(r.error());
                                        removed = *r;
                                        blank_removed_links(e, *t.doc, *pages);
                                        return {};
                                      });
  if (done) app.set_status(count_label("Removed ", removed, " web link(s)"));
  return done;
}

bool xref_window(app::QuorselApp& app, XrefDialog& d, tab::Tab& t) {
  notice_job_end(app, d);
  scan_xref(app, d, t);
  const std::size_t ticked = static_cast<std::size_t>(
      std::ranges::count_if(d.found, [](const auto& f) { return f.second && f.first.target.has_value(); }));
  const bool can = ticked > 0 && !d.searching;
  const bool request = can && std::exchange(app.ext_ok, false);
  bool open = true, ok = false, cancel = false;
  const std::size_t count = t.doc->page_count();
  place_window(620);
  if (app_a11y::begin_action_window("Create Cross-Reference Links", &open, ImGuiWindowFlags_NoCollapse)) {
    if (dialogs::begin_form("xref_form")) {
      dialogs::form_row("Find:");
      for (int k = 0; k < 4; ++k) {
        if (k > 0) ImGui::SameLine();
        bool on = std::ranges::find(d.kinds, k) != d.kinds.end();
        if (app_a11y::checkbox(kKindLabels[k], &on)) {
          std::erase(d.kinds, k);
          if (on) d.kinds.push_back(k);
        }
      }
      document_edit::scope_ui(d.scope, d.range, count, t.page, true);
      dialogs::end_form();
    }
    ImGui::Separator();
    if (d.searching) {
      app_a11y::text("Looking for references\u2026");
    } else if (!d.found.empty()) {
      app_a11y::text("Review the references; links are created for the checked ones.");
      if (app_a11y::begin_child("##xref_found", {0, std::min(300.0f, 24.0f * (d.found.size() + 1) + 8)})) {
        if (ImGui::BeginTable("xref_grid", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
          // The text around each reference takes what the window leaves, ending in an ellipsis.
          for (const char* column : {"##tick", "##page", "##ref", "##goes"})
            ImGui::TableSetupColumn(column, ImGuiTableColumnFlags_WidthFixed);
          ImGui::TableSetupColumn("##text", ImGuiTableColumnFlags_WidthStretch);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          for (const char* h : {"Page", "Reference", "Goes to", "Text"}) {
            ImGui::TableNextColumn();
            app_a11y::text(h);
          }
          for (std::size_t i = 0; i < d.found.size(); ++i) {
            auto& [ref, tick] = d.found[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::BeginDisabled(!ref.target);
            app_a11y::checkbox("##tick", &tick);
            app_a11y::name(ref.text);
            ImGui::EndDisabled();
            ImGui::TableNextColumn();
            app_a11y::text(std::to_string(ref.page + 1));
            ImGui::TableNextColumn();
            app_a11y::text(ref.text);
            ImGui::TableNextColumn();
            if (!ref.target) {
              app_a11y::text_disabled("not found");
            } else {
              int shown = static_cast<int>(ref.target->page) + 1;
              ImGui::SetNextItemWidth(90);
              if (ImGui::DragInt("##goes", &shown, 0.2f, 1, static_cast<int>(std::max<std::size_t>(count, 1)), "page %d",
                                 ImGuiSliderFlags_AlwaysClamp)) {
                shown = std::clamp(shown, 1, static_cast<int>(std::max<std::size_t>(count, 1)));
                ref.target = links::RefTarget{static_cast<std::size_t>(shown - 1), std::nullopt};
              }
              app_a11y::item(app_a11y::Role::Slider, "Goes to", std::to_string(shown));
            }
            ImGui::TableNextColumn();
            chrome::fit::text_disabled(ref.context);
            ImGui::PopID();
          }
          ImGui::EndTable();
        }
      }
      app_a11y::end_child();
    } else {
      app_a11y::text_disabled("No references without links were found on these pages.");
    }
    if (!d.error.empty()) links_error(d.error);
    app_a11y::action_row();
    document_edit::ok_cancel(can, ok, cancel, count_label("Create ", ticked, " Link(s)").c_str());
  }
  app_a11y::end_window();
  if (!open || cancel) return true;
  if (!(ok || request) || !can) return false;
  if (!document_edit::may_change(app, t)) return false;
  std::vector<links::CrossRef> chosen;
  for (const auto& [ref, tick] : d.found)
    if (tick && ref.target) chosen.push_back(ref);
  return document_edit::apply(app, count_label("Created ", chosen.size(), " cross-reference link(s)"),
                           [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
                             auto n = links::create_cross_ref_links(e, chosen);
                             if (!n) return std::unexpected(n.error());
                             return {};
                           });
}

}  // namespace

bool web_scan_in_background(std::size_t pages) { return pages > kInlinePages; }
bool xref_scan_in_background(std::size_t pages, std::size_t document_pages) {
  return pages > kInlinePages || document_pages > kInlineDocumentPages;
}

namespace {

// Each opens its dialog on the active tab; false without a tab.
template <auto Field>
bool open_for_tab(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return false;
  (ext::state<LinksState>(app).*Field).emplace().tab = t->id;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"links.web_create", "Edit PDF", "Create Web Links…", "url hyperlink email mailto detect convert", 3,
     open_for_tab<&LinksState::create>},
    {"links.web_remove", "Edit PDF", "Remove Web Links…", "url hyperlink delete", 1, open_for_tab<&LinksState::remove>},
    {"links.cross_refs", "Edit PDF", "Create Cross-Reference Links…", "see page figure table section chapter internal link", 3,
     open_for_tab<&LinksState::xref>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  // The windows are drawn from a copy: a job's continuation reaches the store, not this frame.
  LinksState& live = ext::state<LinksState>(app);
  if (live.create && !links_bound(app, live.create->tab)) live.create.reset();
  if (live.remove && !links_bound(app, live.remove->tab)) live.remove.reset();
  if (live.xref && !links_bound(app, live.xref->tab)) live.xref.reset();
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (live.create) {
    CreateDialog d = std::move(*live.create);
    const bool done = create_window(app, d, *t);
    auto& slot = ext::state<LinksState>(app).create;
    if (done) slot.reset();
    else slot = std::move(d);
  }
  t = app.active_tab();
  if (!t) return;
  if (auto& slot = ext::state<LinksState>(app).remove) {
    RemoveDialog d = std::move(*slot);
    const bool done = remove_window(app, d, *t);
    auto& again = ext::state<LinksState>(app).remove;
    if (done) again.reset();
    else again = std::move(d);
  }
  t = app.active_tab();
  if (!t) return;
  if (auto& slot = ext::state<LinksState>(app).xref) {
    XrefDialog d = std::move(*slot);
    const bool done = xref_window(app, d, *t);
    auto& again = ext::state<LinksState>(app).xref;
    if (done) again.reset();
    else again = std::move(d);
  }
}

}  // namespace tirven::autolinks
