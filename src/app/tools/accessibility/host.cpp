// The accessibility module's frame: the one open dialog, the checker window, the tags window
// and the autotag report, each taken out of the state while it is drawn and what it asked for
// carried out afterwards.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/check/check.h"
#include "a11y/fix/fix.h"
#include "a11y/report/report.h"
#include "a11y/tags.h"
#include "app/tools/accessibility/a11y_ui.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "core/write/persist.h"

namespace tirven::a11y_ui {

const std::array<std::pair<std::string_view, std::string_view>, 26> kLanguages{{
    {"en-US", "English (United States)"},
    {"en-GB", "English (United Kingdom)"},
    {"fr-FR", "French"},
    {"de-DE", "German"},
    {"es-ES", "Spanish"},
    {"it-IT", "Italian"},
    {"pt-BR", "Portuguese (Brazil)"},
    {"pt-PT", "Portuguese (Portugal)"},
    {"nl-NL", "Dutch"},
    {"sv-SE", "Swedish"},
    {"da-DK", "Danish"},
    {"nb-NO", "Norwegian"},
    {"fi-FI", "Finnish"},
    {"pl-PL", "Polish"},
    {"cs-CZ", "Czech"},
    {"ru-RU", "Russian"},
    {"uk-UA", "Ukrainian"},
    {"tr-TR", "Turkish"},
    {"el-GR", "Greek"},
    {"he-IL", "Hebrew"},
    {"ar", "Arabic"},
    {"hi-IN", "Hindi"},
    {"zh-CN", "Chinese (Simplified)"},
    {"zh-TW", "Chinese (Traditional)"},
    {"ja-JP", "Japanese"},
    {"ko-KR", "Korean"},
}};

namespace a11y_host {

namespace ui = tirven::app_a11y;

std::string trim_copy(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void error_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  ui::text_wrapped(text);
  ImGui::PopStyleColor();
}

// The dialog's default button (Enter presses it), disabled unless `enabled`.
bool default_if(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = window_keys::default_button(label);
  ImGui::EndDisabled();
  return pressed && enabled;
}

std::size_t page_count(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->doc->page_count() : 0;
}

bool options_ready(const app::QuorselApp& app, const OptionsDialog& d) {
  const bool any = std::any_of(d.categories.begin(), d.categories.end(), [](bool b) { return b; });
  return any && ext::parse_range(d.pages, page_count(app)).has_value();
}

bool language_ready(const LanguageDialog& d) { return check::valid_lang(trim_copy(d.language)); }

struct Flags {
  bool accepted = false;
  bool cancelled = false;
};

void options_contents(const app::QuorselApp& app, OptionsDialog& d, Flags& f) {
  ui::text("Check these kinds of items:");
  if (ImGui::BeginTable("a11y_cats", 2)) {
    for (std::size_t i = 0; i < check::kCategories.size(); ++i) {
      ImGui::TableNextColumn();
      const std::string label(check::category_name(check::kCategories[i]));
      ui::checkbox(label.c_str(), &d.categories[i]);
    }
    ImGui::EndTable();
  }
  ImGui::AlignTextToFramePadding();
  ui::text("Pages:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  const std::string hint = "all (1\u2013" + std::to_string(page_count(app)) + ")";
  ui::input_text_with_hint("##a11y_pages", hint.c_str(), &d.pages);
  ui::name("Pages");
  ui::checkbox("Create an accessibility report (HTML) when the check finishes", &d.create_report);
  ui::text_disabled(kDisclaimer);
  if (auto pages = ext::parse_range(d.pages, page_count(app)); !pages) error_text(pages.error());
  if (default_if("Start Checking", options_ready(app, d))) f.accepted = true;
}

void report_contents(app::QuorselApp& app, ReportDialog& d, Flags& f) {
  if (d.asking_replace) {
    const std::string name = std::filesystem::path(trim_copy(d.path)).filename().string();
    ImGui::PushStyleColor(ImGuiCol_Text, style::warn_color());
    ui::text_wrapped("\u201c" + name + "\u201d already exists. Replace it?");
    ImGui::PopStyleColor();
    if (ui::button("Replace")) f.accepted = true;
    ImGui::SameLine();
    if (ui::button("Cancel")) d.asking_replace = false;
    return;
  }
  ui::text("Save the results of the last Full Check as a web page (HTML).");
  ImGui::SetNextItemWidth(300);
  ui::input_text("##a11y_report_path", &d.path);
  ui::name("Report file");
  ImGui::SameLine();
  if (ui::button("Browse\u2026")) {
    const std::string preset = std::filesystem::path(trim_copy(d.path)).filename().string();
    if (auto chosen = app.file_dialogs->save_file(preset, {{"HTML", {"html", "htm"}}})) {
      d.path = chosen->string();
      d.browsed = d.path;
    }
  }
  ui::checkbox("Open the report when it is saved", &d.open_after);
  if (default_if("Save", !trim_copy(d.path).empty())) f.accepted = true;
}

void autotag_contents(Flags& f) {
  ui::text_wrapped(
      "This document is already tagged. Autotagging replaces the existing tags with tags inferred from the page "
      "layout.");
  ui::text_disabled("Tags made by the application that created the document are usually better; you can undo the change.");
  if (ui::button("Replace Tags")) f.accepted = true;  // replaces the file's own tags: a click, never Enter
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) f.cancelled = true;
}

void title_contents(TitleDialog& d, Flags& f) {
  if (dialogs::begin_form("a11y_title_form")) {
    dialogs::form_row("Title:");
    ImGui::SetNextItemWidth(-FLT_MIN);
    ui::input_text("##a11y_title", &d.title);
    ui::name("Title");
    dialogs::end_form();
  }
  ui::checkbox("Show the title, not the file name, in the window title bar", &d.display_title);
  if (default_if("OK", !trim_copy(d.title).empty())) f.accepted = true;
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) f.cancelled = true;
}

constexpr float kLanguageListWidth = 200;

// Wide enough for the question and the list beside it.
float language_dialog_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return dialogs::label_column({"Primary language of the document's text:"}) + style.ItemSpacing.x +
         kLanguageListWidth + 2 * style.WindowPadding.x;
}

void language_contents(LanguageDialog& d, Flags& f) {
  if (dialogs::begin_form("a11y_language_form")) {
    dialogs::form_row("Primary language of the document's text:");
    std::string face = d.language;
    for (const auto& [code, name] : kLanguages)
      if (iequals_ascii(code, d.language)) {
        face = std::string(name);
        break;
      }
    ImGui::SetNextItemWidth(kLanguageListWidth);
    if (ui::begin_combo("##a11y_lang", face.c_str())) {
      for (const auto& [code, name] : kLanguages) {
        const std::string label = std::string(name) + " (" + std::string(code) + ")";
        if (ui::selectable(label.c_str(), d.language == code)) d.language = std::string(code);
      }
      ui::end_combo();
    }
    ui::name("Language");
    dialogs::form_row("Language tag:");
    ImGui::SetNextItemWidth(100);
    ui::input_text("##a11y_lang_tag", &d.language);
    ui::name("Language tag");
    dialogs::end_form();
  }
  if (!language_ready(d)) error_text(kLangHint);
  if (default_if("OK", language_ready(d))) f.accepted = true;
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) f.cancelled = true;
}

const char* dialog_title(const Dialog& d) {
  switch (d.index()) {
    case 0: return "Accessibility Checker Options";
    case 1: return "Accessibility Report";
    case 2: return "Autotag Document";
    case 3: return "Set Document Title";
    case 4: return "Set Language";
    default: return "Set Alternate Text";
  }
}

void run_dialog(app::QuorselApp& app, A11y& st) {
  if (!st.dialog) return;
  Dialog d = std::move(*st.dialog);
  st.dialog.reset();
  Flags f;
  f.accepted = std::exchange(app.ext_ok, false);
  bool open = true;
  AltFlags alt;
  if (auto* rec = std::get_if<AltText>(&d)) {
    make_preview(app, *rec);
    // Height 0 every frame: the dialog grows and shrinks with what it shows.
    ImGui::SetNextWindowSize({420, 0}, ImGuiCond_Always);
    ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  } else {
    const float width = std::holds_alternative<LanguageDialog>(d) ? std::max(400.0f, language_dialog_width()) : 400.0f;
    ImGui::SetNextWindowSize({width, 0}, ImGuiCond_Always);
    ImGui::SetNextWindowPos({640, 360}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  }
  if (ui::begin_window(dialog_title(d), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize)) {
    struct Draw {
      app::QuorselApp& app;
      Flags& f;
      AltFlags& alt;
      void operator()(OptionsDialog& x) const { options_contents(app, x, f); }
      void operator()(ReportDialog& x) const { report_contents(app, x, f); }
      void operator()(AutotagDialog&) const { autotag_contents(f); }
      void operator()(TitleDialog& x) const { title_contents(x, f); }
      void operator()(LanguageDialog& x) const { language_contents(x, f); }
      void operator()(AltText& x) const { alt_dialog(x, alt); }
    };
    std::visit(Draw{app, f, alt}, d);
  }
  ui::end_window();
  if (auto* rec = std::get_if<AltText>(&d)) {
    f.accepted = f.accepted || alt.accepted;
    f.cancelled = f.cancelled || alt.cancelled;
    if (alt.selection_changed && rec->selected < rec->figures.size()) {
      rec->focus = true;
      const Figure& fig = rec->figures[rec->selected];
      if (fig.page && fig.area && app.tab_by_id(rec->tab)) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i)
          if (app.tabs[i].id == rec->tab) app.active = i;
        reveal(app, *fig.page, *fig.area);
      }
    }
    if (alt.autotag) {
      f.cancelled = true;
      ext::run(app, "a11y.autotag");
    }
  }
  if (f.cancelled || !open) return;
  if (f.accepted && act(app, d)) return;
  if (!st.dialog) st.dialog = std::move(d);
}

void show_finding(app::QuorselApp& app, const Checker& c, const req::ShowFinding& r) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  // Object numbers of an older version may name other elements now.
  if (r.object && c.generation == t->generation)
    if (auto tree = quorsel_a11y::tags::read(*t->doc))
      for (std::size_t i = 0; i < tree->nodes.size(); ++i)
        if (tree->nodes[i].obj == r.object) {
          quorsel_a11y::tags::BoxCache cache;
          if (auto area = tree->area(*t->doc, i, cache)) {
            reveal(app, area->first, {area->second.x0, area->second.y0, area->second.x1, area->second.y1});
            return;
          }
          break;
        }
  t->nav_target = tab::NavTarget{r.page, std::nullopt, std::nullopt};
}

void run_checker(app::QuorselApp& app, A11y& st) {
  if (!st.checker) return;
  Checker c = std::move(*st.checker);
  st.checker.reset();
  if (c.rechecking && !app.jobs.any_unfinished()) c.rechecking = false;
  tab::Tab* t = app.tab_by_id(c.tab);
  if (!t) return;
  std::vector<CheckerRequest> requests;
  bool open = true;
  // Tall enough for the rules, a rule's findings and the buttons below them.
  ImGui::SetNextWindowSize({450, 760}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({820, 70}, ImGuiCond_FirstUseEver);
  if (ui::begin_action_window("Accessibility Checker", &open)) checker_window(c, t->generation, requests);
  ui::end_window();
  c.new_results = false;
  std::vector<CheckerRequest> later;
  for (auto& r : requests) {
    if (auto* s = std::get_if<req::SelectRule>(&r)) {
      c.selected = s->rule;
      c.explain = false;
    } else if (auto* s2 = std::get_if<req::SetStatus>(&r)) {
      for (auto& res : c.report.results)
        if (res.rule && res.rule->id == s2->rule) res.status = s2->status;
    } else if (std::holds_alternative<req::ToggleExplanation>(r)) {
      c.explain = !c.explain;
    } else {
      later.push_back(std::move(r));
    }
  }
  const std::uint64_t tab_id = c.tab;
  const std::uint64_t generation = c.generation;
  // Closed: the results are gone, but what else was asked in the same frame is still done.
  std::optional<check::Report> closed;
  if (open)
    st.checker = std::move(c);
  else if (!later.empty())
    closed = std::move(c.report);
  for (const auto& r : later) {
    bool found = false;
    for (std::size_t i = 0; i < app.tabs.size(); ++i)
      if (app.tabs[i].id == tab_id) {
        app.active = i;
        found = true;
      }
    if (!found) return;
    if (auto* fix = std::get_if<req::ApplyFix>(&r)) {
      A11y& now = state(app);
      const check::Report* report = now.checker && now.checker->tab == tab_id ? &now.checker->report
                                    : closed                                  ? &*closed
                                                                              : nullptr;
      if (!report) continue;
      // A copy: the fix may replace the record.
      std::optional<check::RuleResult> result;
      for (const auto& res : report->results)
        if (res.rule && res.rule->id == fix->rule) result = res;
      if (result) apply_fix(app, *result, generation);
    } else if (std::holds_alternative<req::CheckAgain>(r)) {
      start_check(app, state(app).last_options.value_or(check::Options{}), false, false);
    } else if (std::holds_alternative<req::SaveReport>(r)) {
      ext::run(app, "a11y.report");
    } else if (auto* show = std::get_if<req::ShowFinding>(&r)) {
      show_finding(app, Checker{{}, tab_id, generation, {}, false, false, false}, *show);
    }
  }
}

void run_autotag_report(app::QuorselApp& app, A11y& st) {
  if (!st.autotag_report) return;
  AutotagReport r = std::move(*st.autotag_report);
  st.autotag_report.reset();
  if (st.dialog) return;
  bool open = true, alt = false, tags = false;
  ImGui::SetNextWindowSize({360, 0}, ImGuiCond_Always);
  ImGui::SetNextWindowPos({520, 420}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  if (ui::begin_window("Autotag Report", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize))
    autotag_report(r.title, r.summary, alt, tags);
  ui::end_window();
  if (!open) return;
  if (alt) {
    ext::run(app, "a11y.alt_text");
  } else if (tags) {
    open_tags(app, std::nullopt);
  } else {
    state(app).autotag_report = std::move(r);
  }
}

}  // namespace a11y_host

bool act(app::QuorselApp& app, Dialog& dialog) {
  namespace h = a11y_host;
  A11y& st = state(app);
  if (auto* o = std::get_if<OptionsDialog>(&dialog)) {
    if (!h::options_ready(app, *o)) return false;
    check::Options options;
    options.categories.clear();
    for (std::size_t i = 0; i < check::kCategories.size(); ++i)
      if (o->categories[i]) options.categories.push_back(check::kCategories[i]);
    if (!h::trim_copy(o->pages).empty()) options.pages = *ext::parse_range(o->pages, h::page_count(app));
    start_check(app, std::move(options), o->create_report, false);
    return true;
  }
  if (auto* r = std::get_if<ReportDialog>(&dialog)) {
    if (!st.checker) return true;
    const std::string path = h::trim_copy(r->path);
    if (path.empty()) return false;
    std::error_code ec;
    // A typed path may name a file the user did not mean to lose; Browse… asked already.
    if (!r->asking_replace && r->browsed != r->path && std::filesystem::exists(path, ec)) {
      r->asking_replace = true;
      return false;
    }
    const std::string page = quorsel_a11y::report::html(st.checker->report, "Tirven");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
    if (auto saved = quorsel_core::persist::save(path, bytes); !saved) {
      app.dialogs.error = "The report could not be saved: " + saved.error().message();
      return true;
    }
    app.set_status("Accessibility report saved to " + path);
    if (r->open_after && app.open_with_system) (void)app.open_with_system(path);
    return true;
  }
  if (std::holds_alternative<AutotagDialog>(dialog)) {
    start_autotag(app, true);
    return true;
  }
  if (auto* t = std::get_if<TitleDialog>(&dialog)) {
    if (h::trim_copy(t->title).empty()) return false;
    if (!modifiable(app)) return true;
    edit(app, "Document title set", [t](quorsel_core::edit::Edit& e) {
      return quorsel_a11y::fix::set_title(e, t->title, t->display_title);
    });
    return true;
  }
  if (auto* l = std::get_if<LanguageDialog>(&dialog)) {
    if (!h::language_ready(*l)) return false;
    if (!modifiable(app)) return true;
    const std::string lang = h::trim_copy(l->language);
    edit(app, "Document language set to " + lang,
         [lang](quorsel_core::edit::Edit& e) { return quorsel_a11y::fix::set_language(e, lang); });
    return true;
  }
  if (auto* a = std::get_if<AltText>(&dialog)) {
    save_alt(app, *a);
    return true;
  }
  return true;
}

void autotag_report(const std::string& title, const quorsel_a11y::autotag::Summary& s, bool& alt_clicked,
                    bool& tags_clicked) {
  namespace ui = tirven::app_a11y;
  // A long title and the notes wrap in the fixed-width window.
  ImGui::PushTextWrapPos(0.0f);
  dialogs::strong("Tags added to \u201c" + title + "\u201d");
  ImGui::PopTextWrapPos();
  const std::pair<const char*, unsigned> rows[] = {
      {"Pages", s.pages},         {"Headings", s.headings},
      {"Paragraphs", s.paragraphs}, {"Lists", s.lists},
      {"Tables", s.tables},       {"Figures", s.figures},
      {"Links and comments", s.annotations}, {"Form fields", s.form_fields},
      {"Artifact sequences", s.artifacts},
  };
  if (ImGui::BeginTable("a11y_autotag", 2)) {
    for (const auto& [label, n] : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ui::text(label);
      ImGui::TableNextColumn();
      ui::text(std::to_string(n));
    }
    ImGui::EndTable();
  }
  for (const auto& note : s.notes) chrome::fit::note(note);
  if (s.figures > 0) {
    if (ui::button("Set Alternate Text\u2026")) alt_clicked = true;
    ImGui::SameLine();
  }
  if (ui::button("Show Tags")) tags_clicked = true;
}

void frame(app::QuorselApp& app) {
  A11y& st = state(app);
  a11y_host::run_dialog(app, st);
  a11y_host::run_checker(app, state(app));
  tags_window(app);
  a11y_host::run_autotag_report(app, state(app));
}

}  // namespace tirven::a11y_ui
