#include "app/view/find/search_highlight.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/view/find/find.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace tirven::search_highlight {

namespace text = quorsel_core::text;

namespace {

// The page's characters, for the words around each hit.
std::u32string sh_chars(std::span<const text::TextChar> chars) {
  std::u32string page;
  page.reserve(chars.size());
  for (const auto& c : chars) page.push_back(c.ch);
  return page;
}

}  // namespace

PageHits page_hits(const text::TextPage& page_text, std::size_t page, const geom::Affine& to_device,
                   const Query& query) {
  PageHits out;
  const PageFind found = query.find(page_text.chars);
  out.complete = found.complete;
  const std::u32string chars = found.ranges.empty() ? std::u32string() : sh_chars(page_text.chars);
  for (const auto& r : found.ranges) {
    Hit h;
    h.quads = tools::text_quads(page_text, r.start, r.end, to_device);
    if (h.quads.empty()) continue;
    h.text = page_text.text_in(r.start, r.end);
    find::Snippet around = find::snippet_of(chars, r.start, r.end);
    h.context = std::move(around.text);
    h.context_from = around.match_from;
    h.context_to = around.match_to;
    h.page = page;
    out.hits.push_back(std::move(h));
  }
  return out;
}

Found search_pages(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                   const Query& query, jobs::JobCtx& ctx) {
  Found out;
  const std::uint64_t total = pages.size();
  for (std::size_t k = 0; k < pages.size(); ++k) {
    ctx.progress(k, total, "page " + std::to_string(k + 1));
    if (ctx.cancelled()) break;
    const std::size_t page = pages[k];
    auto page_text = text::extract(doc, page);
    if (!page_text) continue;
    PageHits found = page_hits(*page_text, page, geom::to_device(doc, page), query);
    if (!found.complete) out.stopped.push_back(page);
    for (Hit& h : found.hits) out.hits.push_back(std::move(h));
  }
  ctx.progress(total, total, std::to_string(out.hits.size()) + " match(es)");
  return out;
}

std::string stopped_message(std::span<const std::size_t> pages) {
  std::string list;
  for (std::size_t p : pages) {
    if (!list.empty()) list += ", ";
    list += std::to_string(p + 1);
  }
  return "The expression was too complex to finish on page(s) " + list + "; matches there may be missing.";
}

quorsel_core::obj::Dict highlight(const Hit& hit, const prefs::Rgb& colour, std::string_view author) {
  namespace obj = quorsel_core::obj;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (std::size_t i = 0; i + 1 < hit.quads.size(); i += 2) {
    const double x = hit.quads[i], y = hit.quads[i + 1];
    if (i == 0) {
      x0 = x1 = x;
      y0 = y1 = y;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  obj::Dict d;
  d.set("Subtype", obj::Object::name("Highlight"));
  d.set("QuadPoints", obj::Object::reals(hit.quads));
  d.set("Rect", obj::Object(obj::Array{x0 - 1, y0 - 1, x1 + 1, y1 + 1}));
  d.set("C", obj::Object(obj::Array{colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0}));
  d.set("T", obj::Object::string(quorsel_core::textstr::encode(author)));
  d.set("Contents", obj::Object::string(quorsel_core::textstr::encode(hit.text)));
  return d;
}

std::expected<void, quorsel_core::Error> highlight_checked(quorsel_core::edit::Edit& e, std::span<const Hit> hits,
                                                           const prefs::Rgb& colour, std::string_view author) {
  for (const Hit& h : hits) {
    auto added = quorsel_core::edit::add_annotation(e, h.page, highlight(h, colour, author));
    if (!added) return std::unexpected(added.error());
  }
  return {};
}

}  // namespace tirven::search_highlight

// ---- the window

namespace tirven::search_highlight {

namespace {

// The results shown for the active tab, if any.
Results* sh_shown_results(app::QuorselApp& app, Panel& p) {
  const tab::Tab* t = app.active_tab();
  if (!p.results || !t || p.results->doc != t->id) return nullptr;
  return &*p.results;
}

std::size_t sh_checked_count(const Results& r) {
  return static_cast<std::size_t>(std::ranges::count_if(r.hits, [](const Hit& h) { return h.checked; }));
}

// The watch over the running job: a failed or cancelled search says so and frees the panel.
void sh_watch_job(app::QuorselApp& app, Panel& p) {
  if (!p.job) return;
  const jobs::Job* job = app.jobs.find(*p.job);
  if (!job) {
    // Cleared from the job list: nothing more will come of it.
    p.job.reset();
    return;
  }
  const jobs::JobState state = job->state();
  if (state.kind == jobs::JobState::Kind::Failed || state.kind == jobs::JobState::Kind::Cancelled) {
    p.job.reset();
    p.message = "The search stopped: " + state.label();
  }
}

struct ShRequests {
  std::optional<std::size_t> go_to;
  bool cancel = false;
  bool search = false;
  bool highlight = false;
};

void sh_spinner() {
  static constexpr const char* kFrames[] = {"|", "/", "-", "\\"};
  const int i = static_cast<int>(ImGui::GetTime() * 8.0) % 4;
  ImGui::TextUnformatted(kFrames[i]);
}

void sh_draw_results(Results& r, ShRequests& req) {
  ImGui::Separator();
  const std::size_t n = r.hits.size();
  // The box comes first: after the count it would read as that text's field.
  if (n > 0) {
    const bool any_open = std::ranges::any_of(r.hits, [](const Hit& h) { return !h.highlighted; });
    bool all = any_open && std::ranges::all_of(r.hits, [](const Hit& h) { return h.checked || h.highlighted; });
    if (app_a11y::checkbox("Check all", &all))
      for (Hit& h : r.hits)
        if (!h.highlighted) h.checked = all;
    ImGui::SameLine();
  }
  app_a11y::text(std::to_string(n) + " result(s) for " + r.label);
  // One row per hit, and a heading row before each page's first hit.
  constexpr std::size_t kHeading = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, std::size_t>> rows;  // (hit, page of a heading)
  rows.reserve(n + 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || r.hits[i - 1].page != r.hits[i].page) rows.emplace_back(kHeading, r.hits[i].page);
    rows.emplace_back(i, r.hits[i].page);
  }
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  const float list_h = std::min(300.0f, row_h * static_cast<float>(rows.size()) + 8.0f);
  if (app_a11y::begin_child("##sh_results", {0, list_h})) {
    // Only the rows in sight are drawn: a short text can match tens of thousands of times.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), row_h);
    while (clipper.Step()) {
      for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
        const auto [i, page] = rows[static_cast<std::size_t>(k)];
        if (i == kHeading) {
          ImGui::AlignTextToFramePadding();
          app_a11y::text("Page " + std::to_string(page + 1));
          continue;
        }
        Hit& h = r.hits[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(h.highlighted);
        app_a11y::checkbox("##tick", &h.checked);
        app_a11y::name(h.text);
        ImGui::EndDisabled();
        if (h.highlighted) app_a11y::tooltip("Already highlighted");
        ImGui::SameLine();
        // The words around the hit, the hit in view; cut, the whole shows on hover.
        const float room = ImGui::GetContentRegionAvail().x;
        const chrome::fit::Fitted row = chrome::fit::fit_around(h.context, h.context_from, h.context_to, room);
        if (h.highlighted) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        const std::string label = row.shown + "##hit";
        if (app_a11y::selectable(label.c_str(), false, ImGuiSelectableFlags_NoPadWithHalfSpacing, {room, 0}))
          req.go_to = i;
        if (h.highlighted) ImGui::PopStyleColor();
        app_a11y::tooltip(row.cut ? row.whole : h.text);
        ImGui::PopID();
      }
    }
  }
  app_a11y::end_child();
  app_a11y::action_row();
  ImGui::Separator();
  const std::size_t k = sh_checked_count(r);
  ImGui::BeginDisabled(k == 0);
  if (app_a11y::button(("Highlight " + std::to_string(k) + " Checked###sh_highlight").c_str()) && k > 0) req.highlight = true;
  ImGui::EndDisabled();
}

void sh_draw_window(app::QuorselApp& app, Panel& p, ShRequests& req) {
  // Tall enough from the start for the controls and a full results list.
  ImGui::SetNextWindowSize({420, 520}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({980, 140}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints({0, 0}, {460, FLT_MAX});
  bool open = true;
  if (app_a11y::begin_action_window("Search & Highlight", &open)) {
    if (app_a11y::radio_button("Text", !p.pattern)) p.pattern.reset();
    ImGui::SameLine();
    if (app_a11y::radio_button("Pattern", p.pattern.has_value()) && !p.pattern) p.pattern = Pattern::PhoneNumbers;
    const bool focus = std::exchange(p.focus_request, false);
    if (!p.pattern) {
      ImGui::SetNextItemWidth(-FLT_MIN);
      if (focus) ImGui::SetKeyboardFocusHere();
      app_a11y::input_text_with_hint("##sh_text", "Text to find", &p.text);
      app_a11y::name("Text to find");
      if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter)) req.search = true;
      app_a11y::checkbox("Whole words only", &p.whole_words);
      ImGui::SameLine();
      app_a11y::checkbox("Case-sensitive", &p.case_sensitive);
    } else {
      ImGui::SetNextItemWidth(-FLT_MIN);
      const bool list_open = app_a11y::begin_combo("##sh_pattern", label(*p.pattern).data());
      app_a11y::name("Kind of pattern");
      if (list_open) {
        for (std::size_t i = 0; i < kPatternCount; ++i) {
          const auto v = static_cast<Pattern>(i);
          if (app_a11y::selectable(label(v).data(), v == *p.pattern)) p.pattern = v;
        }
        app_a11y::end_combo();
      }
      if (*p.pattern == Pattern::RegularExpression) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImFont* mono = style::font(style::TextStyle::Monospace);
        if (mono) ImGui::PushFont(mono);
        if (focus) ImGui::SetKeyboardFocusHere();
        app_a11y::input_text_with_hint("##sh_expr", "e.g. INV-\\d{5}", &p.expression);
        app_a11y::name("Expression");
        if (mono) ImGui::PopFont();
        app_a11y::checkbox("Case-sensitive", &p.case_sensitive);
      }
    }
    const tab::Tab* t = app.active_tab();
    const std::size_t pages = t && t->doc ? t->doc->page_count() : 0;
    ImGui::AlignTextToFramePadding();
    app_a11y::text("Pages:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    const std::string hint = "all (1\u2013" + std::to_string(pages) + ")";
    app_a11y::input_text_with_hint("##sh_range", hint.c_str(), &p.range);
    app_a11y::name("Pages");
    ImGui::SameLine();
    if (p.job) {
      sh_spinner();
      ImGui::SameLine();
      if (app_a11y::button("Cancel###sh_search")) req.cancel = true;
    } else {
      const Results* r = sh_shown_results(app, p);
      if (window_keys::default_button(r && !r->hits.empty() ? "New Search###sh_search" : "Search###sh_search")) req.search = true;
    }
    if (p.message) {
      ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
      app_a11y::text_wrapped(*p.message);
      ImGui::PopStyleColor();
    }
    if (Results* r = sh_shown_results(app, p)) sh_draw_results(*r, req);
  }
  app_a11y::end_window();
  if (!open) p.shown = false;
}

}  // namespace

namespace {

// Opens the window with the focus in its field.
bool open_panel(app::QuorselApp& app) {
  Panel& p = ext::state<Panel>(app);
  p.shown = true;
  p.focus_request = true;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"view.search_highlight", "Comment", "Search & Highlight…", "find highlight all matches patterns phone email", 3, open_panel},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void go_to_hit(app::QuorselApp& app, std::size_t index) {
  Panel& p = ext::state<Panel>(app);
  tab::Tab* t = app.active_tab();
  if (!p.results || index >= p.results->hits.size() || !t) return;
  const Hit& h = p.results->hits[index];
  if (h.quads.size() < 2) return;
  double x0 = h.quads[0], x1 = h.quads[0], y0 = h.quads[1], y1 = h.quads[1];
  for (std::size_t i = 0; i + 1 < h.quads.size(); i += 2) {
    x0 = std::min(x0, h.quads[i]);
    x1 = std::max(x1, h.quads[i]);
    y0 = std::min(y0, h.quads[i + 1]);
    y1 = std::max(y1, h.quads[i + 1]);
  }
  t->flash_highlight = tab::PageArea{h.page, {x0, y0, x1, y1}};
  t->nav_target = tab::NavTarget{h.page, std::pair{x0 - 72, y1 + 72}, std::nullopt};
}

void start_search(app::QuorselApp& app) {
  Panel& p = ext::state<Panel>(app);
  if (p.job) return;
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const tab::DocPtr doc = t->doc;
  const std::uint64_t tab_id = t->id, generation = t->generation;
  auto pages = ext::parse_range(p.range, doc->page_count());
  if (!pages) {
    p.message = pages.error();
    return;
  }
  std::expected<Query, std::string> query = std::unexpected(std::string());
  std::string label;
  if (!p.pattern) {
    query = text_query(p.text, p.case_sensitive, p.whole_words);
    label = query_label(Pattern::PhoneNumbers, p.text, true);
  } else {
    query = pattern_query(*p.pattern, p.expression, p.case_sensitive);
    label = query_label(*p.pattern, p.expression, false);
  }
  if (!query) {
    p.message = query.error();
    return;
  }
  p.message.reset();
  p.results.reset();
  auto shared_query = std::make_shared<const Query>(std::move(*query));
  const std::uint64_t id = app.jobs.spawn_then<Found>(
      nullptr, "Search & Highlight " + label,
      [doc, pages = std::move(*pages), shared_query](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(search_pages(*doc, pages, *shared_query, ctx));
        return {};
      },
      [label, tab_id, generation](app::QuorselApp& app, Found found) {
        Panel& panel = ext::state<Panel>(app);
        panel.job.reset();
        const std::size_t n = found.hits.size();
        panel.results = Results{label, std::move(found.hits), tab_id, generation};
        if (!found.stopped.empty()) panel.message = stopped_message(found.stopped);
        app.jobs.window_open = false;
        app.set_status("Search & Highlight found " + std::to_string(n) + " match(es)");
      });
  app.jobs.window_open = false;
  p.job = id;
}

void highlight_results(app::QuorselApp& app) {
  Panel& p = ext::state<Panel>(app);
  if (!p.results) return;
  tab::Tab* t = app.tab_by_id(p.results->doc);
  if (!t) {
    p.results.reset();
    p.message = "The document of these results is closed.";
    return;
  }
  Results& r = *p.results;
  if (t->generation != r.generation) {
    p.message = "The document changed since the search; search again before highlighting.";
    return;
  }
  if (tools::refusal(*t, tools::Needs::Annotate)) {
    p.message = "This document does not allow adding comments.";
    return;
  }
  std::vector<Hit> chosen;
  for (const Hit& h : r.hits)
    if (h.checked) chosen.push_back(h);
  if (chosen.empty()) return;
  const prefs::Rgb colour = app.prefs.default_highlight;
  const std::string author = app.prefs.author;
  const bool done = tools::commit(*t, app.tool_state, [&](quorsel_core::edit::Edit& e) {
    return highlight_checked(e, chosen, colour, author);
  });
  if (auto refused = std::exchange(app.tool_state.status, std::nullopt)) app.set_status(std::move(*refused));
  if (auto failed = std::exchange(app.tool_state.message, std::nullopt)) app.set_status(std::move(*failed));
  if (!done) return;
  r.generation = t->generation;
  for (Hit& h : r.hits)
    if (h.checked) {
      h.checked = false;
      h.highlighted = true;
    }
  app.set_status("Highlighted " + std::to_string(chosen.size()) + " match(es)");
}

void frame(app::QuorselApp& app) {
  Panel& p = ext::state<Panel>(app);
  sh_watch_job(app, p);
  if (!p.shown) return;
  ShRequests req;
  sh_draw_window(app, p, req);
  if (std::exchange(app.ext_ok, false)) {
    const Results* r = sh_shown_results(app, p);
    if (r && sh_checked_count(*r) > 0)
      req.highlight = true;
    else
      req.search = true;
  }
  if (req.go_to) go_to_hit(app, *req.go_to);
  if (req.cancel && p.job)
    if (jobs::Job* job = app.jobs.find(*p.job)) job->cancel();
  if (req.search && !p.job) start_search(app);
  if (req.highlight) highlight_results(app);
}

}  // namespace tirven::search_highlight
