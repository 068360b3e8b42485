#pragma once
// The work behind a document kept on a WebDAV server: downloading it into its working copy,
// uploading the copy guarded by the entity tag it came from, and the ways out of a conflict
// (a copy beside it, a replace that first keeps the server's version, a reload). Each runs on
// a background thread with the account's shared client and returns what the UI thread then
// applies; none touches the registry. A download never overwrites changes made on this
// computer, and no outcome loses either version.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "share/cloud/registry.h"
#include "share/webdav/client.h"

namespace quorsel_share::cloud {

// At least 5 bytes, with "%PDF-" at the start or, for 1024 bytes or more, within the first
// 1024 (servers and gateways sometimes put junk before the header).
bool looks_like_pdf(std::span<const std::uint8_t> bytes);

struct Opened {
  RemoteRecord record;
  // False when the working copy held changes not uploaded: it was kept, nothing downloaded.
  bool downloaded = true;
};

// Downloads the remote file into its working copy. `known` is the registry's record of that
// copy: the copy is replaced only while its bytes still have the record's hash.
std::expected<Opened, std::string> download(webdav::Client& client, const std::filesystem::path& share_dir,
                                            const std::string& remote_path, const std::optional<RemoteRecord>& known);

struct Outcome {
  enum class Kind : std::uint8_t { Uploaded, Refused, Reloaded, Aborted };
  Kind kind = Kind::Aborted;
  std::string path;                   // Uploaded: where it was stored
  std::optional<std::string> etag;    // Uploaded, Reloaded: the server's new tag
  std::optional<std::string> sha256;  // Uploaded, Reloaded: of the bytes now on the server
  std::optional<webdav::DavError> error;  // Refused
  std::string message;                    // Aborted
  std::filesystem::path kept;             // Uploaded by a replace: the server version kept here
  std::vector<std::uint8_t> bytes;        // Reloaded: the server version, not yet written anywhere
};

// The working copy's bytes, with the record's tag as the precondition (must be new without).
Outcome upload(webdav::Client& client, const RemoteRecord& record);
// Stores the working copy as "{stem} (copy).pdf", "(copy 2)" … "(copy 20)" beside the remote
// file, each must be new.
Outcome save_copy(webdav::Client& client, const RemoteRecord& record);
// Downloads the server's version into the working copy's folder as "{stem} (server version
// {stamp}).pdf" (stamp as "YYYY-MM-DD HH-MM"), then uploads the working copy with If-Match on
// that version's tag, so a change made meanwhile is refused again. A file deleted on the
// server meanwhile is created again and nothing is kept.
Outcome replace(webdav::Client& client, const RemoteRecord& record, const std::string& stamp);
// Fetches the server's version; it must look like PDF and open. Nothing local changes: the
// caller installs the bytes in the tab, then writes them with commit_reload.
Outcome reload(webdav::Client& client, const RemoteRecord& record);
// Writes a reloaded version into the working copy (never through a link) and gives the
// record that then holds: synced, with the new tag and hash.
std::expected<RemoteRecord, std::string> commit_reload(const RemoteRecord& record, const Outcome& reloaded);

// "{stem} (copy).pdf" for n = 1, else "{stem} (copy {n}).pdf"; the stem is the name without
// trailing ".pdf" and then trailing ".PDF".
std::string copy_name(const std::string& file_name, int n);

}  // namespace quorsel_share::cloud
