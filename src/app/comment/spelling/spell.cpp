#include "app/comment/spelling/spell.h"

#include <imgui.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "core/annot/annot.h"
#include "core/forms/fields.h"

namespace tirven::spell {

namespace {

void add_findings(const Dictionary& dict, std::string_view text, const std::string& place, std::size_t page,
                  std::vector<Finding>& out) {
  for (const std::string_view w : words_of(text))
    if (misspelled(dict, w)) out.push_back({std::string(w), place, page});
}

}  // namespace

std::vector<Finding> check(const Dictionary& dict, tab::Tab& tab) {
  std::vector<Finding> out;
  if (!tab.doc) return out;
  const std::size_t pages = tab.doc->page_count();
  for (std::size_t p = 0; p < pages; ++p) {
    const auto annots = tab.annotations(p);
    if (!annots) continue;
    for (const auto& a : *annots)
      if (a.contents) add_findings(dict, *a.contents, std::string(a.display_type()) + " comment", p, out);
  }
  for (const auto& f : quorsel_core::forms::fields(*tab.doc)) {
    if (f.kind != quorsel_core::forms::FieldKind::Text) continue;
    const std::size_t page = !f.widgets.empty() && f.widgets.front().page ? *f.widgets.front().page : 0;
    add_findings(dict, f.value.as_text(), "field \u201c" + f.name + "\u201d", page, out);
  }
  return out;
}

void open(app::QuorselApp& app) { ext::state<State>(app).open = true; }

void dialog(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (!st.open) return;
  if (!st.looked) {
    st.looked = true;
    std::string language = st.language;
    if (language.empty()) {
      for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v != nullptr && *v != '\0') {
          language = language_of(v);
          break;
        }
    }
    st.dict = find_dictionary(st.folders, language);
  }
  if (!st.dict) {
    st.open = false;
    app.dialogs.error = std::string(kNoDictionary);
    return;
  }
  tab::Tab* t = app.active_tab();
  if (!st.results && t != nullptr) st.results = check(*st.dict, *t);

  bool open = true;
  std::optional<std::size_t> go;
  std::optional<std::string> ignore;
  bool again = false;
  ImGui::SetNextWindowSize({380, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_action_window("Check Spelling", &open)) {
    bool any = false;
    if (st.results) {
      for (std::size_t i = 0; i < st.results->size(); ++i) {
        const Finding& f = (*st.results)[i];
        const std::string key = lower(f.word);
        if (st.ignored.contains(key)) continue;
        any = true;
        ImGui::PushID(static_cast<int>(i));
        app_a11y::text(f.word);
        ImGui::SameLine();
        app_a11y::text_disabled("in " + f.place + ", page " + std::to_string(f.page + 1));
        ImGui::SameLine();
        if (app_a11y::small_button("Go")) go = f.page;
        ImGui::SameLine();
        if (app_a11y::small_button("Ignore")) ignore = key;
        ImGui::PopID();
      }
    }
    if (!any) app_a11y::text(kNothingFound);
    app_a11y::action_row();
    if (app_a11y::button("Check again")) again = true;
  }
  app_a11y::end_window();
  if (ignore) st.ignored.insert(*ignore);
  if (go && t != nullptr) app.go_to(*go);
  if (again) st.results.reset();
  if (!open) {
    st.open = false;
    st.results.reset();
  }
}

}  // namespace tirven::spell
