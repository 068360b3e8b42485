#include "app/protect/redact/find.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/redaction_files.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "core/annot/annot_edit.h"
#include "core/document/security.h"
#include "core/redact/areas.h"
#include "core/redact/marks.h"
#include "core/text/text.h"
#include "core/write/edit.h"

namespace tirven::protect::redact {

namespace {

using quorsel_core::document::Document;
using sensitive::Category;

bool find_allows_changes(const tab::Tab& t) { return quorsel_core::document::permissions(t.rights()).modify; }

std::vector<std::array<double, 4>> hit_areas_of(const Document& doc, std::size_t page,
                                            const quorsel_core::text::TextPage& text,
                                            quorsel_core::text::Range range) {
  std::vector<std::array<double, 4>> out;
  for (const auto& r : quorsel_core::redact::text_areas(doc, page, text, range.start, range.end))
    out.push_back({r.x0, r.y0, r.x1, r.y1});
  return out;
}

// The stopped job's reason, or none while it runs or when it ended well.
std::optional<std::string> find_stop_reason(app::QuorselApp& app, std::uint64_t id) {
  const jobs::Job* job = app.jobs.find(id);
  if (!job) return std::nullopt;
  const jobs::JobState s = job->state();
  if (s.kind == jobs::JobState::Kind::Cancelled) return std::string("Cancelled.");
  if (s.kind == jobs::JobState::Kind::Failed) return s.error;
  return std::nullopt;
}

void found_arrived(app::QuorselApp& app, std::uint64_t job, bool smart, std::uint64_t tab, std::uint64_t generation,
                   Found found) {
  ProtectState& st = state(app);
  Results results{std::move(found.hits), tab, generation, std::move(found.limited_pages)};
  // A dialog closed meanwhile, or opened afresh for another job, drops them.
  if (smart) {
    if (st.smart && st.smart->job == job) {
      st.smart->results = std::move(results);
      st.smart->detecting = false;
    }
  } else if (st.search && st.search->job == job) {
    st.search->results = std::move(results);
    st.search->searching = false;
  }
}

}  // namespace

std::string_view category_label(Category c) {
  switch (c) {
    case Category::PersonName:
      return "Person names (heuristic)";
    case Category::PostalAddress:
      return "Postal addresses (heuristic)";
    default:
      return sensitive::label(static_cast<sensitive::Pattern>(static_cast<std::uint8_t>(c)));
  }
}

bool heuristic(Category c) { return c == Category::PersonName || c == Category::PostalAddress; }

PageFinds find_on_page(const Document& doc, std::size_t page, const Finder& finder) {
  PageFinds out;
  auto text = quorsel_core::text::extract(doc, page);
  if (!text) return out;
  if (finder.smart) {
    const sensitive::Detected found = sensitive::detect(text->chars, page, finder.categories);
    out.limited = !found.stopped.empty();
    for (const sensitive::Suggestion& s : found.suggestions) {
      Hit h;
      h.text = s.text;
      h.context = s.context;
      h.label = std::string(category_label(s.category));
      h.rects = hit_areas_of(doc, page, *text, s.range);
      h.score = s.confidence;
      h.page = page;
      h.needs_review = heuristic(s.category);
      h.checked = !h.needs_review && s.confidence >= 0.8f;
      out.hits.push_back(std::move(h));
    }
    return out;
  }
  const sensitive::Searched found = sensitive::search(text->chars, page, finder.queries);
  out.limited = !found.stopped.empty();
  for (const sensitive::Match& m : found.matches) {
    Hit h;
    h.text = m.text;
    h.context = m.context;
    h.label = m.query < finder.queries.size() ? finder.queries[m.query].label() : std::string();
    h.rects = hit_areas_of(doc, page, *text, m.range);
    if (m.query < finder.overlays.size()) h.overlay = finder.overlays[m.query];
    h.page = page;
    out.hits.push_back(std::move(h));
  }
  return out;
}

std::expected<Found, std::string> find_pages(jobs::JobCtx& ctx, const Document& doc, const Finder& finder,
                                             std::span<const std::size_t> pages) {
  Found out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (ctx.cancelled()) break;
    const std::size_t page = pages[i];
    ctx.progress(i, pages.size(), "Page " + std::to_string(page + 1));
    PageFinds finds = find_on_page(doc, page, finder);
    if (finds.limited) out.limited_pages.push_back(page);
    if (out.hits.size() + finds.hits.size() > kMaxHits) return std::unexpected(std::string(kTooMany));
    std::move(finds.hits.begin(), finds.hits.end(), std::back_inserter(out.hits));
    if (finder.after_page) finder.after_page(page);
  }
  return out;
}

std::string limits_line(std::span<const std::size_t> pages) {
  std::string list;
  for (const std::size_t p : pages) {
    if (!list.empty()) list += ", ";
    list += std::to_string(p + 1);
  }
  return "The expression was too complex to finish on page(s) " + list + "; matches there may be missing.";
}

void check_validated(std::vector<Hit>& hits) {
  for (Hit& h : hits) h.checked = !h.needs_review && h.score && *h.score >= 0.8f;
}

void open_search(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!find_allows_changes(*t)) {
    app.dialogs.error = std::string(kRefused);
    return;
  }
  SearchDialog d;
  d.profiles = store::profiles();
  state(app).search = std::move(d);
}

void open_smart(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!find_allows_changes(*t)) {
    app.dialogs.error = std::string(kRefused);
    return;
  }
  SmartDialog d;
  for (const Category c : sensitive::all_categories()) d.categories.emplace_back(c, true);
  state(app).smart = std::move(d);
}

std::optional<std::uint64_t> spawn_finding(app::QuorselApp& app, Finder finder, std::vector<std::size_t> pages) {
  tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  const bool smart = finder.smart;
  std::shared_ptr<const Document> doc = t->doc;
  const std::uint64_t tab_id = t->id;
  const std::uint64_t generation = t->generation;
  const std::string title = std::string(smart ? "Smart Redact" : "Search & Redact") + " in \u201c" + t->title + "\u201d";
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<Found>(
      nullptr, title,
      [doc = std::move(doc), finder = std::move(finder), pages = std::move(pages)](
          jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto found = find_pages(ctx, *doc, finder, pages);
        if (!found) return std::unexpected(std::move(found.error()));
        ctx.set_result(std::move(*found));
        return {};
      },
      [token, smart, tab_id, generation](app::QuorselApp& a, Found found) {
        found_arrived(a, *token, smart, tab_id, generation, std::move(found));
      });
  app.jobs.window_open = window_was_open;
  *token = id;
  return id;
}

void start_finding(app::QuorselApp& app, Finder finder, std::vector<std::size_t> pages) {
  const bool smart = finder.smart;
  const auto id = spawn_finding(app, std::move(finder), std::move(pages));
  if (!id) return;
  ProtectState& st = state(app);
  if (smart && st.smart) {
    st.smart->job = *id;
    st.smart->detecting = true;
    st.smart->results.reset();
  } else if (!smart && st.search) {
    st.search->job = *id;
    st.search->searching = true;
    st.search->results.reset();
  }
}

void poll_search(app::QuorselApp& app, SearchDialog& d) {
  if (!d.searching || !d.job) return;
  if (auto why = find_stop_reason(app, *d.job)) {
    d.searching = false;
    d.error = "The search stopped: " + *why;
  }
}

void poll_smart(app::QuorselApp& app, SmartDialog& d) {
  if (!d.detecting || !d.job) return;
  if (auto why = find_stop_reason(app, *d.job)) {
    d.detecting = false;
    d.error = "Detection stopped: " + *why;
  }
}

std::expected<std::size_t, std::string> mark_hits(app::QuorselApp& app, const Results& results, bool auto_size) {
  const quorsel_core::redact::Appearance look = store::appearance();
  const std::string author = app.prefs.author;
  tab::Tab* t = app.tab_by_id(results.tab);
  if (!t) return std::unexpected(std::string("The document was closed."));
  if (t->generation != results.generation) return std::unexpected(std::string(kChanged));
  std::vector<const Hit*> checked;
  for (const Hit& h : results.hits)
    if (h.checked) checked.push_back(&h);
  if (checked.empty()) return std::unexpected(std::string("Check the results you want to redact."));
  // The search may have run on a tab the open check never saw.
  if (!find_allows_changes(*t)) return std::unexpected(std::string(kRefused));
  auto bytes = quorsel_core::edit::apply_shared(
      *t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        for (const Hit* h : checked) {
          quorsel_core::redact::Appearance one = look;
          if (h->overlay) one.overlay_text = *h->overlay;
          if (auto_size) one.font_size = 0;
          std::vector<quorsel_core::obj::Rect> rects;
          for (const auto& r : h->rects) rects.push_back({r[0], r[1], r[2], r[3]});
          auto added = quorsel_core::edit::add_annotation(e, h->page, quorsel_core::redact::mark_dict(rects, one, author));
          if (!added) return std::unexpected(added.error());
        }
        return {};
      });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) return std::unexpected("The results could not be marked: " + landed.error().message());
  return checked.size();
}

void show_hit(app::QuorselApp& app, const Results& results, const Hit& hit) {
  tab::Tab* t = app.tab_by_id(results.tab);
  if (!t || hit.rects.empty()) return;
  const auto& r = hit.rects.front();
  tab::NavTarget target;
  target.page = hit.page;
  target.position = std::pair<double, double>{r[0] - 36, r[3] + 72};
  t->nav_target = target;
  t->flash_highlight = tab::PageArea{hit.page, r};
}

}  // namespace tirven::protect::redact
