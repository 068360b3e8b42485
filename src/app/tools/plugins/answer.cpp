#include "app/tools/plugins/answer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/document/document.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"

namespace tirven::plugins {

namespace fs = std::filesystem;
namespace json = quorsel_core::json;

namespace {

constexpr std::array<std::string_view, 4> kResponseKeys{"result", "message", "pdf", "title"};
constexpr std::uint64_t kMaxAnswerPdf = 1073741824;
constexpr std::size_t kMessageChars = 4000;
constexpr std::size_t kTitleChars = 120;

bool holds(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool blank_text(std::string_view s) { return quorsel_core::utf8::trim_white_space(s).empty(); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> answer_pdf(const AnswerContext& c, const Response& r) {
  if (!r.pdf) return std::unexpected(std::string("The plug-in did not name its PDF."));
  const fs::path named = r.pdf->starts_with("/") ? fs::path(*r.pdf) : c.work_dir / *r.pdf;
  std::error_code ec, work_ec;
  const fs::path pdf = fs::canonical(named, ec);
  const fs::path work = fs::canonical(c.work_dir, work_ec);
  if (ec || work_ec) return std::unexpected("The plug-in's PDF “" + *r.pdf + "” does not exist.");
  if (!inside(pdf, work)) return std::unexpected(std::string("The plug-in's PDF must be in its work folder."));
  const auto size = fs::file_size(pdf, ec);
  if (!ec && size > kMaxAnswerPdf) return std::unexpected(std::string("The plug-in's PDF is too large."));
  std::ifstream in(pdf, std::ios::binary);
  if (!in) return std::unexpected(std::generic_category().message(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::generic_category().message(errno));
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  if (!doc) return std::unexpected("The plug-in's PDF could not be opened: " + doc.error().message());
  return bytes;
}

}  // namespace

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string request_json(const Request& r) {
  using json::Value;
  Value v = Value::object();
  v.add("protocol", Value::of_u64(kProtocol));
  Value app = Value::object();
  app.add("name", Value::of_string("Tirven"));
  app.add("version", Value::of_string(std::string(kAppVersion)));
  v.add("app", std::move(app));
  v.add("plugin", Value::of_string(r.plugin));
  v.add("command", Value::of_string(r.command));
  v.add("work_dir", Value::of_string(r.work_dir));
  if (r.document) {
    Value d = Value::object();
    d.add("path", Value::of_string(r.document->path));
    d.add("title", Value::of_string(r.document->title));
    d.add("file_name", r.document->file_name ? Value::of_string(*r.document->file_name) : Value::null());
    d.add("page_count", Value::of_u64(r.document->page_count));
    d.add("current_page", Value::of_u64(r.document->current_page));
    d.add("modified", Value::of_bool(r.document->modified));
    v.add("document", std::move(d));
  } else {
    v.add("document", Value::null());
  }
  if (r.selection) {
    Value s = Value::object();
    s.add("text", Value::of_string(r.selection->text));
    s.add("first_page", Value::of_u64(r.selection->first_page));
    s.add("last_page", Value::of_u64(r.selection->last_page));
    v.add("selection", std::move(s));
  } else {
    v.add("selection", Value::null());
  }
  return json::write_pretty(v);
}

std::expected<Response, json::Error> parse_response(std::string_view text) {
  const json::Value v = TRY(json::parse(text));
  Response r;
  TRY(json::read_record(v, kResponseKeys, "struct Response", [&](std::size_t k, const json::Value& f) {
    std::string s;
    auto read = json::read_text(f, s);
    if (!read) return read;
    (k == 0 ? r.result : k == 1 ? r.message : k == 2 ? r.pdf : r.title) = std::move(s);
    return read;
  }));
  return r;
}

std::expected<Response, std::string> response_from_output(std::string_view out) {
  std::string_view answer = out;
  const auto lines = split_lines(out);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const auto trimmed = quorsel_core::utf8::trim_white_space(*it);
    if (trimmed.starts_with("{")) {
      answer = *it;
      break;
    }
  }
  if (auto r = parse_response(answer)) return *r;
  auto whole = parse_response(out);
  if (!whole) return std::unexpected("The plug-in's answer is not valid JSON: " + whole.error().text());
  return *whole;
}

std::expected<Outcome, std::string> check_response(const AnswerContext& c, const Response& r) {
  Outcome out;
  if (r.message && !blank_text(*r.message)) out.message = first_chars(*r.message, kMessageChars);
  const std::string result = r.result.value_or("");
  if (result == "message") {
    if (!out.message) return std::unexpected(std::string("The plug-in answered with an empty message."));
  } else if (result == "none" || result.empty()) {
  } else if (result == "replace") {
    if (!holds(c.permissions, "modify-document"))
      return std::unexpected(std::string("The plug-in tried to change the document without the “modify-document” permission."));
    if (!c.had_document) return std::unexpected(std::string("The plug-in tried to replace a document it was not given."));
    out.replacement = TRY(answer_pdf(c, r));
  } else if (result == "open") {
    if (!holds(c.permissions, "create-documents"))
      return std::unexpected(std::string("The plug-in tried to open a new document without the “create-documents” permission."));
    const std::string title = first_chars(r.title && !blank_text(*r.title) ? *r.title : c.label, kTitleChars);
    out.new_document = std::make_pair(TRY(answer_pdf(c, r)), title);
  } else {
    return std::unexpected("The plug-in answered with an unknown result “" + result + "”.");
  }
  return out;
}

}  // namespace tirven::plugins
