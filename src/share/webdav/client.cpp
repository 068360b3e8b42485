#include "share/webdav/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "share/util/util.h"
#include "share/webdav/multistatus.h"
#include "share/webdav/paths.h"
#include "share/webdav/transport.h"
#include "share/webdav/url.h"

namespace quorsel_share::webdav {

namespace {

constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/><d:getlastmodified/><d:getetag/>"
    "<d:getcontenttype/></d:prop></d:propfind>";

void cl_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string cl_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool cl_visible(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c < 0x7f);
  });
}

bool cl_is_weak(const std::optional<std::string>& tag) { return tag && tag->starts_with("W/"); }

std::string_view cl_strip_weak(std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; }

std::string cl_unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = quorsel_core::utf8::next(s, i);
    quorsel_core::utf8::append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

std::string cl_peer_text(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf[0] ? std::string(buf) : std::string("another computer");
}

// What one request collects while curl runs it.
struct Exchange {
  std::uint64_t limit = 0;
  int sink = -1;
  bool plain_http = false;
  std::string refused_peer;  // set when the open-socket check refused a non-loopback peer
  long status = 0;
  bool too_large = false;
  bool sink_failed = false;
  std::uint64_t received = 0;
  std::string body;
  std::optional<std::string> etag, oc_etag, location;
  std::vector<std::string> challenges;
};

std::size_t cl_on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new reply (after 100 Continue, say): forget the previous one's headers.
    ex.etag.reset();
    ex.oc_etag.reset();
    ex.location.reset();
    ex.challenges.clear();
    const auto sp = line.find(' ');
    ex.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  const std::string name = cl_lower(line.substr(0, colon));
  const std::string_view value = quorsel_core::utf8::trim_white_space(line.substr(colon + 1));
  if (!cl_visible(value)) return size * count;
  if (name == "etag" && !ex.etag) ex.etag = std::string(value);
  else if (name == "oc-etag" && !ex.oc_etag) ex.oc_etag = std::string(value);
  else if (name == "location" && !ex.location) ex.location = std::string(value);
  else if (name == "www-authenticate") ex.challenges.emplace_back(value);
  return size * count;
}

std::size_t cl_on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const bool to_file = ex.sink >= 0 && ex.status == 200;
  const std::uint64_t limit = to_file ? ex.limit : std::min<std::uint64_t>(ex.limit, ex.sink >= 0 ? kSmallReplyLimit : ex.limit);
  if (ex.received + n > limit) {
    ex.too_large = true;
    return 0;
  }
  ex.received += n;
  if (!to_file) {
    ex.body.append(data, n);
    return n;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(ex.sink, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ex.sink_failed = true;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  return n;
}

// Frees a header list after wiping its lines: one of them may carry the credentials.
void cl_free_headers(curl_slist* list) {
  for (curl_slist* node = list; node; node = node->next)
    if (node->data) OPENSSL_cleanse(node->data, std::strlen(node->data));
  curl_slist_free_all(list);
}

curl_socket_t cl_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& ex = *static_cast<Exchange*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && ex.plain_http && !is_loopback_peer(&address->addr)) {
    ex.refused_peer = cl_peer_text(&address->addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

// Connections, DNS answers and TLS sessions shared by the requests of one client.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
      static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    });
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
      static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    });
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() { curl_share_cleanup(share); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

std::expected<std::shared_ptr<Client>, DavError> Client::make(const Account& account, std::string password,
                                                              ClientOptions options) {
  TRY(check_transport(account.url, account.allow_insecure));
  const auto parts = parse_url(quorsel_core::utf8::trim_white_space(account.url));
  if (!parts) return std::unexpected(DavError::bad_url(account.url));
  // A control character would end the Authorization header early (and CR LF start another).
  if (std::any_of(account.user.begin(), account.user.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::unexpected(DavError::bad_url("the user name must not contain control characters"));
  cl_global_init();
  std::shared_ptr<Client> c(new Client());
  c->account_ = account;
  c->password_ = std::move(password);
  const std::string scheme = parts->scheme.empty() ? "https" : parts->scheme;
  c->origin_ = scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
  c->base_ = util::percent_decode(parts->path);
  if (!c->base_.ends_with('/')) c->base_.push_back('/');
  c->plain_http_ = scheme == "http";
  c->options_ = std::move(options);
  c->shared_ = std::make_unique<Shared>();
  c->sign_in_ = AuthState::start(account.auth);
  return c;
}

Client::~Client() { util::cleanse(password_); }

std::expected<std::string, DavError> Client::url(std::string_view path, bool dir) const {
  std::string_view rel = path;
  while (rel.starts_with('/')) rel.remove_prefix(1);
  if (!is_safe_remote_path("/" + std::string(rel)))
    return std::unexpected(DavError::bad_url("“" + std::string(path) + "” is not a path inside the account's folder"));
  std::string_view b = base_;
  while (b.ends_with('/')) b.remove_suffix(1);
  std::string out = origin_ + util::encode_path(b) + (rel.empty() ? "/" : "/" + util::encode_path(rel));
  if (dir && !out.ends_with('/')) out.push_back('/');
  return out;
}

DavError Client::fail(const Resp& resp, std::string_view path) {
  const std::string p(path);
  switch (resp.status) {
    case 401: return DavError::auth_failed();
    case 403: return DavError::forbidden(p);
    case 404: return DavError::not_found(p);
    case 409: return DavError::no_parent(p);
    case 412: return DavError::changed(p);
    case 423: return DavError::locked(p);
    default: return DavError::of_status(resp.status, resp.reason);
  }
}

std::expected<Resp, DavError> Client::send(std::string_view method, std::string_view path, bool dir,
                                           const Headers& headers, std::optional<std::span<const std::uint8_t>> body,
                                           std::uint64_t limit, int sink) {
  if (method.empty() || !std::all_of(method.begin(), method.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      }))
    return std::unexpected(DavError::bad_answer("invalid HTTP method"));
  std::string target = TRY(url(path, dir));
  int responses = 0;
  int redirects = 0;
  bool retried = false;
  while (true) {
    const auto parts = parse_url(target);
    if (!parts) return std::unexpected(DavError::bad_url(target));
    std::string uri = parts->path.empty() ? "/" : parts->path;
    if (!parts->query.empty()) uri += "?" + parts->query;
    std::optional<std::string> auth;
    {
      std::lock_guard lock(sign_in_mutex_);
      auth = authorization(sign_in_, account_.user, password_, method, uri);
    }
    curl_slist* list = nullptr;
    bool bad_header = false;
    const auto add = [&](const std::string& line) {
      if (std::any_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
        bad_header = true;
      else
        list = curl_slist_append(list, line.c_str());
    };
    for (const auto& [name, value] : headers) add(name + ": " + value);
    // No waiting for "100 Continue": servers that do not send it would delay every upload.
    list = curl_slist_append(list, "Expect:");
    if (auth) {
      std::string line = "Authorization: " + *auth;
      add(line);
      util::cleanse(line);
      util::cleanse(*auth);
    }
    if (bad_header) {
      cl_free_headers(list);
      return std::unexpected(DavError::bad_answer("a request header holds a line break"));
    }
    if (sink >= 0) {
      // A retried or redirected GET starts the file again.
      if (::ftruncate(sink, 0) != 0 || ::lseek(sink, 0, SEEK_SET) != 0) {
        cl_free_headers(list);
        return std::unexpected(DavError::unreachable("the download file cannot be written"));
      }
    }
    Exchange ex;
    ex.limit = limit;
    ex.sink = sink;
    ex.plain_http = plain_http_;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain_http_ ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, plain_http_ ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, cl_on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, cl_on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, cl_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &ex);
    const std::string method_text(method);
    if (body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->empty() ? "" : reinterpret_cast<const char*>(body->data()));
    }
    if (method_text != "GET" || body) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    cl_free_headers(list);
    if (!ex.refused_peer.empty())
      return std::unexpected(DavError::insecure(
          "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for " + ex.refused_peer +
          "."));
    if (ex.too_large)
      return std::unexpected(DavError::unreachable("the reply is larger than " + std::to_string(limit) + " bytes"));
    if (ex.sink_failed) return std::unexpected(DavError::unreachable("the download file cannot be written"));
    if (rc != CURLE_OK)
      return std::unexpected(DavError::unreachable(errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc)));
    ++responses;
    Resp resp;
    resp.status = static_cast<std::uint16_t>(status);
    resp.reason = std::string(reason_phrase(resp.status));
    resp.body = std::move(ex.body);
    resp.etag = ex.etag ? ex.etag : ex.oc_etag;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      if (redirects >= 3) return resp;
      std::string loc = ex.location.value_or("");
      if (loc.starts_with('/')) loc = origin_ + loc;
      // Followed only to the same origin and inside the account folder, by a path whose
      // segments cannot climb out of it on the server.
      bool inside = loc.starts_with(origin_ + "/");
      if (inside) {
        const auto lp = parse_url(loc);
        const std::string decoded = lp ? util::percent_decode(lp->path) : std::string{};
        std::string_view b = base_;
        while (b.ends_with('/')) b.remove_suffix(1);
        inside = lp && is_safe_remote_path(decoded) &&
                 (decoded == std::string(b) || decoded.starts_with(base_) || base_ == "/");
      }
      if (!inside) return std::unexpected(DavError::redirected(loc));
      target = loc;
      ++redirects;
      continue;
    }
    if (status == 401) {
      if (responses >= 4) return std::unexpected(DavError::auth_failed());
      bool again = false;
      {
        std::lock_guard lock(sign_in_mutex_);
        again = after_challenge(sign_in_, account_.auth, ex.challenges, retried);
      }
      if (!again) return std::unexpected(DavError::auth_failed());
      retried = true;
      continue;
    }
    return resp;
  }
}

std::expected<std::vector<Entry>, DavError> Client::propfind(std::string_view path, char depth) {
  const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(kPropfindBody.data()),
                                           kPropfindBody.size());
  const Headers headers{{"Depth", std::string(1, depth)}, {"Content-Type", "application/xml; charset=utf-8"}};
  const auto resp = TRY(send("PROPFIND", path, depth == '1' || path == "/", headers, body, kListingLimit));
  if (resp.status != 207) return std::unexpected(fail(resp, path));
  return parse_multistatus(quorsel_core::utf8::decode_lossy(resp.body), origin_, base_);
}

void sort_listing(std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(cl_unicode_lower(entries[i].name), i);
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    return keys[a].first < keys[b].first;
  });
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (const auto i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

std::expected<std::vector<Entry>, DavError> Client::list(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string self = "/" + std::string(trimmed);
  auto entries = TRY(propfind(path, '1'));
  std::erase_if(entries, [&](const Entry& e) { return e.path == self || e.path == path; });
  sort_listing(entries);
  return entries;
}

std::expected<Entry, DavError> Client::stat(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "/" + std::string(...) here.
  std::string self = "/";
  self.append(trimmed);
  auto entries = TRY(propfind(path, '0'));
  if (entries.empty()) return std::unexpected(DavError::not_found(std::string(path)));
  for (auto& e : entries)
    if (e.path == self) return std::move(e);
  return std::move(entries.front());
}

std::expected<Download, DavError> Client::get(std::string_view path, const std::filesystem::path& folder) {
  std::string pattern = (folder / ".download-XXXXXX.partial").string();
  const int fd = ::mkstemps(pattern.data(), 8);
  if (fd < 0) return std::unexpected(DavError::unreachable("the download file cannot be created in " + folder.string()));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const std::filesystem::path file = pattern;
  auto resp = send("GET", path, false, {}, std::nullopt, kDownloadLimit, fd);
  const bool closed = ::close(fd) == 0;
  const auto drop = [&](DavError e) -> std::expected<Download, DavError> {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return std::unexpected(std::move(e));
  };
  if (!resp) return drop(std::move(resp.error()));
  if (resp->status != 200) return drop(fail(*resp, path));
  if (!closed) return drop(DavError::unreachable("the download file cannot be written"));
  Download out{file, resp->etag};
  if (!out.etag || cl_is_weak(out.etag)) {
    const auto entry = stat(path);
    out.etag = entry ? entry->etag : std::nullopt;
  }
  return out;
}

// Preconditions are checked against the server's copy before the upload is sent, because
// real servers get them wrong in both directions: some ignore If-Match and If-None-Match
// altogether (a changed copy would be overwritten), others give a weak tag for a second after
// each change and then refuse If-Match with that very tag (every second save would conflict).
std::expected<std::optional<std::string>, DavError> Client::put(std::string_view path,
                                                                std::span<const std::uint8_t> body,
                                                                const Expect& expect) {
  Headers headers;
  headers.emplace_back("Content-Type", cl_lower(path).ends_with(".pdf") ? "application/pdf" : "application/octet-stream");
  if (expect.kind == Expect::Kind::New) {
    const auto current = stat(path);
    if (current) return std::unexpected(DavError::exists(std::string(path)));
    if (current.error().kind != DavError::Kind::NotFound) return std::unexpected(current.error());
    headers.emplace_back("If-None-Match", "*");
  } else if (expect.kind == Expect::Kind::Tag) {
    std::string send_tag = expect.tag;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.strong_tag_wait_ms);
    while (true) {
      const auto current = stat(path);
      if (!current) {
        if (current.error().kind == DavError::Kind::NotFound) return std::unexpected(DavError::changed(std::string(path)));
        return std::unexpected(current.error());
      }
      if (!current->etag || cl_strip_weak(*current->etag) != cl_strip_weak(expect.tag))
        return std::unexpected(DavError::changed(std::string(path)));
      if (!cl_is_weak(current->etag)) {
        send_tag = *current->etag;
        break;
      }
      if (std::chrono::steady_clock::now() + std::chrono::milliseconds(250) > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    headers.emplace_back("If-Match", send_tag);
  }
  const auto resp = TRY(send("PUT", path, false, headers, body, kSmallReplyLimit));
  if (resp.status == 200 || resp.status == 201 || resp.status == 204) {
    if (resp.etag && !cl_is_weak(resp.etag)) return resp.etag;
    const auto entry = stat(path);
    return entry ? entry->etag : std::nullopt;
  }
  if (resp.status == 412 && expect.kind == Expect::Kind::New) return std::unexpected(DavError::exists(std::string(path)));
  return std::unexpected(fail(resp, path));
}

std::expected<void, DavError> Client::mkcol(std::string_view path) {
  const auto resp = TRY(send("MKCOL", path, true, {}, std::nullopt, kSmallReplyLimit));
  if (resp.status == 200 || resp.status == 201 || resp.status == 204) return {};
  if (resp.status == 405) return std::unexpected(DavError::exists(std::string(path)));
  return std::unexpected(fail(resp, path));
}

}  // namespace quorsel_share::webdav
