#include "app/comment/tools/attachments.h"

#include <sys/stat.h>

#include <expected>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/attachments/attachments.h"
#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "core/write/limits.h"
#include "core/write/persist.h"
#include "app/document/precheck/policy.h"

namespace tirven::editors {

namespace {

namespace attachments = quorsel_core::attachments;
namespace limits = quorsel_core::limits;
using quorsel_core::Error;

constexpr const char* kNoData = "The attachment has no embedded data.";
constexpr const char* kSaveFailed = "Could not save the attachment: ";
constexpr const char* kFolderPrefix = "quorsel-attachments-";

bool dangerous_name(std::string_view name) {
  return attachments::is_dangerous(name) || attachments::is_dangerous(limits::safe_attachment_name(name));
}

bool pdf_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "pdf";
}

// The embedded file's bytes, or the message to show.
std::expected<quorsel_core::obj::Bytes, std::string> embedded_bytes(const tab::Tab& tab,
                                                                    const quorsel_core::annot::FileSpecInfo& info) {
  if (!info.embedded) return std::unexpected(std::string(kNoData));
  auto bytes = attachments::data(*tab.doc, *info.embedded);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

// The private folder, made on first use.
std::expected<const platform::os::PrivateFolder*, std::string> attachment_folder(app::QuorselApp& app) {
  if (!app.attachment_folder) {
    auto made = platform::os::PrivateFolder::create(app.attachment_root, kFolderPrefix);
    if (!made) return std::unexpected(std::move(made).error());
    app.attachment_folder = std::move(*made);
  }
  return &*app.attachment_folder;
}

// The file's bytes, or the message naming it.
std::expected<std::vector<std::uint8_t>, std::string> read_chosen(const std::filesystem::path& path) {
  auto bytes = quorsel_core::document::read_file(path);
  if (bytes) return std::move(*bytes);
  const auto source = bytes.error().source();
  return std::unexpected("\u201c" + app::shown(path) + "\u201d could not be read: " +
                         (source ? source->message() : bytes.error().message()));
}

// A tool edit reports into the tool state; these callers report to the user directly.
bool commit_reported(app::QuorselApp& app, tab::Tab& tab, const tools::Step& step, tools::Needs needs) {
  const bool done = tools::commit(tab, app.tool_state, step, needs);
  if (auto refused = std::exchange(app.tool_state.status, std::nullopt)) app.set_status(std::move(*refused));
  if (auto failed = std::exchange(app.tool_state.message, std::nullopt)) app.dialogs.error = std::move(*failed);
  return done;
}

}  // namespace

bool refuses_to_open(std::string_view name, std::span<const std::uint8_t> bytes) {
  return dangerous_name(name) || attachments::is_launcher_content(bytes);
}

std::string launch_refused_message(std::string_view target) {
  return "\u201c" + std::string(target) +
         "\u201d may contain programs or macros that could harm your computer, so Tirven will not open it.";
}

std::string dangerous_message(std::string_view name) {
  return "\u201c" + std::string(name) +
         "\u201d may contain programs or macros that could harm your computer, so Tirven will not open it. "
         "You can save it to disk instead.";
}

std::optional<std::string> launch_refusal(const policy::Policy& policy, const std::filesystem::path& target) {
  if (auto why = policy.reason("launch")) return why;
  const std::string name = quorsel_core::utf8::decode_lossy(target.filename().native());
  const std::string shown_target = quorsel_core::utf8::decode_lossy(target.native());
  // Refused by name before the file is touched.
  if (dangerous_name(name)) return launch_refused_message(shown_target);
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "\u201c" + shown_target + "\u201d could not be opened: it is not a file.";
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return launch_refused_message(shown_target);
  std::ifstream in(target, std::ios::binary);
  std::vector<std::uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (in.bad() || !in.is_open()) return "\u201c" + shown_target + "\u201d could not be read.";
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (attachments::is_launcher_content(head)) return launch_refused_message(shown_target);
  return std::nullopt;
}

void launch_file(app::QuorselApp& app, const std::filesystem::path& target) {
  std::filesystem::path path = target;
  if (path.is_relative()) {
    const tab::Tab* tab = app.active_tab();
    if (!tab || !tab->path) {
      app.dialogs.error = launch_refused_message(quorsel_core::utf8::decode_lossy(target.native()));
      return;
    }
    path = tab->path->parent_path() / target;
  }
  path = path.lexically_normal();
  if (auto why = launch_refusal(app.policy, path)) {
    app.dialogs.error = std::move(*why);
    return;
  }
  if (!app.open_with_system) return;
  if (auto opened = app.open_with_system(path); !opened)
    app.dialogs.error = "No application could open \u201c" + app::shown(path) + "\u201d: " + opened.error();
}

void open_attachment(app::QuorselApp& app, const quorsel_core::annot::FileSpecInfo& info) {
  // Refused by name before anything is read.
  if (dangerous_name(info.file_name)) {
    app.dialogs.error = dangerous_message(info.file_name);
    return;
  }
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  auto bytes = embedded_bytes(*tab, info);
  if (!bytes) {
    app.dialogs.error = std::move(bytes).error();
    return;
  }
  if (attachments::is_launcher_content(*bytes)) {
    app.dialogs.error = dangerous_message(info.file_name);
    return;
  }
  const std::string safe = limits::safe_attachment_name(info.file_name);
  const bool in_tab = pdf_name(safe);
  if (!in_tab) {
    if (auto why = app.policy.reason("launch")) {
      app.dialogs.error = std::move(*why);
      return;
    }
  }
  auto folder = attachment_folder(app);
  if (!folder) {
    app.dialogs.error = kSaveFailed + folder.error();
    return;
  }
  auto written = (*folder)->write_file(safe, *bytes);
  if (!written) {
    app.dialogs.error = kSaveFailed + written.error();
    return;
  }
  if (in_tab) {
    app.open_path(*written);
    return;
  }
  if (!app.open_with_system) return;
  if (auto opened = app.open_with_system(*written); !opened)
    app.dialogs.error = "No application could open the attachment: " + opened.error();
}

void save_attachment(app::QuorselApp& app, const quorsel_core::annot::FileSpecInfo& info) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.dialogs.error = kSaveFailed + *why;
    return;
  }
  auto bytes = embedded_bytes(*tab, info);
  if (!bytes) {
    app.dialogs.error = std::move(bytes).error();
    return;
  }
  const auto target = app.file_dialogs->save_file(limits::safe_attachment_name(info.file_name), {});
  if (!target) return;
  if (auto saved = quorsel_core::persist::save(*target, *bytes, quorsel_core::persist::user_document()); !saved) {
    const auto source = saved.error().source();
    app.dialogs.error = kSaveFailed + (source ? source->message() : saved.error().message());
  }
}

std::string attachment_name(const std::filesystem::path& path) {
  // The last component that names something; "." components say nothing.
  std::string last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part.native();
  }
  if (last.empty() || last == ".." || last == "/") return "attachment";
  return quorsel_core::utf8::decode_lossy(last);
}

bool add_document_attachment(app::QuorselApp& app, const std::filesystem::path& path) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return false;
  auto bytes = read_chosen(path);
  if (!bytes) {
    app.dialogs.error = std::move(bytes).error();
    return false;
  }
  const std::string name = attachment_name(path);
  return commit_reported(
      app, *tab,
      [&](quorsel_core::edit::Edit& e) { return attachments::add_document_attachment(e, name, *bytes); },
      tools::Needs::Modify);
}

bool attach_file(app::QuorselApp& app, tab::Tab& tab, std::size_t page, geom::DPoint at,
                 const std::filesystem::path& path) {
  if (!tab.doc) return false;
  auto bytes = read_chosen(path);
  if (!bytes) {
    app.dialogs.error = std::move(bytes).error();
    return false;
  }
  const std::string name = attachment_name(path);
  const std::string author = app.prefs.author;
  return commit_reported(
      app, tab,
      [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
        auto added = attachments::add_attachment_annotation(e, page, name, *bytes, author, at.x, at.y);
        if (!added) return std::unexpected(std::move(added).error());
        return {};
      },
      tools::Needs::Annotate);
}

void attach_pending(app::QuorselApp& app) {
  const auto pending = std::exchange(app.tool_state.pending_attachment, std::nullopt);
  tab::Tab* tab = app.active_tab();
  if (!pending || !tab) return;
  const auto chosen = app.file_dialogs->open_files_titled(kAttachTitle, {}, false);
  if (chosen.empty()) return;
  attach_file(app, *tab, pending->page, pending->at, chosen.front());
}

}  // namespace tirven::editors

namespace tirven::app {

void QuorselApp::add_attachment() {
  if (!active_tab()) return;
  const auto chosen = file_dialogs->open_files_titled(editors::kAttachTitle, {}, false);
  if (chosen.empty()) return;
  if (editors::add_document_attachment(*this, chosen.front()))
    set_status("Attached " + editors::attachment_name(chosen.front()));
}

}  // namespace tirven::app
