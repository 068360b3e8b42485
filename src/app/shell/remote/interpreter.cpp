#include "app/shell/remote/interpreter.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/open_params.h"
#include "app/document/tabs/app.h"
#include "app/document/files/datafiles.h"
#include "app/forms/scripts/js_host.h"
#include "app/shell/remote/remote.h"
#include "app/view/page_view/view.h"
#include "core/syntax/utf8.h"

namespace tirven::remote {

const std::string_view HELP =
    "Commands:\n"
    "  open PATH[#page=N&zoom=Z&search=WORDS...]   open a file (open parameters allowed)\n"
    "  activate                                    bring the window to the front\n"
    "  documents                                   list open documents\n"
    "  file                                        path of the active document\n"
    "  page-count | current-page                   page information (1-based)\n"
    "  goto N | next-page | prev-page | first-page | last-page\n"
    "  zoom PERCENT|fit-page|fit-width|fit-height|fit-visible|actual-size\n"
    "  find TEXT | find-next | find-prev\n"
    "  text N                                      text of page N\n"
    "  read-page | read-to-end | stop-reading      read aloud\n"
    "  print                                       open the Print dialog\n"
    "  do-script JAVASCRIPT                        run JavaScript in the active document (if enabled)\n"
    "  save | close | quit";

namespace {

Reply fail(std::string text) { return std::unexpected(std::move(text)); }
Reply done(std::string text = {}) { return Reply(std::move(text)); }

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the UTF-8 sequence at `i` and its code point; a byte that starts no valid
// sequence counts as one non-space character.
std::pair<std::size_t, char32_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {1, 0xFFFD};
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 2) return {1, 0xFFFD};
    c = (c << 6) | (cont & 0x3F);
  }
  return {n, c};
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [n, c] = decode_at(s, i);
    if (!unicode_space(c)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-space character ended.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto [n, c] = decode_at(s, i);
    i += n;
    if (!unicode_space(c)) end = i;
  }
  return s.substr(0, end);
}

// The command word and its argument, both trimmed.
std::pair<std::string_view, std::string_view> split_command(std::string_view line) {
  line = trim_end(trim_start(line));
  for (std::size_t i = 0; i < line.size();) {
    const auto [n, c] = decode_at(line, i);
    if (unicode_space(c)) return {line.substr(0, i), trim_start(line.substr(i))};
    i += n;
  }
  return {line, {}};
}

std::optional<std::uint64_t> unsigned_number(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void run_id(app::QuorselApp& app, commands::Windows& windows, std::string_view id) {
  if (const auto cmd = catalog::core_cmd(id)) commands::run(app, windows, *cmd);
}

std::size_t page_count(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && t->doc ? t->doc->page_count() : 0;
}

std::string path_text(const std::filesystem::path& path) {
  return quorsel_core::utf8::decode_lossy(path.native());
}

void focus_main(app::QuorselApp& app) { app.windows.focus_request = 0; }

Reply open(app::QuorselApp& app, std::string_view argument) {
  if (argument.empty()) return fail("open needs a path");
  auto [path, params] = open_params::split(argument);
  const std::size_t before = app.tabs.size();
  // The client is answered with the outcome.
  app.open_path_now(path);
  if (app.tabs.size() == before) {
    bool found = false;
    for (std::size_t i = 0; i < app.tabs.size() && !found; ++i) {
      const auto& p = app.tabs[i].path;
      found = p && app::same_file(*p, path);
    }
    if (!found) {
      // The error goes to the client instead of a dialog nobody at the client sees.
      if (auto error = std::exchange(app.dialogs.error, std::nullopt)) return fail(std::move(*error));
      if (auto notice = std::exchange(app.dialogs.notice, std::nullopt)) return fail(std::move(*notice));
      // A data file is imported rather than opened into a tab.
      if (datafiles::is_data_file(path)) return done();
      return fail("could not open " + path_text(path));
    }
  }
  app.apply_open_params(params);
  focus_main(app);
  return done();
}

Reply zoom(app::QuorselApp& app, commands::Windows& windows, std::string_view argument) {
  static constexpr std::pair<std::string_view, std::string_view> kModes[] = {
      {"fit-page", "view.fit_page"},     {"fit-width", "view.fit_width"},
      {"fit-height", "view.fit_height"}, {"fit-visible", "view.fit_visible"},
      {"actual-size", "view.actual_size"}, {"100", "view.actual_size"},
  };
  for (const auto& [word, id] : kModes) {
    if (argument == word) {
      run_id(app, windows, id);
      return done();
    }
  }
  std::string_view number = argument;
  while (!number.empty() && number.back() == '%') number.remove_suffix(1);
  double percent = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), percent);
  const bool read = !number.empty() && end == number.data() + number.size() &&
                    (ec == std::errc() || ec == std::errc::result_out_of_range);
  if (!read) return fail("zoom needs a percentage or fit mode");
  if (!(percent >= 1 && percent <= 6400)) return fail("zoom must be between 1 and 6400 percent");
  if (tab::Tab* t = app.active_tab()) {
    t->zoom_mode = prefs::ZoomMode::Custom;
    view::anchor_zoom(*t, app.doc_area, std::nullopt, app.prefs.show_gaps, static_cast<float>(percent / 100));
  }
  return done();
}

}  // namespace

Reply execute(app::QuorselApp& app, commands::Windows& windows, std::string_view command) {
  const auto [word, argument] = split_command(command);
  if (word.empty() || word == "help") return done(std::string(HELP));
  if (word == "open") return open(app, argument);
  if (word == "activate") {
    focus_main(app);
    return done();
  }
  if (word == "documents") {
    std::string out;
    for (const auto& t : app.tabs) {
      if (!out.empty()) out += '\n';
      out += t.path ? path_text(*t.path) : t.title;
    }
    return done(std::move(out));
  }
  if (word == "find-next" || word == "find-prev") {
    run_id(app, windows, word == "find-next" ? "edit.find_next" : "edit.find_prev");
    return done();
  }
  if (word == "quit") {
    // A close request like the window's own: unsaved documents bring the quit dialog.
    windows.request_quit();
    return done();
  }
  if (word == "do-script" && !app.prefs.enable_javascript) return fail("JavaScript is disabled in Preferences");

  static constexpr std::string_view kNeedDocument[] = {
      "file", "page-count", "current-page", "goto", "next-page", "prev-page", "first-page",
      "last-page", "zoom", "find", "text", "read-page", "read-to-end", "stop-reading", "print",
      "do-script", "save", "close"};
  bool known = false;
  for (const auto w : kNeedDocument) known = known || w == word;
  if (!known) return fail("unknown command \u201c" + std::string(word) + "\u201d; send \u201chelp\u201d for the list");
  if (app.tabs.empty()) return fail("no document is open");
  tab::Tab* t = app.active_tab();

  if (word == "file") return done(t && t->path ? path_text(*t->path) : std::string());
  if (word == "page-count") return done(std::to_string(page_count(app)));
  if (word == "current-page") return done(t ? std::to_string(t->page + 1) : "0");
  if (word == "goto") {
    std::string_view digits = argument;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const auto n = unsigned_number(digits);
    if (!n) return fail("goto needs a page number");
    const std::size_t count = page_count(app);
    if (*n == 0 || *n > count)
      return fail("page " + std::to_string(*n) + " is out of range (1\u2013" + std::to_string(count) + ")");
    app.go_to(static_cast<std::size_t>(*n - 1));
    return done();
  }
  static constexpr std::pair<std::string_view, std::string_view> kRuns[] = {
      {"next-page", "view.next_page"},       {"prev-page", "view.prev_page"},
      {"first-page", "view.first_page"},     {"last-page", "view.last_page"},
      {"read-page", "view.read_aloud_page"}, {"read-to-end", "view.read_aloud_to_end"},
      {"stop-reading", "view.read_aloud_stop"}, {"save", "file.save"},
      {"close", "file.close"},
  };
  for (const auto& [w, id] : kRuns) {
    if (word == w) {
      run_id(app, windows, id);
      return done();
    }
  }
  if (word == "zoom") return zoom(app, windows, argument);
  if (word == "find") {
    open_params::OpenParams params;
    params.search = std::string(argument);
    app.apply_open_params(params);
    return done();
  }
  if (word == "text") {
    const auto n = unsigned_number(argument);
    if (!n) return fail("text needs a page number");
    if (!t) return fail("no document");
    if (*n == 0 || *n > page_count(app)) return fail("page out of range");
    const auto page = t->text_page(static_cast<std::size_t>(*n - 1));
    return done(page ? page->text() : std::string());
  }
  if (word == "print") {
    run_id(app, windows, "file.print");
    focus_main(app);
    return done();
  }
  if (!t) return fail("no document");
  if (!app.js_host) return fail("JavaScript is not available");
  return done(app.js_host->console_eval(*t, std::string(argument)));
}

void take_requests(app::QuorselApp& app, commands::Windows& windows) {
  if (!app.remote_server) return;
  // A command speaks of the documents the user asked for: "documents" or "page-count" right
  // after a launch with files must see them, not the empty window before their tabs arrive.
  const auto now = std::chrono::steady_clock::now();
  if (app.opens_pending()) {
    if (!app.remote_held_since) app.remote_held_since = now;
    if (now - *app.remote_held_since < kOpenWait) return;
  } else {
    app.remote_held_since.reset();
  }
  for (auto& request : app.remote_server->take()) request.answer(execute(app, windows, request.command));
}

}  // namespace tirven::remote
