#include "app/shell/keys/keys.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include "app/shell/commands/catalog.h"
#include "app/shell/window/shell_prefs.h"

namespace tirven::keys {

namespace {

struct Name {
  std::string_view name;
  Key key;
};

// Canonical names first: the first name of a key is the one it is written with.
constexpr std::array kNames{
    Name{"Down", GLFW_KEY_DOWN},
    Name{"Left", GLFW_KEY_LEFT},
    Name{"Right", GLFW_KEY_RIGHT},
    Name{"Up", GLFW_KEY_UP},
    Name{"Escape", GLFW_KEY_ESCAPE},
    Name{"Tab", GLFW_KEY_TAB},
    Name{"Backspace", GLFW_KEY_BACKSPACE},
    Name{"Enter", GLFW_KEY_ENTER},
    Name{"Space", GLFW_KEY_SPACE},
    Name{"Insert", GLFW_KEY_INSERT},
    Name{"Delete", GLFW_KEY_DELETE},
    Name{"Home", GLFW_KEY_HOME},
    Name{"End", GLFW_KEY_END},
    Name{"PageUp", GLFW_KEY_PAGE_UP},
    Name{"PageDown", GLFW_KEY_PAGE_DOWN},
    Name{"Copy", kCopy},
    Name{"Cut", kCut},
    Name{"Paste", kPaste},
    Name{"Colon", kColon},
    Name{"Comma", GLFW_KEY_COMMA},
    Name{"Backslash", GLFW_KEY_BACKSLASH},
    Name{"Slash", GLFW_KEY_SLASH},
    Name{"Pipe", kPipe},
    Name{"Questionmark", kQuestionmark},
    Name{"Exclamationmark", kExclamationmark},
    Name{"OpenBracket", GLFW_KEY_LEFT_BRACKET},
    Name{"CloseBracket", GLFW_KEY_RIGHT_BRACKET},
    Name{"OpenCurlyBracket", kOpenCurlyBracket},
    Name{"CloseCurlyBracket", kCloseCurlyBracket},
    Name{"Backtick", GLFW_KEY_GRAVE_ACCENT},
    Name{"Minus", GLFW_KEY_MINUS},
    Name{"Period", GLFW_KEY_PERIOD},
    Name{"Plus", kPlus},
    Name{"Equals", GLFW_KEY_EQUAL},
    Name{"Semicolon", GLFW_KEY_SEMICOLON},
    Name{"Quote", GLFW_KEY_APOSTROPHE},
    // Aliases, among them the automation harness's names of these keys.
    Name{"ArrowDown", GLFW_KEY_DOWN},
    Name{"ArrowLeft", GLFW_KEY_LEFT},
    Name{"ArrowRight", GLFW_KEY_RIGHT},
    Name{"ArrowUp", GLFW_KEY_UP},
    Name{"Esc", GLFW_KEY_ESCAPE},
    Name{"Return", GLFW_KEY_ENTER},
    Name{"PlusEquals", GLFW_KEY_EQUAL},
};

// Letters, digits and function keys are computed; `canonical` excludes the aliases.
std::optional<Key> key_by_name(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return GLFW_KEY_A + (name[0] - 'A');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return GLFW_KEY_0 + (name[0] - '0');
  if (name.size() == 4 && name.starts_with("Num") && name[3] >= '0' && name[3] <= '9')
    return GLFW_KEY_0 + (name[3] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 25) return GLFW_KEY_F1 + (n - 1);
    if (n >= 26 && n <= 35) return kF26 + (n - 26);
    return std::nullopt;
  }
  for (const auto& n : kNames)
    if (n.name == name) return n.key;
  return std::nullopt;
}

bool same_ascii_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool has_cmd(const Shortcut& s) { return s.command || s.mac_cmd; }

// Single keys with no ctrl, alt or cmd (shift allowed).
bool single_key(const Shortcut& s) { return !s.ctrl && !s.alt && !has_cmd(s); }

struct IdDefault {
  std::string_view id;
  std::string_view text;
};

// The tool accelerators, by id whatever the command's source.
constexpr std::array kSingleKeys{
    IdDefault{"tool.hand", "H"},           IdDefault{"tool.select", "V"},
    IdDefault{"view.marquee_zoom", "Z"},   IdDefault{"tool.cycle_zoom", "shift+Z"},
    IdDefault{"tool.note", "S"},           IdDefault{"tool.highlight", "U"},
    IdDefault{"tool.cycle_highlight", "shift+U"}, IdDefault{"tool.pencil", "N"},
    IdDefault{"tool.replace_text", "E"},   IdDefault{"tool.stamp", "K"},
    IdDefault{"tool.rectangle", "D"},      IdDefault{"tool.cycle_drawing", "shift+D"},
    IdDefault{"tool.cloud", "Q"},          IdDefault{"tool.textbox", "X"},
    IdDefault{"tool.attach_file", "J"},    IdDefault{"tool.link", "L"},
    IdDefault{"tools.edit_content", "T"},  IdDefault{"forms.text_field", "F"},
};

constexpr std::array kExtDefaults{
    IdDefault{"view.focus_menu", "ctrl+F2"},
    IdDefault{"view.command_search", "cmd+K"},
};

template <std::size_t N>
std::optional<Shortcut> lookup(const std::array<IdDefault, N>& table, std::string_view id) {
  for (const auto& row : table)
    if (row.id == id) return parse(row.text);
  return std::nullopt;
}

// A built-in row's default shortcut, which the row itself names.
std::optional<Shortcut> core_default(std::string_view id) {
  const ext::CommandRow* row = catalog::core_row(id);
  if (!row || row->shortcut.empty()) return std::nullopt;
  return parse(row->shortcut);
}

// The shortcut settings copy. Readers hold the shared lock for one look-up only.
std::shared_mutex g_settings_lock;
std::optional<Settings> g_settings;

// The single-key filter and the stored change of `effective`, over one settings copy.
std::optional<Shortcut> effective_in(const Settings& settings, std::string_view id, std::optional<Shortcut> fallback) {
  std::optional<Shortcut> candidate = fallback;
  if (auto it = settings.shortcuts.find(std::string(id)); it != settings.shortcuts.end()) {
    if (it->second.empty()) return std::nullopt;
    if (auto parsed = parse(it->second)) candidate = parsed;
  }
  if (!candidate) return std::nullopt;
  if (single_key(*candidate) && !settings.single_key_accelerators) return std::nullopt;
  return candidate;
}

// Keys the application keeps for itself, whatever command asks for them.
std::optional<std::string_view> reserved_for(const Shortcut& raw) {
  const Shortcut s = normal(raw);
  const bool plain = !s.alt && !s.command;
  switch (s.key) {
    case GLFW_KEY_ESCAPE: return "closing and cancelling";
    case GLFW_KEY_TAB: return "moving the keyboard focus";
    default: break;
  }
  if (s.command) return std::nullopt;
  switch (s.key) {
    case GLFW_KEY_DOWN:
    case GLFW_KEY_UP:
    case GLFW_KEY_HOME:
    case GLFW_KEY_END:
    case GLFW_KEY_PAGE_UP:
    case GLFW_KEY_PAGE_DOWN:
      if (plain) return "page navigation";
      break;
    case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT:
      if (plain) return "page navigation";
      if (s.alt) return "previous and next view";
      break;
    case GLFW_KEY_BACKSPACE:
    case GLFW_KEY_DELETE:
      if (plain) return "deleting the selected comment";
      break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_SPACE:
      if (plain) return "activating the focused control";
      break;
    case GLFW_KEY_F10:
      if (plain) return "moving focus to the menu bar";
      break;
    case GLFW_KEY_F6:
      if (plain) return "moving among the window's regions";
      break;
    default: break;
  }
  return std::nullopt;
}

// The normal text of the command's effective shortcut, empty when it has none.
std::string effective_text(const Command& c) {
  const auto s = effective(c.id, c.fallback);
  return s ? to_string(normal(*s)) : std::string();
}

int modifier_count(const Shortcut& s) {
  return int(s.alt) + int(s.ctrl) + int(s.shift) + int(s.command);
}

// The commands that a focused text field carries out itself on the same keys.
constexpr std::array<std::string_view, 5> kTextFieldCommands{"edit.undo", "edit.redo", "edit.copy",
                                                              "edit.select_all", "edit.deselect"};

bool matches(const Shortcut& s, const KeyEvent& e) {
  if (!e.pressed || e.key != s.key) return false;
  if (s.alt && !e.mods.alt) return false;
  if (s.shift && !e.mods.shift) return false;
  const bool cmd = has_cmd(s);
  if (!s.ctrl && !cmd) return !e.mods.ctrl && !e.mods.command;
  if (s.ctrl && !e.mods.ctrl) return false;
  if (cmd && !e.mods.command) return false;
  return true;
}

}  // namespace

std::optional<Shortcut> parse(std::string_view text) {
  Shortcut s;
  while (true) {
    const auto plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view word = text.substr(0, plus);
    text.remove_prefix(plus + 1);
    if (same_ascii_word(word, "cmd") || same_ascii_word(word, "command")) {
      s.command = true;
    } else if (same_ascii_word(word, "ctrl") || same_ascii_word(word, "control")) {
      s.ctrl = true;
    } else if (same_ascii_word(word, "alt") || same_ascii_word(word, "option")) {
      s.alt = true;
    } else if (same_ascii_word(word, "shift")) {
      s.shift = true;
    } else {
      return std::nullopt;
    }
  }
  auto key = key_by_name(text);
  if (!key) {
    std::string upper(text);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    key = key_by_name(upper);
  }
  if (!key) return std::nullopt;
  s.key = *key;
  return s;
}

std::string_view key_name(Key key) {
  static const std::array<std::string, 46> computed = [] {
    std::array<std::string, 46> names;  // A-Z, 0-9, F26-F35
    for (int i = 0; i < 26; ++i) names[i] = std::string(1, static_cast<char>('A' + i));
    for (int i = 0; i < 10; ++i) names[26 + i] = std::string(1, static_cast<char>('0' + i));
    // Appending, not "F" + text: GCC 12 at -O3 warns falsely about the latter.
    for (int i = 0; i < 10; ++i) names[36 + i].append("F").append(std::to_string(26 + i));
    return names;
  }();
  static const std::array<std::string, 25> function = [] {
    std::array<std::string, 25> names;
    for (int i = 0; i < 25; ++i) names[i].append("F").append(std::to_string(i + 1));
    return names;
  }();
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return computed[key - GLFW_KEY_A];
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return computed[26 + key - GLFW_KEY_0];
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return function[key - GLFW_KEY_F1];
  if (key >= kF26 && key < kF26 + 10) return computed[36 + key - kF26];
  for (const auto& n : kNames)
    if (n.key == key) return n.name;
  return "?";
}

std::string to_string(const Shortcut& s) {
  std::string out;
  if (has_cmd(s)) out += "cmd+";
  if (s.ctrl) out += "ctrl+";
  if (s.alt) out += "alt+";
  if (s.shift) out += "shift+";
  out += key_name(s.key);
  return out;
}

std::string display(const Shortcut& s) {
  std::string out;
  if (has_cmd(s) || s.ctrl) out += "Ctrl+";
  if (s.alt) out += "Alt+";
  if (s.shift) out += "Shift+";
  out += key_name(s.key);
  return out;
}

Shortcut normal(Shortcut s) {
  s.command = s.command || s.ctrl || s.mac_cmd;
  s.ctrl = false;
  s.mac_cmd = false;
  return s;
}

std::optional<Shortcut> default_shortcut(const commands::Cmd& cmd) {
  const std::string_view id = catalog::core_id(cmd);
  if (id.empty()) return std::nullopt;
  return core_default(id);
}

std::optional<Shortcut> default_binding(std::string_view id, Source source) {
  if (auto s = lookup(kSingleKeys, id)) return s;
  if (source == Source::Core) return core_default(id);
  if (source == Source::Ext) return lookup(kExtDefaults, id);
  return std::nullopt;
}

void sync(const shell::ShellPrefs& prefs) {
  {
    std::shared_lock lock(g_settings_lock);
    if (g_settings && g_settings->shortcuts == prefs.shortcuts &&
        g_settings->single_key_accelerators == prefs.single_key_accelerators)
      return;
  }
  Settings copy{prefs.shortcuts, prefs.single_key_accelerators};
  std::unique_lock lock(g_settings_lock);
  g_settings = std::move(copy);
}

void forget_settings() {
  std::unique_lock lock(g_settings_lock);
  g_settings.reset();
}

std::optional<Shortcut> effective(std::string_view id, std::optional<Shortcut> fallback) {
  std::shared_lock lock(g_settings_lock);
  if (!g_settings) return fallback;
  return effective_in(*g_settings, id, fallback);
}

bool app_changes_contains(std::string_view id) {
  std::shared_lock lock(g_settings_lock);
  return g_settings && g_settings->shortcuts.contains(std::string(id));
}

void set_change(shell::ShellPrefs& prefs, std::string_view id, std::optional<std::string> text) {
  if (text)
    prefs.shortcuts[std::string(id)] = std::move(*text);
  else
    prefs.shortcuts.erase(std::string(id));
  sync(prefs);
}

Conflicts conflicts(std::span<const Command> commands) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& c : commands) {
    std::string text = effective_text(c);
    if (!text.empty()) groups[std::move(text)].push_back(c.id);
  }
  Conflicts out;
  for (auto& [text, ids] : groups)
    if (ids.size() > 1) out.emplace_back(text, std::move(ids));
  return out;
}

std::optional<std::string> assign(shell::ShellPrefs& prefs, std::span<const Command> commands,
                                  std::string_view id, const Shortcut& shortcut, bool force) {
  if (auto purpose = reserved_for(shortcut))
    return to_string(shortcut) + " is kept for " + std::string(*purpose) + ".";
  const auto self = std::ranges::find(commands, id, &Command::id);
  if (self == commands.end()) return "There is no command " + std::string(id) + ".";
  // Stored and compared in the normal form: a Ctrl shortcut is the cmd one here.
  const std::string text = to_string(normal(shortcut));
  sync(prefs);
  for (const auto& other : commands) {
    if (other.id == id || effective_text(other) != text) continue;
    if (!force) return "conflict:" + other.id;
    set_change(prefs, other.id, std::string());
    break;
  }
  if (self->fallback && to_string(normal(*self->fallback)) == text)
    set_change(prefs, id, std::nullopt);
  else
    set_change(prefs, id, text);
  return std::nullopt;
}

std::vector<Binding> bindings(std::span<const Command> commands) {
  std::vector<Binding> list;
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (auto s = effective(commands[i].id, commands[i].fallback)) list.push_back({*s, i});
  std::ranges::stable_sort(list, [](const Binding& a, const Binding& b) {
    return modifier_count(a.shortcut) > modifier_count(b.shortcut);
  });
  return list;
}

std::vector<std::size_t> match(std::span<const Binding> list, std::span<const Command> commands,
                               FrameKeys& keys, bool typing) {
  std::vector<std::size_t> found;
  const bool held = keys.held.alt || keys.held.ctrl || keys.held.command;
  for (const auto& b : list) {
    const Shortcut& s = b.shortcut;
    const bool with_ctrl = s.ctrl || s.command;
    if (typing) {
      if (!with_ctrl) continue;
      if (b.command < commands.size() && std::ranges::find(kTextFieldCommands, commands[b.command].id) !=
                                             kTextFieldCommands.end())
        continue;
    }
    if (!s.ctrl && !has_cmd(s) && !s.alt && held) continue;
    const auto removed = std::erase_if(keys.events, [&](const KeyEvent& e) { return matches(s, e); });
    if (removed > 0) found.push_back(b.command);
  }
  return found;
}

void take_key(FrameKeys& keys, std::optional<Shortcut>& slot) {
  for (const auto& e : keys.events) {
    if (slot || !e.pressed) continue;
    slot = Shortcut{.alt = e.mods.alt,
                    .ctrl = false,
                    .shift = e.mods.shift,
                    .mac_cmd = false,
                    .command = e.mods.command || e.mods.ctrl,
                    .key = e.key};
  }
  keys.events.clear();
  keys.text = false;
}

bool consume(FrameKeys& keys, Mods pattern, Key key) {
  const bool want_ctrl = pattern.ctrl || pattern.command;
  const auto removed = std::erase_if(keys.events, [&](const KeyEvent& e) {
    return e.pressed && e.key == key && (e.mods.ctrl || e.mods.command) == want_ctrl &&
           (!pattern.alt || e.mods.alt) && (!pattern.shift || e.mods.shift);
  });
  return removed > 0;
}

void open_dialog(Dialog& dialog) {
  dialog.visible = true;
  dialog.capturing.reset();
  dialog.pending.reset();
  dialog.message.reset();
}

}  // namespace tirven::keys
