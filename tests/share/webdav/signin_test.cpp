#include "share/webdav/signin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace dav = quorsel_share::webdav;
using Params = std::vector<std::pair<std::string, std::string>>;

dav::AuthState with_challenge(std::string_view header) {
  const std::vector<std::string> values{std::string(header)};
  dav::AuthState s;
  s.challenge = dav::choose_challenge(values);
  EXPECT_TRUE(s.challenge) << header;
  return s;
}

// RFC 7616 section 3.9.1 and RFC 2617 section 3.5, byte for byte; the other rows were worked
// out by hand with md5sum and sha256sum.
TEST(DavSignIn, DigestExamples) {
  struct Case {
    const char* challenge;
    const char* user;
    const char* password;
    const char* method;
    const char* uri;
    const char* cnonce;
    int requests;  // the header of this request on the same state is checked
    const char* header;
  };
  const Case cases[] = {
      {R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=MD5, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
       "Mufasa", "Circle of Life", "GET", "/dir/index.html", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", 1,
       R"(Digest username="Mufasa", realm="http-auth@example.org", nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", uri="/dir/index.html", algorithm=MD5, response="8ca523f5e9506fed4657c9700eebdbec", qop=auth, nc=00000001, cnonce="f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")"},
      {R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
       "Mufasa", "Circle of Life", "GET", "/dir/index.html", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", 1,
       R"(Digest username="Mufasa", realm="http-auth@example.org", nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", uri="/dir/index.html", algorithm=SHA-256, response="753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", qop=auth, nc=00000001, cnonce="f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")"},
      {R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")",
       "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 1,
       R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", algorithm=MD5, response="6629fae49393a05397450978507c4ef1", qop=auth, nc=00000001, cnonce="0a4f113b", opaque="5ccc069c403ebaf9f0171e9517f40e41")"},
      // No qop offered (or only auth-int): the RFC 2069 form, no qop, nc or cnonce.
      {R"(Digest realm="testrealm@host.com", qop="auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")",
       "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 1,
       R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", algorithm=MD5, response="670fd8c2df070c60b045671b8b24ff02")"},
      // The algorithm as the server spelled it; -sess folds nonce and cnonce into HA1.
      {R"(Digest realm="testrealm@host.com", qop=AUTH, algorithm=md5-sess, nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")",
       "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 1,
       R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", algorithm=md5-sess, response="dafc93d9a398045e44a17423c3a830ee", qop=AUTH, nc=00000001, cnonce="0a4f113b")"},
      {R"(Digest realm="testrealm@host.com", qop="auth", algorithm=SHA-256-sess, nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")",
       "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 2,
       R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", algorithm=SHA-256-sess, response="da9692cb42087d7011243410f92f21c13acecaa6bbafa73f6da70d95ef263f0b", qop=auth, nc=00000002, cnonce="0a4f113b")"},
      // Quotes and backslashes escaped in the header, never in the digest.
      {R"(Digest realm="r", nonce="n", opaque="o\"p")", "a\"b\\c", "pw", "PUT", "/x", "c", 1,
       R"(Digest username="a\"b\\c", realm="r", nonce="n", uri="/x", algorithm=MD5, response="ef0101a9ea0e9eb2ce1d3ed88f7bf1eb", opaque="o\"p")"},
  };
  for (const auto& c : cases) {
    auto state = with_challenge(c.challenge);
    std::optional<std::string> header;
    for (int i = 0; i < c.requests; ++i) header = dav::authorization(state, c.user, c.password, c.method, c.uri, c.cnonce);
    ASSERT_TRUE(header) << c.challenge;
    EXPECT_EQ(*header, c.header);
  }
}

TEST(DavSignIn, FreshCnonceAndCountPerRequest) {
  auto state = with_challenge(R"(Digest realm="r", qop="auth", nonce="n")");
  const auto first = *dav::authorization(state, "u", "p", "GET", "/");
  const auto second = *dav::authorization(state, "u", "p", "GET", "/");
  EXPECT_NE(first.find("nc=00000001"), std::string::npos) << first;
  EXPECT_NE(second.find("nc=00000002"), std::string::npos) << second;
  const auto cnonce = [](const std::string& h) { return h.substr(h.find("cnonce=\"") + 8, 16); };
  EXPECT_EQ(cnonce(first).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(cnonce(first), cnonce(second));
}

TEST(DavSignIn, BasicAndNothing) {
  auto basic = dav::AuthState::start(dav::AuthKind::Basic);
  EXPECT_EQ(dav::authorization(basic, "Aladdin", "open sesame", "GET", "/"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  auto none = dav::AuthState::start(dav::AuthKind::Auto);
  EXPECT_EQ(dav::authorization(none, "u", "p", "GET", "/"), std::nullopt);
  // A stored challenge wins over Basic.
  basic.challenge = dav::Challenge{"r", "n", "MD5", {}, {}};
  EXPECT_TRUE(dav::authorization(basic, "u", "p", "GET", "/")->starts_with("Digest "));
}

TEST(DavSignIn, ParameterReading) {
  struct Case {
    const char* text;
    Params params;
  };
  const Case cases[] = {
      {R"(realm="a, b", nonce=xyz , qop="auth")", {{"realm", "a, b"}, {"nonce", "xyz"}, {"qop", "auth"}}},
      {R"(realm="a\"b\\c\d")", {{"realm", "a\"b\\cd"}}},
      {R"(,, realm=r,,nonce="n")", {{"realm", "r"}, {"nonce", "n"}}},
      // A following scheme and its first parameter end the list.
      {R"(realm="r", nonce="n", Basic realm="other")", {{"realm", "r"}, {"nonce", "n"}}},
      // A name without "=" is skipped; an unterminated quote runs to the end.
      {R"(stale, nonce="abc)", {{"nonce", "abc"}}},
      {"nonce", {}},
      {"", {}},
      {"=x, nonce=n", {}},
      {"Realm = r ,NONCE= \"q\"", {{"Realm", "r"}, {"NONCE", "q"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(dav::auth_params(c.text), c.params) << c.text;
}

TEST(DavSignIn, ChallengeChoice) {
  struct Case {
    std::vector<std::string> values;
    std::optional<dav::Challenge> chosen;
    bool basic;
  };
  const Case cases[] = {
      {{R"(Digest realm="r", nonce="n1", algorithm=MD5)", R"(Digest realm="r", nonce="n2", algorithm=SHA-256)"},
       dav::Challenge{"r", "n2", "SHA-256", {}, {}}, false},
      {{R"(Digest realm="r", nonce="n2", algorithm=SHA-256)", R"(Digest realm="r", nonce="n1", algorithm=MD5)"},
       dav::Challenge{"r", "n2", "SHA-256", {}, {}}, false},
      {{R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)"}, std::nullopt, false},
      {{R"(Digest realm="r", algorithm=MD5)"}, std::nullopt, false},  // no nonce
      {{R"(Digest REALM="r", Nonce="n", QOP="auth-int, Auth", Opaque="o")"},
       dav::Challenge{"r", "n", "MD5", "o", "Auth"}, false},
      {{R"(Basic realm="files")"}, std::nullopt, true},
      {{R"(Bearer realm="basic")"}, std::nullopt, false},
      {{R"(Negotiate, Basic realm="x")"}, std::nullopt, true},
      {{R"(Negotiate abc, basic realm="x")"}, std::nullopt, true},
      // Both in one value: the Digest part is found after the Basic one.
      {{R"(Basic realm="b", Digest realm="d", nonce="n")"}, dav::Challenge{"d", "n", "MD5", {}, {}}, true},
      {{R"(Digest nonce="n", realm="first", realm="second")"}, dav::Challenge{"first", "n", "MD5", {}, {}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dav::choose_challenge(c.values), c.chosen) << c.values[0];
    EXPECT_EQ(dav::offers_basic(c.values), c.basic) << c.values[0];
  }
}

TEST(DavSignIn, DecisionsAfterA401) {
  const std::vector<std::string> basic_only{R"(Basic realm="x")"};
  const std::vector<std::string> digest{R"(Digest realm="r", nonce="n", qop="auth")"};
  const std::vector<std::string> stale{R"(Digest realm="r", nonce="n2", qop="auth", stale = TRUE)"};
  struct Case {
    const char* what;
    dav::AuthKind kind;
    bool start_basic;
    bool start_challenge;
    const std::vector<std::string>* values;
    bool retried;
    bool retry;
    bool basic_after;
    bool challenge_after;
  };
  const Case cases[] = {
      {"auto asked for basic", dav::AuthKind::Auto, false, false, &basic_only, false, true, true, false},
      {"auto basic already sent", dav::AuthKind::Auto, true, false, &basic_only, false, false, true, false},
      {"auto basic after a retry", dav::AuthKind::Auto, false, false, &basic_only, true, false, false, false},
      {"digest account offered basic", dav::AuthKind::Digest, false, false, &basic_only, false, false, false, false},
      {"basic account: first 401 ends it", dav::AuthKind::Basic, true, false, &digest, false, false, true, false},
      {"auto first digest", dav::AuthKind::Auto, false, false, &digest, false, true, false, true},
      {"digest replaces basic", dav::AuthKind::Auto, true, false, &digest, false, true, false, true},
      {"digest refused after its retry", dav::AuthKind::Digest, false, true, &digest, true, false, false, true},
      {"stale nonce renewed", dav::AuthKind::Digest, false, true, &stale, true, true, false, true},
      {"new challenge though retried", dav::AuthKind::Digest, false, false, &digest, true, true, false, true},
  };
  for (const auto& c : cases) {
    dav::AuthState s;
    s.basic = c.start_basic;
    if (c.start_challenge) {
      s.challenge = dav::Challenge{"r", "old", "MD5", {}, {}};
      s.nc = 5;
    }
    EXPECT_EQ(dav::after_challenge(s, c.kind, *c.values, c.retried), c.retry) << c.what;
    EXPECT_EQ(s.basic, c.basic_after) << c.what;
    EXPECT_EQ(s.challenge.has_value(), c.challenge_after) << c.what;
    if (c.challenge_after && c.values != &basic_only) {
      EXPECT_EQ(s.nc, 0u) << c.what;  // a stored challenge starts its count again
    }
  }
}

}  // namespace
