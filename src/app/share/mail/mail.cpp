#include "app/share/mail/mail.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "core/syntax/utf8.h"
#include "core/write/persist.h"
#include "platform/os/opener.h"
#include "share/util/util.h"

namespace tirven::share::mail {

namespace fs = std::filesystem;
namespace util = quorsel_share::util;

namespace {

constexpr std::string_view kAtomSpecials = "!#$%&'*+-/=?^_`{|}~";
constexpr std::string_view kMailWriteFailed = "The message could not be written: ";

bool mail_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The quoted-string form of a file name in a header.
std::string mail_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : header_value(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string mail_join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::string mail_crlf_lines(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

std::string mail_number(std::size_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

std::expected<std::vector<std::uint8_t>, std::string> mail_read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("the file could not be read"));
  return bytes;
}

std::string mail_file_name(const fs::path& path) {
  return quorsel_core::utf8::decode_lossy(path.filename().string());
}

}  // namespace

std::string header_value(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

bool plain_address(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  const auto local = address.substr(0, at);
  const auto domain = address.substr(at + 1);
  // Dot-atom: atoms of atext joined by single dots.
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (const char c : local)
    if (!mail_ascii_alnum(c) && c != '.' && kAtomSpecials.find(c) == std::string_view::npos) return false;
  for (const char c : domain)
    if (!mail_ascii_alnum(c) && c != '-' && c != '.') return false;
  return true;
}

std::vector<std::string> usable_recipients(const Message& message) {
  std::vector<std::string> out;
  for (const auto& to : message.to)
    if (plain_address(to)) out.push_back(to);
  return out;
}

std::string eml_text(const Message& message, std::string_view boundary, std::span<const std::uint8_t> attached) {
  const std::string b(boundary);
  std::string out;
  out += "To: " + header_value(mail_join(usable_recipients(message), ", ")) + "\r\n";
  out += "Subject: " + header_value(message.subject) + "\r\n";
  out += "X-Unsent: 1\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n";
  out += "\r\n";
  out += "--" + b + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: 8bit\r\n";
  out += "\r\n";
  out += mail_crlf_lines(message.body) + "\r\n";
  if (message.attachment) {
    const std::string name = mail_quoted(mail_file_name(*message.attachment));
    out += "--" + b + "\r\n";
    out += "Content-Type: application/pdf; name=" + name + "\r\n";
    out += "Content-Disposition: attachment; filename=" + name + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    const std::string encoded = util::base64(attached);
    for (std::size_t at = 0; at < encoded.size(); at += 76) out += encoded.substr(at, 76) + "\r\n";
  }
  out += "--" + b + "--\r\n";
  return out;
}

std::expected<fs::path, std::string> write_outbox(const fs::path& folder, const Message& message) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(std::string(kMailWriteFailed) + ec.message());
  std::vector<std::uint8_t> attached;
  if (message.attachment) {
    auto read = mail_read_whole(*message.attachment);
    if (!read) return std::unexpected(std::string(kMailWriteFailed) + read.error());
    attached = std::move(*read);
  }
  // After the entries there are and after the highest number a message carries, so that a
  // number freed by a deletion is never given to a second message.
  std::size_t count = 0, highest = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++count;
    const std::string name = it->path().filename().string();
    const std::size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || name[digits] != '-' || digits > 9) continue;
    highest = std::max<std::size_t>(highest, std::stoul(name.substr(0, digits)));
  }
  count = std::max(count, highest);
  const std::string text = eml_text(message, "=_" + util::random_hex(8), attached);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  quorsel_core::persist::SaveOptions options;
  options.create_new = true;
  options.no_follow = true;
  const std::string stem = "-" + util::slug(message.subject) + ".eml";
  // A name may still be taken (a message written meanwhile): never replace a message, take
  // the next free number.
  for (std::size_t n = count + 1, tries = 0; tries < 100000; ++n, ++tries) {
    const fs::path target = folder / (mail_number(n) + stem);
    auto saved = quorsel_core::persist::save(target, bytes, options);
    if (saved) return target;
    if (saved.error().kind() != quorsel_core::persist::SaveError::Kind::Exists)
      return std::unexpected(std::string(kMailWriteFailed) + saved.error().message());
  }
  return std::unexpected(std::string(kMailWriteFailed) + "no free file name is left");
}

std::vector<std::string> xdg_email_args(const std::string& program, const Message& message) {
  std::vector<std::string> argv{program, "--utf8"};
  // xdg-email refuses an empty value.
  if (!message.subject.empty()) argv.insert(argv.end(), {"--subject", header_value(message.subject)});
  if (!message.body.empty()) argv.insert(argv.end(), {"--body", message.body});
  if (message.attachment) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(*message.attachment, ec);
    argv.insert(argv.end(), {"--attach", (ec ? *message.attachment : absolute).string()});
  }
  // Each address is the value of its own --to: none is read as an option or a mailto: URI.
  for (const auto& to : usable_recipients(message)) argv.insert(argv.end(), {"--to", to});
  return argv;
}

std::string mailto_address(const Message& message) {
  std::vector<std::string> to;
  for (const auto& address : usable_recipients(message)) to.push_back(util::encode_segment(address));
  return "mailto:" + mail_join(to, ",") + "?subject=" + util::encode_segment(header_value(message.subject)) +
         "&body=" + util::encode_segment(message.body);
}

std::expected<std::string, std::string> compose_with(const Message& message, const std::string& program,
                                                     std::chrono::milliseconds wait) {
  if (!program.empty()) {
    const auto ran = platform::os::run_awhile(xdg_email_args(program, message), wait);
    // Ended well, or still running: then it is the mail program, and it is the user's now.
    if (ran && (!*ran || **ran == 0)) {
      return message.attachment ? "A new message with the document attached opened in your mail program"
                                : "A new message opened in your mail program";
    }
  }
  const auto opened = platform::os::open_address(mailto_address(message));
  if (!opened) return std::unexpected("No e-mail program could be opened (" + opened.error() + ").");
  if (message.attachment) return "A new message opened; attach " + message.attachment->string() + " to it";
  return "A new message opened in your mail program";
}

std::expected<std::string, std::string> compose(const Message& message) {
  if (const char* outbox = std::getenv("QUORSEL_MAIL_OUTBOX")) {
    auto written = write_outbox(outbox, message);
    if (!written) return std::unexpected(std::move(written).error());
    return "Message saved as " + written->string();
  }
  const auto program = platform::os::xdg_email_path();
  return compose_with(message, program ? *program : std::string(), std::chrono::seconds(3));
}

void compose_then(app::QuorselApp& app, Message message, ComposedThen then) {
  if (std::getenv("QUORSEL_MAIL_OUTBOX")) {
    then(app, compose(message));
    return;
  }
  app.jobs.spawn_then<Composed>(
      nullptr, kComposeJob,
      [message = std::move(message)](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(0, 1, kComposeJob);
        ctx.set_result(compose(message));
        return {};
      },
      [then = std::move(then)](app::QuorselApp& a, Composed composed) mutable { then(a, std::move(composed)); });
}

}  // namespace tirven::share::mail
