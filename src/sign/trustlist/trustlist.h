#pragma once
// The contents of one ETSI trusted list (a Trust Service Status List): the scheme information,
// the pointers to other lists and every trust service. The EU List of Trusted Lists and the
// national lists share the form. Reading it checks no signature and trusts nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/xml/xml.h"
#include "sign/xmldsig/xmldsig.h"

namespace quorsel_sign::trustlist {

inline constexpr std::string_view kTslNs = "http://uri.etsi.org/02231/v2#";
inline constexpr std::string_view kTslAdditionalNs = "http://uri.etsi.org/02231/v2/additionaltypes#";

struct Pointer {
  std::string location;
  std::string territory;  // the last SchemeTerritory of its additional information
  std::string tsl_type;
  std::string mime_type;
  std::vector<std::vector<std::uint8_t>> certificates;  // DER, as decoded
};

struct Service {
  std::string provider;
  std::string name;
  std::string service_type;  // identifier URI, as written
  std::string status;        // identifier URI, as written
  std::string status_since;
  std::vector<std::vector<std::uint8_t>> certificates;
};

struct TrustedList {
  std::string tsl_type;
  std::string territory;
  std::string scheme_operator;
  std::string issued;       // as written
  std::string next_update;  // as written, not parsed here
  std::vector<Pointer> pointers;
  std::vector<Service> services;  // providers in order, each provider's services in order
  std::uint64_t sequence = 0;
};

// Only a foreign root, a missing SchemeInformation or a bad sequence number fail; any other
// missing part reads as empty.
std::expected<TrustedList, std::string> parse_list(const xml::Document& doc);

// The element's whole text trimmed at both ends; no element gives "".
std::string txt(const xml::Element* e);
// The Name child marked xml:lang "en" (any case), else the first Name child, trimmed.
std::string name_of(const xml::Element* e);
// Every X509Certificate at or below the element whose text decodes as one DER certificate.
std::vector<std::vector<std::uint8_t>> certificates_of(const xml::Element* e);

// --- reading signed lists and importing the EU lists ---

inline constexpr std::string_view kDefaultLotl = "https://ec.europa.eu/tools/lotl/eu-lotl.xml";
inline constexpr std::string_view kLotlType = "http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUlistofthelists";
inline constexpr std::string_view kTslMime = "application/vnd.etsi.tsl+xml";
inline constexpr std::string_view kCaQc = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
inline constexpr std::string_view kTsaQtst = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
inline constexpr std::string_view kGranted = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";

struct Options {
  std::optional<std::uint64_t> previous_sequence;
  std::string lotl_url;                                // empty: kDefaultLotl
  std::vector<std::vector<std::uint8_t>> signers;      // empty: accepted on first use
  bool include_timestamping = false;
};

struct Anchor {
  std::vector<std::uint8_t> der;
  std::string subject;  // cert_info's name
  std::string territory;
  std::string provider;
  std::string service;
  std::string service_type;
  std::string status_since;
};

struct ListResult {
  std::optional<std::uint64_t> sequence;  // none when fetching or reading failed
  std::string territory;                  // the pointer's
  std::string location;                   // after resolve_url
  std::string list_operator;
  std::string next_update;
  std::optional<std::string> error;       // set when the list was not accepted
  std::vector<std::string> problems;      // warnings of an accepted list
  std::size_t anchors = 0;                // new anchors only
};

struct Import {
  std::string location;
  std::string issued;
  std::string next_update;
  CertInfo signer;
  std::vector<std::vector<std::uint8_t>> signers;  // learnt from the pointers to lists of lists
  std::vector<ListResult> lists;
  std::vector<Anchor> anchors;  // no two with the same bytes
  std::uint64_t sequence = 0;
  bool first_use = false;
};

using Fetch = std::function<std::expected<std::vector<std::uint8_t>, std::string>(const std::string& address)>;
using Progress = std::function<void(std::size_t done, std::size_t total, const std::string& text)>;
using CancelQuery = std::function<bool()>;

struct SignedList {
  TrustedList list;
  xmldsig::XmlSignature signature;
};

// Parsed, read and its enveloped signature checked; which signer may sign it is not asked.
std::expected<SignedList, std::string> read_signed(std::span<const std::uint8_t> bytes);

// A pointer's location against the list of lists' address: "://" kept, else the base's folder
// with leading "./" dropped; nothing else is resolved.
std::string resolve_url(std::string_view base, std::string_view location);

// The moment an RFC 3339 date-time names, as seconds since 1970; nothing when it does not read.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text);

// What fetch_url reads at most, from a file or as a body.
inline constexpr std::uint64_t kMaxListBytes = 64u << 20;

struct FetchOptions {
  CancelQuery cancelled;  // asked while a download runs
  std::string ca_file;    // https authorities in place of the system's (tests)
};

// file:// (regular files only), http:// or https:// (90 s, redirects checked); anything else
// gives [address] ": unsupported address".
std::expected<std::vector<std::uint8_t>, std::string> fetch_url(const std::string& address,
                                                                 const FetchOptions& options = {});
bool is_network_address(std::string_view address);

// Fetch, progress and the cancel query are called on the caller's thread, one at a time.
std::expected<Import, std::string> import_eu(const Options& options, const Fetch& fetch, const Progress& progress,
                                             const CancelQuery& cancelled);

}  // namespace quorsel_sign::trustlist
