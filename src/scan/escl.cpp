#include "scan/escl.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/http.h"
#include "scan/text.h"

namespace quorsel_scan::escl {
namespace escl_impl {

namespace http = tirven::platform::http;

std::string base_of(const std::string& url) {
  std::string b = url;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

std::string reason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    default: return {};
  }
}

std::string status_with_reason(long status) {
  const std::string r = reason(status);
  return std::to_string(status) + (r.empty() ? "" : " " + r);
}

http::Request request(const std::string& url, const Limits& limits, std::size_t max_body) {
  http::Request r;
  r.url = url;
  r.time_limit = limits.request_time;
  r.max_body = max_body;
  r.statuses_as_answers = true;
  return r;
}

void remove_job(const std::string& job, const Limits& limits) {
  auto r = request(job, limits, 1u << 20);
  r.method = http::Method::Delete;
  (void)http::exchange(r);
}

}  // namespace escl_impl

std::expected<Capabilities, Error> capabilities(const std::string& url, const Limits& limits) {
  namespace http = tirven::platform::http;
  const auto answer =
      http::exchange(escl_impl::request(escl_impl::base_of(url) + "/ScannerCapabilities", limits, limits.capabilities_bytes));
  if (!answer) return std::unexpected(Error::unreachable(answer.error().text));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(Error::reported("capabilities: HTTP " + escl_impl::status_with_reason(answer->status)));
  return parse_capabilities(std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()));
}

std::expected<Pages, Error> scan(const std::string& url, const Settings& settings, const CancelTest& cancelled,
                                 const Progress& progress, const Limits& limits) {
  namespace http = tirven::platform::http;
  const std::string base = escl_impl::base_of(url);
  auto post = escl_impl::request(base + "/ScanJobs", limits, 1u << 20);
  post.method = http::Method::Post;
  post.content_type = "text/xml";
  const std::string body = settings_xml(settings);
  post.body.assign(body.begin(), body.end());
  const auto created = http::exchange(post);
  if (!created) return std::unexpected(Error::unreachable(created.error().text));
  if (created->status == 409)
    return std::unexpected(Error::reported("the scanner cannot use these settings (or there is no paper in the feeder)"));
  if (created->status == 503) return std::unexpected(Error::reported("the scanner is busy"));
  if (created->status != 201)
    return std::unexpected(Error::reported("scan job refused: HTTP " + std::to_string(created->status)));
  const auto job = created->location ? job_url(base, *created->location) : std::nullopt;
  if (!job) return std::unexpected(Error::reported("no scan job location"));
  std::string next = *job;
  while (!next.empty() && next.back() == '/') next.pop_back();
  next += "/NextDocument";

  Pages pages;
  std::uint64_t total = 0;
  unsigned busy = 0;
  const auto cancel_job = [&]() -> std::unexpected<Error> {
    escl_impl::remove_job(*job, limits);
    return std::unexpected(Error::cancelled());
  };
  for (;;) {
    if (cancelled && cancelled()) return cancel_job();
    const std::uint64_t room = limits.job_bytes > total ? limits.job_bytes - total : 0;
    const bool total_bound = room < limits.page_bytes;
    auto get = escl_impl::request(next, limits, total_bound ? static_cast<std::size_t>(room) : limits.page_bytes);
    // A page that takes long to arrive can still be cancelled.
    get.cancelled = cancelled;
    auto answer = http::exchange(get);
    if (!answer) {
      if (cancelled && cancelled()) return cancel_job();
      if (total_bound && answer.error().stage == http::Failure::Stage::Body)
        return std::unexpected(Error::reported("the scanner sent more than 2 GiB of pages"));
      return std::unexpected(Error::unreachable(answer.error().text));
    }
    const long status = answer->status;
    if (status == 200) {
      total += answer->body.size();
      pages.push_back(std::move(answer->body));
      if (progress) progress(pages.size());
      if (settings.source != Source::Feeder) break;
      busy = 0;
      continue;
    }
    if (status == 404 || status == 410) break;
    if (status == 503 && busy < limits.busy_tries) {
      std::this_thread::sleep_for(limits.busy_wait);
      ++busy;
      continue;
    }
    return std::unexpected(Error::reported("page " + std::to_string(pages.size() + 1) + ": HTTP " + std::to_string(status)));
  }
  if (pages.empty()) return std::unexpected(Error::reported("no page was scanned (is there paper in the feeder?)"));
  return pages;
}

}  // namespace quorsel_scan::escl
