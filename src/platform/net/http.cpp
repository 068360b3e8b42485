#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>


namespace tirven::platform::http {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

struct BodySink {
  std::vector<std::uint8_t>* out = nullptr;
  std::size_t cap = 0;
  bool over = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (sink->out->size() + n > sink->cap) {
    sink->over = true;
    return 0;  // makes the transfer fail at once
  }
  sink->out->insert(sink->out->end(), reinterpret_cast<const std::uint8_t*>(data),
                    reinterpret_cast<const std::uint8_t*>(data) + n);
  return n;
}

// The first Location header of the last answer read (headers of an earlier interim answer,
// such as 100 Continue, are dropped when the next status line arrives).
struct LocationSink {
  std::optional<std::string> value;
};

std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<LocationSink*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    sink->value.reset();
    return n;
  }
  constexpr std::string_view kName = "location:";
  if (!sink->value && line.size() >= kName.size()) {
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
    if (same) {
      std::string_view v = line.substr(kName.size());
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
      sink->value = std::string(v);
    }
  }
  return n;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<std::string> url_part(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, CurlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(u.get(), part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

Failure failed(Failure::Stage stage, std::string text, long status = 0) {
  return Failure{stage, std::move(text), status};
}

// libcurl calls this about once a second and whenever data moves; non-zero ends the transfer.
int ask_cancelled(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::function<bool()>*>(data);
  return (*cancelled)() ? 1 : 0;
}

std::string seconds_text(std::chrono::milliseconds ms) {
  const auto s = ms.count() / 1000;
  return s >= 1 ? std::to_string(s) + " s" : std::to_string(ms.count()) + " ms";
}

}  // namespace

bool allowed_scheme(const std::string& url) {
  init_curl_once();
  const auto scheme = url_part(url, CURLUPART_SCHEME);
  if (!scheme) return false;
  const std::string s = lower(*scheme);
  return s == "http" || s == "https";
}

std::expected<Response, Failure> exchange(const Request& request) {
  init_curl_once();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + request.time_limit;
  std::string url = request.url;
  Method method = request.method;
  Response response;
  for (std::size_t hop = 0;; ++hop) {
    if (!allowed_scheme(url))
      return std::unexpected(failed(Failure::Stage::Sending, "only http and https addresses are used, not \"" + url + "\""));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return std::unexpected(failed(Failure::Stage::Sending, "no answer within " + seconds_text(request.time_limit)));
    std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
    if (!c) return std::unexpected(failed(Failure::Stage::Sending, "the HTTP client could not start"));
    CURL* h = c.get();
    char error[CURL_ERROR_SIZE] = {};
    response.body.clear();
    BodySink sink{&response.body, request.max_body, false};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    const auto connect = request.connect_limit ? std::min(left, *request.connect_limit) : left;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(connect.count(), 1)));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    if (request.cancelled) {
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ask_cancelled);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.cancelled);
    }
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    std::unique_ptr<curl_slist, CurlFree> headers;
    const auto add_header = [&](const std::string& line) {
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      if (next) {
        (void)headers.release();
        headers.reset(next);
      }
    };
    // No "Expect: 100-continue" pause before the body.
    add_header("Expect:");
    if (method == Method::Post) {
      add_header("Content-Type: " + request.content_type);
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (method == Method::Delete) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    LocationSink location;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &take_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &location);
    const auto scheme = url_part(url, CURLUPART_SCHEME);
    if (request.credentials && hop == 0 && scheme && lower(*scheme) == "https") {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERNAME, request.credentials->first.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, request.credentials->second.c_str());
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (sink.over || code == CURLE_FILESIZE_EXCEEDED)
      return std::unexpected(
          failed(Failure::Stage::Body, "the response is larger than " + std::to_string(request.max_body) + " bytes"));
    if (code != CURLE_OK) {
      std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
      if (code == CURLE_OPERATION_TIMEDOUT) text = "no answer within " + seconds_text(request.time_limit);
      if (code == CURLE_ABORTED_BY_CALLBACK) text = "cancelled";
      // With the status line read, what failed was the body.
      return std::unexpected(failed(status ? Failure::Stage::Body : Failure::Stage::Sending, text));
    }
    if (request.statuses_as_answers) {
      char* type = nullptr;
      curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
      if (type) response.content_type = type;
      response.status = status;
      response.url = url;
      response.location = std::move(location.value);
      return response;
    }
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      char* location = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (!location) return std::unexpected(failed(Failure::Stage::Sending, "a redirect without a location"));
      const std::string next(location);
      if (hop + 1 > kMaxRedirects)
        return std::unexpected(
            failed(Failure::Stage::Sending, "more than " + std::to_string(kMaxRedirects) + " redirects"));
      if (!allowed_scheme(next))
        return std::unexpected(failed(Failure::Stage::Sending, "a redirect to \"" + next + "\", which is not http or https"));
      if (request.redirect_host) {
        const auto host = url_part(next, CURLUPART_HOST);
        if (!host || lower(*host) != lower(*request.redirect_host))
          return std::unexpected(failed(Failure::Stage::Sending, "a redirect to another host: \"" + next + "\""));
      }
      // 307 and 308 repeat the request as it was; the others fetch the new place.
      if (status != 307 && status != 308) method = Method::Get;
      url = next;
      continue;
    }
    if (status < 200 || status > 299)
      return std::unexpected(failed(Failure::Stage::Sending, "the server answered with HTTP status " + std::to_string(status), status));
    char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    if (type) response.content_type = type;
    response.status = status;
    response.url = url;
    response.location = std::move(location.value);
    return response;
  }
}

}  // namespace tirven::platform::http
