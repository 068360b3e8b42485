// Asking a timestamp authority for a token over HTTP.

#include <openssl/rand.h>

#include <algorithm>

#include "platform/net/http.h"
#include "sign/verify/tsp.h"

namespace quorsel_sign::tsp {
namespace http = tirven::platform::http;

std::expected<std::vector<std::uint8_t>, SignError> fetch(
    const std::string& url, std::span<const std::uint8_t> digest,
    const std::optional<std::pair<std::string, std::string>>& credentials, std::chrono::milliseconds time_limit) {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return std::unexpected(SignError::other("no random bytes for the nonce"));
  std::uint64_t nonce = 0;
  for (unsigned char b : random) nonce = (nonce << 8) | b;
  nonce >>= 1;
  auto query = request(digest, nonce);
  if (!query) return std::unexpected(query.error());

  http::Request r;
  r.url = url;
  r.method = http::Method::Post;
  r.content_type = "application/timestamp-query";
  r.body = std::move(*query);
  r.credentials = credentials;
  r.max_body = std::size_t{1} << 20;
  r.time_limit = time_limit;
  auto answer = http::exchange(r);
  if (!answer) {
    if (answer.error().stage == http::Failure::Stage::Body) return std::unexpected(SignError::other(answer.error().text));
    return std::unexpected(SignError::other("timestamp authority: " + answer.error().text));
  }
  auto token = token_from_response(answer->body);
  if (!token) return std::unexpected(token.error());

  // The token must stamp what was asked, answer this request, and be signed by its authority.
  const SignError other_data = SignError::other("the timestamp authority returned a token for other data");
  const auto facts = token_facts(*token);
  if (!facts || facts->imprint_algorithm != "2.16.840.1.101.3.4.2.1" || facts->nonce != nonce ||
      !std::equal(facts->imprint.begin(), facts->imprint.end(), digest.begin(), digest.end())) {
    return std::unexpected(other_data);
  }
  const auto check = verify(*token, {}, TrustStore{}, Covered::Token);
  if (!check || !check->digest_ok || !check->signature_ok) return std::unexpected(other_data);
  return token;
}

}  // namespace quorsel_sign::tsp
