#include "share/webdav/multistatus.h"

#include <charconv>

#include "core/fdf/xml.h"
#include "core/syntax/utf8.h"
#include "share/util/util.h"
#include "share/webdav/paths.h"

namespace quorsel_share::webdav {

namespace fdf = quorsel_core::fdf;

namespace {

std::string ms_text(const fdf::Element& e) {
  return std::string(quorsel_core::utf8::trim_white_space(e.all_text()));
}

// The first element of that local name among the direct children of the props.
const fdf::Element* ms_first_prop(const std::vector<const fdf::Element*>& props, std::string_view name) {
  for (const auto* p : props)
    if (const auto* c = p->child(name)) return c;
  return nullptr;
}

std::optional<std::string> ms_optional_text(const std::vector<const fdf::Element*>& props, std::string_view name) {
  const auto* e = ms_first_prop(props, name);
  if (!e) return std::nullopt;
  auto t = ms_text(*e);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::uint64_t> ms_size(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || t[0] < '0' || t[0] > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::string> href_path(std::string_view href, std::string_view origin, std::string_view base) {
  std::string_view raw = href;
  if (!origin.empty() && raw.starts_with(origin)) {
    raw.remove_prefix(origin.size());
  } else if (const auto scheme_end = raw.find("://"); scheme_end != std::string_view::npos) {
    const auto slash = raw.find('/', scheme_end + 3);
    raw = slash == std::string_view::npos ? std::string_view{"/"} : raw.substr(slash);
  }
  std::string decoded = util::percent_decode(raw);
  std::string_view rest = decoded;
  std::string_view short_base = base;
  while (short_base.ends_with('/')) short_base.remove_suffix(1);
  if (!base.empty() && rest.starts_with(base)) {
    rest.remove_prefix(base.size());
  } else if (rest.starts_with(short_base)) {
    rest.remove_prefix(short_base.size());
  }
  // Both the server's whole path and what is left under the account folder, before the outer
  // slashes go: "/dav//x" has an empty segment, "/dav../x" leaves "../x" under "/dav".
  std::string under = "/";
  under += rest.starts_with('/') ? rest.substr(1) : rest;
  if (!is_safe_remote_path(decoded) || !is_safe_remote_path(under)) return std::nullopt;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return "/" + std::string(rest);
}

std::expected<std::vector<Entry>, DavError> parse_multistatus(std::string_view body, std::string_view origin,
                                                             std::string_view base) {
  const auto root = fdf::parse_xml(body);
  if (!root) return std::unexpected(DavError::bad_answer("the folder listing is not XML"));
  if (root->local_name() != "multistatus")
    return std::unexpected(DavError::bad_answer(std::string("unexpected <") + std::string(root->name) + "> in a folder listing"));
  std::vector<Entry> out;
  for (const auto& response : root->children) {
    if (response.local_name() != "response") continue;
    const auto* href_el = response.child("href");
    if (!href_el) continue;
    const std::string href = ms_text(*href_el);
    if (href.empty()) continue;
    auto path = href_path(href, origin, base);
    if (!path) continue;
    std::vector<const fdf::Element*> props;
    for (const auto& ps : response.children) {
      if (ps.local_name() != "propstat") continue;
      if (const auto* status = ps.child("status")) {
        const std::string s = ms_text(*status);
        if (!s.empty() && s.find(" 200") == std::string::npos) continue;
      }
      if (const auto* prop = ps.child("prop")) props.push_back(prop);
    }
    Entry e;
    if (const auto* rt = ms_first_prop(props, "resourcetype")) {
      e.is_dir = rt->child("collection") != nullptr;
    } else {
      e.is_dir = href.ends_with('/');
    }
    e.path = std::move(*path);
    e.name = e.path == "/" ? std::string{} : file_name(e.path);
    if (const auto* len = ms_first_prop(props, "getcontentlength")) e.size = ms_size(ms_text(*len));
    e.modified = ms_optional_text(props, "getlastmodified");
    e.etag = ms_optional_text(props, "getetag");
    e.content_type = ms_optional_text(props, "getcontenttype");
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quorsel_share::webdav
