// The Search & Redact, Redaction Profile and Smart Redact windows and their shared checklist.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/redact/find.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"

namespace tirven::protect::redact {

namespace {

const ImVec4 kFindWarning{200 / 255.0f, 120 / 255.0f, 0, 1};
constexpr float kFindListWidth = 464;

const std::vector<app::FileFilter>& find_profile_filters() {
  static const std::vector<app::FileFilter> filters{app::FileFilter{"Redaction profile", {"json"}}};
  return filters;
}

void find_error_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

// A dialog's message: guidance in the text colour, a failure in the error colour.
void find_message_line(std::string_view text) {
  if (is_guidance(text)) app_a11y::text_wrapped(text);
  else find_error_line(text);
}

void find_warning_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kFindWarning);
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

std::size_t active_page_count(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->doc->page_count() : 0;
}

void find_pages_row(std::string& pages, std::size_t count) {
  dialogs::label_for_field("Pages:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140);
  const std::string hint = "all (1\u2013" + std::to_string(count) + ")";
  app_a11y::input_text_with_hint("##find-pages", hint.c_str(), &pages);
  app_a11y::name("Pages:");
}

// One checkbox per pattern, ticking in the order of the clicks.
void find_pattern_boxes(std::vector<sensitive::Pattern>& list, bool grid) {
  for (std::size_t i = 0; i < sensitive::kPatterns.size(); ++i) {
    const sensitive::Pattern p = sensitive::kPatterns[i];
    bool on = std::find(list.begin(), list.end(), p) != list.end();
    const std::string label = std::string(sensitive::label(p)) + "##pattern";
    if (grid)
      ImGui::TableNextColumn();
    else if (i > 0)
      dialogs::beside_if_fits(dialogs::marked_width(label.c_str()));
    if (app_a11y::checkbox(label.c_str(), &on)) set_pattern(list, p, on);
  }
}

// The checklist; the hit whose link was clicked, if any. Only the visible rows are laid out.
std::optional<Hit> results_ui(Results& r, bool smart) {
  std::size_t checked = 0;
  for (const Hit& h : r.hits) checked += h.checked ? 1 : 0;
  app_a11y::text(std::to_string(r.hits.size()) + " result(s), " + std::to_string(checked) + " checked");
  ImGui::SameLine();
  if (app_a11y::small_button("Check all"))
    for (Hit& h : r.hits) h.checked = true;
  ImGui::SameLine();
  if (app_a11y::small_button("Uncheck all"))
    for (Hit& h : r.hits) h.checked = false;
  if (smart) {
    ImGui::SameLine();
    if (app_a11y::small_button("Check validated formats")) check_validated(r.hits);
    app_a11y::tooltip(
        "Check the suggestions found by an exact format with a checksum or range check; leave heuristic ones for "
        "review");
  }
  if (!r.limited_pages.empty()) find_warning_line(limits_line(r.limited_pages));

  // Rows of one height: a page heading or a hit with its context under it.
  struct Row {
    std::size_t hit;
    bool heading;
  };
  std::vector<Row> rows;
  rows.reserve(r.hits.size() + 8);
  for (std::size_t i = 0; i < r.hits.size(); ++i) {
    if (i == 0 || r.hits[i - 1].page != r.hits[i].page) rows.push_back({i, true});
    rows.push_back({i, false});
  }
  std::optional<Hit> clicked;
  const float row_h = ImGui::GetFrameHeightWithSpacing() + ImGui::GetTextLineHeightWithSpacing();
  // A fixed width: the window fits its contents as results come and go.
  if (app_a11y::begin_child("##find-results", {kFindListWidth, std::min(280.0f, row_h * static_cast<float>(rows.size()) + 8)},
                            true)) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), row_h);
    while (clipper.Step()) {
      for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
        const Row& row = rows[static_cast<std::size_t>(n)];
        Hit& h = r.hits[row.hit];
        const float top = ImGui::GetCursorPosY();
        ImGui::PushID(n);
        if (row.heading) {
          ImGui::AlignTextToFramePadding();
          app_a11y::text("Page " + std::to_string(h.page + 1));
        } else {
          app_a11y::checkbox("##check", &h.checked);
          app_a11y::name("Redact " + h.text);
          ImGui::SameLine();
          const std::string link = h.text + "##show";
          const ImVec2 size = ImGui::CalcTextSize(h.text.c_str());
          if (app_a11y::selectable(link.c_str(), false, ImGuiSelectableFlags_None, {size.x, 0})) clicked = h;
          app_a11y::tooltip("Show on the page");
          ImGui::SameLine();
          app_a11y::text_disabled(h.label);
          if (smart && h.score) {
            ImGui::SameLine();
            char pct[16];
            std::snprintf(pct, sizeof pct, "%.0f%%", static_cast<double>(*h.score) * 100.0);
            app_a11y::text(pct);
          }
          if (smart && h.needs_review) {
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, kFindWarning);
            app_a11y::text("needs review");
            ImGui::PopStyleColor();
            app_a11y::tooltip("Found by a heuristic, not an exact format: check that this really is personal data.");
          }
          // The words around the hit, the hit kept in view; what does not fit ends in an ellipsis.
          const float room = ImGui::GetContentRegionAvail().x;
          const std::size_t at = h.context.find(h.text);
          const chrome::fit::Fitted around = at == std::string::npos
                                                 ? chrome::fit::fit(h.context, room)
                                                 : chrome::fit::fit_around(h.context, at, at + h.text.size(), room);
          app_a11y::text_disabled(around.shown);
          chrome::fit::explain(around);
        }
        ImGui::PopID();
        ImGui::SetCursorPosY(top + row_h);
      }
    }
  }
  app_a11y::end_child();
  return clicked;
}

void profile_picker(app::QuorselApp& app, SearchDialog& d) {
  const bool valid = d.selected < d.profiles.size();
  if (app_a11y::button("Create New Profile\u2026")) {
    store::Profile fresh;
    fresh.name = "New profile";
    fresh.whole_words = true;
    d.editor = ProfileEditor{std::nullopt, std::move(fresh), {}, {}, {}, std::nullopt};
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!valid);
  if (app_a11y::button("Edit\u2026") && valid)
    d.editor = ProfileEditor{d.selected, d.profiles[d.selected], {}, {}, {}, std::nullopt};
  ImGui::SameLine();
  if (app_a11y::button("Delete##profile") && valid) delete_profile(d);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (app_a11y::button("Import\u2026")) {
    const auto chosen = app.file_dialogs->open_files(find_profile_filters(), false);
    if (!chosen.empty()) import_profiles(d, chosen.front());
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!(d.selected < d.profiles.size()));
  if (app_a11y::button("Export\u2026") && d.selected < d.profiles.size()) {
    if (const auto target = app.file_dialogs->save_file(d.profiles[d.selected].name + ".json", find_profile_filters()))
      export_profile(d, *target);
  }
  ImGui::EndDisabled();
}

enum class EditorOutcome : std::uint8_t { None, Save, Cancel };

EditorOutcome profile_editor(ProfileEditor& e) {
  EditorOutcome out = EditorOutcome::None;
  bool open = true;
  ImGui::SetNextWindowSize({460, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Redaction Profile", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    dialogs::label_for_field("Name:");
    ImGui::SameLine();
    app_a11y::input_text("##profile-name", &e.profile.name);
    app_a11y::name("Name:");
    app_a11y::text("Words and phrases with their overlay text");
    std::optional<std::size_t> drop_term;
    if (!e.profile.terms.empty() && ImGui::BeginTable("profile_terms", 3, ImGuiTableFlags_RowBg)) {
      for (std::size_t i = 0; i < e.profile.terms.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextColumn();
        app_a11y::text(e.profile.terms[i].first);
        ImGui::TableNextColumn();
        if (e.profile.terms[i].second.empty())
          app_a11y::text_disabled("default overlay");
        else
          app_a11y::text(e.profile.terms[i].second);
        ImGui::TableNextColumn();
        if (app_a11y::small_button("Delete")) drop_term = i;
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (drop_term) e.profile.terms.erase(e.profile.terms.begin() + static_cast<std::ptrdiff_t>(*drop_term));
    ImGui::SetNextItemWidth(170);
    app_a11y::input_text_with_hint("##new-term", "New word or phrase", &e.new_term);
    app_a11y::name("New word or phrase");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    app_a11y::input_text_with_hint("##new-overlay", "Overlay text (optional)", &e.new_overlay);
    app_a11y::name("Overlay text (optional)");
    ImGui::SameLine();
    const bool term_ok = e.new_term.find_first_not_of(" \t\r\n") != std::string::npos;
    ImGui::BeginDisabled(!term_ok);
    if (app_a11y::button("Add##term")) add_term(e);
    ImGui::EndDisabled();
    app_a11y::text("Patterns");
    find_pattern_boxes(e.profile.patterns, false);
    std::optional<std::size_t> drop_expr;
    for (std::size_t i = 0; i < e.profile.regexes.size(); ++i) {
      ImGui::PushID(static_cast<int>(1000 + i));
      app_a11y::text(e.profile.regexes[i]);
      ImGui::SameLine();
      if (app_a11y::small_button("Delete")) drop_expr = i;
      ImGui::PopID();
    }
    if (drop_expr) e.profile.regexes.erase(e.profile.regexes.begin() + static_cast<std::ptrdiff_t>(*drop_expr));
    ImGui::SetNextItemWidth(240);
    app_a11y::input_text_with_hint("##new-expression", "Regular expression", &e.new_expression);
    app_a11y::name("Regular expression");
    ImGui::SameLine();
    ImGui::BeginDisabled(e.new_expression.empty());
    if (app_a11y::button("Add##expression")) add_expression(e);
    ImGui::EndDisabled();
    app_a11y::checkbox("Whole words only##profile", &e.profile.whole_words);
    app_a11y::checkbox("Case-sensitive##profile", &e.profile.case_sensitive);
    app_a11y::checkbox("Auto-size overlay text to fit the redaction area", &e.profile.auto_size);
    if (e.error) find_error_line(*e.error);
    const bool named = e.profile.name.find_first_not_of(" \t\r\n") != std::string::npos;
    app_a11y::action_row();
    ImGui::BeginDisabled(!named);
    if (style::StrongText strong; window_keys::default_button("Save") && named) out = EditorOutcome::Save;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) out = EditorOutcome::Cancel;
  }
  app_a11y::end_window();
  if (!open) return EditorOutcome::Cancel;
  return out;
}

}  // namespace

namespace detail_find {

bool search_window(app::QuorselApp& app, SearchDialog& d) {
  poll_search(app, d);
  bool primary = std::exchange(app.ext_ok, false);
  bool apply = false;
  std::optional<Hit> show;
  const std::size_t count = active_page_count(app);
  bool open = true;
  ImGui::SetNextWindowSize({480, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Search & Redact", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Dummy({kFindListWidth, 0});  // the width wrapped texts and tables fill
    static constexpr const char* kModes[] = {"Words or phrases", "Patterns", "Redaction profile"};
    for (std::uint8_t i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      if (app_a11y::radio_button(kModes[i], static_cast<std::uint8_t>(d.mode) == i)) d.mode = static_cast<Mode>(i);
    }
    ImGui::Separator();
    switch (d.mode) {
      case Mode::Words:
        app_a11y::text("Find these words or phrases (one per line):");
        if (std::exchange(d.focus_words, false)) ImGui::SetKeyboardFocusHere();
        app_a11y::input_text_multiline("##find-words", &d.words, {kFindListWidth, ImGui::GetTextLineHeight() * 4});
        app_a11y::name("Find these words or phrases (one per line):");
        app_a11y::describe("e.g. Project Falcon");
        app_a11y::checkbox("Whole words only", &d.whole_words);
        ImGui::SameLine();
        app_a11y::checkbox("Case-sensitive", &d.case_sensitive);
        break;
      case Mode::Patterns: {
        app_a11y::text("Find text that looks like:");
        if (ImGui::BeginTable("patterns", 2)) {
          find_pattern_boxes(d.patterns, true);
          ImGui::EndTable();
        }
        chrome::fit::note(
            "Card numbers are checked with the Luhn algorithm and IBANs with their checksum; phone numbers follow North "
            "American and international (+country code) formats.");
        app_a11y::checkbox("Custom regular expression:", &d.use_expression);
        ImGui::SameLine();
        ImGui::BeginDisabled(!d.use_expression);
        ImGui::SetNextItemWidth(220);
        app_a11y::input_text_with_hint("##find-expression", "e.g. EMP-\\d{6}", &d.expression);
        app_a11y::name("Custom expression");
        ImGui::EndDisabled();
        if (d.use_expression && !d.expression.empty()) {
          if (auto compiled = sensitive::compile(d.expression, true); !compiled) find_error_line(compiled.error());
        }
        break;
      }
      case Mode::Profile: {
        if (d.profiles.empty()) {
          app_a11y::text_wrapped(
              "There are no redaction profiles yet. A profile is a saved list of words, phrases and patterns, with "
              "the overlay text for each.");
        } else {
          ImGui::SetNextItemWidth(280);
          const std::string preview = d.selected < d.profiles.size() ? d.profiles[d.selected].name : std::string();
          const bool listing = app_a11y::begin_combo("##redaction_profile", preview.c_str());
          const ImGuiID combo = app_a11y::last_item_id();
          if (listing) {
            for (std::size_t i = 0; i < d.profiles.size(); ++i) {
              const std::string item = d.profiles[i].name + "##profile" + std::to_string(i);
              if (app_a11y::selectable(item.c_str(), i == d.selected)) d.selected = i;
            }
            app_a11y::end_combo();
          }
          app_a11y::name(combo, "redaction_profile");
          if (d.selected < d.profiles.size()) app_a11y::text_disabled(profile_summary(d.profiles[d.selected]));
        }
        profile_picker(app, d);
        break;
      }
    }
    find_pages_row(d.pages, count);
    if (d.error) find_message_line(*d.error);
    ImGui::Separator();
    if (d.searching) app_a11y::text("Searching\u2026");
    if (d.results) {
      show = results_ui(*d.results, false);
    }
    app_a11y::action_row();
    const bool any_checked = d.results && std::any_of(d.results->hits.begin(), d.results->hits.end(),
                                                      [](const Hit& h) { return h.checked; });
    if (any_checked) {
      // Not on Enter: Enter after changing the query would mark the last search's results.
      if (style::StrongText strong; app_a11y::button("Mark Checked Results for Redaction")) primary = true;
      ImGui::SameLine();
      if (app_a11y::button("Search Again")) d.results.reset();
    } else {
      ImGui::BeginDisabled(d.searching);
      if (style::StrongText strong; window_keys::default_button("Search")) primary = true;
      ImGui::EndDisabled();
    }
    ImGui::SameLine();
    if (app_a11y::button("Apply Redactions\u2026")) apply = true;
  }
  app_a11y::end_window();
  if (!open) return false;
  if (d.editor) {
    const EditorOutcome outcome = profile_editor(*d.editor);
    if (outcome == EditorOutcome::Save) save_editor(d);
    if (outcome == EditorOutcome::Cancel) d.editor.reset();
  }
  if (show && d.results) show_hit(app, *d.results, *show);
  if (primary && !d.searching && press_search(app, d)) return false;
  // Apply Redactions comes later in the frame, so it is drawn at once.
  if (apply) open_apply(app);
  return true;
}

bool smart_window(app::QuorselApp& app, SmartDialog& d) {
  poll_smart(app, d);
  bool primary = std::exchange(app.ext_ok, false);
  bool apply = false;
  std::optional<Hit> show;
  const std::size_t count = active_page_count(app);
  bool open = true;
  ImGui::SetNextWindowSize({480, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Smart Redact", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Dummy({kFindListWidth, 0});  // the width wrapped texts and tables fill
    app_a11y::text_wrapped(
        "Finds personal and sensitive data for you to review and mark. Detection runs on this computer; nothing is "
        "sent anywhere.");
    ImGui::Dummy({0, 4});
    if (ImGui::BeginTable("smart_categories", 2)) {
      for (auto& [c, on] : d.categories) {
        ImGui::TableNextColumn();
        const bool warn = heuristic(c);
        if (warn) ImGui::PushStyleColor(ImGuiCol_Text, kFindWarning);
        app_a11y::checkbox(std::string(category_label(c)).c_str(), &on);
        if (warn) {
          ImGui::PopStyleColor();
          app_a11y::tooltip(
              "Heuristic: based on titles, labels, common first names, street suffixes and postal codes. Review every "
              "suggestion.");
        }
      }
      ImGui::EndTable();
    }
    find_pages_row(d.pages, count);
    if (d.error) find_message_line(*d.error);
    ImGui::Separator();
    if (d.detecting) app_a11y::text("Looking for sensitive data\u2026");
    if (d.results) {
      if (std::any_of(d.results->hits.begin(), d.results->hits.end(), [](const Hit& h) { return h.needs_review; }))
        find_warning_line(
            "Suggestions marked \u201cneeds review\u201d come from heuristics and are not checked by default.");
      show = results_ui(*d.results, true);
    }
    app_a11y::action_row();
    if (d.results && !d.results->hits.empty()) {
      if (style::StrongText strong; window_keys::default_button("Mark Checked for Redaction")) primary = true;
      ImGui::SameLine();
      if (app_a11y::button("Detect Again")) d.results.reset();
    } else {
      ImGui::BeginDisabled(d.detecting);
      if (style::StrongText strong; window_keys::default_button("Detect")) primary = true;
      ImGui::EndDisabled();
    }
    ImGui::SameLine();
    if (app_a11y::button("Apply Redactions\u2026##smart")) apply = true;
  }
  app_a11y::end_window();
  if (!open) return false;
  if (show && d.results) show_hit(app, *d.results, *show);
  if (primary && !d.detecting && press_smart(app, d)) return false;
  if (apply) open_apply(app);
  return true;
}

}  // namespace detail_find

}  // namespace tirven::protect::redact
