#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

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

// A trusted list's contents: one of the three refusals, or texts trimmed at both ends and only
// certificates that decode as exactly one certificate.
std::string check_trustlist(Input input) {
  namespace tl = quorsel_sign::trustlist;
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
