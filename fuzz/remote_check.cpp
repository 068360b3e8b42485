#include <cstdint>
#include <string>
#include <string_view>

#include "app/shell/remote/protocol.h"
#include "checks.h"
#include "core/syntax/utf8.h"
#include "platform/os/tcp_owner.h"

namespace tirven::fuzz {

std::string check_remote(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());

  // Request lines, fed in pieces as a connection delivers them, under a small cap: every line
  // handed out is within the cap, holds no line feed and is UTF-8, and what the reader holds
  // never passes the cap by more than one piece.
  constexpr std::size_t kCap = 64;
  const std::size_t piece = input.empty() ? 1 : 1 + input[0] % 16;
  const std::string token(48, 'a');
  remote::LineReader reader(kCap);
  std::string line;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    reader.feed(text.substr(at, piece));
    if (reader.pending() > kCap + piece + 1) return "line reader: holds more than the cap and one piece";
    remote::LineReader::Status status;
    while ((status = reader.next(line)) == remote::LineReader::Status::Line) {
      if (line.size() > kCap) return "line reader: a line passed the cap";
      if (line.find('\n') != std::string::npos) return "line reader: a line holds a line feed";
      if (!quorsel_core::utf8::is_valid(line)) return "line reader: a line is not UTF-8";
      if (auto command = remote::authorised_command(line, token)) {
        if (!line.starts_with(token + "\t")) return "token: a line without the token was let in";
        if (line.substr(token.size() + 1).find(*command) != 0) return "token: the command is not the rest of the line";
      }
    }
    if (status != remote::LineReader::Status::NeedMore) break;
  }

  // remote.json: what reads is written and reads back as itself.
  if (auto info = remote::parse_info(text)) {
    auto again = remote::parse_info(remote::write_info(*info));
    if (!again) return "remote.json: its own writing does not read back: " + again.error();
    if (*again != *info) return "remote.json: written and read, the record differs";
  }

  // Reply lines: a reply read is written and read back the same.
  if (auto reply = remote::parse_reply(text)) {
    std::string written = remote::reply_line(*reply);
    written.pop_back();
    auto again = remote::parse_reply(written);
    if (!again || *again != *reply) return "reply: written and read, the reply differs";
  }

  // The socket table: a listener found is one the text names.
  const std::uint16_t port = input.size() >= 2 ? static_cast<std::uint16_t>(input[0] << 8 | input[1]) : 0;
  if (platform::os::loopback_listener_uid(text, port) && text.find(" 0A ") == std::string_view::npos)
    return "socket table: a listener was found in a table without one";
  return {};
}

}  // namespace tirven::fuzz
