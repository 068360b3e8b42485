// The client against a scripted server on 127.0.0.1: canned replies, every request kept.

#include "share/webdav/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "http_server.h"
#include "share/util/util.h"
#include "share/webdav/signin.h"

namespace {

namespace dav = quorsel_share::webdav;
using quorsel_sign::testing::HttpReply;
using quorsel_sign::testing::HttpSeen;
using quorsel_sign::testing::HttpServer;
using Kind = dav::DavError::Kind;

constexpr const char* kPassword = "Tr0ub4dor&3-secret";

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

HttpReply reply(int status, std::string_view body = {},
                std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpReply r;
  r.status = status;
  r.body = bytes(body);
  r.headers = std::move(headers);
  return r;
}

std::string multistatus(std::string_view rows) {
  return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + std::string(rows) + "</d:multistatus>";
}

std::string row(std::string_view href, std::string_view props) {
  return "<d:response><d:href>" + std::string(href) + "</d:href><d:propstat><d:prop>" + std::string(props) +
         "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

std::string file_row(std::string_view href, std::string_view etag) {
  return row(href, "<d:resourcetype/><d:getetag>" + std::string(etag) + "</d:getetag>");
}

std::shared_ptr<dav::Client> client_for(const HttpServer& server, std::string_view folder,
                                        dav::AuthKind auth = dav::AuthKind::Auto, std::string user = "ann",
                                        int strong_tag_wait_ms = 5000) {
  auto account = dav::Account::make("test", server.url(std::string(folder)), user);
  account.allow_insecure = true;
  account.auth = auth;
  dav::ClientOptions options;
  options.strong_tag_wait_ms = strong_tag_wait_ms;
  auto c = dav::Client::make(account, kPassword, options);
  EXPECT_TRUE(c) << c.error().message();
  return *c;
}

void expect_no_secret(const dav::DavError& e) {
  EXPECT_EQ(e.message().find(kPassword), std::string::npos) << e.message();
  EXPECT_EQ(e.message().find(quorsel_share::util::base64(std::string("ann:") + kPassword)), std::string::npos);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string header(const HttpSeen& s, const std::string& name) {
  const auto it = s.headers.find(name);
  return it == s.headers.end() ? std::string("<none>") : it->second;
}

TEST(DavClient, Construction) {
  const HttpServer server([](const HttpSeen&) { return reply(500); });
  struct Case {
    std::string url;
    std::string user;
    bool insecure;
    Kind kind;
  };
  const Case cases[] = {
      {server.url("/"), "ann", false, Kind::Insecure},
      {"http://ann:pw@127.0.0.1/", "ann", true, Kind::BadUrl},
      {server.url("/"), "ann\r\nX-Evil: 1", true, Kind::BadUrl},
      {server.url("/"), std::string("an\0n", 4), true, Kind::BadUrl},
  };
  for (const auto& c : cases) {
    dav::Account a;
    a.url = c.url;
    a.user = c.user;
    a.allow_insecure = c.insecure;
    const auto made = dav::Client::make(a, kPassword);
    ASSERT_FALSE(made) << c.url;
    EXPECT_EQ(made.error().kind, c.kind) << c.url;
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(DavClient, Urls) {
  const HttpServer server([](const HttpSeen&) { return reply(500); });
  const auto root = client_for(server, "");
  const auto dav_dir = client_for(server, "/dav");
  const auto spaced = client_for(server, "/My%20Files/");
  const std::string origin = server.url("");
  EXPECT_EQ(root->base(), "/");
  EXPECT_EQ(spaced->base(), "/My Files/");
  struct Case {
    const dav::Client* client;
    const char* path;
    bool dir;
    const char* tail;  // nullptr: refused
  };
  const Case cases[] = {
      {root.get(), "/", false, "/"},
      {root.get(), "", true, "/"},
      {dav_dir.get(), "/a b/c.pdf", false, "/dav/a%20b/c.pdf"},
      {dav_dir.get(), "/a/", true, "/dav/a/"},
      {dav_dir.get(), "/a", true, "/dav/a/"},
      {dav_dir.get(), "/Reports/Q3 summary.pdf", false, "/dav/Reports/Q3%20summary.pdf"},
      {spaced.get(), "/ü?#%.pdf", false, "/My%20Files/%C3%BC%3F%23%25.pdf"},
      {dav_dir.get(), "/../etc", false, nullptr},
      {dav_dir.get(), "/a/./b", false, nullptr},
      {dav_dir.get(), "/a//b", false, nullptr},
      {dav_dir.get(), "/a\\b", false, nullptr},
      {dav_dir.get(), "/a\r\nb", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto u = c.client->url(c.path, c.dir);
    if (!c.tail) {
      ASSERT_FALSE(u) << c.path;
      EXPECT_EQ(u.error().kind, Kind::BadUrl);
      continue;
    }
    ASSERT_TRUE(u) << c.path;
    EXPECT_EQ(*u, origin + c.tail);
  }
}

TEST(DavClient, ListingRequestAndOrder) {
  const HttpServer server([](const HttpSeen&) {
    return reply(207, multistatus(row("/dav/Docs/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                                  file_row("/dav/Docs/b.pdf", "\"1\"") + file_row("/dav/Docs/%C3%84rger.pdf", "\"2\"") +
                                  row("/dav/Docs/zeta/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                                  file_row("/dav/Docs/a.pdf", "\"3\"") + file_row("/dav/Docs/B.pdf", "\"4\"") +
                                  row("/dav/Docs/Alpha/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                                  file_row("/dav/Docs/%2e%2e/%2e%2e/etc/passwd", "\"5\"") +
                                  file_row("/dav/Docs/ab.pdf", "\"6\"")));
  });
  const auto c = client_for(server, "/dav/");
  const auto items = c->list("/Docs");
  ASSERT_TRUE(items) << items.error().message();
  std::vector<std::string> names;
  for (const auto& e : *items) names.push_back(e.name);
  // Folders first; then lower-cased names byte by byte ("ä" after ASCII), equal keys in the
  // server's order; the folder itself and the href climbing out are gone.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "a.pdf", "ab.pdf", "b.pdf", "B.pdf", "Ärger.pdf"}));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PROPFIND");
  EXPECT_EQ(seen[0].path, "/dav/Docs/");
  EXPECT_EQ(header(seen[0], "depth"), "1");
  EXPECT_EQ(header(seen[0], "content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(header(seen[0], "authorization"), "<none>");
  const std::string body(seen[0].body.begin(), seen[0].body.end());
  EXPECT_EQ(body.size(), 185u);
  EXPECT_EQ(body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
            "<d:getcontentlength/><d:getlastmodified/><d:getetag/><d:getcontenttype/></d:prop></d:propfind>");
}

TEST(DavClient, ReplyFaults) {
  struct Case {
    const char* what;
    HttpReply answer;
    Kind kind;
    const char* message;
  };
  std::string big(5000, 'x');
  HttpReply unsized = reply(207, big);
  unsized.no_length = true;
  const Case cases[] = {
      {"error root", reply(207, "<d:error xmlns:d=\"DAV:\"><d:lock-token-submitted/></d:error>"), Kind::BadAnswer,
       "the server's answer could not be understood: unexpected <d:error> in a folder listing"},
      {"not xml", reply(207, "{\"json\": true}"), Kind::BadAnswer,
       "the server's answer could not be understood: the folder listing is not XML"},
      {"oversized", reply(207, big), Kind::Unreachable, nullptr},
      {"oversized without a length", unsized, Kind::Unreachable, nullptr},
      {"insufficient storage", reply(507), Kind::Status, "the server answered 507 Insufficient Storage"},
      {"locked", reply(423), Kind::Locked, "/x is locked on the server by another user or program"},
      {"forbidden", reply(403), Kind::Forbidden, "you do not have permission to access /x on the server"},
  };
  for (const auto& c : cases) {
    const HttpServer server([&](const HttpSeen&) { return c.answer; });
    const auto client = client_for(server, "/");
    // A small limit stands for the 64 MiB one.
    std::optional<dav::DavError> error;
    if (std::string_view(c.what).starts_with("oversized")) {
      const auto sent = client->send("PROPFIND", "/x", false, {}, std::nullopt, 4096);
      if (!sent) error = sent.error();
    } else {
      const auto listed = client->propfind("/x", '0');
      if (!listed) error = listed.error();
    }
    const std::optional<dav::DavError>& r = error;
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->kind, c.kind) << c.what << ": " << r->message();
    if (c.message) {
      EXPECT_EQ(r->message(), c.message);
    }
  }
}

TEST(DavClient, PutReplyIsCappedAtOneMebibyte) {
  const HttpServer server([](const HttpSeen&) { return reply(201, std::string((1u << 20) + 1, 'x')); });
  const auto c = client_for(server, "/");
  const auto body = bytes("%PDF-1.7");
  const auto r = c->put("/a.pdf", body, dav::Expect::none());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Unreachable);
}

// The server checks every Digest response it gets against the password it knows.
struct DigestServer {
  std::string algorithm = "MD5";
  int stale_until = 0;  // requests before this one get a stale challenge
  std::atomic<int> count{0};
  std::atomic<int> bad{0};

  HttpReply answer(const HttpSeen& s) {
    const int n = ++count;
    const std::string auth = header(s, "authorization");
    const std::string challenge = "Digest realm=\"dav\", qop=\"auth\", algorithm=" + algorithm + ", nonce=\"n" +
                                  std::to_string(n) + "\", opaque=\"op\"";
    if (!auth.starts_with("Digest ")) return reply(401, "", {{"WWW-Authenticate", challenge}});
    const auto params = dav::auth_params(std::string_view(auth).substr(7));
    const auto get = [&](std::string_view k) {
      for (const auto& [name, v] : params)
        if (name == k) return v;
      return std::string();
    };
    const std::string ha1 = dav::digest_response(algorithm, "ann:dav:" + std::string(kPassword));
    const std::string ha2 = dav::digest_response(algorithm, s.method + ":" + get("uri"));
    const std::string expected = dav::digest_response(
        algorithm, ha1 + ":" + get("nonce") + ":" + get("nc") + ":" + get("cnonce") + ":" + get("qop") + ":" + ha2);
    if (get("uri") != s.path || get("response") != expected || get("opaque") != "op") {
      ++bad;
      return reply(401, "", {{"WWW-Authenticate", challenge}});
    }
    if (n < stale_until) return reply(401, "", {{"WWW-Authenticate", challenge + ", stale=true"}});
    if (s.method == "MKCOL") return reply(201);
    return reply(207, multistatus(file_row(s.path, "\"t\"")));
  }
};

TEST(DavClient, DigestSignInCountsRequests) {
  for (const char* alg : {"MD5", "SHA-256"}) {
    DigestServer digest;
    digest.algorithm = alg;
    const HttpServer server([&](const HttpSeen& s) { return digest.answer(s); });
    const auto c = client_for(server, "/dav/");
    ASSERT_TRUE(c->stat("/a b.pdf")) << alg;
    EXPECT_EQ(server.seen().size(), 2u) << alg;  // the challenge, then the signed request
    ASSERT_TRUE(c->stat("/a b.pdf"));
    ASSERT_TRUE(c->mkcol("/new"));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u) << alg;  // one each once signed in
    EXPECT_NE(header(seen[2], "authorization").find("nc=00000002"), std::string::npos);
    EXPECT_NE(header(seen[3], "authorization").find("nc=00000003"), std::string::npos);
    EXPECT_EQ(seen[3].path, "/dav/new/");
    EXPECT_EQ(digest.bad.load(), 0) << alg;
  }
}

TEST(DavClient, SharedBetweenThreadsWithDistinctNonceCounts) {
  DigestServer digest;
  const HttpServer server([&](const HttpSeen& s) { return digest.answer(s); });
  const auto c = client_for(server, "/", dav::AuthKind::Digest);
  ASSERT_TRUE(c->stat("/x"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i)
        if (!c->stat("/x")) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(digest.bad.load(), 0);
  std::set<std::string> counts;
  for (const auto& s : server.seen()) {
    const std::string a = header(s, "authorization");
    if (const auto at = a.find("nc="); at != std::string::npos) counts.insert(a.substr(at + 3, 8));
  }
  EXPECT_EQ(server.seen().size(), 11u);
  EXPECT_EQ(counts.size(), 10u);  // every signed request its own count
}

TEST(DavClient, StaleNoncesUntilTheFourthReply) {
  struct Case {
    int stale_until;
    bool signs_in;
    std::size_t requests;
  };
  // Request 1 is challenged; 2 and 3 answered stale; 4 would be the fourth 401.
  const Case cases[] = {{3, true, 3}, {4, true, 4}, {5, false, 4}, {100, false, 4}};
  for (const auto& c : cases) {
    DigestServer digest;
    digest.stale_until = c.stale_until;
    const HttpServer server([&](const HttpSeen& s) { return digest.answer(s); });
    const auto client = client_for(server, "/", dav::AuthKind::Digest);
    const auto r = client->stat("/x");
    EXPECT_EQ(r.has_value(), c.signs_in) << c.stale_until;
    if (!r) {
      EXPECT_EQ(r.error().kind, Kind::AuthFailed);
      expect_no_secret(r.error());
    }
    EXPECT_EQ(server.seen().size(), c.requests) << c.stale_until;
  }
}

TEST(DavClient, ChallengeChoiceOnTheWire) {
  // MD5 offered first, SHA-256 second: the answer is SHA-256.
  const HttpServer server([](const HttpSeen& s) {
    if (header(s, "authorization") == "<none>") {
      HttpReply r = reply(401);
      r.headers = {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"a\", algorithm=MD5, qop=\"auth\""},
                   {"WWW-Authenticate", "Digest realm=\"r\", nonce=\"b\", algorithm=SHA-256, qop=\"auth\""}};
      return r;
    }
    return reply(207, multistatus(file_row("/x", "\"t\"")));
  });
  const auto c = client_for(server, "/");
  ASSERT_TRUE(c->stat("/x"));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(header(seen[1], "authorization").find("algorithm=SHA-256"), std::string::npos);
  EXPECT_NE(header(seen[1], "authorization").find("nonce=\"b\""), std::string::npos);
}

TEST(DavClient, BasicSignIn) {
  const std::string expected = "Basic " + quorsel_share::util::base64(std::string("ann:") + kPassword);
  const auto basic_server = [&](const HttpSeen& s) {
    if (header(s, "authorization") != expected) return reply(401, "", {{"WWW-Authenticate", "Basic realm=\"files\""}});
    return reply(207, multistatus(file_row("/x", "\"t\"")));
  };
  struct Case {
    dav::AuthKind kind;
    bool signs_in;
    std::size_t first_call, second_call;  // requests seen after each of two stats
  };
  const Case cases[] = {{dav::AuthKind::Auto, true, 2, 3}, {dav::AuthKind::Basic, true, 1, 2},
                        {dav::AuthKind::Digest, false, 1, 2}};
  for (const auto& c : cases) {
    const HttpServer server(basic_server);
    const auto client = client_for(server, "/", c.kind);
    const auto first = client->stat("/x");
    EXPECT_EQ(first.has_value(), c.signs_in);
    if (!first) expect_no_secret(first.error());
    EXPECT_EQ(server.seen().size(), c.first_call);
    (void)client->stat("/x");
    EXPECT_EQ(server.seen().size(), c.second_call);
  }
  // A wrong password: Auto retries once with Basic, then gives up.
  const HttpServer server([](const HttpSeen&) { return reply(401, "", {{"WWW-Authenticate", "Basic realm=\"x\""}}); });
  const auto client = client_for(server, "/");
  const auto r = client->stat("/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::AuthFailed);
  EXPECT_EQ(server.seen().size(), 2u);
}

TEST(DavClient, Redirects) {
  struct Case {
    const char* what;
    std::vector<std::string> locations;  // replies in order; "" is the final 207
    Kind kind;                           // BadAnswer: success
    std::size_t requests;
  };
  const Case cases[] = {
      {"same origin, inside the account", {"/dav/moved/x", ""}, Kind::BadAnswer, 2},
      {"absolute, same origin", {"{origin}/dav/y", ""}, Kind::BadAnswer, 2},
      {"other host", {"https://elsewhere.example/dav/x"}, Kind::Redirected, 1},
      {"other port", {"http://127.0.0.1:1/dav/x"}, Kind::Redirected, 1},
      {"outside the account folder", {"/private/x"}, Kind::Redirected, 1},
      {"climbing out", {"/dav/%2e%2e/private/x"}, Kind::Redirected, 1},
      {"four in a row", {"/dav/1", "/dav/2", "/dav/3", "/dav/4", ""}, Kind::Status, 4},
      {"three in a row", {"/dav/1", "/dav/2", "/dav/3", ""}, Kind::BadAnswer, 4},
  };
  for (const auto& c : cases) {
    std::atomic<std::size_t> n{0};
    std::string origin;
    const HttpServer server([&](const HttpSeen& s) {
      const std::size_t i = n++;
      if (i >= c.locations.size() || c.locations[i].empty()) return reply(207, multistatus(file_row(s.path, "\"t\"")));
      std::string loc = c.locations[i];
      if (loc.starts_with("{origin}")) loc = origin + loc.substr(8);
      return reply(302, "", {{"Location", loc}});
    });
    origin = server.url("");
    const auto client = client_for(server, "/dav/");
    const auto r = client->stat("/x");
    if (c.kind == Kind::BadAnswer) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, c.kind) << c.what;
      if (c.kind == Kind::Status) {
        EXPECT_EQ(r.error().message(), "the server answered 302 Found");
      }
    }
    EXPECT_EQ(server.seen().size(), c.requests) << c.what;
  }
}

TEST(DavClient, DownloadsStreamToAFileWithTheirTag) {
  const auto folder = std::filesystem::temp_directory_path() / ("dav-get-" + quorsel_share::util::random_hex(6));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> tag;
    std::size_t requests;
  };
  const Case cases[] = {
      {"strong tag", {{"ETag", "\"s1\""}}, "\"s1\"", 1},
      {"empty tag header", {{"ETag", ""}}, "", 1},
      {"oc-etag only", {{"OC-ETag", "\"oc\""}}, "\"oc\"", 1},
      {"weak tag asks for the listing's", {{"ETag", "W/\"w\""}}, "\"from-propfind\"", 2},
      {"no tag", {}, "\"from-propfind\"", 2},
  };
  for (const auto& c : cases) {
    const HttpServer server([&](const HttpSeen& s) {
      if (s.method == "PROPFIND") return reply(207, multistatus(file_row(s.path, "\"from-propfind\"")));
      return reply(200, "%PDF-1.4 body", c.headers);
    });
    const auto client = client_for(server, "/");
    const auto d = client->get("/doc.pdf", folder);
    ASSERT_TRUE(d) << c.what << ": " << d.error().message();
    EXPECT_EQ(d->etag, c.tag) << c.what;
    EXPECT_EQ(read_file(d->file), "%PDF-1.4 body");
    EXPECT_EQ(d->file.parent_path(), folder);
    EXPECT_EQ(server.seen().size(), c.requests) << c.what;
    std::filesystem::remove(d->file);
  }
  // A failed download leaves no file behind.
  const HttpServer missing([](const HttpSeen&) { return reply(404, "<html>not here</html>"); });
  const auto r = client_for(missing, "/")->get("/gone.pdf", folder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NotFound);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

// A server that ignores preconditions and whose tag is weak for a while after each change,
// as real servers behave; its file can be changed behind the client's back.
struct FileServer {
  std::mutex m;
  bool exists = true;
  std::string tag = "\"v1\"";
  int weak_stats = 0;       // PROPFINDs that still give the W/ form
  int put_status = 201;
  bool put_sends_tag = false;

  HttpReply answer(const HttpSeen& s) {
    std::lock_guard lock(m);
    if (s.method == "PROPFIND") {
      if (!exists) return reply(404);
      std::string shown = tag;
      if (weak_stats > 0) {
        --weak_stats;
        shown = "W/" + tag;
      }
      return reply(207, multistatus(file_row(s.path, shown)));
    }
    if (s.method == "PUT") {
      exists = true;
      tag = "\"v" + std::to_string(std::stoi(tag.substr(2)) + 1) + "\"";
      if (put_status == 412) return reply(412);
      return put_sends_tag ? reply(put_status, "", {{"ETag", tag}}) : reply(put_status);
    }
    return reply(405);
  }
};

TEST(DavClient, UploadPreconditions) {
  const auto body = bytes("%PDF-1.7 new");
  struct Case {
    const char* what;
    bool exists;
    std::string server_tag;
    int weak_stats;
    int put_status;
    bool put_sends_tag;
    dav::Expect expect;
    Kind kind;            // BadAnswer: success
    const char* if_match;  // nullptr: no PUT expected
    std::optional<std::string> new_tag;
    std::size_t requests;  // the PROPFIND of the precondition, the PUT, a PROPFIND for a tag not sent
  };
  const Case cases[] = {
      {"new file", false, "\"v1\"", 0, 201, false, dav::Expect::must_be_new(), Kind::BadAnswer, "", "\"v2\"", 3},
      {"must be new but present", true, "\"v1\"", 0, 201, false, dav::Expect::must_be_new(), Kind::Exists, nullptr, {}, 1},
      {"matching tag", true, "\"v1\"", 0, 204, true, dav::Expect::tag_is("\"v1\""), Kind::BadAnswer, "\"v1\"", "\"v2\"", 2},
      {"changed meanwhile", true, "\"v7\"", 0, 201, false, dav::Expect::tag_is("\"v1\""), Kind::Changed, nullptr, {}, 1},
      {"deleted meanwhile", false, "\"v1\"", 0, 201, false, dav::Expect::tag_is("\"v1\""), Kind::Changed, nullptr, {}, 1},
      // Saved within a second of the last change: the weak form of the same tag, then strong.
      {"weak for a moment", true, "\"v1\"", 2, 201, false, dav::Expect::tag_is("W/\"v1\""), Kind::BadAnswer, "\"v1\"",
       "\"v2\"", 5},
      // Weak for longer than the wait: the tag given is sent.
      {"weak throughout", true, "\"v1\"", 100, 201, false, dav::Expect::tag_is("W/\"v1\""), Kind::BadAnswer, "W/\"v1\"",
       {}, 0},
      {"412 with a tag", true, "\"v1\"", 0, 412, false, dav::Expect::tag_is("\"v1\""), Kind::Changed, "\"v1\"", {}, 2},
      {"412 on a new file", false, "\"v1\"", 0, 412, false, dav::Expect::must_be_new(), Kind::Exists, "", {}, 2},
      {"no precondition", true, "\"v1\"", 0, 201, false, dav::Expect::none(), Kind::BadAnswer, "", "\"v2\"", 2},
  };
  for (const auto& c : cases) {
    FileServer files;
    files.exists = c.exists;
    files.tag = c.server_tag;
    files.weak_stats = c.weak_stats;
    files.put_status = c.put_status;
    files.put_sends_tag = c.put_sends_tag;
    const HttpServer server([&](const HttpSeen& s) { return files.answer(s); });
    // The wait for a strong tag is a hang bound, except where it is meant to run out.
    const auto client = client_for(server, "/", dav::AuthKind::Auto, "ann", c.weak_stats >= 100 ? 300 : 5000);
    const auto r = client->put("/Report.PDF", body, c.expect);
    if (c.kind == Kind::BadAnswer) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      if (c.weak_stats < 100) {
        EXPECT_EQ(*r, c.new_tag) << c.what;
      }
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, c.kind) << c.what;
    }
    const auto seen = server.seen();
    if (c.requests > 0) {
      EXPECT_EQ(seen.size(), c.requests) << c.what;
    }
    const HttpSeen* put = nullptr;
    for (const auto& s : seen)
      if (s.method == "PUT") put = &s;
    if (!c.if_match) {
      EXPECT_EQ(put, nullptr) << c.what << ": nothing may be sent";
      continue;
    }
    ASSERT_NE(put, nullptr) << c.what;
    EXPECT_EQ(header(*put, "content-type"), "application/pdf");
    EXPECT_EQ(std::string(put->body.begin(), put->body.end()), "%PDF-1.7 new");
    if (c.expect.kind == dav::Expect::Kind::Tag) {
      EXPECT_EQ(header(*put, "if-match"), c.if_match) << c.what;
    }
    EXPECT_EQ(header(*put, "if-none-match"), c.expect.kind == dav::Expect::Kind::New ? "*" : "<none>") << c.what;
  }
}

TEST(DavClient, FolderCreation) {
  struct Case {
    int status;
    Kind kind;  // BadAnswer: success
  };
  const Case cases[] = {{201, Kind::BadAnswer}, {405, Kind::Exists}, {409, Kind::NoParent}, {500, Kind::Status}};
  for (const auto& c : cases) {
    const HttpServer server([&](const HttpSeen&) { return reply(c.status); });
    const auto r = client_for(server, "/dav/")->mkcol("/a/b");
    if (c.kind == Kind::BadAnswer) {
      EXPECT_TRUE(r) << c.status;
    } else {
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error().kind, c.kind) << c.status;
    }
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].method, "MKCOL");
    EXPECT_EQ(server.seen()[0].path, "/dav/a/b/");
  }
}

TEST(DavClient, NoServerIsUnreachable) {
  const int port = quorsel_sign::testing::free_port();
  auto account = dav::Account::make("x", "http://127.0.0.1:" + std::to_string(port) + "/", "ann");
  account.allow_insecure = true;
  const auto c = dav::Client::make(account, kPassword);
  ASSERT_TRUE(c);
  const auto r = (*c)->stat("/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Unreachable);
  expect_no_secret(r.error());
}

}  // namespace
