#include "share/webdav/signin.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "core/syntax/utf8.h"
#include "share/util/util.h"

namespace quorsel_share::webdav {

namespace {

std::string si_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string si_upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

bool si_iequal(std::string_view a, std::string_view b) { return si_lower(a) == si_lower(b); }

std::string_view si_trim(std::string_view s) { return quorsel_core::utf8::trim_white_space(s); }

const std::string* si_param(const std::vector<std::pair<std::string, std::string>>& params, std::string_view name) {
  for (const auto& [k, v] : params)
    if (si_iequal(k, name)) return &v;
  return nullptr;
}

bool si_usable(std::string_view algorithm) {
  const std::string up = si_upper(algorithm);
  return up == "MD5" || up == "SHA-256" || up == "MD5-SESS" || up == "SHA-256-SESS";
}

// Backslashes doubled, then quotes escaped: the quoted-string form of a parameter.
std::string si_quoted(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<Challenge> si_parse_one(std::string_view value) {
  const std::string lower = si_lower(value);
  const auto at = lower.find("digest ");
  if (at == std::string::npos) return std::nullopt;
  const auto params = auth_params(value.substr(at + 7));
  const auto* nonce = si_param(params, "nonce");
  if (!nonce) return std::nullopt;
  Challenge c;
  c.nonce = *nonce;
  if (const auto* r = si_param(params, "realm")) c.realm = *r;
  const auto* alg = si_param(params, "algorithm");
  c.algorithm = alg ? *alg : "MD5";
  if (const auto* o = si_param(params, "opaque")) c.opaque = *o;
  if (const auto* q = si_param(params, "qop")) {
    std::string_view rest = *q;
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view token = si_trim(rest.substr(0, comma));
      if (si_iequal(token, "auth")) {
        c.qop = std::string(token);
        break;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return c;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> auth_params(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  const auto skip_separators = [&] {
    while (i < text.size()) {
      if (text[i] == ',') {
        ++i;
        continue;
      }
      std::size_t next = i;
      const char32_t cp = quorsel_core::utf8::next(text, next);
      if (!quorsel_core::utf8::is_white_space(cp)) break;
      i = next;
    }
  };
  while (true) {
    skip_separators();
    const auto end = text.find_first_of("=,", i);
    const std::string_view name = si_trim(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) break;
    if (end == std::string_view::npos) break;  // a last name without "=": ignored
    i = end;
    if (text[i] == ',') continue;  // a name without "=": ignored
    ++i;                           // past "="
    std::string value;
    std::size_t lead = i;
    while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
    if (lead < text.size() && text[lead] == '"') {
      i = lead + 1;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value.push_back(text[i]);
        ++i;
      }
      if (i < text.size()) ++i;  // the closing quote
    } else {
      const auto comma = text.find(',', i);
      value = std::string(si_trim(text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i)));
      i = comma == std::string_view::npos ? text.size() : comma;
    }
    out.emplace_back(std::string(name), std::move(value));
  }
  return out;
}

std::string digest_response(std::string_view algorithm, std::string_view text) {
  const bool sha = si_upper(algorithm).starts_with("SHA-256");
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md.data(), &len, sha ? EVP_sha256() : EVP_md5(), nullptr);
  return util::hex(std::span<const std::uint8_t>(md.data(), len));
}

bool offers_basic(std::span<const std::string> values) {
  return std::any_of(values.begin(), values.end(), [](const std::string& v) {
    const std::string lower = si_lower(v);
    return lower.starts_with("basic") || lower.find(", basic ") != std::string::npos;
  });
}

std::optional<Challenge> choose_challenge(std::span<const std::string> values) {
  std::optional<Challenge> chosen;
  for (const auto& v : values) {
    auto c = si_parse_one(v);
    if (!c || !si_usable(c->algorithm)) continue;
    const bool sha = si_upper(c->algorithm).starts_with("SHA-256");
    if (!chosen || (sha && !si_upper(chosen->algorithm).starts_with("SHA-256"))) chosen = std::move(c);
  }
  return chosen;
}

std::optional<std::string> authorization(AuthState& state, std::string_view user, std::string_view password,
                                         std::string_view method, std::string_view uri, std::string_view cnonce) {
  if (state.challenge) {
    const Challenge& c = *state.challenge;
    const std::string alg = si_upper(c.algorithm);
    state.nc += 1;
    char nc_text[9];
    std::snprintf(nc_text, sizeof nc_text, "%08x", static_cast<unsigned>(state.nc));
    const std::string cn = cnonce.empty() ? util::random_hex(8) : std::string(cnonce);
    std::string secret = std::string(user) + ":" + c.realm + ":" + std::string(password);
    std::string ha1 = digest_response(alg, secret);
    util::cleanse(secret);
    if (alg.ends_with("-SESS")) ha1 = digest_response(alg, ha1 + ":" + c.nonce + ":" + cn);
    const std::string ha2 = digest_response(alg, std::string(method) + ":" + std::string(uri));
    const std::string response =
        c.qop ? digest_response(alg, ha1 + ":" + c.nonce + ":" + nc_text + ":" + cn + ":" + *c.qop + ":" + ha2)
              : digest_response(alg, ha1 + ":" + c.nonce + ":" + ha2);
    util::cleanse(ha1);
    std::string out = "Digest username=\"" + si_quoted(user) + "\", realm=\"" + si_quoted(c.realm) + "\", nonce=\"" +
                      si_quoted(c.nonce) + "\", uri=\"" + si_quoted(uri) + "\", algorithm=" + c.algorithm +
                      ", response=\"" + response + "\"";
    if (c.qop) out += ", qop=" + *c.qop + ", nc=" + nc_text + ", cnonce=\"" + cn + "\"";
    if (c.opaque) out += ", opaque=\"" + si_quoted(*c.opaque) + "\"";
    return out;
  }
  if (state.basic) {
    std::string pair = std::string(user) + ":" + std::string(password);
    std::string out = "Basic " + util::base64(pair);
    util::cleanse(pair);
    return out;
  }
  return std::nullopt;
}

bool after_challenge(AuthState& state, AuthKind kind, std::span<const std::string> values, bool retried) {
  auto chosen = kind == AuthKind::Basic ? std::nullopt : choose_challenge(values);
  if (!chosen) {
    if (offers_basic(values) && kind != AuthKind::Digest && !retried && !state.basic) {
      state.basic = true;
      return true;
    }
    return false;
  }
  const bool stale = std::any_of(values.begin(), values.end(), [](const std::string& v) {
    std::string squeezed = si_lower(v);
    std::erase(squeezed, ' ');
    return squeezed.find("stale=true") != std::string::npos;
  });
  const bool had = state.challenge.has_value();
  state.challenge = std::move(chosen);
  state.nc = 0;
  state.basic = false;
  return !retried || stale || !had;
}

}  // namespace quorsel_share::webdav
