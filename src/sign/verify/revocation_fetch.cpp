// Revocation data fetched from the responders and distribution points a chain names.

#include <algorithm>
#include <ctime>

#include "platform/net/http.h"
#include "sign/verify/revocation.h"

namespace quorsel_sign::revocation {
namespace rev_fetch {
namespace http = tirven::platform::http;
namespace {

using Clock = std::chrono::steady_clock;

// One online search, sharing the signature's deadline.
RevocationData search(const Certificate& cert, const Certificate& issuer, const FetchLimits& limits,
                      Clock::time_point deadline) {
  RevocationData out;
  const std::time_t now = std::time(nullptr);
  const auto time_left = [&]() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::min(left, limits.per_request);
  };
  if (auto query = ocsp_request(cert, issuer)) {
    const auto urls = ocsp_urls(cert);
    for (std::size_t k = 0; k < urls.size() && k < kMaxAddresses; ++k) {
      const auto left = time_left();
      if (left.count() <= 0) return out;
      http::Request r;
      r.url = urls[k];
      r.method = http::Method::Post;
      r.content_type = "application/ocsp-request";
      r.body = *query;
      r.max_body = std::size_t{1} << 20;
      r.time_limit = left;
      const auto answer = http::exchange(r);
      if (!answer) continue;
      if (check_ocsp(answer->body, cert, issuer, now)) {
        out.ocsp.push_back(answer->body);
        return out;
      }
    }
  }
  const auto urls = crl_urls(cert);
  for (std::size_t k = 0; k < urls.size() && k < kMaxAddresses; ++k) {
    const auto left = time_left();
    if (left.count() <= 0) return out;
    http::Request r;
    r.url = urls[k];
    r.max_body = std::size_t{32} << 20;
    r.time_limit = left;
    const auto answer = http::exchange(r);
    if (!answer) continue;
    if (check_crl(answer->body, cert, issuer, now)) {
      out.crls.push_back(answer->body);
      return out;
    }
  }
  return out;
}

}  // namespace
}  // namespace rev_fetch

RevocationData fetch(const Certificate& cert, const Certificate& issuer, const FetchLimits& limits) {
  return rev_fetch::search(cert, issuer, limits, rev_fetch::Clock::now() + limits.per_request * 2 * kMaxAddresses);
}

std::expected<RevocationData, SignError> fetch_for_signature(std::span<const std::uint8_t> cms,
                                                             const TrustStore& store, const FetchLimits& limits) {
  const auto deadline = rev_fetch::Clock::now() + limits.per_signature;
  auto certs = chain(cms, {}, store);
  if (!certs) return std::unexpected(certs.error());
  RevocationData out;
  for (const Certificate& c : *certs) out.certs.push_back(c.der);
  for (std::size_t k = 0; k + 1 < certs->size(); ++k)
    out.extend(rev_fetch::search((*certs)[k], (*certs)[k + 1], limits, deadline));
  return out;
}

}  // namespace quorsel_sign::revocation
