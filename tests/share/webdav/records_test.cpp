#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "core/syntax/json.h"
#include "share/webdav/paths.h"
#include "share/webdav/transport.h"
#include "share/webdav/types.h"

namespace {

namespace dav = quorsel_share::webdav;
namespace json = quorsel_core::json;
using Kind = dav::DavError::Kind;

TEST(DavAccount, MakeTrimsAndFillsTheLabel) {
  const auto a = dav::Account::make("  ", "  https://localhost/dav  ", "  ann ");
  EXPECT_EQ(a.label, "localhost");
  EXPECT_EQ(a.url, "https://localhost/dav/");
  EXPECT_EQ(a.user, "ann");
  EXPECT_EQ(a.id.size(), 16u);
  EXPECT_EQ(a.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.auth, dav::AuthKind::Auto);
  EXPECT_FALSE(a.allow_insecure);
  EXPECT_NE(dav::Account::make("x", "https://h/", "u").id, a.id);
  // No host: the normalised address itself; an empty address becomes "/".
  EXPECT_EQ(dav::Account::make("", "/only/a/path", "u").label, "/only/a/path/");
  EXPECT_EQ(dav::Account::make("", "", "u").url, "/");
  EXPECT_EQ(dav::Account::make(" Work ", "https://h:8443/x/", "u").label, "Work");
  EXPECT_EQ(dav::Account::make("", "https://h:8443/x/", "u").label, "h");
}

TEST(DavAccount, RecordWritesInOrderAndReadsBack) {
  auto a = dav::Account::make("Work", "https://dav.example/remote.php/dav/", "bob");
  a.auth = dav::AuthKind::Digest;
  a.allow_insecure = true;
  const std::string text = json::write_compact(dav::account_to_json(a));
  EXPECT_EQ(text, "{\"id\":\"" + a.id +
                      "\",\"label\":\"Work\",\"url\":\"https://dav.example/remote.php/dav/\",\"user\":\"bob\","
                      "\"auth\":\"Digest\",\"allow_insecure\":true}");
  const auto back = dav::account_from_json(*json::parse(text));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, a);
}

TEST(DavAccount, RecordReading) {
  struct Case {
    const char* text;
    bool readable;
    dav::AuthKind auth = dav::AuthKind::Auto;
    bool insecure = false;
  };
  const Case cases[] = {
      {R"({"id":"1","label":"l","url":"u","user":"x"})", true},
      {R"({"id":"1","label":"l","url":"u","user":"x","auth":"Basic","extra":[1,2]})", true, dav::AuthKind::Basic},
      {R"({"id":"1","label":"l","url":"u","user":"x","auth":{"Digest":null}})", true, dav::AuthKind::Digest},
      {R"({"id":"1","label":"l","url":"u","user":"x","allow_insecure":true})", true, dav::AuthKind::Auto, true},
      {R"({"id":"1","label":"l","url":"u"})", false},                                  // no user
      {R"({"id":"1","label":"l","url":"u","user":"x","user":"y"})", false},            // repeated key
      {R"({"id":"1","label":"l","url":"u","user":"x","auth":"basic"})", false},        // unknown auth
      {R"({"id":"1","label":"l","url":"u","user":"x","auth":{"Digest":1}})", false},
      {R"({"id":"1","label":"l","url":"u","user":"x","auth":{"Basic":null,"Auto":null}})", false},
      {R"({"id":1,"label":"l","url":"u","user":"x"})", false},                         // wrong type
      {R"({"id":"1","label":"l","url":"u","user":"x","allow_insecure":"yes"})", false},
      {R"("account")", false},
  };
  for (const auto& c : cases) {
    const auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    const auto a = dav::account_from_json(*v);
    ASSERT_EQ(a.has_value(), c.readable) << c.text;
    if (a) {
      EXPECT_EQ(a->auth, c.auth) << c.text;
      EXPECT_EQ(a->allow_insecure, c.insecure) << c.text;
    } else {
      EXPECT_FALSE(a.error().message.empty()) << c.text;
    }
  }
}

TEST(DavEntry, IsPdf) {
  struct Case {
    const char* name;
    bool dir;
    const char* type;
    bool pdf;
  };
  const Case cases[] = {{"Report.PDF", false, nullptr, true}, {"scan", false, "application/pdf", true},
                        {"x.pdf", true, nullptr, false},      {"scan", false, "application/pdf; charset=x", false},
                        {"a.pdf.txt", false, "text/plain", false}};
  for (const auto& c : cases) {
    dav::Entry e;
    e.name = c.name;
    e.is_dir = c.dir;
    if (c.type) e.content_type = c.type;
    EXPECT_EQ(e.is_pdf(), c.pdf) << c.name;
  }
}

TEST(DavError, Sentences) {
  struct Case {
    dav::DavError error;
    const char* sentence;
  };
  const Case cases[] = {
      {dav::DavError::insecure("plain words"), "plain words"},
      {dav::DavError::bad_url("an address"), "an address"},
      {dav::DavError::auth_failed(), "the server did not accept the user name and password"},
      {dav::DavError::forbidden("/a b.pdf"), "you do not have permission to access /a b.pdf on the server"},
      {dav::DavError::not_found("/x"), "/x was not found on the server"},
      {dav::DavError::changed("/x"), "/x was changed on the server since it was opened"},
      {dav::DavError::exists("/x"), "/x already exists on the server"},
      {dav::DavError::locked("/x"), "/x is locked on the server by another user or program"},
      {dav::DavError::no_parent("/x/y"), "the folder that should contain /x/y does not exist on the server"},
      {dav::DavError::redirected("https://other/"),
       "the server redirected to another address (https://other/); add the account with that address instead"},
      {dav::DavError::of_status(507, std::string(dav::reason_phrase(507))), "the server answered 507 Insufficient Storage"},
      {dav::DavError::of_status(599, std::string(dav::reason_phrase(599))), "the server answered 599 "},
      {dav::DavError::unreachable("timed out"), "the server could not be reached: timed out"},
      {dav::DavError::bad_answer("the folder listing is not XML"),
       "the server's answer could not be understood: the folder listing is not XML"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.sentence);
  EXPECT_EQ(dav::reason_phrase(404), "Not Found");
  EXPECT_EQ(dav::reason_phrase(207), "Multi-Status");
}

TEST(DavPaths, JoinParentFileName) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  };
  const Case joins[] = {{"/", "a", "/a"}, {"/Docs/", "/x/", "/Docs/x"}, {"", "a", "/a"}, {"/a//", "//b", "/a/b"}};
  for (const auto& c : joins) EXPECT_EQ(dav::join(c.a, c.b), c.expected) << c.a << " + " << c.b;
  const Case parents[] = {{"/a/b/", "", "/a"}, {"/a", "", "/"}, {"a", "", "/"}, {"/", "", "/"}, {"/a/b/c", "", "/a/b"}};
  for (const auto& c : parents) EXPECT_EQ(dav::parent(c.a), c.expected) << c.a;
  const Case names[] = {{"/a/b.pdf", "", "b.pdf"}, {"/a/b/", "", "b"}, {"/", "", ""}, {"", "", ""}, {"x", "", "x"}};
  for (const auto& c : names) EXPECT_EQ(dav::file_name(c.a), c.expected) << c.a;
}

TEST(DavPaths, UnsafeRemotePaths) {
  const char* safe[] = {"/", "/a", "/a/b.pdf", "/a/", "/a b/..c", "/.hidden", "/x..", ""};
  for (const auto* p : safe) EXPECT_TRUE(dav::is_safe_remote_path(p)) << p;
  const char* unsafe[] = {"/..", "/a/../b", "/./a", "/a//b", "//a", "/a\\b", "/a\nb", "/a\x7f", "/a/.", "/a//"};
  for (const auto* p : unsafe) EXPECT_FALSE(dav::is_safe_remote_path(p)) << p;
}

struct TransportCase {
  const char* address;
  bool insecure;
  Kind kind;  // BadAnswer here stands for "accepted"
  const char* message;
};

TEST(DavTransport, AddressRules) {
  const TransportCase cases[] = {
      {"https://dav.example/remote/", false, Kind::BadAnswer, ""},
      {"  https://dav.example  ", false, Kind::BadAnswer, ""},
      {"http://localhost:8080/dav/", true, Kind::BadAnswer, ""},
      {"http://LOCALHOST/", true, Kind::BadAnswer, ""},
      {"http://dav.localhost/", true, Kind::BadAnswer, ""},
      {"http://127.0.0.1:9/", true, Kind::BadAnswer, ""},
      {"http://127.200.3.4/", true, Kind::BadAnswer, ""},
      {"http://[::1]:8080/x", true, Kind::BadAnswer, ""},
      {"ftp://dav.example/", false, Kind::BadUrl, "“ftp://dav.example/” must start with https://"},
      {"/only/a/path", false, Kind::BadUrl, "“/only/a/path” has no server name"},
      {"https:///x", false, Kind::BadUrl, "“https:///x” has no server name"},
      {"https://a b/", false, Kind::BadUrl, "“https://a b/” is not a web address"},
      {"https://ann:secret@dav.example/", false, Kind::BadUrl,
       "“https://ann:secret@dav.example/” must not contain a user name or password; enter them in the account's fields"},
      {"http://ann@localhost/", true, Kind::BadUrl,
       "“http://ann@localhost/” must not contain a user name or password; enter them in the account's fields"},
      {"http://localhost/", false, Kind::Insecure,
       "This address uses unencrypted HTTP, which would expose your password and documents. Use an https:// "
       "address, or allow unencrypted HTTP for a server on this computer."},
      {"http://8.8.8.8/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for 8.8.8.8."},
      // Names and networks that are not this computer, whatever they look like.
      {"http://Nas.Test/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for nas.test."},
      {"http://192.168.1.10/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for 192.168.1.10."},
      {"http://10.0.0.1/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for 10.0.0.1."},
      {"http://[fd00::1]/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for fd00::1."},
      {"http://localhost.evil.example/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for "
       "localhost.evil.example."},
      {"http://127.0.0.1.nip.io/", true, Kind::Insecure,
       "Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for 127.0.0.1.nip.io."},
  };
  for (const auto& c : cases) {
    const auto r = dav::check_transport(c.address, c.insecure);
    if (c.kind == Kind::BadAnswer) {
      EXPECT_TRUE(r) << c.address << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().kind, c.kind) << c.address;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(DavTransport, LocalHosts) {
  const char* local[] = {"localhost", "a.localhost", "127.0.0.1", "127.255.255.254", "::1", "0:0:0:0:0:0:0:1"};
  for (const auto* h : local) EXPECT_TRUE(dav::is_local_host(h)) << h;
  const char* remote[] = {"xlocalhost", "x.test", "test", "10.1.2.3", "169.254.1.1", "172.16.0.1",
                          "192.168.0.1", "fc00::1",  "::2",    "127.1",  "0127.0.0.1", "128.0.0.1", "::ffff:127.0.0.1", ""};
  for (const auto* h : remote) EXPECT_FALSE(dav::is_local_host(h)) << h;
}

TEST(DavTransport, LoopbackPeers) {
  struct Case {
    int family;
    const char* address;
    bool loopback;
  };
  const Case cases[] = {{AF_INET, "127.0.0.1", true},  {AF_INET, "127.9.8.7", true},   {AF_INET, "10.0.0.1", false},
                        {AF_INET, "192.168.1.1", false}, {AF_INET6, "::1", true},       {AF_INET6, "fe80::1", false},
                        {AF_INET6, "::ffff:127.0.0.1", false}, {AF_INET6, "::", false}};
  for (const auto& c : cases) {
    sockaddr_storage ss{};
    ss.ss_family = static_cast<sa_family_t>(c.family);
    void* at = c.family == AF_INET ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&ss)->sin_addr)
                                   : static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr);
    ASSERT_EQ(inet_pton(c.family, c.address, at), 1) << c.address;
    EXPECT_EQ(dav::is_loopback_peer(reinterpret_cast<const sockaddr*>(&ss)), c.loopback) << c.address;
  }
  sockaddr_storage unix_socket{};
  unix_socket.ss_family = AF_UNIX;
  EXPECT_FALSE(dav::is_loopback_peer(reinterpret_cast<const sockaddr*>(&unix_socket)));
}

}  // namespace
