#include "scan/escl.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/http.h"
#include "scan/text.h"

namespace quorsel_scan::escl {
namespace escl_impl {

namespace http = tirven::platform::http;

std::string_view local_name(const char* name) {
  std::string_view n(name);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

template <typename Visit>
void each_named(const pugi::xml_node& node, std::string_view name, Visit&& visit) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (local_name(c.name()) == name) visit(c);
    each_named(c, name, visit);
  }
}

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

long threehundredths(double mm) { return std::lround(mm * 300.0 / 25.4); }

http::Request request(const std::string& url, const Limits& limits, std::size_t max_body) {
  http::Request r;
  r.url = url;
  r.time_limit = limits.request_time;
  r.max_body = max_body;
  r.statuses_as_answers = true;
  return r;
}

// The origin (scheme, host and port) of a URL: up to the first "/" after "://".
std::string origin_of(std::string_view base) {
  const auto scheme = base.find("://");
  if (scheme == std::string_view::npos) return std::string(base);
  const auto slash = base.find('/', scheme + 3);
  return std::string(slash == std::string_view::npos ? base : base.substr(0, slash));
}

bool lower_starts(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return text::lower(s.substr(0, prefix.size())) == prefix;
}

void remove_job(const std::string& job, const Limits& limits) {
  auto r = request(job, limits, 1u << 20);
  r.method = http::Method::Delete;
  (void)http::exchange(r);
}

}  // namespace escl_impl

bool has(const pugi::xml_document& doc, std::string_view name) {
  bool found = false;
  escl_impl::each_named(doc, name, [&](const pugi::xml_node&) { found = true; });
  return found;
}

std::vector<std::string> texts(const pugi::xml_document& doc, std::string_view name) {
  std::vector<std::string> out;
  escl_impl::each_named(doc, name, [&](const pugi::xml_node& n) {
    const pugi::xml_node first = n.first_child();
    if (first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
      out.emplace_back(text::trim(first.value()));
  });
  return out;
}

std::expected<Capabilities, Error> parse_capabilities(std::string_view xml) {
  pugi::xml_document doc;
  // Parsed with the declaration kept only to refuse it: no document types from the network.
  const auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
  if (!parsed) return std::unexpected(Error::reported(std::string("unreadable capabilities: ") + parsed.description()));
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype)
      return std::unexpected(Error::reported("unreadable capabilities: a document type declaration is not accepted"));
  Capabilities caps;
  for (const auto& t : texts(doc, "XResolution"))
    if (const auto n = text::unsigned_number(t, 0xFFFFFFFFu)) caps.resolutions.push_back(static_cast<std::uint32_t>(*n));
  std::sort(caps.resolutions.begin(), caps.resolutions.end());
  caps.resolutions.erase(std::unique(caps.resolutions.begin(), caps.resolutions.end()), caps.resolutions.end());
  for (const auto& t : texts(doc, "ColorMode")) {
    std::optional<ColorMode> m;
    if (t == "RGB24" || t == "RGB48") m = ColorMode::Color;
    else if (t == "Grayscale8" || t == "Grayscale16") m = ColorMode::Gray;
    else if (t == "BlackAndWhite1") m = ColorMode::BlackWhite;
    if (m && std::find(caps.colors.begin(), caps.colors.end(), *m) == caps.colors.end()) caps.colors.push_back(*m);
  }
  const auto model = texts(doc, "MakeAndModel");
  caps.model = model.empty() ? "Scanner" : model.front();
  caps.flatbed = has(doc, "Platen");
  caps.feeder = has(doc, "Adf");
  caps.duplex = has(doc, "AdfDuplexInputCaps");
  return caps;
}

std::expected<Capabilities, Error> capabilities(const std::string& url, const Limits& limits) {
  namespace http = tirven::platform::http;
  const auto answer =
      http::exchange(escl_impl::request(escl_impl::base_of(url) + "/ScannerCapabilities", limits, limits.capabilities_bytes));
  if (!answer) return std::unexpected(Error::unreachable(answer.error().text));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(Error::reported("capabilities: HTTP " + escl_impl::status_with_reason(answer->status)));
  return parse_capabilities(std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()));
}

std::string settings_xml(const Settings& s) {
  const auto size = paper_size(s.paper);
  const std::string dpi = std::to_string(s.dpi);
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<scan:ScanSettings xmlns:scan=\"" + std::string(kEsclNamespace) + "\" xmlns:pwg=\"" + std::string(kPwgNamespace) +
       "\">\n";
  x += "<pwg:Version>2.0</pwg:Version>\n";
  x += "<pwg:ScanRegions><pwg:ScanRegion><pwg:Height>" + std::to_string(escl_impl::threehundredths(size.height_mm)) +
       "</pwg:Height><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:Width>" +
       std::to_string(escl_impl::threehundredths(size.width_mm)) +
       "</pwg:Width><pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset></pwg:ScanRegion></pwg:ScanRegions>\n";
  if (s.source == Source::Feeder)
    x += std::string("<pwg:InputSource>Feeder</pwg:InputSource><scan:Duplex>") + (s.duplex ? "true" : "false") +
         "</scan:Duplex>\n";
  else
    x += "<pwg:InputSource>Platen</pwg:InputSource>\n";
  const char* mode = s.color == ColorMode::Color ? "RGB24" : s.color == ColorMode::Gray ? "Grayscale8" : "BlackAndWhite1";
  x += std::string("<scan:ColorMode>") + mode + "</scan:ColorMode>\n";
  x += "<scan:XResolution>" + dpi + "</scan:XResolution><scan:YResolution>" + dpi + "</scan:YResolution>\n";
  x += "<pwg:DocumentFormat>image/jpeg</pwg:DocumentFormat>\n";
  x += "</scan:ScanSettings>";
  return x;
}

std::optional<std::string> job_url(std::string_view base, std::string_view location) {
  if (location.empty()) return std::nullopt;
  for (char c : location)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  std::string_view path = location;
  if (escl_impl::lower_starts(location, "http://") || escl_impl::lower_starts(location, "https://")) {
    const auto scheme = location.find("://");
    const auto slash = location.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : location.substr(slash);
  }
  const std::string origin = escl_impl::origin_of(base);
  return path.starts_with('/') ? origin + std::string(path) : origin + "/" + std::string(path);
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
