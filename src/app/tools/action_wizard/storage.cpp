#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "actions/catalogue.h"
#include "app/tools/action_wizard/action_wizard.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"

// The actions folder and its files, and the list and editor operations on them.

namespace tirven::action_wizard {

namespace fs = std::filesystem;
namespace qa = quorsel_actions;
namespace qc = quorsel_core;

namespace {

std::expected<std::string, std::string> read_action_file(const fs::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno != 0 ? errno : EIO)));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(std::string(std::strerror(EIO)));
  return text;
}

std::expected<void, std::string> write_action_text(const fs::path& path, const seq::Sequence& s) {
  const std::string text = seq::write(s);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  auto saved = qc::persist::save(path, std::span<const std::uint8_t>(p, text.size()));
  if (!saved) return std::unexpected(saved.error().message());
  return {};
}

fs::path first_free(const fs::path& folder, const std::string& title) {
  const std::vector<std::string> names{qc::pagetools::safe_file_stem(title)};
  return qc::pagetools::unique_paths(folder, names, "sequ").front();
}

bool sequ_extension(const fs::path& p) {
  const std::string name = p.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "sequ";
}

bool pdf_extension(const fs::path& p) {
  const std::string name = p.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "pdf";
}

void add_saved_entry(State& st, seq::Sequence s) {
  Entry& e = add_entry(st, std::move(s));
  (void)save_entry(e);
}

}  // namespace

std::optional<fs::path> actions_dir() {
  if (const char* v = std::getenv("QUORSEL_ACTIONS_DIR")) return fs::path(v);
  if (auto dir = prefs::config_dir()) return *dir / "actions";
  return std::nullopt;
}

Entry& add_entry(State& st, seq::Sequence sequence, std::optional<fs::path> path) {
  st.entries.push_back(Entry{std::move(sequence), std::move(path), ++st.next_id});
  return st.entries.back();
}

std::optional<std::size_t> index_of(const State& st, std::uint64_t id) {
  for (std::size_t i = 0; i < st.entries.size(); ++i)
    if (st.entries[i].id == id) return i;
  return std::nullopt;
}

void load(State& st) {
  st.loaded = true;
  st.entries.clear();
  const auto dir = actions_dir();
  if (!dir) return;
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (sequ_extension(it->path())) paths.push_back(it->path());
    }
  }
  if (paths.empty()) {
    std::error_code made;
    fs::create_directories(*dir, made);
    for (const auto& s : qa::builtin()) {
      const fs::path target = first_free(*dir, s.title);
      if (write_action_text(target, s)) paths.push_back(target);
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    auto text = read_action_file(p);
    if (!text) continue;
    auto parsed = seq::parse(std::string_view(*text));
    if (parsed) add_entry(st, std::move(*parsed), p);
  }
}

std::expected<void, std::string> save_entry(Entry& entry) {
  const auto dir = actions_dir();
  if (!dir) return std::unexpected(std::string("no folder for actions"));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path target = entry.path ? *entry.path : first_free(*dir, entry.sequence.title);
  if (auto written = write_action_text(target, entry.sequence); !written) return written;
  entry.path = target;
  return {};
}

void pdfs_in(const fs::path& folder, std::vector<fs::path>& out, int depth) {
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::error_code st_ec;
    if (fs::is_directory(p, st_ec) && depth <= 7) {
      pdfs_in(p, out, depth + 1);
      continue;
    }
    if (pdf_extension(p)) out.push_back(p);
  }
}

void open_runner(State& st, std::size_t index, bool use_document) {
  if (index >= st.entries.size()) return;
  Runner r;
  r.entry = st.entries[index].id;
  r.use_document = use_document;
  if (const char* out = std::getenv("QUORSEL_ACTIONS_OUTPUT")) r.output_dir = fs::path(out);
  st.runner = std::move(r);
}

bool open_runner_by_title(app::QuorselApp& app, std::string_view title) {
  State& st = ext::state<State>(app);
  if (!st.loaded) load(st);
  st.list_open = true;
  for (std::size_t i = 0; i < st.entries.size(); ++i) {
    if (st.entries[i].sequence.title == title) {
      open_runner(st, i, app.active_tab() != nullptr);
      return true;
    }
  }
  return false;
}

// ---- entry operations

void new_action(State& st) {
  seq::Sequence s;
  s.title = "New Action";
  s.groups.push_back(seq::Group{"Steps", {}});
  st.editor = Editor{std::nullopt, std::move(s), "GeneralInfo"};
}

void edit_selected(State& st) {
  if (st.selected >= st.entries.size()) return;
  const Entry& e = st.entries[st.selected];
  st.editor = Editor{e.id, e.sequence, "GeneralInfo"};
}

void save_editor(app::QuorselApp& app, State& st) {
  if (!st.editor) return;
  Editor ed = std::move(*st.editor);
  st.editor.reset();
  std::expected<void, std::string> saved;
  if (auto at = ed.entry ? index_of(st, *ed.entry) : std::nullopt) {
    Entry& e = st.entries[*at];
    e.sequence = std::move(ed.sequence);
    saved = save_entry(e);
  } else {
    saved = save_entry(add_entry(st, std::move(ed.sequence)));
  }
  if (!saved) app.set_status("The action could not be saved: " + saved.error());
}

void duplicate_selected(State& st) {
  if (st.selected >= st.entries.size()) return;
  seq::Sequence copy = st.entries[st.selected].sequence;
  copy.title = copy.title + " (copy)";
  add_saved_entry(st, std::move(copy));
}

void delete_selected(State& st) {
  if (st.selected >= st.entries.size()) return;
  const Entry gone = std::move(st.entries[st.selected]);
  st.entries.erase(st.entries.begin() + static_cast<std::ptrdiff_t>(st.selected));
  if (gone.path) {
    std::error_code ec;
    fs::remove(*gone.path, ec);
  }
  st.selected = 0;
  // A runner or editor bound to the deleted action must not fall onto another one.
  if (st.runner && st.runner->entry == gone.id) st.runner.reset();
  if (st.editor && st.editor->entry == gone.id) st.editor->entry.reset();
}

void import_files(app::QuorselApp& app, State& st, const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    auto text = read_action_file(f);
    if (!text) {
      app.set_status("\u201C" + f.string() + "\u201D could not be imported: " + text.error());
      continue;
    }
    auto parsed = seq::parse(std::string_view(*text));
    if (!parsed) {
      app.set_status("\u201C" + f.string() + "\u201D could not be imported: " + parsed.error().display());
      continue;
    }
    add_saved_entry(st, std::move(*parsed));
  }
}

void export_selected(app::QuorselApp& app, State& st, const std::optional<fs::path>& target) {
  if (st.selected >= st.entries.size() || !target) return;
  if (auto written = write_action_text(*target, st.entries[st.selected].sequence); !written)
    app.set_status("The action could not be exported: " + written.error());
}

// ---- editor rules

void step_op(seq::Sequence& s, std::size_t group, std::size_t step, StepOp op) {
  if (group >= s.groups.size()) return;
  auto& steps = s.groups[group].steps;
  if (step >= steps.size()) return;
  switch (op) {
    case StepOp::Up:
      if (step > 0) std::swap(steps[step], steps[step - 1]);
      break;
    case StepOp::Down:
      if (step + 1 < steps.size()) std::swap(steps[step], steps[step + 1]);
      break;
    case StepOp::Delete: steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(step)); break;
  }
}

void add_group(seq::Sequence& s) {
  s.groups.push_back(seq::Group{"Group " + std::to_string(s.groups.size() + 1), {}});
}

void add_step(Editor& ed) {
  if (ed.sequence.groups.empty()) return;
  ed.sequence.groups.back().steps.emplace_back(qa::new_command(ed.step_choice));
}

void add_instruction(seq::Sequence& s) {
  if (s.groups.empty()) return;
  s.groups.back().steps.emplace_back(seq::Instruction{});
}

std::int64_t integer_value(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  // Accumulated as a negative number so that the smallest value fits.
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    const int d = c - '0';
    if (v < (INT64_MIN + d) / 10) return 0;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == INT64_MIN) return 0;
    return -v;
  }
  return v;
}

std::string command_line(const seq::Sequence& s) {
  std::string out;
  for (const auto& g : s.groups) {
    for (const auto& step : g.steps) {
      const auto* c = std::get_if<seq::Command>(&step);
      if (!c) continue;
      if (!out.empty()) out += " \u2192 ";
      out += qa::command_title(c->name);
    }
  }
  return out;
}

bool has_doc_security(const seq::Sequence& s) {
  for (const auto& g : s.groups)
    for (const auto& step : g.steps)
      if (const auto* c = std::get_if<seq::Command>(&step); c && c->name == "DocSecurity") return true;
  return false;
}

}  // namespace tirven::action_wizard
