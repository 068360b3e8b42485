#pragma once
// The library error: every fallible operation of quorsel_core that is not a file write
// returns std::expected<T, Error>.

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace quorsel_core::error {

class Error {
 public:
  enum class Kind {
    Io,
    PasswordRequired,
    WrongPassword,
    UnsupportedEncryption,
    Invalid,
    NoSuchPage,
    Unsupported,
    Malformed,
  };

  static Error io(std::error_code ec) { return Error(Kind::Io, ec); }
  static Error password_required() { return Error(Kind::PasswordRequired, std::monostate{}); }
  static Error wrong_password() { return Error(Kind::WrongPassword, std::monostate{}); }
  static Error unsupported_encryption() {
    return Error(Kind::UnsupportedEncryption, std::monostate{});
  }
  static Error invalid() { return Error(Kind::Invalid, std::monostate{}); }
  // `index` is the 0-based page index as the failing operation was given it.
  static Error no_such_page(std::size_t index) { return Error(Kind::NoSuchPage, index); }
  static Error unsupported(std::string text) { return Error(Kind::Unsupported, std::move(text)); }
  static Error malformed(std::string text) { return Error(Kind::Malformed, std::move(text)); }

  Kind kind() const noexcept { return kind_; }

  // Payload accessors; each gives nothing for the other variants.
  std::optional<std::error_code> source() const;
  std::optional<std::size_t> page_index() const;
  // The text of Unsupported or Malformed.
  const std::string* text() const;

  // The fixed English message shown to users.
  std::string message() const;
  // Variant name and payload, for logs: Malformed("no trailer"), NoSuchPage(5), Invalid.
  std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  using Payload = std::variant<std::monostate, std::error_code, std::size_t, std::string>;
  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

const char* kind_name(Error::Kind kind) noexcept;

}  // namespace quorsel_core::error

namespace quorsel_core {
using error::Error;
}
