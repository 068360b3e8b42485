#include "app/forms/fill/submit.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/forms/fill/form_fill.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/window/windows.h"
#include "core/fdf/data_read.h"
#include "core/forms/submission.h"
#include "core/write/persist.h"
#include "platform/net/http.h"

namespace tirven::submit {

namespace {

struct SubmitThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct SubmitThreads {
  std::mutex mutex;
  std::vector<SubmitThread> list;
};

// Never destroyed: a thread still running when the process ends without on_exit must not
// take the process down with it.
SubmitThreads& submit_threads() {
  static auto* all = new SubmitThreads;
  return *all;
}

std::string trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool starts_no_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string lower_text(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string printable_or_empty(const std::string& type) {
  for (const char c : type)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return {};
  return type;
}

// Runs `fn` with the tab of that id as the active tab of its own window's state, whichever
// window holds it; false when no window does.
bool with_tab(app::QuorselApp& app, std::uint64_t id, const std::function<void()>& fn) {
  const auto run_here = [&]() -> bool {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
      if (app.tabs[i].id != id) continue;
      const std::size_t was = app.active;
      app.active = i;
      fn();
      if (was < app.tabs.size()) app.active = was;
      return true;
    }
    return false;
  };
  if (run_here()) return true;
  windows::Window* current = nullptr;
  if (app.windows.current)
    for (auto& w : app.windows.list)
      if (w.number == *app.windows.current) current = &w;
  // Drawing a child window: the main window's state is in that child's session slot.
  if (current) windows::swap(app, *current);
  bool done = current && run_here();
  for (auto& w : app.windows.list) {
    if (done) break;
    if (&w == current) continue;
    const bool holds = std::any_of(w.session.tabs.begin(), w.session.tabs.end(),
                                   [&](const tab::Tab& t) { return t.id == id; });
    if (!holds) continue;
    windows::swap(app, w);
    done = run_here();
    windows::swap(app, w);
  }
  if (current) windows::swap(app, *current);
  return done;
}

void send(app::QuorselApp& app, Pending pending) {
  auto channel = std::make_shared<Channel>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  app::Repaint* repaint = app.toolkit;
  app.submit.in_flight = InFlight{pending.url, pending.tab, channel};
  SubmitThreads& all = submit_threads();
  std::lock_guard lock(all.mutex);
  // Finished threads are joined here, so that the list does not grow over a long session.
  std::erase_if(all.list, [](SubmitThread& t) {
    if (!t.done->load()) return false;
    t.thread.join();
    return true;
  });
  all.list.push_back({std::thread([pending = std::move(pending), channel, done, repaint] {
                        Outcome outcome = exchange(pending);
                        {
                          std::lock_guard held(channel->mutex);
                          channel->message = std::move(outcome);
                        }
                        done->store(true);
                        if (repaint) repaint->request();
                      }),
                      done});
  app.set_status("Submitting form\u2026");
}

void save_copy(app::QuorselApp& app, const Pending& pending) {
  const std::string& f = pending.format_name;
  const std::string ext = f == "PDF" ? "pdf" : f == "XFDF" ? "xfdf" : f == "HTML" ? "txt" : "fdf";
  const auto target = app.file_dialogs->save_file("form_data." + ext, {{f, {ext}}});
  if (!target) return;
  if (auto saved = quorsel_core::persist::save(*target, pending.body, quorsel_core::persist::user_document()); !saved) {
    const auto source = saved.error().source();
    app.dialogs.error = source ? source->message() : saved.error().message();
    return;
  }
  const std::u8string shown = target->u8string();
  app.set_status("Saved " + std::string(shown.begin(), shown.end()));
}

void take_reply(app::QuorselApp& app, const InFlight& sent, Outcome outcome) {
  const std::string host = host_of(sent.url);
  if (!outcome.reply) {
    if (outcome.rejected)
      app.dialogs.error = "The server at " + host + " rejected the form (HTTP " + std::to_string(outcome.rejected) + ").";
    else
      app.dialogs.error = "The form could not be submitted to " + host + ": " + outcome.failure;
    return;
  }
  const Reply& reply = *outcome.reply;
  if (!is_form_data(reply)) {
    app.set_status("Form submitted to " + host + " (HTTP " + std::to_string(reply.status) + ")");
    return;
  }
  auto values = quorsel_core::fdf::parse_any_field_data(reply.body);
  if (!values) {
    app.dialogs.error = "The form was submitted, but the reply could not be read: " + values.error().message();
    return;
  }
  const bool found = with_tab(app, sent.tab, [&] {
    auto imported = form_fill::import_values_into_active(app, *values);
    if (!imported)
      app.dialogs.error = "The form was submitted, but the reply could not be read: " + imported.error();
    else
      app.set_status("Form submitted to " + host + "; the reply updated " + std::to_string(*imported) + " field(s)");
  });
  if (!found) app.set_status("Form submitted to " + host + "; its form was closed, so the reply was not applied.");
}

Choice confirm_modal(app::QuorselApp& app) {
  constexpr const char* kId = "submit_confirm";
  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  ImGui::SetNextWindowSize(ImVec2(460.0f + 2.0f * ImGui::GetStyle().WindowPadding.x, 0.0f));
  bool open = true;
  Choice choice = Choice::None;
  if (app_a11y::begin_action_popup_modal(kId, &open, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
    const Pending& p = *app.submit.pending;
    app_a11y::text("Submit Form");
    app_a11y::text_wrapped(wants_line(p));
    // The whole address, however long: it is what the person agrees to send to.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    app_a11y::text_wrapped(p.url);
    ImGui::PopStyleColor();
    app_a11y::text(format_line(p));
    for (const std::string& note : dialog_notes(app.submit)) app_a11y::text_wrapped(note);
    app_a11y::action_row();
    ImGui::BeginDisabled(app.submit.in_flight.has_value());
    if (app_a11y::button("Send")) choice = Choice::Send;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (app_a11y::button("Save a Copy Instead\u2026")) choice = Choice::Save;
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) choice = Choice::Cancel;
    if (choice != Choice::None) ImGui::CloseCurrentPopup();
    app_a11y::end_popup();
  } else {
    // Closed by a click outside.
    choice = Choice::Cancel;
  }
  if (!open) choice = Choice::Cancel;
  return choice;
}

}  // namespace

std::string host_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::string_view rest = url.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

std::string host_name(std::string_view url) {
  std::string host = host_of(url);
  for (const char end : {'?', '#'})
    if (const auto at = host.find(end); at != std::string::npos) host.resize(at);
  if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    return lower_text(close == std::string::npos ? host : host.substr(1, close - 1));
  }
  if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  return lower_text(host);
}

std::expected<Pending, std::string> make_pending(const quorsel_core::document::Document& doc, std::uint64_t tab,
                                                 std::string_view url, const std::vector<std::string>& fields,
                                                 std::uint32_t flags) {
  std::string address = trimmed(url);
  if (!starts_no_case(address, "http://") && !starts_no_case(address, "https://") && !is_mail(address))
    return std::unexpected("This form asks to submit its data to \u201c" + address +
                           "\u201d, which is not a web or e-mail address.");
  auto s = quorsel_core::forms::submission(doc, fields, flags);
  Pending p;
  p.url = std::move(address);
  p.body = std::move(s.body);
  p.format_name = std::move(s.format_name);
  p.content_type = std::move(s.content_type);
  p.count = s.count;
  p.get = s.get;
  p.tab = tab;
  return p;
}

bool is_mail(std::string_view url) { return starts_no_case(trimmed(url), "mailto:"); }

std::string mail_address(std::string_view url, std::string_view stem) {
  const std::string address = trimmed(url);
  const auto q = address.find('?');
  std::string out = address.substr(0, q);
  std::string kept;
  if (q != std::string::npos) {
    std::string_view rest = std::string_view(address).substr(q + 1);
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      const std::string key = lower_text(std::string(pair.substr(0, pair.find('='))));
      if (key != "to" && key != "cc" && key != "bcc" && key != "subject" && key != "body") continue;
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
  }
  if (!kept.empty()) out += "?" + kept + "&";
  else out += "?";
  out += "subject=Form%20data%20";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : stem) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

void mail_form(app::QuorselApp& app, const Pending& pending, std::string_view stem) {
  const std::string& f = pending.format_name;
  const std::string ext = f == "PDF" ? "pdf" : f == "XFDF" ? "xfdf" : f == "HTML" ? "txt" : "fdf";
  const std::string shown_stem = stem.empty() ? std::string("form") : std::string(stem);
  const auto target = app.file_dialogs->save_file(shown_stem + "_data." + ext, {{f, {ext}}});
  if (!target) return;
  if (auto saved = quorsel_core::persist::save(*target, pending.body, quorsel_core::persist::user_document()); !saved) {
    const auto source = saved.error().source();
    app.dialogs.error = "The form data could not be saved: " + (source ? source->message() : saved.error().message());
    return;
  }
  // The mail program may be missing; the file is saved either way.
  if (app.open_url) (void)app.open_url(mail_address(pending.url, shown_stem));
  const std::u8string shown = target->u8string();
  app.set_status("Saved " + std::string(shown.begin(), shown.end()) + "; attach it to the e-mail message");
}

Outcome exchange(const Pending& pending) {
  namespace http = tirven::platform::http;
  http::Request request;
  if (pending.get) {
    request.url = pending.url + (pending.url.find('?') != std::string::npos ? "&" : "?");
    request.url.append(pending.body.begin(), pending.body.end());
  } else {
    request.url = pending.url;
    request.method = http::Method::Post;
    request.content_type = pending.content_type;
    request.body = pending.body;
  }
  request.max_body = kMaxReply;
  request.time_limit = std::chrono::seconds(60);
  // Only the host the user confirmed may receive the data again.
  request.redirect_host = host_name(pending.url);
  Outcome out;
  auto answer = http::exchange(request);
  if (!answer) {
    const long status = answer.error().status;
    if (status > 0 && status <= 0xffff) out.rejected = static_cast<std::uint16_t>(status);
    out.failure = std::move(answer.error().text);
    return out;
  }
  Reply r;
  r.content_type = printable_or_empty(answer->content_type);
  r.body = std::move(answer->body);
  r.status = static_cast<std::uint16_t>(std::clamp<long>(answer->status, 0, 0xffff));
  out.reply = std::move(r);
  return out;
}

bool is_form_data(const Reply& reply) {
  const auto& b = reply.body;
  static constexpr std::string_view kFdf = "%FDF";
  if (b.size() >= kFdf.size() && std::equal(kFdf.begin(), kFdf.end(), b.begin())) return true;
  static constexpr std::string_view kXfdf = "<xfdf";
  const std::string_view body(reinterpret_cast<const char*>(b.data()), b.size());
  const auto at = body.find(kXfdf);
  if (at != std::string_view::npos && at < 512) return true;
  return lower_text(reply.content_type).find("fdf") != std::string::npos;
}

std::string wants_line(const Pending& pending) {
  return "This form wants to send its data to " + host_of(pending.url) + ".";
}

std::string format_line(const Pending& pending) {
  return "Format: " + pending.format_name + " \u00b7 " + std::to_string(pending.count) + " field value(s) \u00b7 " +
         std::to_string(pending.body.size()) + " bytes";
}

std::string waiting_line(const InFlight& in_flight) {
  return "Waiting for the reply from " + host_of(in_flight.url) + "\u2026";
}

std::vector<std::string> dialog_notes(const SubmitState& state) {
  std::vector<std::string> out;
  if (state.pending && starts_no_case(state.pending->url, "http://")) out.emplace_back(kUnencrypted);
  if (state.in_flight) out.push_back(waiting_line(*state.in_flight));
  return out;
}

void act(app::QuorselApp& app, Choice choice) {
  if (!app.submit.pending || choice == Choice::None) return;
  // One submission at a time: a second one would drop the first one's reply.
  if (choice == Choice::Send && app.submit.in_flight) return;
  Pending taken = std::move(*app.submit.pending);
  app.submit.pending.reset();
  if (choice == Choice::Send) send(app, std::move(taken));
  if (choice == Choice::Save) save_copy(app, taken);
}

void poll(app::QuorselApp& app) {
  if (!app.submit.in_flight) return;
  std::optional<Outcome> message;
  {
    Channel& c = *app.submit.in_flight->channel;
    std::lock_guard lock(c.mutex);
    message = std::exchange(c.message, std::nullopt);
  }
  if (!message) return;
  const InFlight sent = std::move(*app.submit.in_flight);
  app.submit.in_flight.reset();
  take_reply(app, sent, std::move(*message));
}

void frame(app::QuorselApp& app) {
  poll(app);
  if (app.submit.pending) act(app, confirm_modal(app));
}

void join_all() {
  SubmitThreads& all = submit_threads();
  std::vector<SubmitThread> list;
  {
    std::lock_guard lock(all.mutex);
    list = std::move(all.list);
    all.list.clear();
  }
  for (auto& t : list) t.thread.join();
}

}  // namespace tirven::submit
