// The model service client against a server on 127.0.0.1 that keeps every request and answers
// from the test's table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai.h"
#include "core/syntax/base64.h"
#include "core/syntax/json.h"
#include "http_server.h"

namespace {

namespace json = quorsel_core::json;
using quorsel_sign::testing::HttpReply;
using quorsel_sign::testing::HttpSeen;
using quorsel_sign::testing::HttpServer;

HttpReply ai_reply(int status, const std::string& body) {
  HttpReply r;
  r.status = status;
  r.body.assign(body.begin(), body.end());
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

quorsel_ai::Request ai_request() {
  quorsel_ai::Request r;
  r.title = "doc.pdf";
  r.pages = {{"1", "alpha", 0}, {"2", "beta", 1}};
  r.task = quorsel_ai::Question{"What?"};
  return r;
}

json::Value ai_body(const HttpSeen& seen) {
  auto v = json::parse(std::string(seen.body.begin(), seen.body.end()));
  EXPECT_TRUE(v);
  return v ? *v : json::Value{};
}

// The key variable of the person running the tests must not leak into these checks.
struct AiKeyEnv {
  AiKeyEnv() { unsetenv("ANTHROPIC_API_KEY"); }
  ~AiKeyEnv() { unsetenv("ANTHROPIC_API_KEY"); }
};

TEST(AiAsk, LocalServerPathModelAndNoKey) {
  AiKeyEnv env;
  HttpServer server([](const HttpSeen&) {
    return ai_reply(200, R"({"choices":[{"message":{"content":"It explains R (p. 2)."}}],"model":"test"})");
  });
  const quorsel_ai::ProviderConfig config{quorsel_ai::ProviderConfig::Local{server.url("//"), "tiny"}};
  auto answer = quorsel_ai::ask(config, std::string("sk-test-KEY-7"), ai_request());
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->text, "It explains R (p. 2).");
  EXPECT_EQ(answer->model, "test");
  EXPECT_EQ(answer->citations, (std::vector<quorsel_ai::Citation>{{"", 1}}));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].headers.count("x-api-key"), 0u);
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  const auto body = ai_body(seen[0]);
  EXPECT_EQ(body.find("model")->text, "tiny");
  EXPECT_NE(body.find("messages")->items[1].find("content")->text.find("<page number=\"2\">\nbeta\n</page>"),
            std::string::npos);
}

TEST(AiAsk, ClaudeHeadersInOrderKeyTrimmedAndPdfAsSent) {
  AiKeyEnv env;
  HttpServer server([](const HttpSeen&) {
    return ai_reply(200, R"({"model":"c","content":[{"type":"text","text":"Yes.","citations":[{"start_page_number":2,"cited_text":"beta"}]}]})");
  });
  auto request = ai_request();
  const std::string pdf = "%PDF-1.7\n% not a real one\n%%EOF\n";
  request.pdf = std::vector<std::uint8_t>(pdf.begin(), pdf.end());
  const quorsel_ai::ProviderConfig config{quorsel_ai::ProviderConfig::Claude{"opus", server.url("/v1/messages")}};
  auto answer = quorsel_ai::ask(config, std::string("  sk-test-KEY-7 \t"), request);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->citations, (std::vector<quorsel_ai::Citation>{{"beta", 1}}));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/messages");
  std::vector<std::string> ours;
  for (const auto& name : seen[0].header_order)
    if (name == "x-api-key" || name.starts_with("anthropic-") || name == "content-type") ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "anthropic-beta", "content-type"}));
  EXPECT_EQ(seen[0].headers.at("x-api-key"), "sk-test-KEY-7");
  EXPECT_EQ(seen[0].headers.at("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen[0].headers.at("anthropic-beta"), "server-side-fallback-2026-07-01");
  const auto body = ai_body(seen[0]);
  const auto& source = *body.find("messages")->items[0].find("content")->items[0].find("source");
  EXPECT_EQ(source.find("data")->text, quorsel_core::base64::encode(request.pdf.value()));
}

TEST(AiAsk, KeyAndAddressChecksComeBeforeAnyConnection) {
  AiKeyEnv env;
  HttpServer server([](const HttpSeen&) { return ai_reply(200, "{}"); });
  const std::string loop = server.url("/v1/messages");
  struct Case { std::string url; std::optional<std::string> key; const char* env; const char* error; };
  const Case cases[] = {
      {"http://example.invalid/", std::nullopt, nullptr, "no Anthropic API key is set"},
      {"http://example.invalid/", std::string("   "), nullptr, "no Anthropic API key is set"},
      {"http://127.0.0.1.example.net/", std::string("k"), nullptr, "the API address must use https"},
      {"http://localhost.example.org/", std::string("k"), nullptr, "the API address must use https"},
      {"ftp://127.0.0.1/", std::string("k"), nullptr, "the API address must use https"},
      {"http://k@127.0.0.1:1/", std::string("k"), nullptr, "the API address must use https"},
      {loop, std::string("a\r\nx-other: 1"), nullptr, "the API key holds a character that cannot be sent"},
  };
  for (const auto& c : cases) {
    const quorsel_ai::ProviderConfig config{quorsel_ai::ProviderConfig::Claude{"m", c.url}};
    const auto a = quorsel_ai::ask(config, c.key, ai_request());
    ASSERT_FALSE(a) << c.url;
    EXPECT_EQ(a.error().display(), c.error) << c.url;
  }
  EXPECT_TRUE(server.seen().empty());

  // The environment's key is used when none is given, and the loopback host name passes.
  setenv("ANTHROPIC_API_KEY", "env-key", 1);
  const std::string by_name = "http://localhost:" + std::to_string(server.port()) + "/v1/messages";
  const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Claude{"m", by_name}}, std::nullopt, ai_request());
  ASSERT_TRUE(a) << a.error().display();
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].headers.at("x-api-key"), "env-key");
}

// The Local provider sends pages over plain http only to this computer.
TEST(AiAsk, LocalPlainHttpOnlyToThisComputer) {
  HttpServer server([](const HttpSeen&) { return ai_reply(200, "{}"); });
  const std::string port = std::to_string(server.port());
  const char* refused[] = {
      "http://example.invalid:11434",  "http://127.0.0.1.example.net:1/", "http://localhost.example.org/",
      "http://k@127.0.0.1:1/",         "http://127.0.0.1@evil.example/",  "ftp://127.0.0.1/",
      "http://192.168.1.20:11434/",
  };
  for (const char* url : refused) {
    const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Local{url, "m"}}, std::nullopt, ai_request());
    ASSERT_FALSE(a) << url;
    EXPECT_EQ(a.error().kind, quorsel_ai::Error::Kind::Setup) << url;
    EXPECT_EQ(a.error().display(), "a server on another computer needs an https address") << url;
  }
  EXPECT_TRUE(server.seen().empty());
  for (const std::string& url : {"http://127.0.0.1:" + port + "/", "http://localhost:" + port}) {
    const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Local{url, "m"}}, std::nullopt, ai_request());
    const std::string error = a.has_value() ? std::string() : a.error().display();
    EXPECT_NE(error, "a server on another computer needs an https address") << url;
  }
  EXPECT_EQ(server.seen().size(), 2u);
}

TEST(AiAsk, RedirectIsAnErrorAndNotFollowed) {
  AiKeyEnv env;
  HttpServer server([](const HttpSeen&) {
    HttpReply r = ai_reply(307, "");
    r.headers.push_back({"Location", "/elsewhere"});
    return r;
  });
  const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Claude{"m", server.url("/v1/messages")}},
                                 std::string("k"), ai_request());
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, quorsel_ai::Error::Kind::Service);
  EXPECT_EQ(a.error().status, 307);
  EXPECT_EQ(server.seen().size(), 1u);
}

TEST(AiAsk, StatusesFromTheServer) {
  AiKeyEnv env;
  struct Case { int status; std::string body; std::string display; };
  const std::vector<Case> cases = {
      {529, "{}", "the service is busy or the usage limit was reached; try again later"},
      {401, R"({"error":{"message":"bad key"}})", "the service returned an error (401): bad key"},
      {200, "<html>", ""},
  };
  for (const auto& c : cases) {
    HttpServer server([&](const HttpSeen&) { return ai_reply(c.status, c.body); });
    const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Local{server.url(""), "m"}}, std::nullopt, ai_request());
    ASSERT_FALSE(a);
    if (c.display.empty())
      EXPECT_TRUE(a.error().display().starts_with("the service returned an error (200): unreadable response: "));
    else
      EXPECT_EQ(a.error().display(), c.display);
  }
}

TEST(AiAsk, ReplyOverTheCapIsCutWhileReading) {
  AiKeyEnv env;
  HttpServer server([](const HttpSeen&) {
    HttpReply r = ai_reply(200, "");
    r.body.assign(67'108'865, ' ');
    r.no_length = true;  // the cap must hold while reading, not only from the announced length
    return r;
  });
  const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Local{server.url(""), "m"}}, std::nullopt, ai_request());
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(), "the service could not be reached: the reply is larger than 64 MiB");
}

TEST(AiAsk, ConnectionRefusedIsUnreachable) {
  AiKeyEnv env;
  const int port = quorsel_sign::testing::free_port();
  const auto a = quorsel_ai::ask({quorsel_ai::ProviderConfig::Local{"http://127.0.0.1:" + std::to_string(port), "m"}},
                                 std::nullopt, ai_request());
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, quorsel_ai::Error::Kind::Unreachable);
}

TEST(AiAsk, CancelEndsASilentExchangeWithinASecond) {
  AiKeyEnv env;
  HttpServer server([](const HttpSeen&) {
    HttpReply r;
    r.silent = true;
    return r;
  });
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    while (server.seen().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = true;
  });
  const auto a = [&] {
    const auto config = quorsel_ai::ProviderConfig{quorsel_ai::ProviderConfig::Claude{"m", server.url("/v1/messages")}};
    return quorsel_ai::ask(config, std::string("sk-test-KEY-7"), ai_request(), &cancel);
  };
  std::chrono::steady_clock::time_point flagged;
  std::expected<quorsel_ai::Answer, quorsel_ai::Error> result = std::unexpected(quorsel_ai::Error::setup(""));
  std::thread asker([&] { result = a(); });
  stopper.join();
  flagged = std::chrono::steady_clock::now();
  asker.join();
  const auto took = std::chrono::steady_clock::now() - flagged;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "cancelled");
  EXPECT_LT(took, std::chrono::seconds(1));
}

}  // namespace
