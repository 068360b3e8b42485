#include <string>
#include <string_view>
#include <vector>
#include <cstdint>
#include <expected>

#include "checks.h"
#include "sign/certs/certs.h"
#include "sign/trustlist/trustlist.h"
#include "sign/xml/xml.h"

namespace tirven::fuzz {

namespace {

bool trustlist_fuzz_trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

bool trustlist_fuzz_one_cert(const std::vector<std::uint8_t>& der) {
  const auto certs = quorsel_sign::certificates_from_der(der);
  return certs.size() == 1 && certs.front().der == der;
}

}  // namespace

namespace {

// The input cut at each "\n--8<--\n": the first piece is the list of lists, each later fetch
// gets the next piece.
std::string trustlist_fuzz_import(std::string_view input) {
  namespace tl = quorsel_sign::trustlist;
  static constexpr std::string_view kCut = "\n--8<--\n";
  std::vector<std::string_view> pieces;
  for (;;) {
    // libstdc++'s find forms a pointer before the text when the text is shorter than the marker.
    const auto cut = input.size() < kCut.size() ? std::string_view::npos : input.find(kCut);
    pieces.push_back(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + kCut.size());
  }
  std::size_t next = 0;
  std::size_t fetches = 0;
  const auto fetch = [&](const std::string& address) -> std::expected<std::vector<std::uint8_t>, std::string> {
    ++fetches;
    if (next >= pieces.size()) return std::unexpected(address + ": not served");
    const auto p = pieces[next++];
    return std::vector<std::uint8_t>(p.begin(), p.end());
  };
  tl::Options options;
  options.lotl_url = "https://lists.test/lotl.xml";
  options.include_timestamping = true;
  std::size_t last_done = 0;
  bool backwards = false;
  const auto r = tl::import_eu(
      options, fetch,
      [&](std::size_t done, std::size_t total, const std::string&) {
        backwards = backwards || done < last_done || done > total;
        last_done = done;
      },
      [] { return false; });
  if (backwards) return "progress went backwards or past its total";
  if (!r) return r.error().empty() ? "an import failure without a message" : "";
  if (!r->first_use) return "no signers were given, yet the signer was checked";
  std::size_t counted = 0;
  for (const auto& l : r->lists) counted += l.anchors;
  if (counted != r->anchors.size()) return "the lists' anchor counts do not add up";
  for (std::size_t i = 0; i < r->anchors.size(); ++i) {
    if (!trustlist_fuzz_one_cert(r->anchors[i].der)) return "an anchor that is not one certificate";
    for (std::size_t j = 0; j < i; ++j) {
      if (r->anchors[j].der == r->anchors[i].der) return "the same anchor twice";
    }
  }
  // Every fetch after the first is a national list with a result of its own.
  if (fetches == 0 || r->lists.size() + 1 < fetches) return "a fetch without a list result";
  return {};
}

}  // namespace

// A trusted list's contents: one of the three refusals, or texts trimmed at both ends and only
// certificates that decode as exactly one certificate. Signed lists and the whole import over
// the input's pieces end in a message or in consistent anchors.
std::string check_trustlist(Input input) {
  namespace tl = quorsel_sign::trustlist;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (auto e = trustlist_fuzz_import(text); !e.empty()) return e;
  if (const auto s = tl::read_signed(input); !s && s.error().empty()) return "a signed-list refusal without a message";
  auto doc = quorsel_sign::xml::parse(input);
  if (!doc) return {};
  const auto list = tl::parse_list(*doc);
  if (!list) {
    const std::string& e = list.error();
    if (e != "this is not an ETSI trusted list" && e != "the list has no scheme information" &&
        e != "the list has no valid sequence number") {
      return "an unexpected refusal: " + e;
    }
    return {};
  }
  for (std::string_view s : {std::string_view(list->tsl_type), std::string_view(list->territory),
                             std::string_view(list->scheme_operator), std::string_view(list->issued),
                             std::string_view(list->next_update)}) {
    if (!trustlist_fuzz_trimmed(s)) return "an untrimmed scheme text";
  }
  for (const auto& p : list->pointers) {
    if (!trustlist_fuzz_trimmed(p.location) || !trustlist_fuzz_trimmed(p.territory)) return "an untrimmed pointer text";
    for (const auto& c : p.certificates) {
      if (!trustlist_fuzz_one_cert(c)) return "a pointer certificate that is not one certificate";
    }
  }
  for (const auto& s : list->services) {
    if (!trustlist_fuzz_trimmed(s.name) || !trustlist_fuzz_trimmed(s.status)) return "an untrimmed service text";
    for (const auto& c : s.certificates) {
      if (!trustlist_fuzz_one_cert(c)) return "a service certificate that is not one certificate";
    }
  }
  return {};
}

}  // namespace tirven::fuzz
