// The search commands: the find bar, its results, Advanced Search and the web look-up of a
// selected word.

#include <algorithm>
#include <cctype>
#include <string>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::find_commands {

namespace {

using commands::Cmd;
using commands::Windows;
using app::QuorselApp;

// The find query a selection offers: up to 199 bytes, line feeds read as spaces.
constexpr std::size_t kFindFromSelection = 200;

void open_find(QuorselApp& app, Windows&, const Cmd&) {
  // A bar being opened takes the options the user chose last.
  if (!app.find.bar_open) {
    app.find.whole_words = app.prefs.search_whole_words;
    app.find.case_sensitive = app.prefs.search_case_sensitive;
    app.find.ignore_diacritics = app.prefs.search_diacritics;
  }
  app.find.bar_open = true;
  app.find.focus_request = true;
  tab::Tab* t = app.active_tab();
  if (!t || !t->text_sel) return;
  std::string text = tools::selection_text(*t, *t->text_sel);
  if (text.empty() || text.size() >= kFindFromSelection) return;
  std::ranges::replace(text, '\n', ' ');
  app.find.query = std::move(text);
}

void step_hit(QuorselApp& app, bool forward) {
  // Hits belong to the tab they were found in.
  const tab::Tab* t = app.active_tab();
  auto& find = app.find;
  if (!t || find.doc_key.first != t->id || find.hits.empty()) return;
  const std::size_t n = find.hits.size();
  std::size_t at = 0;
  if (find.current && *find.current < n) at = forward ? (*find.current + 1) % n : (*find.current + n - 1) % n;
  find.current = at;
  const auto& hit = find.hits[at];
  find.select_pending = false;
  app.reveal_hit(hit.page, hit.start, hit.end - hit.start);
}

void find_next(QuorselApp& app, Windows&, const Cmd&) { step_hit(app, true); }
void find_prev(QuorselApp& app, Windows&, const Cmd&) { step_hit(app, false); }

void advanced_search(QuorselApp& app, Windows&, const Cmd&) {
  app.dialogs.show_search = true;
  commands::show_pane(app, static_cast<std::uint8_t>(commands::Pane::Search), false);
}

// Every byte but the unreserved ones percent-encoded, so the selection stays one query value.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The web dictionary's search: a public wiki dictionary over a secure connection.
constexpr std::string_view kLookUpAddress = "https://en.wiktionary.org/wiki/Special:Search?search=";

void look_up(QuorselApp& app, Windows&, const Cmd&) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->text_sel || !app.open_url) return;
  const std::string text = tools::selection_text(*t, *t->text_sel);
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  // Trimmed; each run of white space inside becomes one "+", the query's own space.
  std::string query;
  bool gap = false;
  for (const char c : text) {
    if (space(c)) {
      gap = !query.empty();
      continue;
    }
    if (gap) query += '+';
    gap = false;
    query += percent_encoded(std::string_view(&c, 1));
  }
  if (query.empty()) return;
  if (auto opened = app.open_url(std::string(kLookUpAddress) + query); !opened)
    app.dialogs.error = "The web browser could not be started: " + opened.error();
}

constexpr ext::CommandRow kRows[] = {
    {.id = "edit.look_up", .category = "Edit", .title = "Look Up Selected Word", .needs = 1, .act = look_up},
    {.id = "edit.find", .category = "Edit", .title = "Find", .keywords = "search text", .needs = 1, .act = open_find, .shortcut = "cmd+F",
     .palette = "Find", .words = "find:*"},
    {.id = "edit.advanced_search", .category = "Edit", .title = "Advanced Search", .keywords = "search folder pattern", .act = advanced_search,
     .shortcut = "cmd+shift+F",
     .palette = "Advanced Search"},
    {.id = "edit.find_next", .category = "Edit", .title = "Next Search Result", .needs = 1, .act = find_next,
     .shortcut = "cmd+G", .menu_title = "Next Result", .words = "findnext:*"},
    {.id = "edit.find_prev", .category = "Edit", .title = "Previous Search Result", .needs = 1, .act = find_prev,
     .shortcut = "cmd+shift+G", .menu_title = "Previous Result"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::find_commands
