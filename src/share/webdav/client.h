#pragma once
// The WebDAV client of one account: folder listings (PROPFIND), item properties, downloads
// (GET), uploads guarded by entity tags (PUT) and new folders (MKCOL), every request through
// one pipeline that signs in, follows redirects within the account and caps what it reads.
// Shared between background threads (std::shared_ptr); never used on the UI thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "share/webdav/signin.h"
#include "share/webdav/types.h"

namespace quorsel_share::webdav {

inline constexpr std::uint64_t kListingLimit = 64ull << 20;
inline constexpr std::uint64_t kDownloadLimit = 4ull << 30;
inline constexpr std::uint64_t kSmallReplyLimit = 1ull << 20;

// What send hands back for a reply it does not consume itself.
struct Resp {
  std::uint16_t status = 0;
  std::string reason;  // canonical phrase of the status, not the one on the wire
  std::string body;    // empty when the body went to a file
  std::optional<std::string> etag;
};

// A downloaded file: the body lies whole in `file`, a new file in the folder get was given,
// which the caller renames or removes.
struct Download {
  std::filesystem::path file;
  std::optional<std::string> etag;
};

// An upload's precondition: none; the file must not exist yet; or the server's copy must
// still carry this entity tag.
struct Expect {
  enum class Kind : std::uint8_t { None, New, Tag };
  Kind kind = Kind::None;
  std::string tag;

  static Expect none() { return {}; }
  static Expect must_be_new() { return {Kind::New, {}}; }
  static Expect tag_is(std::string t) { return {Kind::Tag, std::move(t)}; }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
  // Extra certificate authorities (a PEM file) trusted beside the system's, for test servers.
  std::filesystem::path ca_file;
  // How long an upload waits for the server's tag to turn strong before it sends the tag it
  // was given; test servers shorten it.
  int strong_tag_wait_ms = 2000;
};

class Client {
 public:
  // Checks the address (check_transport), refuses a user name with a control character;
  // no traffic.
  static std::expected<std::shared_ptr<Client>, DavError> make(const Account& account, std::string password,
                                                              ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const Account& account() const noexcept { return account_; }
  const std::string& origin() const noexcept { return origin_; }
  const std::string& base() const noexcept { return base_; }

  // The absolute URL of a remote path; BadUrl for a path with an empty, "." or ".." segment,
  // a backslash or a control character.
  std::expected<std::string, DavError> url(std::string_view path, bool dir) const;

  // The request pipeline. With `sink`, a 200 reply's body is written there instead of kept.
  std::expected<Resp, DavError> send(std::string_view method, std::string_view path, bool dir, const Headers& headers,
                                     std::optional<std::span<const std::uint8_t>> body, std::uint64_t limit,
                                     int sink = -1);
  // The error for a reply the operation did not expect.
  static DavError fail(const Resp& resp, std::string_view path);

  std::expected<std::vector<Entry>, DavError> propfind(std::string_view path, char depth);
  // The folder's items without the folder itself, folders first, then by lower-cased name.
  std::expected<std::vector<Entry>, DavError> list(std::string_view path);
  std::expected<Entry, DavError> stat(std::string_view path);
  // Streams the body into a new file in `folder`; at most 4 GiB.
  std::expected<Download, DavError> get(std::string_view path, const std::filesystem::path& folder);
  // The new entity tag when the server tells it. See the source for how preconditions are
  // checked against servers that ignore them or give weak tags.
  std::expected<std::optional<std::string>, DavError> put(std::string_view path, std::span<const std::uint8_t> body,
                                                          const Expect& expect);
  std::expected<void, DavError> mkcol(std::string_view path);

 private:
  struct Shared;
  Client() = default;

  Account account_;
  std::string password_;
  std::string origin_;
  std::string base_;
  bool plain_http_ = false;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
  std::mutex sign_in_mutex_;
  AuthState sign_in_;
};

// List order: folders first, then names lower-cased (Unicode) compared byte by byte; stable.
void sort_listing(std::vector<Entry>& entries);

}  // namespace quorsel_share::webdav
