// The Auto Create Bookmarks window: headings from search strings (or, with an analyser,
// from text styles), cleaned, previewed and written as one edit.

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/edit/structure/bookmarks_pane.h"
#include "core/document/security.h"
#include "core/write/edit.h"

namespace tirven::bookmarks_pane {

namespace {

using AutoRead = std::pair<std::vector<std::size_t>, LayoutsPtr>;
using AutoHeadings = std::vector<bm::Heading>;

constexpr std::size_t kAutoPreviewRows = 200;

std::string auto_pages_text(const std::expected<std::vector<std::size_t>, std::string>& pages) {
  if (!pages) return "!" + pages.error();
  std::string out;
  for (std::size_t p : *pages) {
    out += std::to_string(p);
    out += ',';
  }
  return out;
}

// What the headings before cleaning depend on.
std::string auto_source_key(const AutoDialog& d, const std::string& pages) {
  std::string key = d.from_search ? "S|" : "T|";
  key += std::to_string(d.generation);
  key += '|';
  key += pages;
  key += '|';
  if (d.from_search) {
    for (const auto& r : d.search_levels) {
      key += std::to_string(r.text.size());
      key += ':';
      key += r.text;
      key += std::to_string(r.level);
      key += r.match_case ? 'c' : '-';
      key += r.whole_words ? 'w' : '-';
    }
  } else if (d.analysis) {
    for (const auto& [stat, level] : d.analysis->styles) key += std::to_string(level) + ',';
  } else {
    key += "none";
  }
  return key;
}

std::string auto_clean_key(const bm::CleanOptions& c) {
  std::string key;
  key += c.no_consecutive_duplicates ? 'd' : '-';
  key += c.strip_non_alnum ? 'a' : '-';
  key += std::to_string(static_cast<int>(c.case_));
  for (const std::string* s : {&c.prefix, &c.suffix}) {
    key += std::to_string(s->size());
    key += ':';
    key += *s;
  }
  for (const auto& w : c.stop_words) {
    key += std::to_string(w.size());
    key += ':';
    key += w;
  }
  return key;
}

// A job that ended without its result: the window stops waiting and says why.
void auto_notice_job_end(app::QuorselApp& app, AutoDialog& d) {
  if (!d.busy) return;
  if (const jobs::Job* job = app.jobs.find(d.job)) {
    const auto state = job->state();
    if (!state.finished() || state.kind == jobs::JobState::Kind::Done) return;
    d.error = state.kind == jobs::JobState::Kind::Failed && !state.error.empty() ? state.error : "Cancelled.";
  } else {
    d.error = "Cancelled.";
  }
  d.busy = false;
  d.job = 0;
}

// The open window, when it still belongs to this tab and document state and waits for `job`.
AutoDialog* auto_waiting(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t generation, std::uint64_t job) {
  auto& w = ext::state<BookmarksState>(app).create;
  if (!w || w->tab != tab_id || w->job != job || w->generation != generation) return nullptr;
  const tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || t->generation != generation) return nullptr;
  return &*w;
}

template <class Result, class Work, class Fill>
std::uint64_t auto_spawn(app::QuorselApp& app, std::string title, Work work, Fill fill) {
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<Result>(
      nullptr, std::move(title),
      [work = std::move(work)](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
        std::optional<Result> r = work(ctx);
        if (!r || ctx.cancelled()) return std::unexpected(std::string("Cancelled."));
        ctx.set_result(std::move(*r));
        return {};
      },
      [token, fill = std::move(fill)](app::QuorselApp& app, Result r) mutable { fill(app, *token, std::move(r)); });
  app.jobs.window_open = window_was_open;
  *token = id;
  return id;
}

void auto_start_analysis(app::QuorselApp& app, AutoDialog& d, const tab::Tab& t, const StyleAnalyser& analyser,
                         std::shared_ptr<const StyleAnalyser> keep, const std::vector<std::size_t>& pages) {
  d.error.clear();
  if (!reads_in_background(pages.size())) {
    LayoutsPtr layouts = analyser.analyze(*t.doc, pages, [](std::size_t, std::size_t) { return true; });
    if (layouts) d.analysis = analysis_for(analyser, pages, std::move(layouts));
    else d.error = "The text styles could not be read.";
    return;
  }
  d.busy = true;
  const std::uint64_t tab_id = t.id, generation = d.generation;
  d.job = auto_spawn<AutoRead>(
      app, "Analyse text styles",
      [doc = t.doc, keep = std::move(keep), pages](jobs::JobCtx& ctx) -> std::optional<AutoRead> {
        LayoutsPtr layouts = keep->analyze(*doc, pages, [&ctx](std::size_t done, std::size_t total) {
          ctx.progress(done, total, "page " + std::to_string(done + 1));
          return !ctx.cancelled();
        });
        if (!layouts) return std::nullopt;
        return AutoRead{pages, std::move(layouts)};
      },
      [tab_id, generation](app::QuorselApp& app, std::uint64_t job, AutoRead read) {
        AutoDialog* w = auto_waiting(app, tab_id, generation, job);
        if (!w) return;
        const auto& analyser = ext::state<BookmarksState>(app).analyser;
        w->busy = false;
        w->job = 0;
        if (!analyser) return;
        w->analysis = analysis_for(*analyser, std::move(read.first), std::move(read.second));
        w->found_key.reset();
        w->preview.reset();
      });
}

void auto_start_search(app::QuorselApp& app, AutoDialog& d, const tab::Tab& t, const std::vector<std::size_t>& pages) {
  ++d.searches;
  if (!reads_in_background(pages.size())) {
    d.found = bm::headings_from_search(*t.doc, pages, d.search_levels).value_or(AutoHeadings{});
    return;
  }
  d.busy = true;
  const std::uint64_t tab_id = t.id, generation = d.generation;
  d.job = auto_spawn<AutoHeadings>(
      app, "Find bookmark headings",
      [doc = t.doc, pages, rules = d.search_levels](jobs::JobCtx& ctx) -> std::optional<AutoHeadings> {
        return bm::headings_from_search(*doc, pages, rules, ctx.cancel_flag.get(),
                                        [&ctx](std::size_t done, std::size_t total) {
                                          ctx.progress(done, total, "page " + std::to_string(done + 1));
                                        });
      },
      [tab_id, generation](app::QuorselApp& app, std::uint64_t job, AutoHeadings found) {
        AutoDialog* w = auto_waiting(app, tab_id, generation, job);
        if (!w) return;
        w->busy = false;
        w->job = 0;
        w->found = std::move(found);
        w->preview.reset();
      });
}

// Brings analysis, headings and preview up to date with the settings; nothing while a job runs.
void auto_refresh(app::QuorselApp& app, AutoDialog& d, const tab::Tab& t,
                  const std::shared_ptr<const StyleAnalyser>& analyser,
                  const std::expected<std::vector<std::size_t>, std::string>& pages) {
  if (d.busy) return;
  const std::string pages_text = auto_pages_text(pages);
  if (!d.from_search && analyser && pages) {
    const std::string key = std::to_string(d.generation) + '|' + pages_text;
    if (d.analysis_key != key) {
      d.analysis_key = key;
      d.analysis.reset();
      auto_start_analysis(app, d, t, *analyser, analyser, *pages);
      if (d.busy) return;
    }
  }
  const std::string source = auto_source_key(d, pages_text);
  if (d.found_key != source) {
    d.found_key = source;
    d.found.clear();
    d.preview.reset();
    if (d.from_search) d.error.clear();
    if (!pages) {
    } else if (d.from_search) {
      if (!d.search_levels.empty()) auto_start_search(app, d, t, *pages);
    } else if (d.analysis && analyser) {
      std::vector<std::pair<StyleKey, std::size_t>> mapping;
      for (const auto& [stat, level] : d.analysis->styles)
        if (level != 0) mapping.emplace_back(stat.key, level);
      if (!mapping.empty()) d.found = analyser->headings(*t.doc, *d.analysis->layouts, mapping);
    }
    if (d.busy) return;
  }
  const std::string key = source + '#' + auto_clean_key(d.clean);
  if (!d.preview || d.preview->first != key) d.preview.emplace(key, bm::clean(d.found, d.clean));
}

std::string auto_level_label(std::size_t level) {
  return level == 0 ? std::string("None") : "Level " + std::to_string(level);
}

void auto_search_rows(AutoDialog& d) {
  app_a11y::text("Lines containing these strings become bookmarks:");
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < d.search_levels.size(); ++i) {
    const auto& r = d.search_levels[i];
    std::string line = "Level " + std::to_string(r.level) + ": \u201c" + r.text + "\u201d";
    if (r.match_case) line += ", match case";
    if (r.whole_words) line += ", whole words";
    ImGui::PushID(static_cast<int>(i));
    app_a11y::text(line);
    ImGui::SameLine();
    if (app_a11y::button("Remove")) remove = i;
    ImGui::PopID();
  }
  if (remove) d.search_levels.erase(d.search_levels.begin() + static_cast<std::ptrdiff_t>(*remove));
  ImGui::SetNextItemWidth(160);
  app_a11y::input_text_with_hint("##auto_find", "Text to find", &d.new_text);
  app_a11y::name("Text to find");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80);
  d.new_level = std::clamp(d.new_level, 1, 6);
  if (ImGui::DragInt("##auto_level", &d.new_level, 0.1f, 1, 6, "level %d", ImGuiSliderFlags_AlwaysClamp))
    d.new_level = std::clamp(d.new_level, 1, 6);
  app_a11y::item(app_a11y::Role::Slider, "Level");
  ImGui::SameLine();
  app_a11y::checkbox("Match case", &d.new_match_case);
  ImGui::SameLine();
  app_a11y::checkbox("Whole words", &d.new_whole_words);
  ImGui::SameLine();
  const auto first = d.new_text.find_first_not_of(" \t\r\n");
  ImGui::BeginDisabled(first == std::string::npos);
  if (app_a11y::button("Add") && first != std::string::npos) {
    const auto last = d.new_text.find_last_not_of(" \t\r\n");
    d.search_levels.push_back(bm::SearchLevel{d.new_text.substr(first, last - first + 1),
                                              static_cast<std::size_t>(d.new_level), d.new_match_case,
                                              d.new_whole_words});
    d.new_text.clear();
  }
  ImGui::EndDisabled();
}

void auto_style_rows(AutoDialog& d) {
  if (d.busy) {
    app_a11y::text("Analysing the text styles\u2026");
    return;
  }
  if (!d.analysis) return;
  app_a11y::text("Choose a bookmark level for each heading style (suggested levels are preselected):");
  if (app_a11y::begin_child("##auto_styles", {0, std::min(180.0f, 26.0f * (d.analysis->styles.size() + 1) + 8)})) {
    if (ImGui::BeginTable("auto_style_grid", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableNextRow();
      for (const char* h : {"Level", "Style", "Uses", "Example"}) {
        ImGui::TableNextColumn();
        app_a11y::text(h);
      }
      for (std::size_t i = 0; i < d.analysis->styles.size(); ++i) {
        auto& [stat, level] = d.analysis->styles[i];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(80);
        if (app_a11y::begin_combo("##level", auto_level_label(level).c_str())) {
          for (std::size_t l = 0; l <= 6; ++l)
            if (app_a11y::selectable(auto_level_label(l).c_str(), l == level)) level = l;
          app_a11y::end_combo();
        }
        ImGui::PopID();
        ImGui::TableNextColumn();
        app_a11y::text(stat.key.label());
        ImGui::TableNextColumn();
        app_a11y::text(std::to_string(stat.uses));
        ImGui::TableNextColumn();
        app_a11y::text_disabled(stat.example);
      }
      ImGui::EndTable();
    }
  }
  app_a11y::end_child();
}

// The window's label column, so that its forms line up across the headings.
float auto_labels() {
  return dialogs::label_column({"Create bookmarks from:", "Pages:", "Put the new bookmarks:",
                                "Ignore text containing these words:", "Text before each title:", "Case:"});
}

void auto_title_options(AutoDialog& d) {
  if (!app_a11y::collapsing_header("Title options")) return;
  app_a11y::checkbox("Do not create consecutive duplicate bookmarks", &d.clean.no_consecutive_duplicates);
  app_a11y::checkbox("Remove non-alphanumeric characters", &d.clean.strip_non_alnum);
  if (dialogs::begin_form("auto_titles", auto_labels())) {
    dialogs::form_row("Ignore text containing these words:");
    ImGui::SetNextItemWidth(200);
    app_a11y::input_text_with_hint("##auto_stop", "comma separated", &d.stop_words_text);
    app_a11y::name("Ignore text containing these words:");
    dialogs::form_row("Text before each title:");
    ImGui::SetNextItemWidth(80);
    app_a11y::input_text("##auto_prefix", &d.clean.prefix);
    app_a11y::name("Text before each title:");
    ImGui::SameLine();
    dialogs::label_for_field("after:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    app_a11y::input_text("##auto_suffix", &d.clean.suffix);
    app_a11y::name("after:");
    dialogs::form_row("Case:");
    constexpr const char* kCases[] = {"As in the text", "UPPER CASE", "lower case", "Title Case", "Sentence case"};
    for (int i = 0; i < 5; ++i) {
      if (i > 0) dialogs::beside_if_fits(dialogs::marked_width(kCases[i]));
      if (app_a11y::radio_button(kCases[i], static_cast<int>(d.clean.case_) == i))
        d.clean.case_ = static_cast<bm::TitleCase>(i);
    }
    dialogs::end_form();
  }
  app_a11y::checkbox("Top-level bookmarks in bold", &d.bold_top_level);
}

void auto_preview_rows(const std::vector<bm::Heading>& headings) {
  const auto depth = bm::depths(headings);
  const std::size_t shown = std::min(headings.size(), kAutoPreviewRows);
  if (app_a11y::begin_child("##auto_preview", {0, std::min(150.0f, 20.0f * (shown + 1) + 8)}, true)) {
    for (std::size_t i = 0; i < shown; ++i) {
      std::string line(4 * (i < depth.size() ? depth[i] : 0), ' ');
      line += headings[i].title;
      line += "   (page ";
      line += std::to_string(headings[i].page + 1);
      line += ')';
      app_a11y::text(line);
    }
    if (headings.size() > shown) app_a11y::text_disabled("and " + std::to_string(headings.size() - shown) + " more");
  }
  app_a11y::end_child();
}

}  // namespace

std::string StyleKey::label() const {
  char size[32];
  std::snprintf(size, sizeof size, "%g", half_points / 2.0);
  std::string out = font.empty() ? std::string("(unnamed font)") : font;
  out += ' ';
  out += size;
  out += " pt";
  if (bold) out += " bold";
  if (italic) out += " italic";
  return out;
}

bool reads_in_background(std::size_t pages) { return pages > kInlineReadPages; }

Analysis analysis_for(const StyleAnalyser& analyser, std::vector<std::size_t> pages, LayoutsPtr layouts) {
  Analysis a;
  a.pages = std::move(pages);
  if (layouts)
    for (auto& s : analyser.styles(*layouts)) {
      const std::size_t level = s.level ? std::min<std::size_t>(*s.level, 6) : 0;
      a.styles.emplace_back(std::move(s), level);
    }
  a.layouts = std::move(layouts);
  return a;
}

std::vector<std::string> split_stop_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(",;\r\n", start), text.size());
    std::string_view piece = text.substr(start, end - start);
    const auto a = piece.find_first_not_of(" \t\f\v");
    if (a != std::string_view::npos) {
      const auto b = piece.find_last_not_of(" \t\f\v");
      out.emplace_back(piece.substr(a, b - a + 1));
    }
    start = end + 1;
  }
  return out;
}

void auto_window(app::QuorselApp& app, BookmarksState& st) {
  AutoDialog& d = *st.create;
  tab::Tab* t = app.active_tab();
  if (!t) return;
  // Another document state: what was read from the old one is dropped.
  if (d.generation != t->generation) {
    d.generation = t->generation;
    d.busy = false;
    d.job = 0;
    d.analysis.reset();
    d.analysis_key.reset();
    d.found_key.reset();
    d.found.clear();
    d.preview.reset();
  }
  if (!st.analyser) d.from_search = true;
  auto_notice_job_end(app, d);
  d.clean.stop_words = split_stop_words(d.stop_words_text);
  const std::size_t page_count = t->doc->page_count();
  auto pages = document_edit::scope_pages(d.scope, d.scope_text, page_count, t->page);
  auto_refresh(app, d, *t, st.analyser, pages);
  const std::size_t n = d.preview ? d.preview->second.size() : 0;
  const bool can_ok = n > 0 && !d.busy;
  const bool request = std::exchange(app.ext_ok, false) && can_ok;
  bool open = true, ok = false, cancel = false;
  ImGui::SetNextWindowSize({600, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (app_a11y::begin_action_window("Auto Create Bookmarks", &open, ImGuiWindowFlags_NoCollapse)) {
    if (dialogs::begin_form("auto_source", auto_labels())) {
      dialogs::form_row("Create bookmarks from:");
      ImGui::BeginDisabled(!st.analyser);
      if (app_a11y::radio_button("Text styles", !d.from_search)) d.from_search = false;
      ImGui::EndDisabled();
      if (!st.analyser) app_a11y::tooltip("Text styles need the page layout analysis, which is not available.");
      ImGui::SameLine();
      if (app_a11y::radio_button("Search strings", d.from_search)) d.from_search = true;
      pages = document_edit::scope_ui(d.scope, d.scope_text, page_count, t->page, true);
      dialogs::end_form();
    }
    ImGui::Separator();
    if (d.from_search) auto_search_rows(d);
    else auto_style_rows(d);
    if (d.busy && d.from_search) app_a11y::text("Reading the pages\u2026");
    if (!d.error.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
      app_a11y::text_wrapped(d.error);
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    auto_title_options(d);
    if (dialogs::begin_form("auto_insert", auto_labels())) {
      dialogs::form_row("Put the new bookmarks:");
      constexpr const char* kModes[] = {"Replace existing", "After existing", "Before existing"};
      for (int i = 0; i < 3; ++i) {
        if (i > 0) dialogs::beside_if_fits(dialogs::marked_width(kModes[i]));
        if (app_a11y::radio_button(kModes[i], static_cast<int>(d.insert_mode) == i))
          d.insert_mode = static_cast<bm::InsertMode>(i);
      }
      dialogs::end_form();
    }
    app_a11y::text(std::to_string(n) + " bookmark(s) will be created");
    if (d.preview) auto_preview_rows(d.preview->second);
    app_a11y::action_row();
    document_edit::ok_cancel(can_ok, ok, cancel);
  }
  app_a11y::end_window();
  if (!open || cancel) {
    st.create.reset();
    return;
  }
  if (!(ok || request) || !can_ok) return;
  if (!document_edit::may_change(app, *t)) return;
  const bm::LevelStyle top{std::nullopt, d.bold_top_level, false};
  std::vector<quorsel_core::navedit::Bookmark> added = bm::nest(d.preview->second, std::span(&top, 1));
  std::vector<quorsel_core::navedit::Bookmark> existing;
  if (t->outline) existing = quorsel_core::navedit::bookmarks(*t->outline);
  auto tree = bm::combine(std::move(existing), std::move(added), d.insert_mode);
  if (document_edit::apply(app, "Created " + std::to_string(n) + " bookmark(s)",
                        [&](quorsel_core::edit::Edit& e) { return quorsel_core::navedit::write_bookmarks(e, tree); }))
    st.create.reset();
}

}  // namespace tirven::bookmarks_pane
