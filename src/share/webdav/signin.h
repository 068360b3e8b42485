#pragma once
// Basic and Digest sign-in (Digest as in RFC 7616, and the RFC 2069 form when the server
// offers no "auth" quality of protection; MD5, SHA-256 and their -sess forms). One state per
// client, behind the client's mutex: what the server taught (its Digest challenge and nonce
// count, or that it wants Basic) serves every later request.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "share/webdav/types.h"

namespace quorsel_share::webdav {

struct Challenge {
  std::string realm;                 // empty when the server gave none
  std::string nonce;
  std::string algorithm;             // as spelled by the server; "MD5" when absent
  std::optional<std::string> opaque;
  std::optional<std::string> qop;    // the "auth" token as spelled, when offered

  friend bool operator==(const Challenge&, const Challenge&) = default;
};

struct AuthState {
  std::optional<Challenge> challenge;  // present: every request is signed with Digest
  std::uint32_t nc = 0;
  bool basic = false;

  // Basic from the first request for a Basic account; otherwise nothing until asked.
  static AuthState start(AuthKind kind) { return AuthState{std::nullopt, 0, kind == AuthKind::Basic}; }
};

// The parameters of one challenge, read from just after its scheme name; names as written,
// quoted values unescaped. Reading stops at a name that holds a space (the next scheme).
std::vector<std::pair<std::string, std::string>> auth_params(std::string_view text);

// H of the Digest computation: lower-case hexadecimal SHA-256 when `algorithm` (upper-cased)
// begins with "SHA-256", else MD5.
std::string digest_response(std::string_view algorithm, std::string_view text);

// Whether any "www-authenticate" value offers Basic.
bool offers_basic(std::span<const std::string> values);
// The first usable Digest challenge, a later SHA-256 one preferred over an MD5 one.
std::optional<Challenge> choose_challenge(std::span<const std::string> values);

// The Authorization value for a request, or nothing. Advances the nonce count. `cnonce`
// empty: a fresh random one (tests pass their own).
std::optional<std::string> authorization(AuthState& state, std::string_view user, std::string_view password,
                                         std::string_view method, std::string_view uri, std::string_view cnonce = {});

// After a 401: updates the state from the reply's challenges and says whether to send again.
bool after_challenge(AuthState& state, AuthKind kind, std::span<const std::string> values, bool retried);

}  // namespace quorsel_share::webdav
