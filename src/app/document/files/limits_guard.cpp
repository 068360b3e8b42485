#include "app/document/files/limits_guard.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/document/files/open.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_ui.h"

namespace tirven::limits_guard {

namespace limits = quorsel_core::limits;

bool is_left_out(const Finding& f) {
  return f.object && (f.kind == limits::FindingKind::StreamExpansion ||
                      f.kind == limits::FindingKind::ImageSize);
}

Guarded guard(Document doc) {
  auto findings = limits::assess(doc, limits::application_limits());
  if (findings.empty()) return Guarded{std::move(doc), std::nullopt, nullptr};
  if (std::any_of(findings.begin(), findings.end(), is_left_out)) {
    auto bytes = limits::defuse(doc, findings);
    if (bytes) {
      auto reopened = doc.reload(std::move(*bytes));
      if (reopened) {
        auto full = std::make_shared<const Document>(std::move(doc));
        return Guarded{std::move(*reopened), std::move(findings), std::move(full)};
      }
    }
  }
  return Guarded{std::move(doc), std::move(findings), nullptr};
}

namespace {

using quorsel_core::document::SharedBytes;

// The tab with that id in any window.
tab::Tab* any_tab(app::QuorselApp& app, std::uint64_t id) {
  if (tab::Tab* t = app.tab_by_id(id)) return t;
  for (auto& w : app.windows.list)
    for (auto& t : w.session.tabs)
      if (t.id == id) return &t;
  return nullptr;
}

void sort_by_object(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    auto key = [](const Finding& f) { return f.object ? std::pair{1u, f.object->num} : std::pair{0u, 0u}; };
    return key(a) < key(b);
  });
}

std::string limits_bar_text(std::size_t left_out) {
  if (left_out == 0) return "This file exceeds safe processing limits; some features may be slow or fail.";
  return std::to_string(left_out) + " part(s) of this file exceed safe processing limits and were not loaded.";
}

// Findings the tab's entry does not hold yet.
std::vector<Finding> fresh_findings(const State& state, std::uint64_t tab_id, std::vector<Finding> findings) {
  auto it = state.entries.find(tab_id);
  if (it == state.entries.end()) return findings;
  std::erase_if(findings, [&](const Finding& f) {
    return std::find(it->second.findings.begin(), it->second.findings.end(), f) != it->second.findings.end();
  });
  return findings;
}

// Launches the walks the window's thread has let wait: the first frames (the first page's
// render above all) keep the processors until the pool is idle or a second has passed.
void release_checks(app::QuorselApp& app, bool all) {
  const auto now = std::chrono::steady_clock::now();
  const bool idle = !app.render_pool || !app.render_pool->in_flight();
  for (Check& c : app.limits.checks) {
    // The frame after the opening asks for the first page first.
    const bool asked = std::exchange(c.stepped, true);
    if (!all && (!asked || !idle) && now - c.queued < std::chrono::seconds(1)) continue;
    {
      std::lock_guard lock(c.result->mutex);
      if (c.result->go) continue;
      c.result->go = true;
    }
    c.result->changed.notify_all();
  }
}

}  // namespace

void start_check(app::QuorselApp& app, const tab::Tab& t, SharedBytes bytes,
                 std::optional<quorsel_core::persist::FileTime> modified, std::shared_ptr<tab::PendingPrint> print) {
  auto result = std::make_shared<CheckResult>();
  const limits::Limits applied = limits::application_limits();
  std::optional<std::string> password = t.rights().password();
  auto stop = app.limits.threads->stop_flag();
  app::Repaint* repaint = app.toolkit;
  const bool display = t.display_pending();
  auto body = [=]() {
    if (print) print->finish(quorsel_core::persist::Fingerprint::of_bytes(*bytes, modified));
    {
      std::unique_lock lock(result->mutex);
      while (!result->go && !stop->load())
        result->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    std::vector<Finding> findings;
    // The thread's own opening of the bytes: nothing of the tab's document is shared with it.
    std::optional<Document> doc;
    if (!stop->load()) {
      if (auto opened = Document::from_bytes(bytes, password)) doc = std::move(*opened);
    }
    if (display) {
      quorsel_core::document::SharedBytes made;
      quorsel_core::appearance::SynthesisMemo memo;
      if (doc) {
        if (auto out = quorsel_core::appearance::synthesize_missing(*doc, memo); out && *out)
          made = quorsel_core::document::share_bytes(std::move(**out));
      }
      {
        std::lock_guard lock(result->mutex);
        result->display = std::move(made);
        result->memo = std::move(memo);
        result->display_done = true;
      }
      if (repaint) repaint->request();
    }
    if (doc && !stop->load()) findings = limits::assess(*doc, applied, stop.get());
    doc.reset();
    {
      std::lock_guard lock(result->mutex);
      result->findings = std::move(findings);
      result->done = true;
    }
    result->changed.notify_all();
    // The walk's copies of a large file's objects were made in this thread's own heap, which
    // would otherwise keep the memory they took.
    ::malloc_trim(0);
    if (repaint) repaint->request();
  };
  app.limits.checks.push_back(Check{t.id, result, std::chrono::steady_clock::now(), false});
  if (app.limits.threads->start(body)) return;
  // No thread to be had: the walk runs here, as it did before the tab was shown.
  result->go = true;
  body();
}

bool check_page(app::QuorselApp& app, const tab::Tab& t, std::size_t index) {
  PageChecks& pc = app.limits.pages[t.id];
  const Document& d = *t.doc;
  if (pc.doc_id != d.id()) {
    pc.doc_id = d.id();
    pc.checked.assign(d.page_count(), false);
  }
  // Nothing of the tab is drawn before what was found is taken in.
  if (!pc.waiting.empty()) return false;
  if (index >= pc.checked.size() || pc.checked[index]) return true;
  pc.checked[index] = true;
  auto found = fresh_findings(app.limits, t.id, limits::assess_page(d, index, limits::application_limits()));
  if (found.empty()) return true;
  const bool left_out = std::any_of(found.begin(), found.end(), is_left_out);
  pc.waiting = std::move(found);
  return !left_out;
}

bool page_gate(app::QuorselApp& app, const render_pool::Key& key) {
  const tab::Tab* t = any_tab(app, key.doc);
  return !t || check_page(app, *t, key.page);
}

void take_findings(app::QuorselApp& app, std::uint64_t tab_id, std::vector<Finding> findings) {
  tab::Tab* t = any_tab(app, tab_id);
  if (!t) return;
  auto fresh = fresh_findings(app.limits, tab_id, std::move(findings));
  if (fresh.empty()) return;
  auto it = app.limits.entries.find(tab_id);
  std::shared_ptr<const Document> full;
  if (std::any_of(fresh.begin(), fresh.end(), is_left_out)) {
    const bool unchanged = !t->modified;
    std::shared_ptr<const Document> before = t->doc;
    // A rendered XFA form shows a document of its own making, whose objects are not the file's.
    std::expected<std::vector<std::uint8_t>, quorsel_core::Error> bytes =
        t->xfa ? std::unexpected(quorsel_core::Error::invalid()) : limits::defuse(*t->doc, fresh);
    const bool taken = bytes && t->take_defused(quorsel_core::document::share_bytes(std::move(*bytes)));
    if (!taken) {
      // The tab would go on showing what it cannot safely hold: it closes, saying why.
      std::vector<Finding> all = it == app.limits.entries.end() ? std::vector<Finding>{} : it->second.findings;
      all.insert(all.end(), fresh.begin(), fresh.end());
      const std::string why = limits_bar_text(static_cast<std::size_t>(std::count_if(all.begin(), all.end(), is_left_out)));
      const auto path = t->path;
      for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i].id != tab_id) continue;
        app.close_tab(i, true);
        app.dialogs.error = path ? "Tirven could not open \u201C" + app::shown(*path) + "\u201D.\n\n" + why : why;
        break;
      }
      return;
    }
    if (unchanged) full = std::move(before);
  }
  if (it == app.limits.entries.end()) {
    app.limits.entries.emplace(tab_id, Entry{std::move(fresh), std::move(full)});
    return;
  }
  Entry& entry = it->second;
  entry.findings.insert(entry.findings.end(), fresh.begin(), fresh.end());
  sort_by_object(entry.findings);
  if (!entry.full) entry.full = std::move(full);
}

void step(app::QuorselApp& app) {
  if (app.render_pool && !app.render_pool->gate)
    app.render_pool->gate = [&app](const render_pool::Key& key) { return page_gate(app, key); };
  for (auto& t : app.tabs) t.settle_fingerprint(false);
  for (auto& w : app.windows.list)
    for (auto& t : w.session.tabs) t.settle_fingerprint(false);
  release_checks(app, false);
  for (Check& c : app.limits.checks) {
    SharedBytes display;
    quorsel_core::appearance::SynthesisMemo memo;
    {
      std::lock_guard lock(c.result->mutex);
      if (!c.result->display_done) continue;
      c.result->display_done = false;
      display = std::move(c.result->display);
      memo = std::move(c.result->memo);
    }
    if (tab::Tab* t = any_tab(app, c.tab_id)) t->take_display(std::move(display), memo);
  }
  std::vector<std::pair<std::uint64_t, std::vector<Finding>>> found;
  std::erase_if(app.limits.checks, [&](Check& c) {
    std::lock_guard lock(c.result->mutex);
    if (!c.result->done) return false;
    found.emplace_back(c.tab_id, std::move(c.result->findings));
    return true;
  });
  for (auto& [id, pc] : app.limits.pages) {
    if (!pc.waiting.empty()) found.emplace_back(id, std::exchange(pc.waiting, {}));
  }
  for (auto& [id, findings] : found) take_findings(app, id, std::move(findings));
  // Pages whose tab is gone.
  std::erase_if(app.limits.pages, [&](const auto& p) { return any_tab(app, p.first) == nullptr; });
}

void finish_checks(app::QuorselApp& app) {
  release_checks(app, true);
  for (const Check& c : app.limits.checks) {
    std::unique_lock lock(c.result->mutex);
    c.result->changed.wait(lock, [&] { return c.result->done; });
  }
  step(app);
}

void attach(app::QuorselApp& app, std::uint64_t tab_id, Guarded remainder) {
  if (!remainder.findings) return;
  app.limits.entries.insert_or_assign(tab_id,
                                      Entry{std::move(*remainder.findings), std::move(remainder.full)});
}

std::optional<Bar> bar_state(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  auto it = app.limits.entries.find(t->id);
  if (it == app.limits.entries.end()) return std::nullopt;
  const Entry& entry = it->second;
  Bar bar;
  bar.left_out = static_cast<std::size_t>(
      std::count_if(entry.findings.begin(), entry.findings.end(), is_left_out));
  bar.text = limits_bar_text(bar.left_out);
  if (bar.left_out > 0) {
    bar.offer_load = true;
    bar.load_enabled = !t->modified;
    bar.load_hover = bar.load_enabled ? "Load the left-out parts; this can use all available memory"
                                      : "Save or undo your changes first";
  }
  if (app.limits.details) {
    for (const auto& f : entry.findings) bar.details.push_back("\u2022 " + limits::display(f));
  }
  return bar;
}

void dismiss(app::QuorselApp& app, std::uint64_t tab_id) { app.limits.entries.erase(tab_id); }

void load_everything(app::QuorselApp& app, std::uint64_t tab_id) {
  auto it = app.limits.entries.find(tab_id);
  if (it == app.limits.entries.end() || !it->second.full) return;
  if (const tab::Tab* t = app.tab_by_id(tab_id); t && t->modified) return;
  const app::MessageBox box{
      app::BoxKind::Warning, "Load everything?",
      "The left-out parts may need more memory than this computer has, and the application "
      "could stop responding or close. Load them only if you trust this file.",
      {"OK", "Cancel"},
      /*default_button=*/0,
      /*cancel_button=*/1};
  const auto answer = app.message_boxes->show(box);
  if (!answer || *answer != 0) return;
  auto full = std::move(app.limits.entries.find(tab_id)->second.full);
  app.limits.entries.erase(tab_id);
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || !full) return;
  if (t->replace_bytes(full->data(), t->doc->password(), false)) {
    // The undo list holds the defused bytes; the full ones are what the file holds, unless
    // a defused copy was saved under another name meanwhile.
    t->modified = !(t->path && t->defused_source && app::same_file(*t->path, *t->defused_source));
  }
}

}  // namespace tirven::limits_guard

// ---- the info bar ------------------------------------------------------------------------------

namespace tirven::limits_guard {

namespace {

// Puts the next widget of the bar's row beside the last one when it still fits.
void same_line_if_fits(float width) {
  const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  if (x + width <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

void bar(app::QuorselApp& app, app::Rect& area) {
  const auto shown = bar_state(app);
  if (!shown) return;
  const std::uint64_t tab_id = app.active_tab()->id;
  bool load = false;
  bool dismissed = false;
  app::panel(area, {"resource_limits", app::Edge::Top}, [&] {
    app_a11y::text(shown->text);
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    same_line_if_fits(box + ImGui::CalcTextSize("Details").x);
    app_a11y::checkbox("Details", &app.limits.details);
    if (shown->offer_load) {
      same_line_if_fits(button_width("Load Everything\u2026"));
      ImGui::BeginDisabled(!shown->load_enabled);
      load = app_a11y::button("Load Everything\u2026");
      ImGui::EndDisabled();
      app_a11y::tooltip(shown->load_hover);
    }
    same_line_if_fits(button_width("Dismiss"));
    dismissed = app_a11y::button("Dismiss");
    for (const auto& line : shown->details) app_a11y::text(line);
  });
  if (dismissed) {
    dismiss(app, tab_id);
  } else if (load && shown->load_enabled) {
    load_everything(app, tab_id);
  }
}

}  // namespace tirven::limits_guard
