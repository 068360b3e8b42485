#pragma once
// What a plug-in run hands over and gets back: the request written to request.json, the
// plug-in's answer and the outcome a checked answer becomes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/json.h"

namespace tirven::plugins {

inline constexpr int kProtocol = 1;
inline constexpr std::string_view kAppVersion = "0.3.2";

struct RequestDocument {
  std::string path;  // input.pdf in the work folder
  std::string title;
  std::optional<std::string> file_name;
  std::uint64_t page_count = 0;
  std::uint64_t current_page = 1;  // from 1
  bool modified = false;
};

struct RequestSelection {
  std::string text;
  std::uint64_t first_page = 1, last_page = 1;
};

struct Request {
  std::string plugin;
  std::string command;
  std::string work_dir;
  std::optional<RequestDocument> document;
  std::optional<RequestSelection> selection;
};

// Indented, keys in protocol order.
std::string request_json(const Request& request);

struct Response {
  std::optional<std::string> result, message, pdf, title;
};

// One strict JSON object (or the array of its four values); repeated keys and nulls refused.
std::expected<Response, quorsel_core::json::Error> parse_response(std::string_view text);

// The answer text of a plug-in's trimmed standard output: the last line starting with "{",
// parsed, else the whole output; the failure message when neither parses.
std::expected<Response, std::string> response_from_output(std::string_view trimmed_output);

struct Outcome {
  std::optional<std::string> message;
  std::optional<std::vector<std::uint8_t>> replacement;
  std::optional<std::pair<std::vector<std::uint8_t>, std::string>> new_document;  // bytes, title
};

// Checks a response against what the run was given and allowed, and reads its PDF from the
// work folder.
struct AnswerContext {
  std::vector<std::string> permissions;
  bool had_document = false;
  std::string label;  // the command's, the title of a new document without one
  std::filesystem::path work_dir;
};
std::expected<Outcome, std::string> check_response(const AnswerContext& context, const Response& response);

// Text cut to its first `count` characters (code points).
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace tirven::plugins
