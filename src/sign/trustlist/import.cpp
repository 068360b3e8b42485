// The EU List of Trusted Lists and the national lists it points to, each checked against the
// signers allowed for it, turned into trust anchors.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sign/trustlist/trustlist.h"

namespace quorsel_sign::trustlist {

namespace {

char tli_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool tli_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (tli_lower(a[i]) != tli_lower(b[i])) return false;
  }
  return true;
}

bool tli_is_lotl_pointer(const Pointer& p) { return p.tsl_type == kLotlType && tli_iequal(p.mime_type, kTslMime); }

bool tli_followed(const Pointer& p) {
  return p.tsl_type != kLotlType && (p.mime_type.empty() || tli_iequal(p.mime_type, kTslMime));
}

bool tli_contains(const std::vector<std::vector<std::uint8_t>>& set, const std::vector<std::uint8_t>& der) {
  for (const auto& c : set) {
    if (c == der) return true;
  }
  return false;
}

// Fixed-width decimal field; nothing unless every character is a digit.
std::optional<int> tli_digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::int64_t tli_days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool tli_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool is_network_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

std::optional<std::int64_t> rfc3339_seconds(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  const auto year = tli_digits(s, 0, 4), month = tli_digits(s, 5, 2), day = tli_digits(s, 8, 2);
  const auto hour = tli_digits(s, 11, 2), minute = tli_digits(s, 14, 2), second = tli_digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const int month_days = kDays[*month - 1] + (*month == 2 && tli_leap(*year) ? 1 : 0);
  if (*day > month_days || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t digits_from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == digits_from) return std::nullopt;
  }
  if (at >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    const auto oh = tli_digits(s, at + 1, 2), om = tli_digits(s, at + 4, 2);
    if (!oh || !om || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (s[at] == '+' ? 1 : -1) * (*oh * 3600 + *om * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  return tli_days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

std::expected<SignedList, std::string> read_signed(std::span<const std::uint8_t> bytes) {
  auto doc = xml::parse(bytes);
  if (!doc) return std::unexpected("XML: " + doc.error());
  auto list = parse_list(*doc);
  if (!list) return std::unexpected(std::move(list.error()));
  auto sig = xmldsig::verify_enveloped(*doc);
  if (!sig) return std::unexpected(std::move(sig.error()));
  return SignedList{std::move(*list), std::move(*sig)};
}

std::string resolve_url(std::string_view base, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return std::string(location);
  const auto slash = base.rfind('/');
  if (slash == std::string_view::npos) return std::string(location);
  while (location.starts_with("./")) location.remove_prefix(2);
  std::string out(base.substr(0, slash));
  out += '/';
  out += location;
  return out;
}

std::expected<Import, std::string> import_eu(const Options& options, const Fetch& fetch, const Progress& progress,
                                             const CancelQuery& cancelled) {
  progress(0, 1, "Downloading the EU List of Trusted Lists");
  const std::string address = options.lotl_url.empty() ? std::string(kDefaultLotl) : options.lotl_url;
  // Whoever answers a plain http request would choose every anchor.
  if (options.signers.empty() && address.starts_with("http://")) {
    return std::unexpected(std::string(
        "A List of Trusted Lists can be accepted on first use only over https or from a local file; choose its "
        "signers' certificates file first."));
  }
  const auto bytes = fetch(address);
  if (!bytes) return std::unexpected(bytes.error());
  auto lotl = read_signed(*bytes);
  if (!lotl) return std::unexpected("The List of Trusted Lists could not be verified: " + lotl.error());
  if (lotl->list.tsl_type != kLotlType) {
    return std::unexpected(std::string("The downloaded file is not a list of trusted lists."));
  }
  Import out;
  out.location = address;
  out.signer = cert_info(lotl->signature.signer);
  const auto& signer_der = lotl->signature.signer.der;
  if (options.signers.empty()) {
    out.first_use = true;
  } else if (!tli_contains(options.signers, signer_der)) {
    return std::unexpected("The List of Trusted Lists is signed by \u201c" + out.signer.name +
                           "\u201d, which is not one of the certificates allowed to sign it.");
  }
  if (options.previous_sequence && *options.previous_sequence > lotl->list.sequence) {
    return std::unexpected("The downloaded List of Trusted Lists (sequence " + std::to_string(lotl->list.sequence) +
                           ") is older than the one imported before (sequence " +
                           std::to_string(*options.previous_sequence) + ").");
  }
  out.issued = lotl->list.issued;
  out.next_update = lotl->list.next_update;
  out.sequence = lotl->list.sequence;

  std::vector<const Pointer*> follow;
  for (const Pointer& p : lotl->list.pointers) {
    if (tli_is_lotl_pointer(p)) out.signers.insert(out.signers.end(), p.certificates.begin(), p.certificates.end());
    if (tli_followed(p)) follow.push_back(&p);
  }

  const std::size_t n = follow.size();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::vector<std::vector<std::uint8_t>> collected;
  for (std::size_t i = 0; i < n; ++i) {
    const Pointer& p = *follow[i];
    if (cancelled()) return std::unexpected(std::string("Cancelled."));
    progress(i + 1, n + 1, "Checking the trusted list of " + p.territory);
    ListResult r;
    r.territory = p.territory;
    r.location = resolve_url(address, p.location);
    // A list that came over the network may not point at local files.
    if (is_network_address(address) && !is_network_address(r.location)) {
      r.error = r.location + ": unsupported address";
      out.lists.push_back(std::move(r));
      continue;
    }
    const auto list_bytes = fetch(r.location);
    if (!list_bytes && cancelled()) return std::unexpected(std::string("Cancelled."));
    if (!list_bytes) {
      r.error = list_bytes.error();
      out.lists.push_back(std::move(r));
      continue;
    }
    auto national = read_signed(*list_bytes);
    if (!national) {
      r.error = std::move(national.error());
      out.lists.push_back(std::move(r));
      continue;
    }
    const TrustedList& tl = national->list;
    r.sequence = tl.sequence;
    r.list_operator = tl.scheme_operator;
    r.next_update = tl.next_update;
    if (!tli_contains(p.certificates, national->signature.signer.der)) {
      r.error = "signed by \u201c" + cert_info(national->signature.signer).name +
                "\u201d, which the List of Trusted Lists does not name as a signer of this list";
      out.lists.push_back(std::move(r));
      continue;
    }
    if (!p.territory.empty() && !tl.territory.empty() && !tli_iequal(p.territory, tl.territory)) {
      r.error = "the list is for territory " + tl.territory + ", not " + p.territory;
      out.lists.push_back(std::move(r));
      continue;
    }
    if (const auto due = rfc3339_seconds(tl.next_update); due && *due < now) {
      r.problems.push_back("the list should have been replaced by " + tl.next_update);
    }
    for (const Service& s : tl.services) {
      const bool wanted_type = s.service_type == kCaQc || (options.include_timestamping && s.service_type == kTsaQtst);
      if (!wanted_type || s.status != kGranted) continue;
      for (const auto& der : s.certificates) {
        if (tli_contains(collected, der)) continue;
        const auto decoded = certificates_from_der(der);
        if (decoded.size() != 1 || decoded.front().der != der) continue;
        collected.push_back(der);
        out.anchors.push_back(Anchor{der, cert_info(decoded.front()).name, tl.territory, s.provider, s.name,
                                     s.service_type, s.status_since});
        ++r.anchors;
      }
    }
    out.lists.push_back(std::move(r));
  }
  if (n == 0) {
    progress(1, 1, "Done");
  } else {
    progress(n + 1, n + 1, "Done");
  }
  return out;
}

}  // namespace quorsel_sign::trustlist
