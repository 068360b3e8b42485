#include "app/edit/replace/replace.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <expected>
#include <memory>
#include <span>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::replace {

namespace sr = quorsel_core::searchreplace;

namespace {

bool sr_blank(std::string_view s) { return quorsel_core::utf8::trim_white_space(s).empty(); }

std::size_t sr_char_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t sr_distinct_pages(std::span<const Occurrence> list) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (i == 0 || list[i].page != list[i - 1].page) ++n;
  return n;
}

Position sr_position(const Occurrence& o) { return {o.page, o.block, o.start}; }

std::string sr_plural(std::uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// ImGui blends straight alpha; the colours here are given premultiplied.
ImU32 sr_premultiplied(int r, int g, int b, int a) {
  const auto un = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
  return IM_COL32(un(r), un(g), un(b), a);
}

// What a background search hands back.
struct SrFound {
  std::vector<Occurrence> occurrences;
  std::size_t in_forms = 0;
};

// What a background replacement hands back.
struct SrReplaced {
  quorsel_core::document::SharedBytes bytes;
  ReplaceReport report;
};

// The one edit of a replacement: the engine's rewrite inside a fresh edit, finished into bytes.
std::expected<SrReplaced, quorsel_core::Error> sr_replace_edit(const quorsel_core::document::Document& doc,
                                                              std::span<const Occurrence> list,
                                                              std::string_view text) {
  ReplaceReport report;
  auto bytes = quorsel_core::edit::apply_shared(
      doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto r = sr::replace(e, list, text);
        if (!r) return std::unexpected(std::move(r).error());
        report = std::move(*r);
        return {};
      });
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return SrReplaced{std::move(*bytes), std::move(report)};
}

// The open dialog when it is still the one that started job `id` on tab `tab`.
Dialog* sr_owner(app::QuorselApp& app, std::uint64_t id, std::uint64_t tab) {
  auto& st = ext::state<ReplaceState>(app);
  if (!st.dialog || st.dialog->tab != tab || st.dialog->job != id) return nullptr;
  return &*st.dialog;
}

void sr_clear_job(Dialog& d) {
  d.job.reset();
  d.busy = false;
}

// A job the continuation will not be run for (it failed, was cancelled or left no result)
// still frees the window.
void sr_watch_job(app::QuorselApp& app, Dialog& d) {
  if (!d.job) {
    d.busy = false;
    return;
  }
  const jobs::Job* job = app.jobs.find(*d.job);
  if (!job) {
    sr_clear_job(d);
    return;
  }
  const jobs::JobState state = job->state();
  // A job that ended well still waits for the poll to hand its result over.
  if (!state.finished() || (state.ended_well() && job->then)) {
    d.busy = true;
    return;
  }
  sr_clear_job(d);
  if (state.kind == jobs::JobState::Kind::Failed)
    d.message = std::string(d.job_kind == JobKind::Search ? kSearchFailed : kReplaceFailed) + state.error;
  else if (state.kind == jobs::JobState::Kind::Cancelled)
    d.message = "Cancelled.";
}

// Results made with other parameters or on another state of the document go, unless a job
// of the window is still running.
void sr_drop_stale(app::QuorselApp& app, Dialog& d, const tab::Tab& t) {
  if (!d.results || d.busy) return;
  const auto k = key(app, d);
  if (d.results->generation != t.generation || !k || *k != d.results->key) {
    d.results.reset();
    d.current.reset();
  }
}

void after_replace(app::QuorselApp& app, Dialog& d, ReplaceReport report, Position resume) {
  app.set_status("Replaced " + sr_plural(report.replaced, "occurrence"));
  d.resume = resume;
  d.report = std::move(report);
  d.results.reset();
  d.current.reset();
  search(app, d);
  if (d.current) show_current(app, d);
}

void sr_step(app::QuorselApp& app, Dialog& d, int step) {
  if (!d.results || d.results->occurrences.empty()) return;
  const std::size_t n = d.results->occurrences.size();
  if (!d.current)
    d.current = 0;
  else
    d.current = step > 0 ? (*d.current + 1) % n : (*d.current + n - 1) % n;
  show_current(app, d);
}

struct SrRequests {
  std::optional<std::size_t> row;
  int step = 0;
  bool close = false, find = false, one = false, selected = false, all = false;
};

void sr_spinner() {
  static constexpr const char* kFrames[] = {"|", "/", "-", "\\"};
  ImGui::TextUnformatted(kFrames[static_cast<int>(ImGui::GetTime() * 8.0) % 4]);
}

// One row of the list: "p. N  …before[match]after…" at 14 points, the match on yellow.
void sr_row(const Dialog& d, const Occurrence& o, std::size_t i, SrRequests& req) {
  std::string before = o.before;
  before.erase(0, std::min(before.size(), before.find_first_not_of(" \t\r\n")));
  std::string tail = o.after;
  const std::size_t last = tail.find_last_not_of(" \t\r\n");
  tail.erase(last == std::string::npos ? 0 : last + 1);
  const std::string page = "p. " + std::to_string(o.page + 1) + "  \u2026";
  ImFont* font = ImGui::GetFont();
  constexpr float kSize = 14.0f;
  const auto width = [&](const std::string& s) { return font->CalcTextSizeA(kSize, FLT_MAX, 0, s.c_str()).x; };
  // Named by the whole row; drawn within the list, the context after the match and then the one
  // before it giving way.
  const std::string whole = page + before + o.text + tail + "\u2026";
  const float room = ImGui::GetContentRegionAvail().x;
  const float w_match = width(o.text);
  const auto drop_last = [](std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
  };
  const auto drop_first = [](std::string& s) {
    std::size_t n = s.empty() ? 0 : 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    s.erase(0, n);
  };
  tail += "\u2026";
  std::string head = page + before;
  while (!tail.empty() && tail != "\u2026" && width(head) + w_match + width(tail) > room) {
    tail.erase(tail.size() - 3);
    drop_last(tail);
    tail += "\u2026";
  }
  while (!before.empty() && width(head) + w_match + width(tail) > room) {
    drop_first(before);
    head = page + before;
  }
  const float w_head = width(head);
  const float w_tail = width(tail);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line_h = std::max(kSize, ImGui::GetTextLineHeight());
  if (app_a11y::selectable("##sr_row", d.current == i, 0, {w_head + w_match + w_tail, line_h})) req.row = i;
  app_a11y::name(whole);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  const float y = at.y + (line_h - kSize) / 2;
  dl->AddText(font, kSize, {at.x, y}, ink, head.c_str());
  dl->AddRectFilled({at.x + w_head, at.y}, {at.x + w_head + w_match, at.y + line_h}, sr_premultiplied(90, 71, 0, 90));
  dl->AddText(font, kSize, {at.x + w_head, y}, ink, o.text.c_str());
  dl->AddText(font, kSize, {at.x + w_head + w_match, y}, ink, tail.c_str());
}

void sr_list(Dialog& d, SrRequests& req) {
  Results& r = *d.results;
  app_a11y::text_wrapped(count_label(r));
  const std::size_t n = r.occurrences.size();
  if (n == 0) return;
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  const float height = std::min(220.0f, row_h * static_cast<float>(n) + ImGui::GetStyle().WindowPadding.y * 2);
  if (app_a11y::begin_child("##sr_list", {0, height}, true)) {
    // Only the rows in sight are drawn: a common word can have hundreds of thousands.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(n), row_h);
    while (clipper.Step()) {
      for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
        const auto i = static_cast<std::size_t>(k);
        ImGui::PushID(k);
        bool ticked = r.selected[i] != 0;
        if (app_a11y::checkbox("##sr_tick", &ticked)) r.selected[i] = ticked ? 1 : 0;
        app_a11y::name("Include p. " + std::to_string(r.occurrences[i].page + 1) + " " + r.occurrences[i].text);
        ImGui::SameLine();
        sr_row(d, r.occurrences[i], i, req);
        ImGui::PopID();
      }
    }
  }
  app_a11y::end_child();
}

void sr_window(Dialog& d, const tab::Tab& t, SrRequests& req) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos({vp->WorkPos.x + vp->WorkSize.x - 16, vp->WorkPos.y + 120}, ImGuiCond_FirstUseEver,
                          {1.0f, 0.0f});
  ImGui::SetNextWindowSize({360, 0}, ImGuiCond_FirstUseEver);
  bool open = true;
  if (app_a11y::begin_action_window("Search & Replace", &open)) {
    // One label column for the fields and the pages below the options.
    const float labels = dialogs::label_column({"Find:", "Replace with:", "Pages:"});
    if (dialogs::begin_form("sr_fields", labels)) {
      // The fields take what the labels leave of the window's width.
      dialogs::form_row("Find:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      app_a11y::input_text_with_hint("##sr_find", "Text to find", &d.find);
      app_a11y::name("Text to find");
      if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter)) req.find = true;
      dialogs::form_row("Replace with:");
      ImGui::SetNextItemWidth(-FLT_MIN);
      app_a11y::input_text_with_hint("##sr_with", "New text", &d.replacement);
      app_a11y::name("New text");
      dialogs::end_form();
    }
    app_a11y::checkbox("Match case", &d.case_sensitive);
    ImGui::SameLine();
    app_a11y::checkbox("Whole words only", &d.whole_words);
    if (dialogs::begin_form("sr_pages", labels)) {
      document_edit::scope_ui(d.scope, d.range, t.doc->page_count(), t.page, true);
      dialogs::end_form();
    }

    ImGui::BeginDisabled(sr_blank(d.find) || d.busy);
    if (window_keys::default_button("Find")) req.find = true;
    ImGui::EndDisabled();
    if (d.busy) {
      ImGui::SameLine();
      sr_spinner();
      ImGui::SameLine();
      app_a11y::text_disabled("Working\u2026");
    }

    ImGui::Separator();
    if (d.results)
      sr_list(d, req);
    else if (!d.busy)
      app_a11y::text_wrapped(
          "Only text drawn on the pages is searched, also in graphics the pages share; text in form fields, "
          "comments and bookmarks is not changed.");

    if (d.report) {
      app_a11y::text_wrapped(report_label(*d.report));
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(200 / 255.0f, 120 / 255.0f, 0, 1));
      for (const auto& line : d.report->notes) app_a11y::text_wrapped(line);
      for (const auto& line : d.report->skipped) app_a11y::text_wrapped(line);
      ImGui::PopStyleColor();
    }
    if (d.message) {
      ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
      app_a11y::text_wrapped(*d.message);
      ImGui::PopStyleColor();
    }
    app_a11y::action_row();
    ImGui::Separator();
    const bool any = d.results && !d.results->occurrences.empty() && !d.busy;
    ImGui::BeginDisabled(!any);
    if (app_a11y::button("Previous")) req.step = -1;
    ImGui::SameLine();
    if (app_a11y::button("Next")) req.step = 1;
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!any || !d.current);
    if (app_a11y::button("Replace")) req.one = true;
    ImGui::EndDisabled();
    app_a11y::tooltip("Replace the current occurrence");
    const bool ticked = any && std::ranges::any_of(d.results->selected, [](char c) { return c != 0; });
    ImGui::BeginDisabled(!ticked);
    if (app_a11y::button("Replace Selected")) req.selected = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!any);
    if (app_a11y::button("Replace All")) req.all = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (app_a11y::button("Close")) req.close = true;
  }
  app_a11y::end_window();
  if (!open) req.close = true;
}

}  // namespace

const PageGroup* Results::group(std::size_t page) const {
  auto it = std::ranges::lower_bound(groups, page, {}, &PageGroup::page);
  return it != groups.end() && it->page == page ? &*it : nullptr;
}

std::string count_label(const Results& r) {
  const std::size_t n = r.occurrences.size();
  std::string out;
  if (n == 0) out = "No occurrences found.";
  else if (n == 1) out = "1 occurrence found.";
  else out = std::to_string(n) + " occurrences on " + sr_plural(r.groups.size(), "page") + ".";
  if (r.in_forms > 0)
    out += " " + std::to_string(r.in_forms) + (r.in_forms == 1 ? " more is" : " more are") +
           " in shared graphics nested inside other shared graphics, which Replace does not change "
           "(Search & Redact removes them).";
  return out;
}

std::string report_label(const ReplaceReport& report) {
  std::string out = "Replaced " + sr_plural(report.replaced, "occurrence") + ".";
  if (report.reflowed > 0)
    out += " " + std::to_string(report.reflowed) + (report.reflowed == 1 ? " paragraph was" : " paragraphs were") +
           " reflowed to fit.";
  return out;
}

std::optional<Key> key(app::QuorselApp& app, const Dialog& d) {
  tab::Tab* t = app.tab_by_id(d.tab);
  if (!t || !t->doc) return std::nullopt;
  auto pages = document_edit::scope_pages(d.scope, d.range, t->doc->page_count(), t->page);
  if (!pages) return std::nullopt;
  return Key{d.find, d.case_sensitive, d.whole_words, std::move(*pages)};
}

void set_results(Dialog& d, Key k, std::vector<Occurrence> occurrences, std::uint64_t generation,
                 std::size_t in_forms) {
  Results r;
  r.key = std::move(k);
  r.occurrences = std::move(occurrences);
  r.in_forms = in_forms;
  r.selected.assign(r.occurrences.size(), 1);
  r.generation = generation;
  for (std::size_t i = 0; i < r.occurrences.size(); ++i) {
    const std::size_t page = r.occurrences[i].page;
    if (r.groups.empty() || r.groups.back().page != page) r.groups.push_back({page, i, 0});
    ++r.groups.back().count;
  }
  // The engine keeps the order of the page list, which scope_pages gives ascending.
  std::ranges::sort(r.groups, {}, &PageGroup::page);
  d.current.reset();
  if (auto resume = std::exchange(d.resume, std::nullopt)) {
    auto it = std::ranges::find_if(r.occurrences, [&](const Occurrence& o) { return sr_position(o) >= *resume; });
    if (it != r.occurrences.end()) d.current = static_cast<std::size_t>(it - r.occurrences.begin());
  } else if (!r.occurrences.empty()) {
    d.current = 0;
  }
  d.results = std::move(r);
}

namespace {

// Opens a fresh window on the active document.
bool open_window(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return true;
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    app.set_status(std::string(kRefused));
    return true;
  }
  Dialog d;
  d.find = app.find.query;
  d.tab = t->id;
  ext::state<ReplaceState>(app).dialog = std::move(d);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"edit.search_replace", "Edit PDF", "Search & Replace…", "find replace text change word all occurrences substitute", 1, open_window},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void show_current(app::QuorselApp& app, const Dialog& d) {
  if (!d.results || !d.current || *d.current >= d.results->occurrences.size()) return;
  const Occurrence& o = d.results->occurrences[*d.current];
  app.go_to(o.page, std::pair{o.rect[0] - 72, o.rect[3] + 72});
}

void search(app::QuorselApp& app, Dialog& d) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  auto k = key(app, d);
  if (!k) return;
  if (sr_blank(d.find)) {
    d.results.reset();
    d.current.reset();
    return;
  }
  d.message.reset();
  const std::uint64_t generation = t->generation;
  if (k->pages.size() > kFramePages) {
    const tab::DocPtr doc = t->doc;
    const std::uint64_t tab_id = t->id;
    auto slot = std::make_shared<std::uint64_t>(0);
    const std::uint64_t id = app.jobs.spawn_then<SrFound>(
        nullptr, "Search for \u201c" + d.find + "\u201d",
        [doc, k = *k](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
          SrFound out;
          auto found = sr::find(
              *doc, k.pages, k.find, k.case_sensitive, k.whole_words,
              [&ctx](std::size_t done, std::size_t total) {
                ctx.progress(done, total, "page " + std::to_string(done + 1));
                return !ctx.cancelled();
              },
              &out.in_forms);
          if (!found) return std::unexpected(found.error().message());
          out.occurrences = std::move(*found);
          if (!ctx.cancelled()) ctx.set_result(std::move(out));
          return {};
        },
        [slot, tab_id, generation, k = *k](app::QuorselApp& app, SrFound found) mutable {
          Dialog* dialog = sr_owner(app, *slot, tab_id);
          if (!dialog) return;
          sr_clear_job(*dialog);
          set_results(*dialog, std::move(k), std::move(found.occurrences), generation, found.in_forms);
        });
    *slot = id;
    app.jobs.window_open = false;
    d.job = id;
    d.job_kind = JobKind::Search;
    d.busy = true;
    return;
  }
  std::size_t in_forms = 0;
  auto found = sr::find(
      *t->doc, k->pages, k->find, k->case_sensitive, k->whole_words, [](std::size_t, std::size_t) { return true; },
      &in_forms);
  if (!found) {
    d.message = std::string(kSearchFailed) + found.error().message();
    return;
  }
  set_results(d, std::move(*k), std::move(*found), generation, in_forms);
}

void replace(app::QuorselApp& app, Dialog& d, std::vector<Occurrence> list) {
  if (list.empty()) return;
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const Position resume{list.front().page, list.front().block, list.front().start + sr_char_count(d.replacement)};
  if (sr_distinct_pages(list) > kFrameReplacePages) {
    const tab::DocPtr doc = t->doc;
    const std::uint64_t tab_id = t->id, revision = t->revision;
    auto slot = std::make_shared<std::uint64_t>(0);
    const std::uint64_t id = app.jobs.spawn_then<SrReplaced>(
        nullptr, "Replace with \u201c" + d.replacement + "\u201d",
        [doc, list = std::move(list), text = d.replacement](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
          ctx.progress(0, 1, std::to_string(list.size()) + " occurrences");
          auto done = sr_replace_edit(*doc, list, text);
          if (!done) return std::unexpected(done.error().message());
          ctx.set_result(std::move(*done));
          return {};
        },
        [slot, tab_id, revision, resume](app::QuorselApp& app, SrReplaced done) {
          Dialog* dialog = sr_owner(app, *slot, tab_id);
          if (!dialog) return;
          sr_clear_job(*dialog);
          tab::Tab* now = app.active_tab();
          if (!now || now->id != tab_id || now->revision != revision) {
            dialog->message = std::string(kReplaceFailed) + std::string(kChanged);
            return;
          }
          if (auto installed = now->apply_edit(std::move(done.bytes)); !installed) {
            dialog->message = std::string(kReplaceFailed) + installed.error().message();
            return;
          }
          after_replace(app, *dialog, std::move(done.report), resume);
        });
    *slot = id;
    app.jobs.window_open = false;
    d.job = id;
    d.job_kind = JobKind::Replace;
    d.busy = true;
    return;
  }
  auto done = sr_replace_edit(*t->doc, list, d.replacement);
  if (!done) {
    d.message = std::string(kReplaceFailed) + done.error().message();
    return;
  }
  if (auto installed = t->apply_edit(std::move(done->bytes)); !installed) {
    d.message = std::string(kReplaceFailed) + installed.error().message();
    return;
  }
  after_replace(app, d, std::move(done->report), resume);
}

void frame(app::QuorselApp& app) {
  auto& st = ext::state<ReplaceState>(app);
  if (!st.dialog) return;
  Dialog d = std::move(*st.dialog);
  st.dialog.reset();
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc || t->id != d.tab) return;
  sr_watch_job(app, d);
  const bool main_action = std::exchange(app.ext_ok, false);
  sr_drop_stale(app, d, *t);

  SrRequests req;
  sr_window(d, *t, req);
  if (req.close) return;
  const bool any = d.results && !d.results->occurrences.empty();
  if (main_action && !d.busy) {
    if (any)
      req.all = true;
    else
      req.find = true;
  }
  if (req.row && d.results && *req.row < d.results->occurrences.size()) {
    d.current = *req.row;
    show_current(app, d);
  }
  if (req.find && !d.busy) {
    d.report.reset();
    d.resume.reset();
    search(app, d);
    if (d.current) show_current(app, d);
  }
  if (req.step != 0 && !d.busy) sr_step(app, d, req.step);
  if (!d.busy && d.results && !d.results->occurrences.empty()) {
    const auto& occ = d.results->occurrences;
    std::vector<Occurrence> list;
    if (req.one && d.current && *d.current < occ.size()) {
      list.push_back(occ[*d.current]);
    } else if (req.selected) {
      for (std::size_t i = 0; i < occ.size(); ++i)
        if (d.results->selected[i]) list.push_back(occ[i]);
    } else if (req.all) {
      list = occ;
    }
    if (!list.empty()) replace(app, d, std::move(list));
  }
  st.dialog = std::move(d);
}

std::vector<Box> canvas_boxes(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages) {
  std::vector<Box> out;
  const auto& st = ext::state<ReplaceState>(app);
  if (!st.dialog || !st.dialog->results) return out;
  const tab::Tab* t = app.active_tab();
  if (!t || t->id != st.dialog->tab) return out;
  const Results& r = *st.dialog->results;
  for (const geom::PageXf& xf : pages) {
    if (!xf.rect.intersects(visible)) continue;
    const PageGroup* g = r.group(xf.page);
    if (!g) continue;
    for (std::size_t i = g->first; i < g->first + g->count; ++i) {
      const auto& b = r.occurrences[i].rect;
      const geom::Rect screen = xf.urect({b[0], b[1], b[2], b[3]});
      if (screen.intersects(visible)) out.push_back({screen, st.dialog->current == i});
    }
  }
  return out;
}

void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter) {
  const std::vector<Box> boxes = canvas_boxes(app, visible, pages);
  if (boxes.empty()) return;
  ImDrawList* dl = painter ? painter : ImGui::GetWindowDrawList();
  const ImU32 other = sr_premultiplied(70, 60, 0, 70), current = sr_premultiplied(90, 49, 0, 90);
  // Square corners: a rounded box is eleven triangles for two, and a page can show a
  // thousand boxes, which a software renderer pays for triangle by triangle.
  for (const Box& b : boxes) {
    if (b.current) continue;
    dl->AddRectFilled({b.rect.x0, b.rect.y0}, {b.rect.x1, b.rect.y1}, other);
  }
  for (const Box& b : boxes) {
    if (!b.current) continue;
    dl->AddRectFilled({b.rect.x0, b.rect.y0}, {b.rect.x1, b.rect.y1}, current, 1.0f);
    // The outline sits outside the box's edge.
    dl->AddRect({b.rect.x0 - 0.75f, b.rect.y0 - 0.75f}, {b.rect.x1 + 0.75f, b.rect.y1 + 0.75f},
                IM_COL32(230, 120, 0, 255), 1.0f, 0, 1.5f);
  }
}

bool automate(app::QuorselApp& app, std::string_view word) {
  const std::size_t colon = word.find(':');
  const std::string_view name = word.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? std::string_view{} : word.substr(colon + 1);
  auto& st = ext::state<ReplaceState>(app);
  if (!st.dialog) ext::run_row(module_rows(), app, "edit.search_replace");
  if (!st.dialog) return false;
  Dialog d = std::move(*st.dialog);
  st.dialog.reset();
  // The words act on what the window would show: stale results are not replaced.
  if (const tab::Tab* t = app.active_tab(); t && t->id == d.tab) sr_drop_stale(app, d, *t);
  bool ok = true;
  if (d.busy && (name == "go" || name == "next" || name == "one" || name == "all")) {
    // As the window's buttons, these wait for the running job.
    ok = false;
  } else if (name == "find") {
    d.find = std::string(value);
  } else if (name == "with") {
    d.replacement = std::string(value);
  } else if (name == "case") {
    d.case_sensitive = value == "1";
  } else if (name == "whole") {
    d.whole_words = value == "1";
  } else if (name == "scope") {
    if (value == "all") {
      d.scope = document_edit::Scope::AllPages;
    } else if (value == "current") {
      d.scope = document_edit::Scope::CurrentPage;
    } else {
      d.scope = document_edit::Scope::Range;
      d.range = std::string(value);
    }
  } else if (name == "go") {
    search(app, d);
    show_current(app, d);
  } else if (name == "next") {
    sr_step(app, d, 1);
  } else if (name == "one") {
    std::vector<Occurrence> list;
    if (d.results && d.current && *d.current < d.results->occurrences.size())
      list.push_back(d.results->occurrences[*d.current]);
    ok = !list.empty();
    replace(app, d, std::move(list));
  } else if (name == "all") {
    std::vector<Occurrence> list;
    if (d.results) list = d.results->occurrences;
    ok = !list.empty();
    replace(app, d, std::move(list));
  } else if (name == "expect") {
    std::optional<std::size_t> found;
    if (d.results) found = d.results->occurrences.size();
    std::optional<std::size_t> wanted;
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) wanted = n;
    ok = found == wanted;
    if (!ok) {
      const std::string shown = found ? "Some(" + std::to_string(*found) + ")" : std::string("None");
      std::fprintf(stderr, "automation: ASSERT FAILED: %s occurrences, expected %.*s\n", shown.c_str(),
                   static_cast<int>(value.size()), value.data());
    }
  } else {
    ok = false;
  }
  st.dialog = std::move(d);
  return ok;
}

}  // namespace tirven::replace
