// The eSCL documents and the job address: no network here, so the readers can be fuzzed alone.

#include "scan/escl.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "scan/text.h"

namespace quorsel_scan::escl {
namespace escl_xml {

std::string_view local_name(const char* name) {
  std::string_view n(name);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Every element below `root` in document order, without recursion: a deeply nested answer
// cannot exhaust the stack.
template <typename Visit>
void each_named(const pugi::xml_node& root, std::string_view name, Visit&& visit) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element && local_name(n.name()) == name) visit(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

long threehundredths(double mm) { return std::lround(mm * 300.0 / 25.4); }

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

}  // namespace escl_xml

bool has(const pugi::xml_document& doc, std::string_view name) {
  bool found = false;
  escl_xml::each_named(doc, name, [&](const pugi::xml_node&) { found = true; });
  return found;
}

std::vector<std::string> texts(const pugi::xml_document& doc, std::string_view name) {
  std::vector<std::string> out;
  escl_xml::each_named(doc, name, [&](const pugi::xml_node& n) {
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

std::string settings_xml(const Settings& s) {
  const auto size = paper_size(s.paper);
  const std::string dpi = std::to_string(s.dpi);
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<scan:ScanSettings xmlns:scan=\"" + std::string(kEsclNamespace) + "\" xmlns:pwg=\"" + std::string(kPwgNamespace) +
       "\">\n";
  x += "<pwg:Version>2.0</pwg:Version>\n";
  x += "<pwg:ScanRegions><pwg:ScanRegion><pwg:Height>" + std::to_string(escl_xml::threehundredths(size.height_mm)) +
       "</pwg:Height><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:Width>" +
       std::to_string(escl_xml::threehundredths(size.width_mm)) +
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
  if (escl_xml::lower_starts(location, "http://") || escl_xml::lower_starts(location, "https://")) {
    const auto scheme = location.find("://");
    const auto slash = location.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : location.substr(slash);
  }
  const std::string origin = escl_xml::origin_of(base);
  return path.starts_with('/') ? origin + std::string(path) : origin + "/" + std::string(path);
}

}  // namespace quorsel_scan::escl
