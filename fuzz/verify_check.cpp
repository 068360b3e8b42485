#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "sign/verify/tsp.h"
#include "sign/verify/verify.h"

namespace tirven::fuzz {

std::string check_verify(Input bytes) {
  using namespace quorsel_sign;
  // With no anchors nothing may come out trusted, whatever the bytes claim.
  const TrustStore none;
  const std::vector<std::uint8_t> data{'%', 'P', 'D', 'F'};
  for (const Covered kind : {Covered::Detached, Covered::Token}) {
    const auto v = verify(bytes, data, none, kind);
    if (!v) continue;
    if (!v->identity_unknown) return "a signature is trusted without any anchor";
    if (!v->signer && (v->signature_ok || !v->chain.empty())) return "a signature without a signer certificate verified";
    if (v->digest_algorithm != "SHA-1" && v->digest_algorithm != "SHA-256" && v->digest_algorithm != "SHA-384" &&
        v->digest_algorithm != "SHA-512") {
      return "a signature with digest \"" + v->digest_algorithm + "\" was checked";
    }
    if (v->problems.empty()) return "an untrusted signature has no problem sentence";
    if (v->timestamp && v->timestamp->trusted) return "a timestamp is trusted without any anchor";
    if (v->weak_algorithm != (std::find(v->problems.begin(), v->problems.end(), std::string(kWeakSentence)) !=
                              v->problems.end())) {
      return "the weak-algorithm flag and sentence disagree";
    }
  }
  const auto token_info = tsp::verify_token(bytes, data, none);
  if (token_info && token_info->trusted) return "a token is trusted without any anchor";
  if (const auto token = tsp::token_from_response(bytes)) {
    const auto inner = tsp::verify_token(*token, data, none);
    if (inner && inner->trusted) return "a token from a response is trusted without any anchor";
  }
  return {};
}

}  // namespace tirven::fuzz
