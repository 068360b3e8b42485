#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/view/actions/actions.h"
#include "app/comment/tools/attachments.h"
#include "app/document/tabs/app.h"
#include "core/document/action.h"
#include "core/document/dest.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace action = quorsel_core::action;
namespace dest = quorsel_core::dest;
using quorsel_core::document::Document;
using A = action::Action;

struct ActionsFixture : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  std::vector<std::string> urls;  // what the fake opener was handed

  ActionsFixture() {
    app.open_url = [this](const std::string& address) -> std::expected<void, std::string> {
      urls.push_back(address);
      return {};
    };
  }
  tab::Tab& add(std::size_t pages = 5, std::optional<fs::path> path = {}) {
    app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(pages).bytes()), app.prefs, std::move(path));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  template <class T>
  void run(T kind) {
    A a;
    a.value = std::move(kind);
    app.perform(a);
  }
  std::string status() const { return app.status.text.value_or(""); }
  std::string error() const { return app.dialogs.error.value_or(""); }
};

// ---- named actions ----------------------------------------------------------------------

TEST(NamedActions, EachNameRunsItsCommandAndNamesAreExact) {
  const std::pair<const char*, const char*> table[] = {
      {"NextPage", "view.next_page"},   {"PrevPage", "view.prev_page"},   {"FirstPage", "view.first_page"},
      {"LastPage", "view.last_page"},   {"GoToPage", "view.go_to_page"},  {"GoBack", "view.prev_view"},
      {"GoForward", "view.next_view"},  {"Find", "edit.find"},            {"Open", "file.open"},
      {"Print", "file.print"},          {"Close", "file.close"},          {"SaveAs", "file.save_as"},
      {"FullScreen", "view.full_screen"}, {"FitPage", "view.fit_page"},   {"FitWidth", "view.fit_width"},
      {"ActualSize", "view.actual_size"},
  };
  for (const auto& [name, id] : table) EXPECT_EQ(actions::named_command(name), id) << name;
  for (const char* other : {"fitpage", "NEXTPAGE", "Next Page", "", "Quit"})
    EXPECT_FALSE(actions::named_command(other)) << other;
}

TEST_F(ActionsFixture, NamedActionsMoveTheViewOfTheActiveTab) {
  tab::Tab& t = add(5);
  run(A::Named{"NextPage"});
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 1u);
  run(A::Named{"LastPage"});
  EXPECT_EQ(t.nav_target->page, 4u);
  run(A::Named{"FitWidth"});
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::FitWidth);
  run(A::Named{"FitPage"});
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::FitPage);
  run(A::Named{"GoToPage"});
  EXPECT_TRUE(app.dialogs.goto_page);
  EXPECT_EQ(status(), "");
}

TEST_F(ActionsFixture, AnUnknownOrMiscasedNameIsNotSupported) {
  tab::Tab& t = add(5);
  run(A::Named{"fitpage"});
  EXPECT_EQ(status(), "Named action \u201cfitpage\u201d is not supported");
  EXPECT_NE(t.zoom_mode, prefs::ZoomMode::FitPage);
  run(A::Named{"Explode"});
  EXPECT_EQ(status(), "Named action \u201cExplode\u201d is not supported");
}

TEST_F(ActionsFixture, CloseClosesTheTab) {
  add(2);
  run(A::Named{"Close"});
  EXPECT_TRUE(app.tabs.empty());
}

// ---- destinations -------------------------------------------------------------------------

TEST_F(ActionsFixture, GoToActionsUseTheViewOfTheirKind) {
  using K = dest::DestKind;
  tab::Tab& t = add(5);
  run(A::GoTo{dest::Destination{2, K{K::Xyz{std::nullopt, std::nullopt, 1.5}}}});
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 2u);
  ASSERT_TRUE(t.nav_target->position);
  // A missing top keeps the vertical position, and the zoom is still applied.
  EXPECT_EQ(t.nav_target->position->first, 0.0);
  EXPECT_TRUE(std::isnan(t.nav_target->position->second));
  EXPECT_EQ(t.nav_target->zoom, 1.5f);
  run(A::GoTo{dest::Destination{4, K{K::FitR{10, 20, 300, 400}}}});
  EXPECT_EQ(*t.nav_target, (tab::NavTarget{4, std::pair{10.0, 400.0}, std::nullopt}));
  run(A::GoTo{dest::Destination{1, K{K::FitBV{30.0}}}});
  EXPECT_EQ(*t.nav_target, (tab::NavTarget{1, std::nullopt, std::nullopt}));
}

TEST_F(ActionsFixture, ActionsOfOtherKindsReportTheirOwnSentences) {
  add(2);
  struct Case {
    A action;
    std::string status;
  };
  const Case cases[] = {
      {A{A::GoToUnresolved{"(chapter)"}}, "The link destination does not exist in this document"},
      {A{A::Thread{}}, "Thread actions are not supported"},
      {A{A::Transition{}}, "Transition actions are not supported"},
      {A{A::Unknown{"Foo"}}, "Unknown(\"Foo\") actions are not supported"},
      {A{A::GoToEmbedded{}}, "This action is not supported yet"},
      {A{A::SetOcgState{}}, "This action is not supported yet"},
      // A web submission waits for the user's confirmation.
      {A{A::SubmitForm{"https://example.org/", {}, 0}}, ""},
      // The form actions act on the form; a document without one has nothing to hide.
      {A{A::ResetForm{}}, "The form has been cleared"},
      {A{A::Hide{{"name"}, true}}, ""},
  };
  for (const Case& c : cases) {
    app.status.text.reset();
    app.perform(c.action);
    EXPECT_EQ(status(), c.status) << action::debug(c.action);
  }
  EXPECT_FALSE(app.dialogs.error);
  EXPECT_TRUE(urls.empty());
  ASSERT_TRUE(app.submit.pending);
  EXPECT_EQ(app.submit.pending->url, "https://example.org/");
}

TEST_F(ActionsFixture, ScriptsAreSkippedAsWithScriptingOff) {
  tab::Tab& t = add(2);
  run(A::JavaScript{"this.pageNum = 1; app.launchURL('https://example.org/');"});
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(app.dialogs.error);
  EXPECT_FALSE(app.dialogs.uri_confirm);
  EXPECT_FALSE(t.nav_target);
}

TEST_F(ActionsFixture, AChainKeepsGoingAfterAnActionThatFailed) {
  tab::Tab& t = add(5);
  action::ActionChain chain;
  chain.action.value = A::GoToRemote{"no-such-file.pdf", {}, {}, {}};
  action::ActionChain unsafe;
  unsafe.action.value = A::Uri{"javascript:alert(1)"};
  action::ActionChain go;
  go.action.value = A::GoTo{dest::Destination{3, {}}};
  unsafe.next.push_back(go);
  chain.next.push_back(unsafe);
  app.follow(chain);
  // The last failure's message stands, and the jump after it still happened.
  EXPECT_NE(error().find("is not a web or e-mail address"), std::string::npos) << error();
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 3u);
}

// ---- addresses ----------------------------------------------------------------------------

TEST(UriHost, IsTheTextBetweenTheSchemeAndThePath) {
  const std::pair<const char*, const char*> table[] = {
      {"https://example.org/a/b?c=d#e", "example.org"},
      {"https://example.org?q", "example.org"},
      {"https://example.org#top", "example.org"},
      {"HTTPS://Example.ORG/", "Example.ORG"},
      {"https://user:pw@host.org:8443/x", "user:pw@host.org:8443"},
      {"https://good.org\\@evil.com/", "good.org"},
      {"ftp://a.org://b.org/", "a.org"},
      {"https://", ""},
      {"mailto:someone@example.org", ""},
  };
  for (const auto& [address, host] : table) EXPECT_EQ(actions::uri_host(address), host) << address;
}

TEST(UriHost, NormalisedHostsAreWhatTheBrowserReaches) {
  const std::pair<const char*, const char*> table[] = {
      {"Evil.COM", "evil.com"},       {"evil.com.", "evil.com"},     {"evil.com..", "evil.com"},
      {"me:secret@evil.com", "evil.com"}, {"a@b@evil.com:443", "evil.com"}, {"evil.com:8080", "evil.com"},
      {"[::1]:8080", "[::1]"},        {"", ""},
  };
  for (const auto& [host, normal] : table) EXPECT_EQ(actions::normalized_host(host), normal) << host;
}

enum class Outcome { Opened, Asked, Blocked, Refused };
struct UriCase {
  const char* what;
  prefs::UriPolicy policy;
  std::vector<std::string> allowed, blocked;
  const char* address;
  Outcome outcome;
  const char* host = "";  // the host asked about or named by the block
};

class UriPolicyTest : public ActionsFixture, public ::testing::WithParamInterface<UriCase> {};
TEST_P(UriPolicyTest, FollowsTheLinkPolicy) {
  const UriCase& c = GetParam();
  app.prefs.uri_policy = c.policy;
  app.prefs.allowed_hosts = c.allowed;
  app.prefs.blocked_hosts = c.blocked;
  run(A::Uri{c.address});
  switch (c.outcome) {
    case Outcome::Opened:
      EXPECT_EQ(urls, std::vector<std::string>{c.address});
      EXPECT_FALSE(app.dialogs.uri_confirm);
      break;
    case Outcome::Asked:
      EXPECT_TRUE(urls.empty());
      ASSERT_TRUE(app.dialogs.uri_confirm);
      EXPECT_EQ(*app.dialogs.uri_confirm, (dialogs::UriConfirm{c.address, c.host, false}));
      break;
    case Outcome::Blocked:
      EXPECT_TRUE(urls.empty());
      EXPECT_FALSE(app.dialogs.uri_confirm);
      EXPECT_EQ(status(), std::string("Blocked link to ") + c.host);
      break;
    case Outcome::Refused:
      EXPECT_TRUE(urls.empty());
      EXPECT_FALSE(app.dialogs.uri_confirm);
      EXPECT_EQ(error(), std::string("Tirven blocked a link to \u201c") + c.address +
                             "\u201d because it is not a web or e-mail address.");
      break;
  }
}

using P = prefs::UriPolicy;
INSTANTIATE_TEST_SUITE_P(
    Table, UriPolicyTest,
    ::testing::Values(
        UriCase{"allow_all_opens", P::AllowAll, {}, {}, "https://example.org/a?b#c", Outcome::Opened},
        UriCase{"javascript_refused_even_allow_all", P::AllowAll, {}, {}, "javascript:alert(1)", Outcome::Refused},
        UriCase{"file_refused", P::AllowAll, {}, {}, "file:///etc/passwd", Outcome::Refused},
        UriCase{"leading_space_refused", P::AllowAll, {}, {}, " https://example.org/", Outcome::Refused},
        UriCase{"ask_asks", P::Ask, {}, {}, "https://example.org/x", Outcome::Asked, "example.org"},
        UriCase{"capital_scheme_keeps_host", P::Ask, {}, {}, "HTTPS://Example.org/x", Outcome::Asked, "Example.org"},
        UriCase{"mailto_opens_unasked", P::Ask, {}, {}, "mailto:someone@example.org", Outcome::Opened},
        UriCase{"capital_mailto_is_asked", P::Ask, {}, {}, "MAILTO:someone@example.org", Outcome::Asked, ""},
        UriCase{"allowed_host_opens", P::Ask, {"example.org"}, {}, "https://example.org/x", Outcome::Opened},
        // The allowed list stays exact: another spelling of the host is asked about.
        UriCase{"allowed_is_exact", P::Ask, {"example.org"}, {}, "https://Example.org/x", Outcome::Asked, "Example.org"},
        UriCase{"allowed_with_user_is_asked", P::Ask, {"example.org"}, {}, "https://me@example.org/", Outcome::Asked,
                "me@example.org"},
        UriCase{"block_all", P::BlockAll, {}, {}, "https://example.org/", Outcome::Blocked, "example.org"},
        UriCase{"blocked_over_allowed", P::Ask, {"evil.com"}, {"evil.com"}, "https://evil.com/", Outcome::Blocked,
                "evil.com"},
        UriCase{"blocked_over_allow_all", P::AllowAll, {}, {"evil.com"}, "http://evil.com/", Outcome::Blocked, "evil.com"},
        UriCase{"blocked_any_case", P::AllowAll, {}, {"evil.com"}, "https://EVIL.Com/", Outcome::Blocked, "EVIL.Com"},
        UriCase{"blocked_entry_any_case", P::AllowAll, {}, {"Evil.Com."}, "https://evil.com/", Outcome::Blocked,
                "evil.com"},
        UriCase{"blocked_with_user_info", P::AllowAll, {}, {"evil.com"}, "https://good.org@evil.com/", Outcome::Blocked,
                "good.org@evil.com"},
        UriCase{"blocked_with_port", P::AllowAll, {}, {"evil.com"}, "https://evil.com:8443/x", Outcome::Blocked,
                "evil.com:8443"},
        UriCase{"blocked_trailing_dot", P::AllowAll, {}, {"evil.com"}, "https://evil.com./", Outcome::Blocked,
                "evil.com."},
        UriCase{"backslash_ends_host", P::AllowAll, {}, {"evil.com"}, "https://evil.com\\@good.org/", Outcome::Blocked,
                "evil.com"},
        UriCase{"backslash_hides_no_user_info", P::Ask, {}, {"evil.com"}, "https://good.org\\@evil.com/",
                Outcome::Asked, "good.org"},
        UriCase{"other_host_not_blocked", P::AllowAll, {}, {"evil.com"}, "https://notevil.com/", Outcome::Opened}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ActionsFixture, AFailedStartOfTheBrowserIsShown) {
  app.prefs.uri_policy = prefs::UriPolicy::AllowAll;
  app.open_url = [](const std::string&) -> std::expected<void, std::string> { return std::unexpected("no browser"); };
  run(A::Uri{"https://example.org/"});
  EXPECT_EQ(status(), "The link could not be opened: no browser");
}

// ---- files named by actions ---------------------------------------------------------------

TEST(LinkedPath, IsTakenFromTheDocumentsFolder) {
  const fs::path doc = "/docs/reports/a.pdf";
  EXPECT_EQ(actions::linked_path(doc, "b.pdf"), fs::path("/docs/reports/b.pdf"));
  EXPECT_EQ(actions::linked_path(doc, "sub/c.pdf"), fs::path("/docs/reports/sub/c.pdf"));
  EXPECT_EQ(actions::linked_path(doc, "/elsewhere/d.pdf"), fs::path("/elsewhere/d.pdf"));
  // An untitled tab, or a file path without a folder: as written, from the working folder.
  EXPECT_EQ(actions::linked_path(std::nullopt, "b.pdf"), fs::path("b.pdf"));
  EXPECT_EQ(actions::linked_path(fs::path("a.pdf"), "b.pdf"), fs::path("b.pdf"));
}

void write_pdf(const fs::path& path, std::size_t pages) {
  const auto bytes = fixture::page_document(pages).bytes();
  fixture::write_text(path, std::string(bytes.begin(), bytes.end()));
}

struct FilesFixture : ActionsFixture {
  fs::path dir;
  FilesFixture() {
    dir = fs::temp_directory_path() / ("tirven-actions-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    write_pdf(dir / "a.pdf", 2);
    write_pdf(dir / "sub" / "b.pdf", 4);
    fixture::write_text(dir / "data.fdf", "%FDF-1.2\n1 0 obj << /FDF << /Fields [] >> >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    fixture::write_text(dir / "notes.pdf", "These are notes, not a document.\n");
    app.open_path(dir / "a.pdf");
  }
  ~FilesFixture() override { fs::remove_all(dir); }
};

TEST_F(FilesFixture, GoToRemoteOpensThePdfBesideTheDocumentAtItsPage) {
  ASSERT_EQ(app.tabs.size(), 1u) << error();
  run(A::GoToRemote{"sub/b.pdf", {}, 2, true});
  ASSERT_EQ(app.tabs.size(), 2u) << error();
  EXPECT_EQ(app.active, 1u);
  EXPECT_EQ(app.tabs[1].path, dir / "sub" / "b.pdf");
  ASSERT_TRUE(app.tabs[1].nav_target);
  EXPECT_EQ(*app.tabs[1].nav_target, (tab::NavTarget{2, std::nullopt, std::nullopt}));
  // Already open: its tab comes to the front, and a page past the end is the last page.
  app.active = 0;
  run(A::GoToRemote{"sub/b.pdf", {}, 99, {}});
  EXPECT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(app.active, 1u);
  EXPECT_EQ(app.tabs[1].nav_target->page, 3u);
}

TEST_F(FilesFixture, GoToRemoteGoesToANamedDestinationOfTheOtherFile) {
  namespace obj = quorsel_core::obj;
  auto f = fixture::page_document(5);
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  // Page 4 is object 9.
  catalog.set("Dests", obj::Dict{}.with("chapter", obj::Array{obj::ObjRef{9, 0}, obj::Object::name("FitH"),
                                                              obj::Object(500)}));
  f.set(1, obj::Object(std::move(catalog)));
  const auto bytes = f.bytes();
  fixture::write_text(dir / "named.pdf", std::string(bytes.begin(), bytes.end()));
  run(A::GoToRemote{"named.pdf", "chapter", {}, {}});
  ASSERT_EQ(app.tabs.size(), 2u) << error();
  ASSERT_TRUE(app.tabs[1].nav_target);
  EXPECT_EQ(*app.tabs[1].nav_target, (tab::NavTarget{3, std::pair{0.0, 500.0}, std::nullopt}));
}

TEST_F(FilesFixture, GoToRemoteOpensPdfsOnly) {
  ASSERT_EQ(app.tabs.size(), 1u) << error();
  run(A::GoToRemote{"missing.pdf", {}, {}, {}});
  EXPECT_EQ(error(), "The linked file \u201cmissing.pdf\u201d could not be found.");
  // Form data would be imported into an open tab; a link never imports.
  run(A::GoToRemote{"data.fdf", {}, {}, {}});
  EXPECT_EQ(error(), "The linked file \u201cdata.fdf\u201d is not a PDF document.");
  run(A::GoToRemote{"notes.pdf", {}, {}, {}});
  EXPECT_EQ(error(), "The linked file \u201cnotes.pdf\u201d is not a PDF document.");
  run(A::GoToRemote{"sub", {}, {}, {}});
  EXPECT_EQ(error(), "The linked file \u201csub\u201d is not a PDF document.");
  EXPECT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(app.active, 0u);
  EXPECT_FALSE(app.tabs[0].modified);
}

TEST_F(FilesFixture, LaunchIsBlockedUnlessThePreferenceAllowsIt) {
  run(A::Launch{"tool.sh"});
  EXPECT_EQ(error(), "This document tried to launch \u201ctool.sh\u201d. Launching files from documents is blocked by "
                     "your security settings (Preferences > Trust Manager).");
  EXPECT_FALSE(app.dialogs.launch);
  EXPECT_TRUE(h.system_opened.empty());
}

TEST_F(FilesFixture, LaunchAsksWithTheFullPathInTheDocumentsFolder) {
  app.prefs.allow_launch_actions = true;
  run(A::Launch{"sub/../notes.txt"});
  EXPECT_EQ(app.dialogs.launch, (dir / "notes.txt").string());
  run(A::Launch{"/opt/readme.txt"});
  EXPECT_EQ(app.dialogs.launch, "/opt/readme.txt");
  // A launch naming no file has nothing to ask about.
  app.dialogs.launch.reset();
  run(A::Launch{""});
  EXPECT_FALSE(app.dialogs.launch);
  EXPECT_EQ(error(), "The linked file \u201c\u201d could not be found.");
  EXPECT_TRUE(h.system_opened.empty());
}

TEST_F(FilesFixture, TheLaunchDialogsCheckRefusesPrograms) {
  app.prefs.allow_launch_actions = true;
  fixture::write_text(dir / "run.txt", "#!/bin/sh\necho hi\n");
  fixture::write_text(dir / "plain.txt", "just text\n");
  run(A::Launch{"run.txt"});
  ASSERT_TRUE(app.dialogs.launch);
  editors::launch_file(app, fs::path(*app.dialogs.launch));
  EXPECT_NE(error().find("could harm your computer"), std::string::npos) << error();
  EXPECT_TRUE(h.system_opened.empty());
  run(A::Launch{"plain.txt"});
  editors::launch_file(app, fs::path(*app.dialogs.launch));
  EXPECT_EQ(h.system_opened, std::vector<fs::path>{dir / "plain.txt"});
}

}  // namespace
