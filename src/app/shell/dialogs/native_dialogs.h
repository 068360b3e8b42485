#pragma once
// Native message boxes and file panels shown by zenity, started from an argument vector
// (never through a shell), and the scripted stand-in of automation runs, which answers from a
// queue and never starts a program.
//
// The zenity command lines and the reading of its answers are inline so that they can be
// checked without linking the application.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/window/ui_services.h"

namespace tirven::app {

namespace zenity {

inline std::string icon_of(BoxKind kind) {
  switch (kind) {
    case BoxKind::Info: return "dialog-information";
    case BoxKind::Error: return "dialog-error";
    case BoxKind::Warning: break;
  }
  return "dialog-warning";
}

// The box's default and cancel buttons, with out-of-range indices dropped.
struct BoxRoles {
  std::size_t default_button = 0;
  std::optional<std::size_t> cancel_button;
  // Two or more buttons where OK/Cancel cannot stand for the default and the cancel button:
  // zenity's own buttons are suppressed and every button is an extra button.
  bool all_extra = false;
};

inline BoxRoles roles_of(const MessageBox& box) {
  BoxRoles r;
  const std::size_t n = box.buttons.size();
  r.default_button = box.default_button < n ? box.default_button : 0;
  if (box.cancel_button && *box.cancel_button < n) r.cancel_button = box.cancel_button;
  r.all_extra = n >= 2 && (!r.cancel_button || *r.cancel_button == r.default_button);
  return r;
}

// zenity's arguments (after the program) for a message box. One button (or none) gives an
// info, warning or error box; more give a question box whose OK button is the default button
// (Return) and whose Cancel button is the cancel button (Escape, closing), the others being
// extra buttons in display order. Text is never read as markup.
inline std::vector<std::string> box_args(const MessageBox& box) {
  const BoxRoles roles = roles_of(box);
  const auto& b = box.buttons;
  std::vector<std::string> args;
  if (b.size() <= 1) {
    args.push_back(box.kind == BoxKind::Info ? "--info" : box.kind == BoxKind::Error ? "--error" : "--warning");
  } else {
    args.push_back("--question");
    args.push_back("--icon-name=" + icon_of(box.kind));
  }
  args.push_back("--title=" + box.title);
  args.push_back("--text=" + box.text);
  args.push_back("--no-markup");
  if (b.size() == 1) {
    args.push_back("--ok-label=" + b[0]);
  } else if (b.size() >= 2 && roles.all_extra) {
    args.push_back("--switch");
    for (const auto& label : b) args.push_back("--extra-button=" + label);
  } else if (b.size() >= 2) {
    args.push_back("--ok-label=" + b[roles.default_button]);
    args.push_back("--cancel-label=" + b[*roles.cancel_button]);
    for (std::size_t i = 0; i < b.size(); ++i)
      if (i != roles.default_button && i != *roles.cancel_button) args.push_back("--extra-button=" + b[i]);
  }
  return args;
}

// The button chosen in the box that box_args built, from zenity's exit status and standard
// output (an extra button prints its label). A closed box, or a zenity that failed, answers
// the cancel button, or none when the box has no cancel button.
inline std::optional<std::size_t> box_answer(const MessageBox& box, int exit_code, std::string_view out) {
  const BoxRoles roles = roles_of(box);
  const auto& b = box.buttons;
  if (b.empty()) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
  if (b.size() == 1) return exit_code == 0 ? std::optional<std::size_t>(0) : roles.cancel_button;
  if (!roles.all_extra && exit_code == 0) return roles.default_button;
  if ((exit_code == 0 || exit_code == 1) && !out.empty()) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (!roles.all_extra && (i == roles.default_button || i == *roles.cancel_button)) continue;
      if (b[i] == out) return i;
    }
  }
  return roles.cancel_button;
}

// "NAME | *.ext *.EXT": GTK's patterns match case-sensitively. Empty when no extension is
// usable; a "|" in the name would end it early, and blanks or "|" in an extension would split it.
inline std::string filter_arg(const FileFilter& filter) {
  std::string patterns;
  for (const auto& ext : filter.extensions) {
    if (ext.empty() || ext.find_first_of(" \t|") != std::string::npos) continue;
    std::string upper = ext;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    patterns += (patterns.empty() ? "*." : " *.") + ext;
    if (upper != ext) patterns += " *." + upper;
  }
  if (patterns.empty()) return {};
  std::string name = filter.name;
  for (char& c : name)
    if (c == '|') c = '/';
  return "--file-filter=" + name + " | " + patterns;
}

inline void add_filters(std::vector<std::string>& args, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters)
    if (auto arg = filter_arg(f); !arg.empty()) args.push_back(std::move(arg));
}

// Paths are written one a line.
inline std::vector<std::string> open_args(const std::vector<FileFilter>& filters, bool multiple,
                                          const std::string& title = "Open") {
  std::vector<std::string> args = {"--file-selection", "--title=" + title};
  if (multiple) args.push_back("--multiple");
  args.push_back("--separator=\n");
  add_filters(args, filters);
  return args;
}

inline std::vector<std::string> save_args(const std::string& default_name, const std::vector<FileFilter>& filters) {
  std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite", "--title=Save As"};
  if (!default_name.empty()) args.push_back("--filename=" + default_name);
  add_filters(args, filters);
  return args;
}

inline std::vector<std::string> folder_args(const std::string& title) {
  return {"--file-selection", "--directory", "--title=" + title};
}

// The chosen paths; none unless zenity ended with status 0.
inline std::vector<std::filesystem::path> paths_from(int exit_code, std::string_view out) {
  std::vector<std::filesystem::path> paths;
  if (exit_code != 0) return paths;
  while (!out.empty()) {
    const auto end = out.find('\n');
    const std::string_view line = out.substr(0, end);
    if (!line.empty()) paths.emplace_back(std::string(line));
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return paths;
}

}  // namespace zenity

// Message boxes and file panels through zenity. Each call blocks the calling thread until the
// user answers. When zenity cannot be started the failure goes to standard error and the call
// answers as if the box was closed (the cancel button, or none) or the panel cancelled.
class ZenityDialogs final : public MessageBoxes, public FileDialogs {
 public:
  std::optional<std::size_t> show(const MessageBox& box) override;
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>& filters, bool multiple) override;
  std::vector<std::filesystem::path> open_files_titled(const std::string& title, const std::vector<FileFilter>& filters,
                                                       bool multiple) override;
  std::optional<std::filesystem::path> save_file(const std::string& default_name,
                                                 const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> choose_folder(const std::string& title) override;
};

// Scripted answers for automation runs. Answers are taken in order; with none left a box is
// closed (its cancel button, or none) and a panel is cancelled. An answer naming a button the
// box does not have also closes it. A panel takes its own kind's answers (answer_open,
// answer_save, answer_folder) before those given to whichever panel comes next (answer_file).
// Thread-safe.
class ScriptedDialogs final : public MessageBoxes, public FileDialogs {
 public:
  void answer_box(std::optional<std::size_t> button) {
    std::lock_guard lock(mutex_);
    box_answers_.push_back(button);
  }
  void answer_open(std::vector<std::filesystem::path> files) {
    std::lock_guard lock(mutex_);
    open_answers_.push_back(std::move(files));
  }
  void answer_save(std::optional<std::filesystem::path> target) {
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(target));
  }
  void answer_folder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(mutex_);
    folder_answers_.push_back(std::move(folder));
  }
  // The next panel, open, save or folder, chooses `path`.
  void answer_file(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    file_answers_.push_back(std::move(path));
  }
  // The boxes shown so far, oldest first.
  std::vector<MessageBox> boxes_shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  std::optional<std::size_t> show(const MessageBox& box) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(box);
    const auto closed = box.cancel_button && *box.cancel_button < box.buttons.size() ? box.cancel_button : std::nullopt;
    if (box_answers_.empty()) return closed;
    const auto answer = box_answers_.front();
    box_answers_.pop_front();
    if (answer && *answer >= box.buttons.size()) return closed;
    return answer;
  }
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>&, bool multiple) override {
    std::lock_guard lock(mutex_);
    if (open_answers_.empty()) {
      if (file_answers_.empty()) return {};
      std::vector<std::filesystem::path> files{std::move(file_answers_.front())};
      file_answers_.pop_front();
      return files;
    }
    auto files = std::move(open_answers_.front());
    open_answers_.pop_front();
    if (!multiple && files.size() > 1) files.resize(1);
    return files;
  }
  std::optional<std::filesystem::path> save_file(const std::string&, const std::vector<FileFilter>&) override {
    std::lock_guard lock(mutex_);
    if (save_answers_.empty()) {
      if (file_answers_.empty()) return std::nullopt;
      auto target = std::move(file_answers_.front());
      file_answers_.pop_front();
      return target;
    }
    auto target = std::move(save_answers_.front());
    save_answers_.pop_front();
    return target;
  }
  std::optional<std::filesystem::path> choose_folder(const std::string&) override {
    std::lock_guard lock(mutex_);
    if (folder_answers_.empty()) {
      if (file_answers_.empty()) return std::nullopt;
      auto folder = std::move(file_answers_.front());
      file_answers_.pop_front();
      return folder;
    }
    auto folder = std::move(folder_answers_.front());
    folder_answers_.pop_front();
    return folder;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::size_t>> box_answers_;
  std::deque<std::vector<std::filesystem::path>> open_answers_;
  std::deque<std::optional<std::filesystem::path>> save_answers_;
  std::deque<std::optional<std::filesystem::path>> folder_answers_;
  std::deque<std::filesystem::path> file_answers_;
  std::vector<MessageBox> shown_;
};

}  // namespace tirven::app
