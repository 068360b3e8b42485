#include "share/webdav/types.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "share/util/util.h"
#include "share/webdav/url.h"

namespace quorsel_share::webdav {

namespace json = quorsel_core::json;

namespace {

std::string types_trimmed(std::string_view s) { return std::string(quorsel_core::utf8::trim_white_space(s)); }

std::string types_lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<AuthKind> types_auth_named(std::string_view name) {
  if (name == "Auto") return AuthKind::Auto;
  if (name == "Basic") return AuthKind::Basic;
  if (name == "Digest") return AuthKind::Digest;
  return std::nullopt;
}

std::expected<AuthKind, json::Error> types_read_auth(const json::Value& v) {
  if (v.kind == json::Value::Kind::String) {
    if (const auto k = types_auth_named(v.text)) return *k;
    return std::unexpected(json::error_at(v, std::string("unknown variant `") + std::string(v.text) + "`, expected one of `Auto`, `Basic`, `Digest`"));
  }
  // The externally tagged form of a unit variant: {"Basic": null}.
  if (v.kind == json::Value::Kind::Object && v.members.size() == 1 && v.members[0].value.is_null()) {
    if (const auto k = types_auth_named(v.members[0].key)) return *k;
  }
  return std::unexpected(json::wrong_type(v, "a sign-in method"));
}

}  // namespace

std::string_view auth_kind_name(AuthKind kind) {
  switch (kind) {
    case AuthKind::Basic: return "Basic";
    case AuthKind::Digest: return "Digest";
    case AuthKind::Auto: break;
  }
  return "Auto";
}

Account Account::make(std::string_view label, std::string_view url, std::string_view user) {
  Account a;
  a.url = types_trimmed(url);
  if (!a.url.ends_with('/')) a.url.push_back('/');
  a.label = types_trimmed(label);
  if (a.label.empty()) {
    const auto parts = parse_url(a.url);
    a.label = parts && parts->has_authority && !parts->host.empty() ? parts->host : a.url;
  }
  a.user = types_trimmed(user);
  a.id = util::random_hex(8);
  return a;
}

json::Value account_to_json(const Account& account) {
  auto v = json::Value::object();
  v.add("id", json::Value::of_string(account.id));
  v.add("label", json::Value::of_string(account.label));
  v.add("url", json::Value::of_string(account.url));
  v.add("user", json::Value::of_string(account.user));
  v.add("auth", json::Value::of_string(std::string(auth_kind_name(account.auth))));
  v.add("allow_insecure", json::Value::of_bool(account.allow_insecure));
  return v;
}

std::expected<Account, json::Error> account_from_json(const json::Value& value) {
  static constexpr std::array<std::string_view, 6> kKeys{"id", "label", "url", "user", "auth", "allow_insecure"};
  Account a;
  const auto given = TRY(json::read_record(value, kKeys, "struct Account", [&](std::size_t i, const json::Value& v)
                                               -> std::expected<void, json::Error> {
    switch (i) {
      case 0: return json::read_text(v, a.id);
      case 1: return json::read_text(v, a.label);
      case 2: return json::read_text(v, a.url);
      case 3: return json::read_text(v, a.user);
      case 4: a.auth = TRY(types_read_auth(v)); return {};
      default:
        if (v.kind != json::Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
        a.allow_insecure = v.boolean;
        return {};
    }
  }));
  for (std::size_t i = 0; i < 4; ++i)
    if (!given[i]) return std::unexpected(json::missing_field(value, kKeys[i]));
  return a;
}

bool Entry::is_pdf() const {
  if (is_dir) return false;
  return types_lower_ascii(name).ends_with(".pdf") || content_type == "application/pdf";
}

std::string DavError::message() const {
  switch (kind) {
    case Kind::Insecure:
    case Kind::BadUrl: return text;
    case Kind::AuthFailed: return "the server did not accept the user name and password";
    case Kind::Forbidden: return std::string("you do not have permission to access ") + std::string(text) + " on the server";
    case Kind::NotFound: return std::string(text) + " was not found on the server";
    case Kind::Changed: return std::string(text) + " was changed on the server since it was opened";
    case Kind::Exists: return std::string(text) + " already exists on the server";
    case Kind::Locked: return std::string(text) + " is locked on the server by another user or program";
    case Kind::NoParent: return std::string("the folder that should contain ") + std::string(text) + " does not exist on the server";
    case Kind::Redirected:
      return std::string("the server redirected to another address (") + std::string(text) + "); add the account with that address instead";
    case Kind::Status: return std::string("the server answered ") + std::to_string(status) + " " + std::string(reason);
    case Kind::Unreachable: return std::string("the server could not be reached: ") + std::string(text);
    case Kind::BadAnswer: break;
  }
  return std::string("the server's answer could not be understood: ") + std::string(text);
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace quorsel_share::webdav
