#pragma once
// Network scanners over eSCL (HTTP requests and XML documents): what a scanner offers, the
// ScanSettings request, and one scan job that returns the page images as received.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "scan/model.h"

namespace quorsel_scan::escl {

inline constexpr std::string_view kEsclNamespace = "http://schemas.hp.com/imaging/escl/2011/05/03";
inline constexpr std::string_view kPwgNamespace = "http://www.pwg.org/schemas/2010/12/sm";

// Limits and waits of the client; the defaults are the real ones, tests shorten them.
struct Limits {
  std::chrono::milliseconds request_time{120000};
  std::size_t capabilities_bytes = 10u << 20;
  std::size_t page_bytes = std::size_t{512} << 20;
  std::uint64_t job_bytes = std::uint64_t{2} << 30;  // all pages of one job together
  std::chrono::milliseconds busy_wait{500};
  unsigned busy_tries = 120;
};

std::expected<Capabilities, Error> capabilities(const std::string& url, const Limits& limits = {});
std::expected<Capabilities, Error> parse_capabilities(std::string_view xml);
std::string settings_xml(const Settings& settings);

// Where a scan job lives, from its creation's Location value and the scanner's base URL
// (trailing "/" already removed). Only the value's path is kept: the job stays on the host
// we spoke to. Nothing when the value is not plain visible ASCII (tab allowed).
std::optional<std::string> job_url(std::string_view base, std::string_view location);

std::expected<Pages, Error> scan(const std::string& url, const Settings& settings, const CancelTest& cancelled,
                                 const Progress& progress, const Limits& limits = {});

// Whether any element has this local name (namespaces not looked at).
bool has(const pugi::xml_document& doc, std::string_view name);
// For each element of this local name, in document order, its first child's text trimmed;
// elements whose first child is not text are left out.
std::vector<std::string> texts(const pugi::xml_document& doc, std::string_view name);

}  // namespace quorsel_scan::escl
