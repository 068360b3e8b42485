// security-policies.json's records and the permission switches' meanings, apart from the
// windows so the settings fuzz target reads them without the rest of the application.

#include <array>
#include <utility>

#include "app/protect/policies/policy.h"
#include "core/document/crypt.h"
#include "sign/envelope/envelope.h"

namespace tirven::protect::store {

namespace {

using json::Value;

std::expected<void, json::Error> read_flag(const Value& v, bool& out) {
  if (v.kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
  out = v.boolean;
  return {};
}

std::expected<void, json::Error> read_password(const Value& v, std::optional<quorsel_core::crypt::SecretBytes>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (v.kind != Value::Kind::String) return std::unexpected(json::wrong_type(v, "a string or null"));
  out.emplace(std::span(reinterpret_cast<const std::uint8_t*>(v.text.data()), v.text.size()));
  return {};
}

std::expected<void, json::Error> need_all(const Value& record, const std::vector<bool>& given,
                                          std::span<const std::string_view> keys, std::span<const bool> required) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (required[i] && !given[i]) return std::unexpected(json::missing_field(record, keys[i]));
  return {};
}

std::expected<PasswordMethod, json::Error> read_password_method(const Value& v) {
  static constexpr std::array<std::string_view, 5> keys{"require_open", "open_password", "restrict",
                                                        "permissions_password", "perms"};
  static constexpr std::array<bool, 5> required{true, false, true, false, true};
  PasswordMethod out;
  auto given = json::read_record(v, keys, "a password method", [&](std::size_t i, const Value& m) -> std::expected<void, json::Error> {
    switch (i) {
      case 0: return read_flag(m, out.require_open);
      case 1: return read_password(m, out.open_password);
      case 2: return read_flag(m, out.restrict);
      case 3: return read_password(m, out.permissions_password);
      default: {
        auto perms = read_json(m, std::type_identity<Perms>{});
        if (!perms) return std::unexpected(std::move(perms.error()));
        out.perms = *perms;
        return {};
      }
    }
  });
  if (!given) return std::unexpected(std::move(given.error()));
  if (auto ok = need_all(v, *given, keys, required); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

std::expected<CertificateMethod, json::Error> read_certificate_method(const Value& v) {
  static constexpr std::array<std::string_view, 1> keys{"recipients"};
  CertificateMethod out;
  auto given = json::read_record(v, keys, "a certificate method", [&](std::size_t, const Value& m) -> std::expected<void, json::Error> {
    auto list = read_json(m, std::type_identity<std::vector<Recipient>>{});
    if (!list) return std::unexpected(std::move(list.error()));
    out.recipients = std::move(*list);
    return {};
  });
  if (!given) return std::unexpected(std::move(given.error()));
  if (!(*given)[0]) return std::unexpected(json::missing_field(v, "recipients"));
  return out;
}

// An object with exactly one member naming the variant.
std::expected<Method, json::Error> read_method(const Value& v) {
  if (v.kind != Value::Kind::Object || v.members.size() != 1)
    return std::unexpected(json::error_at(v, "expected an object with one key, `Password` or `Certificate`"));
  const json::Member& only = v.members.front();
  if (only.key == "Password") {
    auto m = read_password_method(only.value);
    if (!m) return std::unexpected(std::move(m.error()));
    return Method(std::move(*m));
  }
  if (only.key == "Certificate") {
    auto m = read_certificate_method(only.value);
    if (!m) return std::unexpected(std::move(m.error()));
    return Method(std::move(*m));
  }
  return std::unexpected(json::error_at(only.value, "unknown variant `" + only.key + "`, expected `Password` or `Certificate`"));
}

json::Value method_json(const Method& method) {
  Value inner = Value::object();
  std::string key;
  if (const auto* p = std::get_if<PasswordMethod>(&method)) {
    key = "Password";
    // Saved passwords live in the credential store, never in this file.
    inner.add("require_open", Value::of_bool(p->require_open));
    inner.add("open_password", Value::null());
    inner.add("restrict", Value::of_bool(p->restrict));
    inner.add("permissions_password", Value::null());
    inner.add("perms", to_json(p->perms));
  } else {
    key = "Certificate";
    inner.add("recipients", to_json(std::get<CertificateMethod>(method).recipients));
  }
  Value out = Value::object();
  out.add(std::move(key), std::move(inner));
  return out;
}

}  // namespace

std::int32_t Perms::bits() const {
  std::uint32_t p = 0xFFFFF0C0u | 512u;
  if (print) p |= 4u;
  if (modify) p |= 8u;
  if (copy) p |= 16u;
  if (annotate) p |= 32u;
  if (annotate || fill_forms) p |= 256u;
  if (assemble) p |= 1024u;
  if (print && print_high) p |= 2048u;
  return static_cast<std::int32_t>(p);
}

std::string Perms::summary() const {
  if (print && print_high && modify && assemble && copy && annotate && fill_forms) return "All actions allowed";
  std::vector<std::string_view> words;
  if (print) words.push_back(print_high ? "print" : "print (low quality)");
  if (modify) words.push_back("change");
  if (assemble) words.push_back("assemble pages");
  if (annotate) words.push_back("comment");
  if (fill_forms) words.push_back("fill forms");
  if (copy) words.push_back("copy");
  if (words.empty()) return "Open only";
  std::string out = "Open";
  for (std::string_view w : words) {
    out += ", ";
    out += w;
  }
  return out;
}

std::expected<Recipient, std::string> Recipient::from_info(const quorsel_sign::CertInfo& info, const Perms& perms) {
  const std::string& name = info.name.empty() ? info.subject : info.name;
  if (!quorsel_sign::envelope::can_receive_der(info.der_encoding))
    return std::unexpected(name + ": only certificates with RSA keys can receive encrypted documents.");
  return Recipient{name, info.email.value_or(""), info.issuer, to_hex(info.der_encoding), perms};
}

std::string new_policy_id() {
  auto bytes = quorsel_core::crypt::random(16);
  if (!bytes) return {};
  return to_hex(*bytes);
}

std::expected<Perms, json::Error> read_json(const json::Value& v, std::type_identity<Perms>) {
  static constexpr std::array<std::string_view, 7> keys{"print", "print_high", "modify", "assemble",
                                                        "copy", "annotate", "fill_forms"};
  Perms out;  // an absent switch is on
  auto given = json::read_record(v, keys, "a permissions object", [&](std::size_t i, const Value& m) {
    bool* const fields[] = {&out.print, &out.print_high, &out.modify, &out.assemble,
                            &out.copy, &out.annotate, &out.fill_forms};
    return read_flag(m, *fields[i]);
  });
  if (!given) return std::unexpected(std::move(given.error()));
  return out;
}

json::Value to_json(const Perms& perms) {
  Value out = Value::object();
  out.add("print", Value::of_bool(perms.print));
  out.add("print_high", Value::of_bool(perms.print_high));
  out.add("modify", Value::of_bool(perms.modify));
  out.add("assemble", Value::of_bool(perms.assemble));
  out.add("copy", Value::of_bool(perms.copy));
  out.add("annotate", Value::of_bool(perms.annotate));
  out.add("fill_forms", Value::of_bool(perms.fill_forms));
  return out;
}

std::expected<Recipient, json::Error> read_json(const json::Value& v, std::type_identity<Recipient>) {
  static constexpr std::array<std::string_view, 5> keys{"name", "email", "issuer", "certificate", "perms"};
  Recipient out;
  auto given = json::read_record(v, keys, "a recipient", [&](std::size_t i, const Value& m) -> std::expected<void, json::Error> {
    std::string* const texts[] = {&out.name, &out.email, &out.issuer, &out.certificate};
    if (i < 4) return json::read_text(m, *texts[i]);
    auto perms = read_json(m, std::type_identity<Perms>{});
    if (!perms) return std::unexpected(std::move(perms.error()));
    out.perms = *perms;
    return {};
  });
  if (!given) return std::unexpected(std::move(given.error()));
  static constexpr std::array<bool, 5> required{true, true, true, true, true};
  if (auto ok = need_all(v, *given, keys, required); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

json::Value to_json(const Recipient& r) {
  Value out = Value::object();
  out.add("name", Value::of_string(r.name));
  out.add("email", Value::of_string(r.email));
  out.add("issuer", Value::of_string(r.issuer));
  out.add("certificate", Value::of_string(r.certificate));
  out.add("perms", to_json(r.perms));
  return out;
}

std::expected<Policy, json::Error> read_json(const json::Value& v, std::type_identity<Policy>) {
  static constexpr std::array<std::string_view, 5> keys{"name", "description", "method", "encrypt_metadata", "id"};
  static constexpr std::array<bool, 5> required{true, true, true, true, false};
  Policy out;
  auto given = json::read_record(v, keys, "a security policy", [&](std::size_t i, const Value& m) -> std::expected<void, json::Error> {
    switch (i) {
      case 0: return json::read_text(m, out.name);
      case 1: return json::read_text(m, out.description);
      case 2: {
        auto method = read_method(m);
        if (!method) return std::unexpected(std::move(method.error()));
        out.method = std::move(*method);
        return {};
      }
      case 3: return read_flag(m, out.encrypt_metadata);
      default: return json::read_text(m, out.id);
    }
  });
  if (!given) return std::unexpected(std::move(given.error()));
  if (auto ok = need_all(v, *given, keys, required); !ok) return std::unexpected(std::move(ok.error()));
  if (out.id.empty()) out.id = new_policy_id();
  return out;
}

json::Value to_json(const Policy& policy) {
  Value out = Value::object();
  out.add("name", Value::of_string(policy.name));
  out.add("description", Value::of_string(policy.description));
  out.add("method", method_json(policy.method));
  out.add("encrypt_metadata", Value::of_bool(policy.encrypt_metadata));
  out.add("id", Value::of_string(policy.id));
  return out;
}

std::expected<std::vector<Policy>, json::Error> parse_policies(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_json(*value, std::type_identity<std::vector<Policy>>{});
}

std::string write_policies(const std::vector<Policy>& policies) { return json::write_pretty(to_json(policies)); }

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::vector<std::uint8_t>{};
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace tirven::protect::store
