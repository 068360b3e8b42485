#include "app/shell/remote/protocol.h"

#include <limits>
#include <utility>

#include "core/syntax/json.h"
#include "core/syntax/utf8.h"

namespace tirven::remote {

namespace json = quorsel_core::json;

std::string write_info(const Info& info) {
  json::Value v = json::Value::object();
  v.add("port", json::Value::of_u64(info.port));
  v.add("token", json::Value::of_string(info.token));
  v.add("pid", json::Value::of_u64(info.pid));
  return json::write_compact(v);
}

std::expected<Info, std::string> parse_info(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error().text());
  if (v->kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(*v, "an object").text());
  const json::Value* port = v->find("port");
  const json::Value* token = v->find("token");
  const json::Value* pid = v->find("pid");
  if (!port) return std::unexpected(json::missing_field(*v, "port").text());
  if (!token) return std::unexpected(json::missing_field(*v, "token").text());
  if (!pid) return std::unexpected(json::missing_field(*v, "pid").text());
  Info info;
  auto p = json::to_unsigned(*port, std::numeric_limits<std::uint16_t>::max());
  if (!p) return std::unexpected(p.error().text());
  info.port = static_cast<std::uint16_t>(*p);
  if (auto read = json::read_text(*token, info.token); !read) return std::unexpected(read.error().text());
  auto n = json::to_unsigned(*pid, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::unexpected(n.error().text());
  info.pid = static_cast<std::uint32_t>(*n);
  return info;
}

LineReader::Status LineReader::next(std::string& line) {
  const std::size_t lf = buffer_.find('\n', start_);
  if (lf == std::string::npos) {
    if (buffer_.size() - start_ > cap_) return Status::TooLong;
    // Keep the buffer from growing with lines already handed out.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    return Status::NeedMore;
  }
  if (lf - start_ > cap_) return Status::TooLong;
  line.assign(buffer_, start_, lf - start_);
  start_ = lf + 1;
  if (!quorsel_core::utf8::is_valid(line)) return Status::Invalid;
  return Status::Line;
}

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  // The loop above runs to the end; only the result is branched on.
  volatile unsigned char result = diff;
  return result == 0;
}

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::string> authorised_command(std::string_view line, std::string_view token) {
  while (!line.empty() && ascii_space(line.back())) line.remove_suffix(1);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  if (!same_token(line.substr(0, tab), token)) return std::nullopt;
  return std::string(line.substr(tab + 1));
}

std::string reply_line(const Reply& reply) {
  json::Value v = json::Value::object();
  if (reply) {
    v.add("ok", json::Value::of_bool(true));
    v.add("result", json::Value::of_string(*reply));
  } else {
    v.add("error", json::Value::of_string(reply.error()));
    v.add("ok", json::Value::of_bool(false));
  }
  return json::write_compact(v) + "\n";
}

std::expected<Reply, std::string> parse_reply(std::string_view line) {
  auto v = json::parse(line);
  if (!v) return std::unexpected(v.error().text());
  const json::Value* ok = v->find("ok");
  if (ok && ok->kind == json::Value::Kind::Bool && ok->boolean) {
    const json::Value* result = v->find("result");
    return Reply(result && result->kind == json::Value::Kind::String ? result->text : std::string());
  }
  const json::Value* error = v->find("error");
  return Reply(std::unexpected(error && error->kind == json::Value::Kind::String ? error->text : std::string("error")));
}

std::string hex_token(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace tirven::remote
