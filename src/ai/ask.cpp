#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "ai/wire.h"
#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace quorsel_ai {
namespace {

void ask_init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CURL and CURLM are both void in this libcurl, so each gets its own deleter.
struct AskEasyFree {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct AskMultiFree {
  void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};
struct AskListFree {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

struct AskSink {
  std::string body;
  bool over = false;
};

std::size_t ask_take(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<AskSink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > wire::kMaxReplyBytes) {
    sink->over = true;
    return 0;  // ends the transfer at once: nothing past the cap is kept
  }
  sink->body.append(data, n);
  return n;
}

struct AskReply {
  long status = 0;
  std::string body;
};

std::string_view ask_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                        s.front() == '\f' || s.front() == '\v'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

bool ask_valid_utf8(std::string_view s) { return quorsel_core::utf8::is_valid(s); }

// One POST on a fresh handle: no redirects followed, certificates verified, one time limit for
// the whole exchange, the body capped while it is read, and the cancel flag looked at every
// tenth of a second.
std::expected<AskReply, Error> ask_post(const std::string& url, const std::vector<std::string>& headers,
                                        const std::string& body, const std::atomic<bool>* cancel) {
  ask_init_curl();
  std::unique_ptr<CURL, AskEasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, AskMultiFree> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(Error::unreachable("the HTTP client could not start"));
  CURL* h = easy.get();
  char error[CURL_ERROR_SIZE] = {};
  AskSink sink;
  curl_slist* raw = nullptr;
  for (const auto& line : headers) {
    curl_slist* next = curl_slist_append(raw, line.c_str());
    if (!next) {
      curl_slist_free_all(raw);
      return std::unexpected(Error::unreachable("the HTTP client could not start"));
    }
    raw = next;
  }
  // curl adds "Expect: 100-continue" for large bodies; an empty value keeps it out.
  if (curl_slist* next = curl_slist_append(raw, "Expect:")) raw = next;
  std::unique_ptr<curl_slist, AskListFree> list(raw);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, wire::kTimeLimitSeconds);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ask_take);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(wire::kMaxReplyBytes));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
    return std::unexpected(Error::unreachable("the HTTP client could not start"));
  CURLcode result = CURLE_OK;
  bool done = false;
  bool stopped = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (cancel && cancel->load()) {
      stopped = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  curl_multi_remove_handle(multi.get(), h);
  if (stopped) return std::unexpected(Error::cancelled());
  if (sink.over || result == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(Error::unreachable("the reply is larger than 64 MiB"));
  if (result != CURLE_OK) return std::unexpected(Error::unreachable(error[0] ? error : curl_easy_strerror(result)));
  AskReply reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  if (!ask_valid_utf8(sink.body)) return std::unexpected(Error::unreachable("the reply is not valid UTF-8"));
  reply.body = std::move(sink.body);
  return reply;
}

std::optional<std::string> ask_key(const std::optional<std::string>& given) {
  if (given && !ask_trim(*given).empty()) return std::string(ask_trim(*given));
  const char* env = std::getenv(std::string(wire::kKeyEnv).c_str());
  if (env && ask_valid_utf8(env)) return std::string(ask_trim(env));
  return std::nullopt;
}

// Pages and keys travel in clear over http: only to this computer.
bool ask_address_allowed(const std::string& url) {
  return url.starts_with("https://") || (is_plain_http(url) && is_loopback(url));
}

}  // namespace

std::expected<Answer, Error> ask(const ProviderConfig& config, const std::optional<std::string>& key,
                                 const Request& request, const std::atomic<bool>* cancel) {
  if (const auto* local = std::get_if<ProviderConfig::Local>(&config.value)) {
    std::string base = local->base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!ask_address_allowed(base))
      return std::unexpected(Error::setup("a server on another computer needs an https address"));
    const std::string body = quorsel_core::json::write_compact(local_body(local->model, request));
    auto reply = ask_post(base + std::string(wire::kLocalPath),
                          {std::string(wire::kHeaderType) + ": " + std::string(wire::kJsonType)}, body, cancel);
    if (!reply) return std::unexpected(reply.error());
    auto value = read_json(reply->status, reply->body);
    if (!value) return std::unexpected(value.error());
    return parse_local(*value, request);
  }
  const auto& claude = std::get<ProviderConfig::Claude>(config.value);
  const auto secret = ask_key(key);
  if (!secret) return std::unexpected(Error::setup("no Anthropic API key is set"));
  // A control character would end the header line and start another one.
  for (char c : *secret)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return std::unexpected(Error::setup("the API key holds a character that cannot be sent"));
  if (!ask_address_allowed(claude.api_url))
    return std::unexpected(Error::setup("the API address must use https"));
  auto value = claude_body(claude.model, request);
  if (!value) return std::unexpected(value.error());
  const std::string body = quorsel_core::json::write_compact(*value);
  const std::vector<std::string> headers = {
      // "name;" is how curl sends a header with an empty value.
      secret->empty() ? std::string(wire::kHeaderKey) + ";" : std::string(wire::kHeaderKey) + ": " + *secret,
      std::string(wire::kHeaderVersion) + ": " + std::string(wire::kVersion),
      std::string(wire::kHeaderBeta) + ": " + std::string(wire::kBeta),
      std::string(wire::kHeaderType) + ": " + std::string(wire::kJsonType),
  };
  auto reply = ask_post(claude.api_url, headers, body, cancel);
  if (!reply) return std::unexpected(reply.error());
  auto json = read_json(reply->status, reply->body);
  if (!json) return std::unexpected(json.error());
  return parse_claude(*json, request);
}

}  // namespace quorsel_ai
