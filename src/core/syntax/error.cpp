#include "core/syntax/error.h"

namespace quorsel_core::error {

const char* kind_name(Error::Kind kind) noexcept {
  switch (kind) {
    case Error::Kind::Io: return "Io";
    case Error::Kind::PasswordRequired: return "PasswordRequired";
    case Error::Kind::WrongPassword: return "WrongPassword";
    case Error::Kind::UnsupportedEncryption: return "UnsupportedEncryption";
    case Error::Kind::Invalid: return "Invalid";
    case Error::Kind::NoSuchPage: return "NoSuchPage";
    case Error::Kind::Unsupported: return "Unsupported";
    case Error::Kind::Malformed: return "Malformed";
  }
  return "Unknown";
}

std::optional<std::error_code> Error::source() const {
  if (const auto* ec = std::get_if<std::error_code>(&payload_)) return *ec;
  return std::nullopt;
}

std::optional<std::size_t> Error::page_index() const {
  if (const auto* i = std::get_if<std::size_t>(&payload_)) return *i;
  return std::nullopt;
}

const std::string* Error::text() const { return std::get_if<std::string>(&payload_); }

std::string Error::message() const {
  switch (kind_) {
    case Kind::Io: return "the file could not be read: " + source().value_or(std::error_code{}).message();
    case Kind::PasswordRequired: return "the document is password protected";
    case Kind::WrongPassword: return "the password is incorrect";
    case Kind::UnsupportedEncryption: return "the document uses an unsupported encryption method";
    case Kind::Invalid: return "the file is not a valid PDF document";
    case Kind::NoSuchPage: return "page " + std::to_string(page_index().value_or(0)) + " does not exist";
    case Kind::Unsupported: return *text();
    case Kind::Malformed: return "malformed PDF structure: " + *text();
  }
  return {};
}

std::string Error::debug() const {
  std::string out = kind_name(kind_);
  if (const auto ec = source()) {
    out += "(Os { category: \"";
    out += ec->category().name();
    out += "\", code: ";
    out += std::to_string(ec->value());
    out += ", message: \"";
    out += ec->message();
    out += "\" })";
  } else if (const auto i = page_index()) {
    out += '(';
    out += std::to_string(*i);
    out += ')';
  } else if (const auto* t = text()) {
    out += "(\"";
    for (char c : *t) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\")";
  }
  return out;
}

}  // namespace quorsel_core::error
