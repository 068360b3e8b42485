// Reading a trusted list's contents from the parsed tree.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "sign/certs/certs.h"
#include "sign/trustlist/trustlist.h"
#include "sign/xmldsig/xmldsig.h"

namespace quorsel_sign::trustlist {

namespace {

bool tl_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string tl_trim(std::string_view s) {
  while (!s.empty() && tl_is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && tl_is_blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

const xml::Element* tl_first(const xml::Element* e, std::string_view local) {
  return e != nullptr ? e->child(kTslNs, local) : nullptr;
}

std::vector<const xml::Element*> tl_all(const xml::Element* e, std::string_view local) {
  if (e == nullptr) return {};
  return e->children_named(kTslNs, local);
}

// "+"? digits, nothing else, no overflow.
std::optional<std::uint64_t> tl_sequence(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool tl_lang_en(const xml::Element& e) {
  for (const auto& a : e.attributes) {
    if (a.ns == xml::kXmlNamespace && a.name == "lang") {
      return a.value.size() == 2 && (a.value[0] == 'e' || a.value[0] == 'E') &&
             (a.value[1] == 'n' || a.value[1] == 'N');
    }
  }
  return false;
}

}  // namespace

std::string txt(const xml::Element* e) { return e != nullptr ? tl_trim(e->text()) : std::string(); }

std::string name_of(const xml::Element* e) {
  const auto names = tl_all(e, "Name");
  if (names.empty()) return {};
  for (const xml::Element* n : names) {
    if (tl_lang_en(*n)) return txt(n);
  }
  return txt(names.front());
}

std::vector<std::vector<std::uint8_t>> certificates_of(const xml::Element* e) {
  std::vector<std::vector<std::uint8_t>> out;
  if (e == nullptr) return out;
  for (const xml::Element* d : e->descendants()) {
    if (d->ns != kTslNs || d->name != "X509Certificate") continue;
    auto der = xmldsig::b64(d->text());
    if (!der) continue;
    const auto certs = certificates_from_der(*der);
    // A bundle that happens to decode is not one certificate.
    if (certs.size() == 1 && certs.front().der == *der) out.push_back(std::move(*der));
  }
  return out;
}

std::expected<TrustedList, std::string> parse_list(const xml::Document& doc) {
  const xml::Element& root = doc.root;
  if (root.ns != kTslNs || root.name != "TrustServiceStatusList") {
    return std::unexpected(std::string("this is not an ETSI trusted list"));
  }
  const xml::Element* scheme = root.child(kTslNs, "SchemeInformation");
  if (scheme == nullptr) return std::unexpected(std::string("the list has no scheme information"));

  const xml::Element* seq_el = tl_first(scheme, "TSLSequenceNumber");
  const auto seq = seq_el != nullptr ? tl_sequence(txt(seq_el)) : std::nullopt;
  if (!seq) return std::unexpected(std::string("the list has no valid sequence number"));

  TrustedList out;
  out.sequence = *seq;
  out.tsl_type = txt(tl_first(scheme, "TSLType"));
  out.territory = txt(tl_first(scheme, "SchemeTerritory"));
  out.issued = txt(tl_first(scheme, "ListIssueDateTime"));
  out.scheme_operator = name_of(tl_first(scheme, "SchemeOperatorName"));
  out.next_update = txt(tl_first(tl_first(scheme, "NextUpdate"), "dateTime"));

  for (const xml::Element* p : tl_all(tl_first(scheme, "PointersToOtherTSL"), "OtherTSLPointer")) {
    Pointer ptr;
    ptr.location = txt(tl_first(p, "TSLLocation"));
    ptr.certificates = certificates_of(tl_first(p, "ServiceDigitalIdentities"));
    for (const xml::Element* info : tl_all(tl_first(p, "AdditionalInformation"), "OtherInformation")) {
      for (const xml::Element* c : info->elements()) {
        if (c->ns == kTslNs && c->name == "TSLType") {
          ptr.tsl_type = txt(c);
        } else if (c->ns == kTslNs && c->name == "SchemeTerritory") {
          ptr.territory = txt(c);
        } else if (c->ns == kTslAdditionalNs && c->name == "MimeType") {
          ptr.mime_type = txt(c);
        }
      }
    }
    out.pointers.push_back(std::move(ptr));
  }

  static constexpr std::array<std::string_view, 2> kTspNamePath{"TSPInformation", "TSPName"};
  for (const xml::Element* tsp : tl_all(tl_first(&root, "TrustServiceProviderList"), "TrustServiceProvider")) {
    const std::string provider = name_of(tsp->path(kTslNs, kTspNamePath));
    for (const xml::Element* svc : tl_all(tl_first(tsp, "TSPServices"), "TSPService")) {
      const xml::Element* info = tl_first(svc, "ServiceInformation");
      if (info == nullptr) continue;
      Service s;
      s.provider = provider;
      s.name = name_of(tl_first(info, "ServiceName"));
      s.service_type = txt(tl_first(info, "ServiceTypeIdentifier"));
      s.status = txt(tl_first(info, "ServiceStatus"));
      s.status_since = txt(tl_first(info, "StatusStartingTime"));
      s.certificates = certificates_of(tl_first(info, "ServiceDigitalIdentity"));
      out.services.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace quorsel_sign::trustlist
