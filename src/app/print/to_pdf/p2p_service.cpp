#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/document/settings/prefs.h"
#include "app/print/to_pdf/print_to_pdf.h"
#include "app/protect/policies/policies.h"
#include "app/protect/policies/store.h"
#include "app/protect/policies/secret_keeper.h"
#include "app/shell/window/ui_services.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/marks/headers.h"
#include "core/marks/watermarks.h"
#include "core/optimize/optimize.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "core/write/persist.h"
#include "core/write/save.h"
#include "platform/os/process.h"

namespace tirven::print_to_pdf {

namespace {

namespace qc = quorsel_core;
namespace fs = std::filesystem;

bool p2p_blank(std::string_view s) { return qc::utf8::trim_white_space(s).empty(); }

std::string p2p_quoted(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }

// The title, watermark, header and footer in one edit over every page.
std::expected<std::vector<std::uint8_t>, qc::Error> p2p_mark(const qc::document::Document& doc, const Settings& s,
                                                             const std::string& stem, bool needs_title) {
  return qc::edit::apply(doc, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    if (needs_title) {
      const std::pair<std::string, std::optional<std::string>> entry{"Title", stem};
      e.set_info(std::span(&entry, 1));
    }
    if (!p2p_blank(s.watermark)) {
      qc::pagemarks::Watermark w;
      w.source = qc::pagemarks::WatermarkText{std::string(qc::utf8::trim_white_space(s.watermark))};
      w.font_size = 0;
      w.colour = {0.6, 0.6, 0.6};
      w.opacity = 0.35;
      w.rotation = 45;
      w.scale = 0.6;
      w.behind = true;
      if (auto r = qc::pagemarks::watermark(e, w, {}); !r) return r;
    }
    if (!p2p_blank(s.header) || !p2p_blank(s.footer)) {
      qc::pagemarks::HeaderFooter hf;
      if (!p2p_blank(s.header)) hf.header[1] = s.header;
      if (!p2p_blank(s.footer)) hf.footer[1] = s.footer;
      hf.font_size = 9;
      hf.top_margin = 36;
      hf.bottom_margin = 36;
      hf.left_margin = 72;
      hf.right_margin = 72;
      hf.first_page_number = 1;
      if (auto r = qc::pagemarks::header_footer(e, hf, {}); !r) return r;
    }
    return {};
  });
}

qc::optimize::Settings p2p_optimizer_settings(Preset p) {
  switch (p) {
    case Preset::HighQuality: return qc::optimize::high_quality();
    case Preset::SmallestFileSize: return qc::optimize::mobile();
    default: return qc::optimize::standard();
  }
}

// The protected bytes, or why the policy cannot be applied (nothing weaker is written then).
std::expected<std::vector<std::uint8_t>, std::string> p2p_protect(const std::vector<std::uint8_t>& bytes,
                                                                  const std::string& name,
                                                                  protect::store::Keeper& keeper,
                                                                  std::vector<std::string>& notes) {
  namespace st = protect::store;
  const auto list = st::policies(keeper);
  const st::Policy* found = nullptr;
  for (const auto& p : list)
    if (p.name == name) {
      found = &p;
      break;
    }
  if (!found) return std::unexpected("The security policy " + p2p_quoted(name) + " no longer exists.");
  const auto* m = std::get_if<st::PasswordMethod>(&found->method);
  if (!m) return std::unexpected(std::string("Certificate security policies are applied from Protect; the PDF was not protected."));
  if (m->require_open && (!m->open_password || m->open_password->view().empty()))
    return std::unexpected("The security policy " + p2p_quoted(name) + " has no saved password, so the PDF was not protected.");
  std::vector<std::uint8_t> open;
  if (m->require_open) open.assign(m->open_password->view().begin(), m->open_password->view().end());
  std::vector<std::uint8_t> owner = open;
  if (m->restrict) {
    if (m->permissions_password && !m->permissions_password->view().empty()) {
      owner.assign(m->permissions_password->view().begin(), m->permissions_password->view().end());
    } else {
      // The open password (often empty) would let any reader lift the restrictions.
      auto random = qc::crypt::random(32);
      if (!random) return std::unexpected(random.error().message());
      owner = std::move(*random);
      notes.push_back("The restrictions of " + p2p_quoted(name) + " use a random permissions password.");
    }
  }
  const std::int32_t bits = m->restrict ? m->perms.bits() : st::Perms{}.bits();
  auto doc = qc::document::Document::from_bytes(bytes);
  if (!doc) return std::unexpected(doc.error().message());
  auto out = qc::save::protect(*doc, open, owner, bits);
  if (!out) return std::unexpected(out.error().message());
  return std::move(*out);
}

std::expected<std::vector<std::uint8_t>, std::string> p2p_read_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno ? errno : ENOENT, std::generic_category()).message());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error).message());
  return bytes;
}

}  // namespace

std::string choose_title(const std::optional<std::string>& argument, const std::string& info_title,
                         const fs::path& printed) {
  if (argument && !p2p_blank(*argument)) return std::string(qc::utf8::trim_white_space(*argument));
  if (!p2p_blank(info_title)) return info_title;
  const std::string name = printed.filename().string();
  if (!name.empty()) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
  }
  return "Printed";
}

std::optional<fs::path> documents_dir() {
  const char* home_env = std::getenv("HOME");
  if (!home_env || !*home_env) return std::nullopt;
  const fs::path home(home_env);
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else
    config = home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) value = home.string() + value.substr(5);
    if (!value.empty() && fs::path(value).is_absolute()) return fs::path(value);
    break;
  }
  return home / "Documents";
}

std::optional<fs::path> folder_candidate(const fs::path& folder, const std::string& stem, IfExists if_exists) {
  const fs::path candidate = folder / (stem + ".pdf");
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  switch (if_exists) {
    case IfExists::Overwrite: return candidate;
    case IfExists::NumericSuffix: {
      const std::string names[] = {stem};
      return qc::pagetools::unique_paths(folder, names, "pdf").front();
    }
    case IfExists::Prompt: break;
  }
  return std::nullopt;
}

std::optional<fs::path> ask_path(app::FileDialogs& dialogs, const std::optional<fs::path>& start,
                                 const std::string& stem) {
  const std::string name = start ? (*start / (stem + ".pdf")).string() : stem + ".pdf";
  return dialogs.save_file(name, {app::FileFilter{"PDF", {"pdf"}}});
}

Settings load() {
  const auto dir = protect::store::dir();
  if (!dir) return {};
  std::string text, error;
  if (prefs::read_file(*dir / kSettingsFile, text, error) != prefs::ReadResult::Ok) return {};
  auto read = parse_settings(text);
  if (!read) return {};
  return std::move(*read);
}

Outcome handle_with(const Settings& settings, const fs::path& printed, const std::optional<std::string>& title,
                    app::FileDialogs& dialogs, protect::store::Keeper& keeper, std::vector<std::string>& notes) {
  std::vector<std::uint8_t> input;
  {
    auto read = p2p_read_file(printed);
    if (!read) return "The printed document could not be read: " + read.error();
    input = std::move(*read);
  }
  auto doc = qc::document::Document::from_bytes(input);
  if (!doc) return doc.error().message();
  const std::string info_title = qc::document::info(*doc).title.value_or("");
  const std::string stem = qc::pagetools::safe_file_stem(choose_title(title, info_title, printed));

  auto marked = p2p_mark(*doc, settings, stem, p2p_blank(info_title));
  if (!marked) return marked.error().message();
  std::vector<std::uint8_t> bytes = std::move(*marked);

  if (is_pdfa(settings.preset)) return std::string(kPdfANotOffered);
  {
    auto reopened = qc::document::Document::from_bytes(bytes);
    if (!reopened) return reopened.error().message();
    auto report = qc::optimize::optimize(*reopened, p2p_optimizer_settings(settings.preset),
                                         [](std::string_view) { return false; });
    if (!report) return report.error().message();
    // Never larger: the marked print is kept when the optimizer cannot beat it.
    if (report->smaller()) bytes = std::move(report->bytes);
  }

  if (!settings.security_policy.empty()) {
    auto protected_bytes = p2p_protect(bytes, settings.security_policy, keeper, notes);
    if (!protected_bytes) return std::move(protected_bytes.error());
    bytes = std::move(*protected_bytes);
  }

  std::optional<fs::path> folder;
  if (const auto* f = std::get_if<TargetFolder>(&settings.target))
    folder = f->folder;
  else if (std::holds_alternative<TargetDocuments>(settings.target))
    folder = documents_dir();
  std::optional<fs::path> out;
  if (!folder) {
    out = ask_path(dialogs, std::nullopt, stem);
  } else {
    out = folder_candidate(*folder, stem, settings.if_exists);
    if (!out) out = ask_path(dialogs, folder, stem);
  }
  if (!out) return Cancelled{};
  if (auto saved = qc::persist::save(*out, bytes, qc::persist::user_document()); !saved) return saved.error().message();
  return Written{*out};
}

Outcome handle(const fs::path& printed, const std::optional<std::string>& title, app::FileDialogs& dialogs,
               std::vector<std::string>& notes, bool can_ask) {
  protect::store::SecretServiceKeeper keeper;
  Settings settings = load();
  if (!can_ask) {
    if (std::holds_alternative<TargetPrompt>(settings.target)) {
      settings.target = TargetDocuments{};
      std::error_code ec;
      if (const auto documents = documents_dir()) fs::create_directories(*documents, ec);
    }
    if (settings.if_exists == IfExists::Prompt) settings.if_exists = IfExists::NumericSuffix;
  }
  Outcome outcome = handle_with(settings, printed, title, dialogs, keeper, notes);
  if (!std::holds_alternative<Written>(outcome)) notes.clear();
  for (const auto& note : notes) std::fprintf(stderr, "print to PDF: %s\n", note.c_str());
  return outcome;
}

// ---- the print dialog entry

std::optional<fs::path> services_dir() {
  const char* dir = std::getenv("QUORSEL_PDF_SERVICES_DIR");
  if (!dir) return std::nullopt;
  return fs::path(dir);
}

std::string entry_text(std::string_view executable) {
  std::string exe;
  for (char c : qc::utf8::decode_lossy(executable)) {
    if (c == '\'')
      exe += "'\\''";
    else
      exe += c;
  }
  std::string text = "#!/bin/sh\n";
  text += "# Installed by Tirven: \u201cSave as Tirven PDF\u201d in the print dialog's PDF menu.\n";
  text += "# The print system passes the title, the print options and the PDF file.\n";
  text += "exec '" + exe + "' --print-to-pdf \"$3\" --title \"$1\"\n";
  return text;
}

std::expected<fs::path, std::string> install() {
  const auto dir = services_dir();
  if (!dir) return std::unexpected(std::string(kNotMacos));
  auto exe = platform::os::self_executable();
  if (!exe) return std::unexpected(std::move(exe.error()));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path entry = *dir / kEntryName;
  const std::string text = entry_text(*exe);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (auto saved = qc::persist::save(entry, bytes); !saved) return std::unexpected(saved.error().message());
  fs::permissions(entry, fs::perms(0755), fs::perm_options::replace, ec);
  if (ec) return std::unexpected(ec.message());
  return entry;
}

std::optional<fs::path> installed() {
  const auto dir = services_dir();
  if (!dir) return std::nullopt;
  const fs::path entry = *dir / kEntryName;
  struct stat st {};
  if (::stat(entry.c_str(), &st) != 0) return std::nullopt;
  return entry;
}

}  // namespace tirven::print_to_pdf
