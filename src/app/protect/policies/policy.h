#pragma once
// Security policies: named, reusable protection recipes kept in security-policies.json, and
// the permission switches every protection window shares.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/document/tabs/json.h"
#include "app/protect/policies/store.h"
#include "core/document/secret.h"
#include "sign/certs/certs.h"

namespace tirven::protect::store {

inline constexpr std::string_view kPoliciesFile = "security-policies.json";

struct Perms {
  bool print = true;
  bool print_high = true;  // counts only with print
  bool modify = true;
  bool assemble = true;
  bool copy = true;
  bool annotate = true;
  bool fill_forms = true;

  // The PDF permission value P.
  std::int32_t bits() const;
  // "All actions allowed", "Open only" or "Open, " and what is allowed.
  std::string summary() const;
  // The checkbox group that edits the switches, drawn into the current window. No switch
  // changes another; high-quality printing is kept but disabled while printing is off.
  void ui();

  friend bool operator==(const Perms&, const Perms&) = default;
};

struct Recipient {
  std::string name;
  std::string email;
  std::string issuer;
  std::string certificate;  // DER, lower-case hexadecimal
  Perms perms;

  // Only RSA keys can receive encrypted documents; the error names the certificate.
  static std::expected<Recipient, std::string> from_info(const quorsel_sign::CertInfo& info, const Perms& perms);

  friend bool operator==(const Recipient&, const Recipient&) = default;
};

// A password policy's passwords are wiped from memory when dropped; absent means asked for when
// the policy is applied.
struct PasswordMethod {
  bool require_open = false;
  std::optional<quorsel_core::crypt::SecretBytes> open_password;
  bool restrict = false;
  std::optional<quorsel_core::crypt::SecretBytes> permissions_password;
  Perms perms;

  friend bool operator==(const PasswordMethod&, const PasswordMethod&) = default;
};

struct CertificateMethod {
  std::vector<Recipient> recipients;

  friend bool operator==(const CertificateMethod&, const CertificateMethod&) = default;
};

using Method = std::variant<PasswordMethod, CertificateMethod>;

struct Policy {
  std::string name;
  std::string description;
  Method method;
  bool encrypt_metadata = true;
  // What the credential store keys the saved passwords by: names repeat and change, this not.
  std::string id;

  friend bool operator==(const Policy&, const Policy&) = default;
};

// 32 random hexadecimal digits; empty only when the random source fails.
std::string new_policy_id();

// A policy without an id is given a fresh one, so that it keeps its saved passwords.
std::expected<Policy, json::Error> read_json(const json::Value& v, std::type_identity<Policy>);
json::Value to_json(const Policy& policy);
std::expected<Perms, json::Error> read_json(const json::Value& v, std::type_identity<Perms>);
json::Value to_json(const Perms& perms);
std::expected<Recipient, json::Error> read_json(const json::Value& v, std::type_identity<Recipient>);
json::Value to_json(const Recipient& recipient);

// The policy file's text, as the store writes and reads it (with passwords as held in memory).
std::expected<std::vector<Policy>, json::Error> parse_policies(std::string_view text);
std::string write_policies(const std::vector<Policy>& policies);

// Bytes from hexadecimal text (white space at the ends ignored); none when it is not hex.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text);
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace tirven::protect::store
