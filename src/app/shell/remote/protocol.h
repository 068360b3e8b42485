#pragma once
// The remote control's wire format, without sockets: the rendezvous file remote.json, the
// request line reader with its size cap, the token check and the reply lines. Plain data.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tirven::remote {

// One command's outcome: the instance's reply text, or its error text.
using Reply = std::expected<std::string, std::string>;

// The contents of remote.json.
struct Info {
  std::uint16_t port = 0;
  std::string token;  // 48 lower-case hex digits
  std::uint32_t pid = 0;

  friend bool operator==(const Info&, const Info&) = default;
};

// {"port":P,"token":"T","pid":N}: no white space, keys in this order.
std::string write_info(const Info& info);
// Keys in any order, others ignored; all three must be there with their types. The error is
// "{message} at line {} column {}" (the message alone without a position).
std::expected<Info, std::string> parse_info(std::string_view text);

// The longest request line a connection may send before it is closed; checked before the
// token, so that a peer without it cannot make the instance hold more.
inline constexpr std::size_t kMaxLine = 64 * 1024;

// Collects bytes as they come from a connection and cuts them into lines.
class LineReader {
 public:
  enum class Status {
    Line,      // `line` holds the next line without its line feed
    NeedMore,  // no whole line yet: feed more bytes
    TooLong,   // the line passed the cap; the connection is to be closed
    Invalid,   // the line is not UTF-8; the connection is to be closed
  };
  explicit LineReader(std::size_t cap = kMaxLine) : cap_(cap) {}
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  Status next(std::string& line);
  // The bytes held that are not yet a line.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::size_t cap_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Compares all bytes of equally long texts, whatever the first difference.
bool same_token(std::string_view a, std::string_view b);

// The command of a request line "TOKEN\tCOMMAND" (trailing white space removed) when the text
// before the first tab is exactly `token`; none otherwise.
std::optional<std::string> authorised_command(std::string_view line, std::string_view token);

// {"ok":true,"result":TEXT} or {"error":TEXT,"ok":false}, with a line feed.
std::string reply_line(const Reply& reply);
// A reply line as the client reads it; the error is the JSON reader's message. An "ok" that is
// true gives the "result" text (empty when it is no text); anything else is an error with the
// "error" text, or "error" when there is none.
std::expected<Reply, std::string> parse_reply(std::string_view line);

// 24 bytes as 48 lower-case hex digits.
std::string hex_token(std::string_view bytes);

}  // namespace tirven::remote
