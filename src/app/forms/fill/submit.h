#pragma once
// Sending a form's data to a web server: the confirmation, one request on a thread of its own,
// the reply polled each frame and taken back into the form that sent it, or the payload saved
// to a file instead. The state is per window; the threads are the process's, joined at exit.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_core::document {
class Document;
}

namespace tirven::app {
class QuorselApp;
}

namespace tirven::submit {

inline constexpr std::size_t kMaxReply = 16u * 1024u * 1024u;
inline constexpr std::string_view kUnencrypted = "The data will be sent unencrypted.";

// A submission waiting for the user's confirmation.
struct Pending {
  std::string url;
  std::vector<std::uint8_t> body;
  std::string format_name;  // "PDF", "XFDF", "FDF", "HTML"
  std::string content_type;
  std::uint64_t count = 0;
  bool get = false;
  std::uint64_t tab = 0;  // the id of the tab whose form is sent
};

struct Reply {
  std::string content_type;  // empty unless printable ASCII and tabs
  std::vector<std::uint8_t> body;
  std::uint16_t status = 0;
};

// A reply, or the failure text; or a rejection by a status outside 2xx.
struct Outcome {
  std::optional<Reply> reply;
  std::string failure;
  std::uint16_t rejected = 0;
};

// One message, written once by the sending thread.
struct Channel {
  std::mutex mutex;
  std::optional<Outcome> message;
};

struct InFlight {
  std::string url;
  std::uint64_t tab = 0;
  std::shared_ptr<Channel> channel;
};

struct SubmitState {
  std::optional<Pending> pending;
  std::optional<InFlight> in_flight;
};

// The host shown in messages: after the first "://" up to the next "/"; the whole address
// without "://".
std::string host_of(std::string_view url);
// The host name alone (no user, no port), which redirects must keep.
std::string host_name(std::string_view url);

// The submission of the tab's form to `url` (trimmed); an address that is not http, https or
// mailto is refused with the text to show.
std::expected<Pending, std::string> make_pending(const quorsel_core::document::Document& doc, std::uint64_t tab,
                                                 std::string_view url, const std::vector<std::string>& fields,
                                                 std::uint32_t flags);

// True for a mailto address (the pending submission is then saved for the user to attach).
bool is_mail(std::string_view url);
// The e-mail address that asks for the saved data: the query keeps only to, cc, bcc, subject
// and body (others such as "attach" could make a mail program attach a local file), and the
// subject names the file's stem, percent-encoded.
std::string mail_address(std::string_view url, std::string_view stem);
// Saves the payload for attaching by hand and opens the mail program; `stem` is the file's.
void mail_form(app::QuorselApp& app, const Pending& pending, std::string_view stem);

// The one exchange, synchronously (the thread's body).
Outcome exchange(const Pending& pending);

// True when the reply body is form data to take back into the form.
bool is_form_data(const Reply& reply);

// The dialog's lines for a pending submission.
std::string wants_line(const Pending& pending);
std::string format_line(const Pending& pending);
std::string waiting_line(const InFlight& in_flight);
// The warnings under them: plain http, and the submission still waiting for its reply.
std::vector<std::string> dialog_notes(const SubmitState& state);

enum class Choice : std::uint8_t { None, Send, Save, Cancel };
// Carries out the dialog's answer for the window's pending submission.
void act(app::QuorselApp& app, Choice choice);
// Takes a reply that has come in, if any.
void poll(app::QuorselApp& app);
// One frame: the reply polling, then the confirmation modal.
void frame(app::QuorselApp& app);
// Waits for every submission thread (at exit, and in tests).
void join_all();

}  // namespace tirven::submit
