#pragma once
// The cloud settings files of the sharing data folder: the account list (cloud-accounts.json)
// and the registry of working copies (cloud/remote.json), with where working copies live and
// how an account's copies are cleared. Either file may have been edited or damaged by hand:
// what does not read is kept aside before the file is next written, and every path taken from
// a file is checked before anything is deleted through it. UI thread only; no state.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "share/webdav/types.h"

namespace quorsel_share::cloud {

// One working copy: a local file standing for a file on a WebDAV server.
struct RemoteRecord {
  std::filesystem::path working;    // absolute
  std::string account;              // the account's id
  std::string path;                 // on the server, below the account's address, "/"-first
  std::optional<std::string> etag;  // of the server version the copy is based on
  bool uploaded = false;            // the copy holds no change that is not on the server
  // 64 hex digits of the copy's bytes as last downloaded or uploaded; a copy whose bytes no
  // longer have it was changed on this computer.
  std::optional<std::string> sha256;

  friend bool operator==(const RemoteRecord&, const RemoteRecord&) = default;
};

// Paths compared component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// 16 lower-case hexadecimal digits, the only ids used as folder names.
bool is_account_id(std::string_view id);

// share / "cloud" / id / first 12 hex digits of SHA-256(path) / safe file name; nothing for an
// id that is not an account id or a path that could leave the account folder.
std::optional<std::filesystem::path> working_path(const std::filesystem::path& share_dir, std::string_view account_id,
                                                  std::string_view remote_path);

std::filesystem::path accounts_file(const std::filesystem::path& share_dir);
std::filesystem::path registry_file(const std::filesystem::path& share_dir);

// The hash a record keeps of a working copy's bytes.
std::string bytes_hash(std::span<const std::uint8_t> bytes);
// The file's hash, nothing when it cannot be read.
std::optional<std::string> file_hash(const std::filesystem::path& file);

// What a settings file held: the readable entries, and whether anything in it did not read
// (then the file is copied aside before it is next written).
template <class T>
struct Loaded {
  std::vector<T> items;
  bool damaged = false;
};

// A missing file is empty and not damaged. An account that does not read, whose id is not an
// account id or repeats an earlier one's, and a registry record that does not read, are
// dropped and the others kept.
Loaded<webdav::Account> load_accounts(const std::filesystem::path& file);
Loaded<RemoteRecord> load_registry(const std::filesystem::path& file);
// The same on a file's text.
Loaded<webdav::Account> parse_accounts(std::string_view text);
Loaded<RemoteRecord> parse_registry(std::string_view text);
// The registry file's text: pretty-printed, "[]" when empty.
std::string registry_text(std::span<const RemoteRecord> records);

// Whole-file writes through the atomic writer, never following a link at the path. When the
// file as it stands does not read, it is first copied to "{name}.invalid-{UTC time}". The
// error is a sentence for the error dialog.
std::expected<void, std::string> save_accounts(const std::filesystem::path& file,
                                               std::span<const webdav::Account> accounts);
std::expected<void, std::string> save_registry(const std::filesystem::path& file,
                                               std::span<const RemoteRecord> records);

// Replaces the record of the same working copy, or appends it.
std::expected<void, std::string> save_record(const std::filesystem::path& file, const RemoteRecord& record);
// Drops every record of that working copy from the list.
void forget_record(std::vector<RemoteRecord>& records, const std::filesystem::path& working);

// Drops the account's records whose copies are neither open nor holding changes not
// uploaded, deleting each such copy (and its folder when empty) only when the copy is at the
// record's own working path and its bytes still have the record's hash; a copy that fails
// either check stays on disk. Returns how many of the account's records were kept.
std::expected<std::size_t, std::string> clear_cache(const std::filesystem::path& share_dir, std::string_view account_id,
                                                    std::span<const std::filesystem::path> open_paths);

// Removes the file when it is at the record's working path and still has the record's hash;
// then its folder when that is empty. True when the file was removed.
bool remove_working_copy(const std::filesystem::path& share_dir, const RemoteRecord& record);

}  // namespace quorsel_share::cloud
