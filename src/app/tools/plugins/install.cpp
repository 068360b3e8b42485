#include "app/tools/plugins/install.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/tools/plugins/archive.h"
#include "app/tools/plugins/registry.h"
#include "core/document/crypt.h"
#include "core/syntax/try.h"

namespace tirven::plugins {

namespace fs = std::filesystem;

namespace {

std::string already_installed(const std::string& id) {
  return "A plug-in with the id “" + id + "” is already installed. Uninstall it first.";
}

void remove_quietly(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

std::expected<fs::path, std::string> copy_folder(const fs::path& source, const fs::path& staging) {
  TRY(read_manifest(source));
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(ec.message());
  const auto files = TRY(files_of(source));
  for (const auto& [name, path] : files) {
    const fs::path target = staging / name;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected("“" + name + "” could not be copied: " + ec.message());
  }
  return staging;
}

std::expected<fs::path, std::string> unpack_archive(const fs::path& source, const fs::path& staging) {
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  if (ec) return std::unexpected("“" + path_text(source) + "” could not be read: " + ec.message());
  if (size > kMaxArchiveBytes) return std::unexpected(std::string("The archive is too large for a plug-in."));
  std::ifstream in(source, std::ios::binary);
  if (!in) return std::unexpected(std::generic_category().message(errno));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uint64_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
    return std::unexpected(std::string("The archive changed while it was read."));
  const auto archive = TRY(Archive::open(bytes));
  if (archive.entries().size() > kMaxArchiveEntries)
    return std::unexpected(std::string("The archive has too many files for a plug-in."));
  return extract_zip(archive, staging);
}

std::expected<Manifest, std::string> install_staged(const fs::path& source, const fs::path& staging,
                                                    const fs::path& plugins) {
  std::error_code ec;
  const fs::path root = fs::is_directory(source, ec) ? TRY(copy_folder(source, staging))
                                                     : TRY(unpack_archive(source, staging));
  return finish_install(root, staging, plugins);
}

}  // namespace

std::expected<fs::path, std::string> staging_path(const fs::path& plugins) {
  auto bytes = quorsel_core::crypt::random(6);
  if (!bytes) return std::unexpected(bytes.error().message());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".staging-";
  for (auto b : *bytes) {
    name += kDigits[b >> 4];
    name += kDigits[b & 15];
  }
  return plugins / name;
}

std::expected<void, std::string> move_into_place(const fs::path& root, const fs::path& destination,
                                                 const std::string& id) {
  if (::renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) return std::unexpected(already_installed(id));
  return std::unexpected("The plug-in could not be installed: " + std::generic_category().message(error));
}

std::expected<Manifest, std::string> finish_install(const fs::path& root, const fs::path& staging,
                                                    const fs::path& plugins) {
  Manifest manifest = TRY(read_manifest(root));
  const fs::path destination = plugins / manifest.id;
  std::error_code ec;
  if (fs::exists(destination, ec) || fs::is_symlink(destination, ec)) {
    remove_quietly(staging);
    return std::unexpected(already_installed(manifest.id));
  }
  for (const auto& c : manifest.commands) make_executable(root / c.exec);
  TRY(move_into_place(root, destination, manifest.id));
  if (root != staging) remove_quietly(staging);
  return manifest;
}

std::expected<Manifest, std::string> install(const fs::path& source, const fs::path& plugins) {
  std::error_code ec;
  fs::create_directories(plugins, ec);
  if (ec) return std::unexpected("The plug-ins folder could not be created: " + ec.message());
  const fs::path staging = TRY(staging_path(plugins));
  auto result = install_staged(source, staging, plugins);
  if (!result) remove_quietly(staging);
  return result;
}

std::expected<std::string, std::string> install_and_report(app::QuorselApp& app, const fs::path& source) {
  const Manifest manifest = TRY(install(source, plugins_dir()));
  Registry& r = registry(app);
  r.scan();
  clean_grants(r, app.prefs.shell.plugins, manifest.id);
  Manager& m = manager(app);
  m.selected = manifest.id;
  std::string message = "Installed “" + manifest.name + "” " + manifest.version +
                        ". It is disabled until you review its permissions and enable it.";
  m.notice = message;
  return message;
}

}  // namespace tirven::plugins
