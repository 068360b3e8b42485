#pragma once
// Handing a prepared e-mail message to the user's mail program, never sending it: the user
// sees a new message, checks it and sends it. Recipients and titles often come from received
// documents, so nothing in a message can become an option, a mailto: field or a header line.
// compose blocks for the outbox write or the mail tool's wait; the window uses compose_then.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::share::mail {

struct Message {
  std::vector<std::string> to;  // in order; may be empty
  std::string subject;
  std::string body;  // lines separated by line feeds
  std::optional<std::filesystem::path> attachment;
};

// A header value on one line: a CR LF in a received title would add header lines. Every
// subject or file name bound for a header or a mailto: field, from a document or a user,
// passes here; controls become spaces.
std::string header_value(std::string_view text);

// An address the mail tools get: dot-atom characters before one "@", then letters, digits,
// "-" and "." only. Anything else is left out of every way.
bool plain_address(std::string_view address);
// The message's recipients that are plain addresses, in order.
std::vector<std::string> usable_recipients(const Message& message);

// The .eml text of the outbox, every line ending in CR LF; `attached` is the attachment's
// bytes (ignored without an attachment). Controls in header values become spaces.
std::string eml_text(const Message& message, std::string_view boundary, std::span<const std::uint8_t> attached);
// Writes the message as the next numbered file of the folder, never over an existing one.
std::expected<std::filesystem::path, std::string> write_outbox(const std::filesystem::path& folder,
                                                               const Message& message);

// The xdg-email argument vector (program first): --utf8, the subject and body when not
// empty, the attachment, then "--to" before each usable recipient.
std::vector<std::string> xdg_email_args(const std::string& program, const Message& message);
// "mailto:" with the usable recipients, the subject and the body, all percent-encoded.
std::string mailto_address(const Message& message);

// The ways after the outbox: xdg-email (`program`), waited for at most `wait` (still running
// then counts as the mail program showing the message), else the mailto: address opened.
std::expected<std::string, std::string> compose_with(const Message& message, const std::string& program,
                                                     std::chrono::milliseconds wait);

// QUORSEL_MAIL_OUTBOX set: the outbox, nothing else. Otherwise xdg-email, then mailto:. The
// text for the status line on success, a full sentence for the error dialog on failure.
std::expected<std::string, std::string> compose(const Message& message);

inline constexpr const char* kComposeJob = "Opening the mail program";
using Composed = std::expected<std::string, std::string>;
using ComposedThen = std::move_only_function<void(app::QuorselApp&, Composed)>;
// compose without holding the window: the outbox (a local write) at once, otherwise in the job
// kComposeJob, since xdg-email and then the mailto: address may each be waited for seconds.
// `then` gets the outcome on the window's thread either way, once.
void compose_then(app::QuorselApp& app, Message message, ComposedThen then);

}  // namespace tirven::share::mail
