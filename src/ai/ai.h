#pragma once
// The model service client: one question about chosen pages becomes one HTTP request to the
// Claude Messages API or to a local chat-completions server, and the reply becomes an answer
// whose citations all point at pages of the open document. No state between calls.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/syntax/json.h"

namespace quorsel_ai {

struct Error {
  enum class Kind : std::uint8_t { Setup, Unreachable, Busy, Refused, Service, TooLarge, Cancelled };
  Kind kind = Kind::Setup;
  std::string text;
  std::uint16_t status = 0;  // Service only

  static Error setup(std::string t) { return {Kind::Setup, std::move(t), 0}; }
  static Error unreachable(std::string t) { return {Kind::Unreachable, std::move(t), 0}; }
  static Error busy() { return {Kind::Busy, {}, 0}; }
  static Error refused(std::string t) { return {Kind::Refused, std::move(t), 0}; }
  static Error service(std::string t, std::uint16_t s) { return {Kind::Service, std::move(t), s}; }
  static Error too_large(std::string t) { return {Kind::TooLarge, std::move(t), 0}; }
  static Error cancelled() { return {Kind::Cancelled, {}, 0}; }

  // The text shown to the user.
  std::string display() const;
  bool operator==(const Error&) const = default;
};

struct ProviderConfig {
  struct Claude {
    std::string model;
    std::string api_url;
    bool operator==(const Claude&) const = default;
  };
  struct Local {
    std::string base_url;
    std::string model;
    bool operator==(const Local&) const = default;
  };
  std::variant<Claude, Local> value;

  static ProviderConfig default_claude();
  static ProviderConfig default_local();
  bool is_claude() const { return std::holds_alternative<Claude>(value); }
  // Where the pages go, for the user: "Anthropic (host), model m" or "a server on this
  // computer (host), model m" / "the server (host), model m".
  std::string destination() const;
  bool operator==(const ProviderConfig&) const = default;
};

// {"Claude":{"model":..,"api_url":..}} or {"Local":{"base_url":..,"model":..}}.
quorsel_core::json::Value to_json(const ProviderConfig& config);
std::expected<ProviderConfig, quorsel_core::json::Error> provider_from_json(const quorsel_core::json::Value& v);

struct Question { std::string text; };
struct Summarize {};
struct Translate { std::string language; };
struct Rewrite { std::string passage; std::string style; };
using Task = std::variant<Question, Summarize, Translate, Rewrite>;

struct Page {
  std::string label;
  std::string text;
  unsigned index = 0;
};

struct Request {
  std::string title;
  std::vector<Page> pages;
  std::optional<std::vector<std::uint8_t>> pdf;
  Task task;
  std::uint64_t revision = 0;
};

struct Citation {
  std::string text;
  unsigned page = 0;
  bool operator==(const Citation&) const = default;
};

struct Answer {
  std::string text;
  std::vector<Citation> citations;
  std::string model;
  std::uint64_t revision = 0;
  bool not_found = false;
};

// One question, one exchange; blocks until the reply is read, the request failed, or `cancel`
// (when given) became true, which ends it within a fraction of a second with Cancelled.
std::expected<Answer, Error> ask(const ProviderConfig& config, const std::optional<std::string>& key,
                                 const Request& request, const std::atomic<bool>* cancel = nullptr);

// The parts of `ask`, open for tests and the fuzz target.
std::string task_text(const Task& task);
std::string pages_text(const std::vector<Page>& pages);
std::expected<quorsel_core::json::Value, Error> claude_body(const std::string& model, const Request& request);
quorsel_core::json::Value local_body(const std::string& model, const Request& request);
// The reply body as received (already cut at the cap by the reader) and its status.
std::expected<quorsel_core::json::Value, Error> read_json(long status, std::string_view body);
std::expected<Answer, Error> parse_claude(const quorsel_core::json::Value& reply, const Request& request);
std::expected<Answer, Error> parse_local(const quorsel_core::json::Value& reply, const Request& request);
Answer finish(std::string_view text, std::vector<Citation> citations, std::string model, const Request& request);

// The part of an address after "://" up to the first "/".
std::string host(std::string_view address);
// Whether the address names this computer: its host (after "://", up to ":" or "/", no user
// information) is exactly localhost, an address in 127.0.0.0/8 or [::1].
bool is_loopback(std::string_view address);
// Whether `address` begins with "http://" (the pages and key would travel in clear).
bool is_plain_http(std::string_view address);

}  // namespace quorsel_ai
