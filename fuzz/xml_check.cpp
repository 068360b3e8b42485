#include <string>

#include "checks.h"
#include "sign/xml/xml.h"
#include "sign/xmldsig/xmldsig.h"

namespace tirven::fuzz {

// A document that parses is canonicalized both ways; a canonical form parses again and is its
// own canonical form. The signature check then ends in a message or in a signer that is among
// the certificates it reports.
std::string check_xml(Input input) {
  namespace sx = quorsel_sign::xml;
  auto doc = sx::parse(input);
  if (!doc) {
    if (doc.error().empty()) return "a refusal without a message";
    return {};
  }
  for (const auto kind : {sx::Method::Kind::Inclusive, sx::Method::Kind::Exclusive}) {
    const sx::Method method{kind, {}, true};
    const auto once = sx::canonicalize(*doc, nullptr, nullptr, method);
    if (!once) continue;  // relative namespace names, which canonical XML refuses
    const auto again = sx::parse(*once);
    if (!again) return "the canonical form does not parse: " + again.error();
    const auto twice = sx::canonicalize(*again, nullptr, nullptr, method);
    if (!twice) return "the canonical form cannot be canonicalized: " + twice.error();
    if (*twice != *once) return "the canonical form changes when canonicalized again";
  }
  const auto sig = quorsel_sign::xmldsig::verify_enveloped(*doc);
  if (!sig) {
    if (sig.error().empty()) return "a failed check without a message";
    return {};
  }
  bool listed = false;
  for (const auto& c : sig->certificates) listed = listed || c == sig->signer;
  if (!listed) return "the signer is not among the certificates";
  if (sig->algorithm.empty()) return "a signature without an algorithm name";
  return {};
}

}  // namespace tirven::fuzz
