#pragma once
// One HTTP exchange (signature services, form submissions, web capture, network scanners):
// a GET, POST or DELETE to an http or https address, with a time limit for the whole
// exchange, a cap on the body while it is read, certificates of https servers verified, and
// redirects followed by hand so that each hop is checked (or not at all).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tirven::platform::http {

inline constexpr std::size_t kMaxRedirects = 5;

enum class Method : std::uint8_t { Get, Post, Delete };

struct Request {
  std::string url;
  Method method = Method::Get;        // a POST sends `body`
  std::string content_type;           // for a POST
  std::vector<std::uint8_t> body;
  // Basic credentials: sent only to an https address, and never to where it redirects.
  std::optional<std::pair<std::string, std::string>> credentials;
  std::size_t max_body = 1u << 20;
  std::chrono::milliseconds time_limit{20000};  // connection, sending, waiting and reading
  // A shorter limit for making each connection; unset: the whole exchange's.
  std::optional<std::chrono::milliseconds> connect_limit;
  // Redirects are followed only to this host (compared without case) when set.
  std::optional<std::string> redirect_host;
  // Asked while the exchange runs; true ends it with "cancelled".
  std::function<bool()> cancelled;
  // Extra certificate authorities (a PEM file) for https, in place of the system's; empty: the system's.
  std::string ca_file;
  // Callers that judge statuses themselves: every status (3xx and errors too) comes back as
  // a Response, and no redirect is followed.
  bool statuses_as_answers = false;
};

struct Response {
  long status = 0;
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::string url;  // where the body came from, after redirects
  // The answer's first Location header, when it has one (value as sent, spaces trimmed).
  std::optional<std::string> location;
};

struct Failure {
  // Sending: the address, the connection, the time limit, a status outside 2xx, a redirect.
  // Body: the body could not be read whole within its cap.
  enum class Stage : std::uint8_t { Sending, Body };
  Stage stage = Stage::Sending;
  std::string text;
  long status = 0;  // the final answer's status when the failure is one outside 2xx
};

// Whether the address is http or https (by its scheme, without case), which alone are used.
bool allowed_scheme(const std::string& url);

std::expected<Response, Failure> exchange(const Request& request);

}  // namespace tirven::platform::http
