#include <string>
#include <vector>

#include "app/share/cloud/items.h"
#include "checks.h"
#include "core/syntax/json.h"
#include "share/cloud/registry.h"
#include "share/syncfolders/syncfolders.h"
#include "share/util/util.h"
#include "share/webdav/multistatus.h"
#include "share/webdav/paths.h"
#include "share/webdav/signin.h"
#include "share/webdav/types.h"

namespace tirven::fuzz {

namespace {

namespace dav = quorsel_share::webdav;

std::vector<std::string> webdav_lines(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const auto nl = text.find('\n');
    out.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    text.remove_prefix(nl + 1);
  }
}

std::string webdav_listing(std::string_view text) {
  const auto entries = dav::parse_multistatus(text, "https://dav.example", "/dav/");
  if (!entries) {
    if (entries.error().kind != dav::DavError::Kind::BadAnswer || entries.error().text.empty())
      return "a refused listing that is not a BadAnswer with a reason";
    return {};
  }
  for (const auto& e : *entries) {
    if (!e.path.starts_with('/')) return "an entry path without its leading slash";
    if (e.path != "/" && e.path.ends_with('/')) return "an entry path with a trailing slash";
    if (!dav::is_safe_remote_path(e.path)) return "an entry path that leaves the account folder: " + e.path;
    if (e.name != (e.path == "/" ? std::string() : dav::file_name(e.path))) return "an entry name unlike its path";
    if (e.etag && e.etag->empty()) return "an empty entity tag kept";
  }
  // The browser's rows: one for each folder and PDF file, in the listing's order, each shown
  // with the date it came with (reformatted or as received). A listing may give one path twice
  // (a file and a folder), so a row goes with the next folder or PDF entry, not the next of its
  // path.
  const auto items = tirven::share::cloud::dav_items(*entries);
  const auto shown = [&](std::size_t i) { return (*entries)[i].is_dir || (*entries)[i].is_pdf(); };
  std::size_t next = 0;
  for (const auto& item : items) {
    while (next < entries->size() && !shown(next)) ++next;
    if (next == entries->size()) return "a browser row that is no folder or PDF entry: " + item.path;
    const auto& e = (*entries)[next++];
    if (item.path != e.path || item.is_dir != e.is_dir) return "a browser row that is not its entry, or out of order: " + item.path;
    if (item.name != e.name || item.size != e.size || item.etag != e.etag) return "a browser row unlike its entry";
    if (item.modified.has_value() != e.modified.has_value()) return "a browser row that lost or made up its date";
    if (item.modified && item.modified->empty() && !e.modified->empty()) return "a browser row whose date became empty";
    if (item.modified && *item.modified != *e.modified && !quorsel_share::util::parse_rfc2822(*e.modified))
      return "a browser row with a date read into a text that is none";
    if (item.size) (void)tirven::share::cloud::size_text(*item.size);
  }
  while (next < entries->size() && !shown(next)) ++next;
  if (next != entries->size()) return "a folder or PDF entry without its browser row";
  return {};
}

std::string webdav_challenges(std::string_view text) {
  const auto values = webdav_lines(text);
  for (const auto& v : values)
    for (const auto& [name, value] : dav::auth_params(v))
      if (name.empty() || name.find(' ') != std::string::npos) return "a parameter name that is empty or holds a space";
  dav::AuthState state = dav::AuthState::start(dav::AuthKind::Auto);
  const bool retry = dav::after_challenge(state, dav::AuthKind::Auto, values, false);
  const auto chosen = dav::choose_challenge(values);
  if (chosen.has_value() != state.challenge.has_value()) return "a chosen challenge not stored";
  if (chosen && (!retry || state.basic || state.nc != 0)) return "a stored challenge that does not retry afresh";
  const auto header = dav::authorization(state, "user\"name", "pass", "GET", "/dav/a b", "0123456789abcdef");
  if (chosen) {
    if (!header || !header->starts_with("Digest username=\"user\\\"name\"")) return "a Digest header not signed";
    if (header->find('\n') != std::string::npos) return "a line feed in the Authorization header";
    if (state.nc != 1) return "the nonce count did not advance";
  } else if (state.basic != (header.has_value() && header->starts_with("Basic "))) {
    return "Basic sent without being asked for, or asked for and not sent";
  }
  return {};
}

std::string webdav_cfg(std::string_view text) {
  for (const auto& p : quorsel_share::syncfolders::cfg_local_paths(text)) {
    if (p.empty()) return "an empty local path";
    if (p.ends_with('/') || p.ends_with('\\')) return "a local path with a trailing separator";
    if (p.find('\n') != std::string::npos) return "a local path across lines";
  }
  return {};
}

std::string webdav_dropbox(std::string_view text) {
  const auto found = quorsel_share::syncfolders::dropbox_info_folders(text);
  if (found.size() > 2) return "more than the two Dropbox folders";
  for (const auto& f : found)
    if (f.label != "Dropbox" && f.label != "Dropbox (Business)") return "a Dropbox folder with another label";
  return {};
}

std::string webdav_account(std::string_view text) {
  const auto v = quorsel_core::json::parse(text);
  if (!v) return {};
  const auto account = dav::account_from_json(*v);
  if (!account) return {};
  const std::string written = quorsel_core::json::write_pretty(dav::account_to_json(*account));
  const auto again = quorsel_core::json::parse(written);
  if (!again) return "a written account record that does not parse";
  const auto back = dav::account_from_json(*again);
  if (!back || !(*back == *account)) return "an account record that does not read back as itself";
  if (quorsel_core::json::write_pretty(dav::account_to_json(*back)) != written) return "an account written differently twice";
  return {};
}

// The cloud settings files: what reads is safe to act on and reads back as itself.
std::string webdav_registry(std::string_view text) {
  namespace cloud = quorsel_share::cloud;
  const auto loaded = cloud::parse_registry(text);
  for (const auto& r : loaded.items) {
    if (!cloud::is_account_id(r.account)) return "a record with an id that is no folder name";
    if (!r.path.starts_with('/') || !dav::is_safe_remote_path(r.path)) return "a record whose path leaves the account";
    if (!r.working.is_absolute()) return "a record with a relative working path";
    for (const auto& other : loaded.items)
      if (&other != &r && cloud::same_path(other.working, r.working)) return "two records of one working copy";
  }
  const auto again = cloud::parse_registry(cloud::registry_text(loaded.items));
  if (again.damaged || again.items != loaded.items) return "a written registry that does not read back as itself";
  // A bad account is dropped and the others kept, each id once.
  const auto accounts = cloud::parse_accounts(text);
  for (const auto& a : accounts.items) {
    if (!cloud::is_account_id(a.id)) return "an account with an id that is no folder name";
    for (const auto& other : accounts.items)
      if (&other != &a && other.id == a.id) return "two accounts of one id";
  }
  return {};
}

}  // namespace

std::string check_webdav(Input input) {
  if (input.empty()) return {};
  const std::string_view text(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);
  if (input[0] >= 0xF0) return webdav_registry(text);
  switch (input[0] % 5) {
    case 0: return webdav_listing(text);
    case 1: return webdav_challenges(text);
    case 2: return webdav_cfg(text);
    case 3: return webdav_dropbox(text);
    default: return webdav_account(text);
  }
}

}  // namespace tirven::fuzz
