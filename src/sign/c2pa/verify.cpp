#include "sign/c2pa/verify.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

#include "sign/c2pa/cose.h"
#include "sign/c2pa/refs.h"
#include "sign/c2pa/store.h"
#include "sign/verify/tsp.h"

namespace quorsel_sign::c2pa {

namespace {

struct CvX509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using CvX509 = std::unique_ptr<X509, CvX509Free>;

CvX509 cv_x509(const Certificate& c) {
  if (c.der.empty() || c.der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = c.der.data();
  CvX509 x(d2i_X509(nullptr, &p, static_cast<long>(c.der.size())));
  ERR_clear_error();
  return x;
}

std::optional<std::time_t> cv_seconds(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return timegm(&tm);
}

std::string cv_utc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

bool cv_is_content_info(std::span<const std::uint8_t> b) {
  if (b.empty() || b.size() > static_cast<std::size_t>(LONG_MAX)) return false;
  const unsigned char* p = b.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(b.size()));
  ERR_clear_error();
  if (!cms) return false;
  CMS_ContentInfo_free(cms);
  return true;
}

// Working state of one check.
struct CvState {
  Report report;
  std::vector<std::string> problems;
  std::optional<std::string> unchecked;
  bool changed = false;
  void line(bool ok, std::string text) { report.checks.emplace_back(ok, std::move(text)); }
};

std::optional<std::string> cv_generator(const cbor::Value& claim) {
  if (auto t = text_value(claim, "claim_generator")) return t;
  const auto* info = lookup(claim, "claim_generator_info");
  if (!info) return std::nullopt;
  if (const auto* arr = info->get<cbor::Array>()) {
    if (arr->empty()) return std::nullopt;
    return generator_info(arr->front());
  }
  return generator_info(*info);
}

Action cv_action(const cbor::Value& e) {
  Action a;
  a.action = text_value(e, "action").value_or("");
  a.when = text_value(e, "when");
  a.description = text_value(e, "description");
  a.digital_source_type = text_value(e, "digitalSourceType");
  if (const auto* agent = lookup(e, "softwareAgent")) {
    if (const auto* t = agent->get<cbor::Text>()) {
      a.software_agent = *t;
    } else {
      a.software_agent = generator_info(*agent);
    }
  }
  return a;
}

}  // namespace

std::string Verdict::summary() const {
  struct {
    std::string operator()(const Valid&) const { return "Content Credentials are valid"; }
    std::string operator()(const UnknownSigner&) const {
      return "Content Credentials are intact, but the signer is unknown";
    }
    std::string operator()(const ChangedAfterSigning&) const {
      return "Content Credentials are intact, but the document was changed after they were signed";
    }
    std::string operator()(const Invalid& i) const { return "Content Credentials are INVALID: " + i.text; }
    std::string operator()(const Incomplete& i) const {
      return "Content Credentials could not be fully checked: " + i.text;
    }
  } visit;
  return std::visit(visit, v);
}

std::optional<std::string> generator_info(const cbor::Value& v) {
  const auto* name = lookup(v, "name");
  const auto* n = name ? name->get<cbor::Text>() : nullptr;
  if (!n) return std::nullopt;
  if (auto version = text_value(v, "version")) return *n + " " + *version;
  return *n;
}

std::vector<std::uint8_t> countersign_data(std::span<const std::uint8_t> protected_header,
                                           std::span<const std::uint8_t> payload) {
  return cbor::encode(cbor::Array{cbor::Value::text("CounterSignature"), cbor::Value::bytes(protected_header),
                                  cbor::Value(cbor::ByteString{}), cbor::Value::bytes(payload)});
}

bool signer_usage_allowed(const Certificate& cert) {
  const auto x = cv_x509(cert);
  if (!x) return false;
  const auto flags = X509_get_extension_flags(x.get());
  if (flags & EXFLAG_CA) return false;
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(x.get()) & KU_DIGITAL_SIGNATURE)) return false;
  if (!(flags & EXFLAG_XKUSAGE)) return true;
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x.get(), NID_ext_key_usage, nullptr, nullptr));
  ERR_clear_error();
  if (!eku) return false;
  bool allowed = false;
  bool any = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
    const ASN1_OBJECT* o = sk_ASN1_OBJECT_value(eku, i);
    char dotted[128];
    OBJ_obj2txt(dotted, sizeof dotted, o, 1);
    const std::string_view d(dotted);
    if (OBJ_obj2nid(o) == NID_anyExtendedKeyUsage) any = true;
    if (d == "1.3.6.1.5.5.7.3.4" || d == "1.3.6.1.5.5.7.3.36" || d == "1.3.6.1.4.1.62558.2.1" ||
        d == "1.3.6.1.4.1.311.76.59.1.9") {
      allowed = true;
    }
  }
  EXTENDED_KEY_USAGE_free(eku);
  return allowed && !any;
}

std::optional<std::pair<std::time_t, std::time_t>> validity_of(const Certificate& cert) {
  const auto x = cv_x509(cert);
  if (!x) return std::nullopt;
  const auto from = cv_seconds(X509_get0_notBefore(x.get()));
  const auto to = cv_seconds(X509_get0_notAfter(x.get()));
  if (!from || !to) return std::nullopt;
  return std::pair{*from, *to};
}

Report verify(std::span<const std::uint8_t> store_bytes, const std::optional<Content>& content, const TrustStore& trust,
              std::optional<std::time_t> now) {
  const std::time_t clock = now.value_or(std::time(nullptr));
  const auto store = parse_store(store_bytes);
  if (!store) {
    Report r;
    r.verdict.v = Invalid{"the manifest store cannot be read (" + store.error() + ")"};
    return r;
  }
  CvState s;
  Report& r = s.report;
  const Manifest& active = store->back();
  const cbor::Value& claim = active.claim;
  r.manifest_count = store->size();
  r.label = active.label;
  r.claim_version = active.claim_label == "c2pa.claim.v2" ? 2 : 1;
  r.generator = cv_generator(claim).value_or("unknown");
  r.title = text_value(claim, "dc:title");
  r.format = text_value(claim, "dc:format");
  r.instance_id = text_value(claim, "instanceID");
  const auto default_alg = text_value(claim, "alg");

  // Assertion references.
  std::vector<const Assertion*> verified;
  const auto refs = assertion_refs(claim);
  if (refs.empty()) s.problems.push_back("the claim references no assertions");
  for (const auto* element : refs) {
    const auto ref = read_hashed_uri(*element, default_alg);
    const auto found = resolve(*store, active, ref.url);
    if (!found || found->kind != Found::Kind::Assertion) {
      s.line(false, "Assertion " + ref.url + " is missing");
      s.problems.push_back("the referenced assertion " + ref.url + " is missing");
      continue;
    }
    const auto h = hash_named(ref.alg);
    if (!h) {
      s.unchecked = "the hash algorithm " + ref.alg + " is not supported";
      continue;
    }
    const auto& a = *found->assertion;
    if (rawsig::digest(*h, a.data) == ref.hash) {
      s.line(true, "Assertion " + a.label + " matches its hash");
      verified.push_back(&a);
      r.assertions.push_back(a.label);
    } else {
      s.line(false, "Assertion " + a.label + " does not match its hash");
      s.problems.push_back("the assertion " + a.label + " was changed after signing");
    }
  }

  // Own signature reference.
  {
    const auto sig_url = text_value(claim, "signature");
    const auto target = sig_url ? resolve(*store, active, *sig_url) : std::nullopt;
    if (!target || target->kind != Found::Kind::Signature || target->manifest != &active) {
      s.problems.push_back("the claim does not reference its own signature");
    }
  }

  // Claim signature, trust, timestamp, validity.
  const auto sig = check_signature(active);
  if (!sig) {
    if (sig.error().find("not supported") != std::string::npos) {
      s.unchecked = sig.error();
    } else {
      s.line(false, "Claim signature: " + sig.error());
      s.problems.push_back(sig.error());
    }
  } else {
    const Cose& cose = sig->cose;
    const Certificate& leaf = cose.certificates.front();
    r.signature_alg = cose_alg_name(cose.alg);
    r.signer = cert_info(leaf);
    if (sig->matches) {
      s.line(true, "The claim signature (" + r.signature_alg + ") is intact");
    } else {
      s.line(false, "The claim signature does not match");
      s.problems.push_back("the claim signature does not match the claim");
    }
    // A token fixes the signing time only when its authority is trusted; anyone can make one.
    std::optional<std::time_t> stamped;
    for (const auto& [v2, bytes] : cose.timestamps) {
      std::vector<std::uint8_t> token = bytes;
      if (!cv_is_content_info(bytes)) {
        if (auto t = tsp::token_from_response(bytes)) token = std::move(*t);
      }
      const auto payload = v2 ? cbor::encode(cbor::Value(cose.signature)) : active.claim_bytes;
      const auto info = tsp::verify_token(token, countersign_data(cose.protected_header, payload), trust);
      if (!info || !info->valid) {
        s.line(false, "The timestamp does not match the signature");
        r.timestamp_note = "The embedded timestamp could not be verified; the signing time is unknown.";
        continue;
      }
      const std::string authority = info->signer.value_or("an unknown authority");
      s.line(true, "Timestamp from " + authority + " (" + (info->trusted ? "trusted" : "authority not trusted") + ")");
      if (info->trusted) {
        r.signed_at = info->time;
        r.timestamp_note.reset();
        stamped = info->unix_time;
      } else {
        r.timestamp_note = "The timestamp authority is not in your trusted certificates.";
      }
      break;
    }
    const std::time_t at = stamped.value_or(clock);
    const std::vector<Certificate> others(cose.certificates.begin() + 1, cose.certificates.end());
    const auto chain = chain_to_anchor(leaf, others, trust, at, Role::Signer);
    r.chain = chain.chain;
    r.trusted = chain.trusted && signer_usage_allowed(leaf);
    if (r.trusted) {
      s.line(true, "The signer's certificate chains to a trusted certificate");
    } else {
      s.line(false, "The signer's certificate is not in your trusted certificates");
    }
    const auto validity = validity_of(leaf);
    if (!validity || at < validity->first || at > validity->second) {
      s.line(false, "The signing certificate was not valid at " + cv_utc(at));
      s.problems.push_back(stamped ? "the signing certificate was not valid at the time of signing"
                                   : "the signing certificate has expired or is not yet valid");
    }
  }

  // Update manifests, then the content binding.
  auto chain = follow_updates(*store, active, verified, default_alg);
  for (auto& line : chain.checks) r.checks.push_back(std::move(line));
  if (chain.problem) s.problems.push_back(*chain.problem);
  std::vector<const Assertion*> hard;
  for (const auto* a : chain.verified) {
    if (a->kind().starts_with("c2pa.hash.")) hard.push_back(a);
  }
  const Assertion* data_hash = nullptr;
  for (const auto* a : hard) {
    if (a->kind() == "c2pa.hash.data") {
      data_hash = a;
      break;
    }
  }
  if (hard.empty()) {
    if (s.problems.empty()) s.problems.push_back("the credentials are not bound to any content (no hard binding)");
  } else if (!data_hash) {
    s.unchecked = "the content binding " + std::string(hard.front()->kind()) + " is not supported";
  } else if (!content) {
    s.line(true, "The content binding was not checked (content not available)");
  } else if (const auto* v = std::get_if<cbor::Value>(&data_hash->content); !v) {
    s.problems.push_back("the content hash assertion cannot be read");
  } else {
    const auto outcome = check_data_hash(*v, *content, chain.alg);
    if (!outcome) {
      s.line(false, "Content hash: " + outcome.error());
      s.problems.push_back(outcome.error());
    } else if (outcome->kind == HashOutcome::Kind::Matches) {
      s.line(true, "The content matches the signed hash");
    } else if (outcome->kind == HashOutcome::Kind::EarlierRevision) {
      s.line(true, "The first " + std::to_string(outcome->revision_end) +
                       " bytes (an earlier revision) match the signed hash");
      s.changed = true;
    } else {
      s.line(false, "The content does not match the signed hash");
      s.problems.push_back("the content was changed after the credentials were signed");
    }
  }

  // Actions and ingredients of the active manifest's verified assertions.
  for (const auto* a : verified) {
    const auto* v = std::get_if<cbor::Value>(&a->content);
    if (!v) continue;
    const auto kind = a->kind();
    if (kind == "c2pa.actions" || kind == "c2pa.actions.v2") {
      const auto* list = lookup(*v, "actions");
      const auto* arr = list ? list->get<cbor::Array>() : nullptr;
      if (arr) {
        for (const auto& e : *arr) r.actions.push_back(cv_action(e));
      }
    } else if (kind == "c2pa.ingredient" || kind == "c2pa.ingredient.v2" || kind == "c2pa.ingredient.v3") {
      Ingredient ing;
      ing.title = text_value(*v, "dc:title").value_or("untitled");
      ing.format = text_value(*v, "dc:format");
      ing.relationship = text_value(*v, "relationship").value_or("componentOf");
      auto st = ingredient_status(*store, active, *v, default_alg);
      ing.manifest = std::move(st.manifest);
      ing.status = std::move(st.status);
      r.ingredients.push_back(std::move(ing));
    }
  }

  if (!s.problems.empty()) {
    r.verdict.v = Invalid{s.problems.front()};
  } else if (s.unchecked) {
    r.verdict.v = Incomplete{*s.unchecked};
  } else if (s.changed) {
    r.verdict.v = ChangedAfterSigning{};
  } else if (r.trusted) {
    r.verdict.v = Valid{};
  } else {
    r.verdict.v = UnknownSigner{};
  }
  return std::move(s.report);
}

}  // namespace quorsel_sign::c2pa
