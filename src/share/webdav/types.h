#pragma once
// The records of the WebDAV layer: an account the user configures, one item of a server
// folder, and the error of every WebDAV operation with the sentence it shows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/syntax/json.h"

namespace quorsel_share::webdav {

enum class AuthKind : std::uint8_t { Auto, Basic, Digest };

// One configured server folder; also one element of cloud-accounts.json. The password is
// never part of it.
struct Account {
  std::string id;     // 16 lower-case hexadecimal digits
  std::string label;
  std::string url;    // the folder's address, ending with "/"
  std::string user;
  AuthKind auth = AuthKind::Auto;
  bool allow_insecure = false;

  // Trims the fields, gives the address a trailing "/" and an empty label the address's host;
  // a fresh id, Auto, no plain http. Never fails: addresses are checked by check_transport.
  static Account make(std::string_view label, std::string_view url, std::string_view user);

  friend bool operator==(const Account&, const Account&) = default;
};

std::string_view auth_kind_name(AuthKind kind);

// The record with its keys in the order id, label, url, user, auth, allow_insecure.
quorsel_core::json::Value account_to_json(const Account& account);
// Unknown keys are skipped; a repeated key, a missing id/label/url/user, a wrong type or an
// unknown auth value make the record unreadable.
std::expected<Account, quorsel_core::json::Error> account_from_json(const quorsel_core::json::Value& value);

// One item of a listing. path begins with "/", has no trailing "/" and is "/" for the
// account folder; it is percent-decoded. The optional texts are as the server wrote them.
struct Entry {
  std::string path;
  std::string name;  // last segment of path; empty for "/"
  bool is_dir = false;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> etag;
  std::optional<std::string> content_type;

  // A file whose name ends with ".pdf" in any case, or whose type is exactly application/pdf.
  bool is_pdf() const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Callers react to the kind, never to the sentence.
struct DavError {
  enum class Kind : std::uint8_t {
    Insecure, BadUrl, AuthFailed, Forbidden, NotFound, Changed, Exists, Locked, NoParent,
    Redirected, Status, Unreachable, BadAnswer
  };

  Kind kind = Kind::BadAnswer;
  std::string text;  // the message, path or address the kind carries
  std::uint16_t status = 0;
  std::string reason;

  static DavError insecure(std::string t) { return {Kind::Insecure, std::move(t), 0, {}}; }
  static DavError bad_url(std::string t) { return {Kind::BadUrl, std::move(t), 0, {}}; }
  static DavError auth_failed() { return {Kind::AuthFailed, {}, 0, {}}; }
  static DavError forbidden(std::string path) { return {Kind::Forbidden, std::move(path), 0, {}}; }
  static DavError not_found(std::string path) { return {Kind::NotFound, std::move(path), 0, {}}; }
  static DavError changed(std::string path) { return {Kind::Changed, std::move(path), 0, {}}; }
  static DavError exists(std::string path) { return {Kind::Exists, std::move(path), 0, {}}; }
  static DavError locked(std::string path) { return {Kind::Locked, std::move(path), 0, {}}; }
  static DavError no_parent(std::string path) { return {Kind::NoParent, std::move(path), 0, {}}; }
  static DavError redirected(std::string url) { return {Kind::Redirected, std::move(url), 0, {}}; }
  static DavError of_status(std::uint16_t code, std::string phrase) {
    return {Kind::Status, {}, code, std::move(phrase)};
  }
  static DavError unreachable(std::string t) { return {Kind::Unreachable, std::move(t), 0, {}}; }
  static DavError bad_answer(std::string t) { return {Kind::BadAnswer, std::move(t), 0, {}}; }

  // The sentence shown to the user.
  std::string message() const;

  friend bool operator==(const DavError&, const DavError&) = default;
};

// The canonical reason phrase of a status code; empty for one this table does not know.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace quorsel_share::webdav
