#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/forms/fill/submit.h"
#include "core/document/action.h"
#include "core/forms/submission.h"
#include "forms_fill_rig.h"
#include "headless_gui.h"
#include "http_server.h"

namespace {

using namespace tirven;
using forms_rig::form_bytes;
using forms_rig::make_field;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;
using quorsel_sign::testing::HttpReply;
using quorsel_sign::testing::HttpSeen;
using quorsel_sign::testing::HttpServer;

// Loopback only: a proxy from the environment must not see the test's requests.
struct NoProxy {
  NoProxy() {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
};
const NoProxy kNoProxySubmit;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> reply_form() {
  return form_bytes({make_field("Name").rect(obj::Rect{10, 700, 200, 720}),
                     make_field("Reply").rect(obj::Rect{10, 660, 200, 680})});
}

std::string xfdf_reply(const std::string& value) {
  return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"Reply\"><value>" +
         value + "</value></field></fields></xfdf>";
}

std::string value_in(const tab::Tab& t, const std::string& name) {
  for (const auto& f : quorsel_core::forms::fields(*t.doc))
    if (f.name == name) return f.value.as_text();
  return "(none)";
}

// The form's submission made pending, sent, and its reply taken.
struct Submitting : forms_rig::FormApp {
  Submitting() : FormApp(reply_form()) {}
  void submit_to(const std::string& url, std::uint32_t flags = quorsel_core::forms::kSubmitXfdf) {
    auto p = submit::make_pending(*tab().doc, tab().id, url, {}, flags);
    ASSERT_TRUE(p) << p.error();
    app.submit.pending = std::move(*p);
  }
  void send_and_wait() {
    submit::act(app, submit::Choice::Send);
    submit::join_all();
    submit::poll(app);
  }
};

TEST(FormSubmit, HostsOfAddresses) {
  struct Case {
    std::string url, host, name;
  };
  const std::vector<Case> cases = {
      {"http://example.org/form", "example.org", "example.org"},
      {"https://User@Example.ORG:8443/a/b?x=1", "User@Example.ORG:8443", "example.org"},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", "127.0.0.1"},
      {"http://[::1]:99/x", "[::1]:99", "::1"},
      {"no-scheme", "no-scheme", "no-scheme"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(submit::host_of(c.url), c.host) << c.url;
    EXPECT_EQ(submit::host_name(c.url), c.name) << c.url;
  }
}

TEST(FormSubmit, OnlyWebAddressesArePending) {
  Submitting s;
  for (const std::string url : {"ftp://example.org/x", "file:///etc/passwd", "javascript:alert(1)"})
    EXPECT_FALSE(submit::make_pending(*s.tab().doc, 1, url, {}, 0)) << url;
  auto p = submit::make_pending(*s.tab().doc, 7, "  HTTPS://example.org/x \n", {}, quorsel_core::forms::kSubmitXfdf);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->url, "HTTPS://example.org/x");
  EXPECT_EQ(p->format_name, "XFDF");
  EXPECT_EQ(p->tab, 7u);
  EXPECT_EQ(submit::wants_line(*p), "This form wants to send its data to example.org.");
  EXPECT_EQ(submit::format_line(*p), "Format: XFDF \u00b7 " + std::to_string(p->count) + " field value(s) \u00b7 " +
                                         std::to_string(p->body.size()) + " bytes");
}

TEST(FormSubmit, PlainHttpIsWarnedAbout) {
  Submitting s;
  for (const auto& [url, warned] : std::vector<std::pair<std::string, bool>>{
           {"http://example.org/x", true}, {"HTTP://example.org/x", true}, {"https://example.org/x", false}}) {
    s.submit_to(url);
    const auto notes = submit::dialog_notes(s.app.submit);
    EXPECT_EQ(std::find(notes.begin(), notes.end(), std::string(submit::kUnencrypted)) != notes.end(), warned) << url;
  }
}

TEST(FormSubmit, FormDataRepliesAreRecognised) {
  struct Case {
    std::string body, type;
    bool data;
  };
  const std::vector<Case> cases = {
      {"%FDF-1.2 ...", "text/plain", true},
      {std::string(400, ' ') + "<xfdf>", "", true},
      {std::string(600, ' ') + "<xfdf>", "", false},
      {"anything", "Application/VND.FDF", true},
      {"<html>thanks</html>", "text/html", false},
  };
  for (const Case& c : cases) {
    submit::Reply r{c.type, bytes_of(c.body), 200};
    EXPECT_EQ(submit::is_form_data(r), c.data) << c.body.substr(0, 20) << " " << c.type;
  }
}

// The data reaches the server; the form-data reply fills the tab that sent it.
TEST(FormSubmit, ReplyFillsTheSendingTab) {
  HttpServer server([](const HttpSeen&) {
    HttpReply r;
    r.body = bytes_of(xfdf_reply("Received"));
    r.headers = {{"Content-Type", "application/vnd.adobe.xfdf"}};
    return r;
  });
  Submitting s;
  ASSERT_TRUE(form_fill::apply_values(s.app, {{"Name", quorsel_core::forms::FieldValue::of_text("Ann")}}, {}));
  // Another tab in front when the reply comes: it must stay untouched.
  auto other = quorsel_core::document::Document::from_bytes(reply_form());
  ASSERT_TRUE(other);
  s.submit_to(server.url("/submit"));
  s.app.tabs.emplace_back(std::move(*other), s.app.prefs);
  s.app.active = 1;
  s.send_and_wait();
  EXPECT_FALSE(s.app.submit.in_flight);
  EXPECT_EQ(s.app.status.text.value_or(""),
            "Form submitted to " + submit::host_of(server.url("/")) + "; the reply updated 1 field(s)");
  EXPECT_EQ(value_in(s.app.tabs[0], "Reply"), "Received");
  EXPECT_EQ(value_in(s.app.tabs[1], "Reply"), "");
  EXPECT_EQ(s.app.active, 1u);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/vnd.adobe.xfdf");
  const std::string body(seen[0].body.begin(), seen[0].body.end());
  EXPECT_NE(body.find("Ann"), std::string::npos);
}

TEST(FormSubmit, ClosedTabGetsNoReply) {
  HttpServer server([](const HttpSeen&) {
    HttpReply r;
    r.body = bytes_of(xfdf_reply("Received"));
    return r;
  });
  Submitting s;
  s.submit_to(server.url("/submit"));
  submit::act(s.app, submit::Choice::Send);
  s.app.tabs.clear();
  submit::join_all();
  submit::poll(s.app);
  EXPECT_EQ(s.app.status.text.value_or(""), "Form submitted to " + submit::host_of(server.url("/")) +
                                                "; its form was closed, so the reply was not applied.");
  EXPECT_FALSE(s.app.dialogs.error);
}

// Failures go to the error dialog, plain answers to the status line.
TEST(FormSubmit, OutcomesAndTheirMessages) {
  struct Case {
    int status;
    std::string body;
    std::string error;   // expected dialog text, empty for none
    std::string status_line;
  };
  const std::vector<Case> cases = {
      {500, "oops", "rejected the form (HTTP 500).", ""},
      {404, xfdf_reply("Nope"), "rejected the form (HTTP 404).", ""},
      {200, "<html>thanks</html>", "", "(HTTP 200)"},
      {200, "%FDF-1.2 garbage", "The form was submitted, but the reply could not be read: ", ""},
  };
  for (const Case& c : cases) {
    HttpServer server([&](const HttpSeen&) {
      HttpReply r;
      r.status = c.status;
      r.body = bytes_of(c.body);
      return r;
    });
    Submitting s;
    s.submit_to(server.url("/submit"));
    s.send_and_wait();
    if (c.error.empty()) {
      EXPECT_FALSE(s.app.dialogs.error) << *s.app.dialogs.error;
      EXPECT_NE(s.app.status.text.value_or("").find(c.status_line), std::string::npos) << c.status;
    } else {
      ASSERT_TRUE(s.app.dialogs.error) << c.status;
      EXPECT_NE(s.app.dialogs.error->find(c.error), std::string::npos) << *s.app.dialogs.error;
    }
    EXPECT_EQ(value_in(s.tab(), "Reply"), "") << c.status;
  }
}

// Redirects stay on the confirmed host; a 307 elsewhere would resend the data there.
TEST(FormSubmit, RedirectsOnlyToTheConfirmedHost) {
  HttpServer elsewhere([](const HttpSeen&) {
    HttpReply r;
    r.body = bytes_of(xfdf_reply("Stolen"));
    return r;
  });
  // "localhost" names the same machine but not the confirmed host.
  const std::string away = "http://localhost:" + std::to_string(elsewhere.port()) + "/take";
  HttpServer server([&](const HttpSeen& seen) {
    HttpReply r;
    if (seen.path == "/away") {
      r.status = 307;
      r.headers = {{"Location", away}};
    } else if (seen.path == "/near") {
      r.status = 307;
      r.headers = {{"Location", "/final"}};
    } else {
      r.body = bytes_of(xfdf_reply("Here"));
    }
    return r;
  });
  {
    Submitting s;
    s.submit_to(server.url("/away"));
    s.send_and_wait();
    ASSERT_TRUE(s.app.dialogs.error);
    EXPECT_NE(s.app.dialogs.error->find("could not be submitted"), std::string::npos) << *s.app.dialogs.error;
    EXPECT_TRUE(elsewhere.seen().empty());
    EXPECT_EQ(value_in(s.tab(), "Reply"), "");
  }
  {
    Submitting s;
    s.submit_to(server.url("/near"));
    s.send_and_wait();
    EXPECT_FALSE(s.app.dialogs.error);
    EXPECT_EQ(value_in(s.tab(), "Reply"), "Here");
  }
}

// While one submission is in flight, Send does nothing; the pending one waits.
TEST(FormSubmit, SendWaitsWhileInFlight) {
  HttpServer server([](const HttpSeen&) {
    HttpReply r;
    r.body = bytes_of("ok");
    return r;
  });
  Submitting s;
  s.submit_to(server.url("/one"));
  submit::act(s.app, submit::Choice::Send);
  ASSERT_TRUE(s.app.submit.in_flight);
  EXPECT_EQ(submit::waiting_line(*s.app.submit.in_flight),
            "Waiting for the reply from " + submit::host_of(server.url("/")) + "\u2026");
  s.submit_to(server.url("/two"));
  const auto notes = submit::dialog_notes(s.app.submit);
  EXPECT_NE(std::find(notes.begin(), notes.end(), submit::waiting_line(*s.app.submit.in_flight)), notes.end());
  submit::act(s.app, submit::Choice::Send);
  EXPECT_TRUE(s.app.submit.pending);
  submit::join_all();
  submit::poll(s.app);
  EXPECT_FALSE(s.app.submit.in_flight);
  submit::act(s.app, submit::Choice::Send);
  EXPECT_FALSE(s.app.submit.pending);
  submit::join_all();
  submit::poll(s.app);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/one");
  EXPECT_EQ(seen[1].path, "/two");
}

// An address longer than the screen is shown whole, wrapped, and the answers stay in view.
TEST(FormSubmit, TheConfirmationShowsALongAddressWholeWithItsAnswersInView) {
  Submitting s;
  const std::string url = "https://forms.example.test/" + std::string(6000, 'q');
  s.submit_to(url);
  tirven::testing::HeadlessGui gui;
  for (int i = 0; i < 4; ++i) gui.frame([&] { submit::frame(s.app); });
  const auto& tree = app_a11y::A11yPlugin::of(gui.context())->last_tree();
  const auto cut = app_a11y::cut_controls(tree, "submit_confirm");
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->empty()) << ::testing::PrintToString(*cut);
  const app_a11y::Node* dialog = gui.find("submit_confirm");
  const app_a11y::Node* address = gui.find(url);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(address, nullptr) << "the address is one text, whole";
  EXPECT_LE(address->max.x, dialog->max.x);
  for (const char* answer : {"Send", "Save a Copy Instead\u2026", "Cancel"}) {
    SCOPED_TRACE(answer);
    const app_a11y::Node* button = gui.find(answer);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->action);
    EXPECT_LE(button->max.y, dialog->max.y);
    EXPECT_LE(dialog->max.y, 860.5f);
  }
  EXPECT_TRUE(s.app.submit.pending) << "nothing was answered";
}

TEST(FormSubmit, GetAppendsThePairs) {
  HttpServer server([](const HttpSeen&) { return HttpReply{}; });
  Submitting s;
  ASSERT_TRUE(form_fill::apply_values(s.app, {{"Name", quorsel_core::forms::FieldValue::of_text("A b")}}, {}));
  s.submit_to(server.url("/q?x=1"), quorsel_core::forms::kSubmitExportFormat | quorsel_core::forms::kSubmitGetMethod);
  s.send_and_wait();
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_NE(seen[0].path.find("/q?x=1&"), std::string::npos) << seen[0].path;
  EXPECT_NE(seen[0].path.find("Name=A+b"), std::string::npos) << seen[0].path;
}

TEST(FormSubmit, SaveACopySendsNothing) {
  HttpServer server([](const HttpSeen&) { return HttpReply{}; });
  char name[] = "/tmp/submit_test_XXXXXX";
  const fs::path dir = mkdtemp(name);
  Submitting s;
  s.submit_to(server.url("/submit"));
  const auto body = s.app.submit.pending->body;
  s.dialogs.save_answers.push_back(dir / "copy.xfdf");
  submit::act(s.app, submit::Choice::Save);
  EXPECT_FALSE(s.app.submit.pending);
  EXPECT_EQ(s.dialogs.proposed.back(), "form_data.xfdf");
  std::ifstream in(dir / "copy.xfdf", std::ios::binary);
  const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(written, body);
  EXPECT_EQ(s.app.status.text.value_or(""), "Saved " + (dir / "copy.xfdf").string());
  EXPECT_TRUE(server.seen().empty());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(FormSubmit, MailAddressesKeepOnlyMailFields) {
  struct Case {
    std::string url, stem, address;
  };
  const std::vector<Case> cases = {
      {"mailto:a@example.org", "form", "mailto:a@example.org?subject=Form%20data%20form"},
      {" MAILTO:a@example.org?cc=b@example.org&Attach=/etc/passwd&body=hi ", "my form",
       "MAILTO:a@example.org?cc=b@example.org&body=hi&subject=Form%20data%20my%20form"},
      {"mailto:a@example.org?attach=x", "a&b=c", "mailto:a@example.org?subject=Form%20data%20a%26b%3Dc"},
      {"mailto:a@example.org?subject=S&to=c@example.org", "\xce\xb6", "mailto:a@example.org?subject=S&to=c@example.org&subject=Form%20data%20%CE%B6"},
  };
  for (const Case& c : cases) EXPECT_EQ(submit::mail_address(c.url, c.stem), c.address) << c.url;
}

// A mailto submission saves the payload for attaching and opens the mail program; other
// addresses are refused.
TEST(FormSubmit, MailtoSavesAndOpensTheMailProgram) {
  char name[] = "/tmp/submit_mail_XXXXXX";
  const fs::path dir = mkdtemp(name);
  Submitting s;
  std::vector<std::string> opened;
  s.app.open_url = [&](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  };
  namespace A = quorsel_core::action;
  s.dialogs.save_answers.push_back(dir / "out.fdf");
  s.app.perform(A::Action{A::Action::SubmitForm{"mailto:x@example.org?attach=/etc/passwd", {}, 0}});
  EXPECT_FALSE(s.app.dialogs.error);
  EXPECT_FALSE(s.app.submit.pending);
  EXPECT_EQ(s.dialogs.proposed.back(), "form_data.fdf");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "mailto:x@example.org?subject=Form%20data%20form");
  EXPECT_TRUE(fs::exists(dir / "out.fdf"));
  EXPECT_EQ(s.app.status.text.value_or(""), "Saved " + (dir / "out.fdf").string() + "; attach it to the e-mail message");
  s.app.perform(A::Action{A::Action::SubmitForm{" file:///tmp/x ", {}, 0}});
  EXPECT_EQ(s.app.dialogs.error.value_or(""),
            "This form asks to submit its data to \u201cfile:///tmp/x\u201d, which is not a web or e-mail address.");
  EXPECT_FALSE(s.app.submit.pending);
  EXPECT_EQ(opened.size(), 1u);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
