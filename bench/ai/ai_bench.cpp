// AI assistant: the largest request the client sends (a PDF of 23 MiB as base64 in the body)
// and a long reply read back (text blocks with citations and page references), timed.

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "core/syntax/json.h"
#include "rows.h"

namespace tirven::bench_ai {

namespace {

using AiBenchClock = std::chrono::steady_clock;

double ai_bench_ms(AiBenchClock::time_point since) {
  return std::chrono::duration<double, std::milli>(AiBenchClock::now() - since).count();
}

}  // namespace

int cmd_ai(std::span<const std::string> args) {
  const std::size_t pages = std::stoul(args[0]);
  const std::size_t blocks = std::stoul(args[1]);
  quorsel_ai::Request request;
  request.title = "bench.pdf";
  for (std::size_t i = 0; i < pages; ++i)
    request.pages.push_back({std::to_string(i + 1), "Page " + std::to_string(i + 1) + " text", static_cast<unsigned>(i)});
  request.pdf = std::vector<std::uint8_t>(24'117'248, 0x5a);
  request.task = quorsel_ai::Question{"What is it about?"};

  auto t0 = AiBenchClock::now();
  auto body = quorsel_ai::claude_body("m", request);
  if (!body) {
    std::fprintf(stderr, "%s\n", body.error().display().c_str());
    return 1;
  }
  const std::string text = quorsel_core::json::write_compact(*body);
  const double body_ms = ai_bench_ms(t0);

  // A reply of `blocks` text blocks, each citing a page and naming two in its text.
  quorsel_core::json::Value content = quorsel_core::json::Value::array();
  for (std::size_t i = 0; i < blocks; ++i) {
    quorsel_core::json::Value cite = quorsel_core::json::Value::object();
    cite.add("start_page_number", quorsel_core::json::Value::of_u64(i % pages + 1));
    cite.add("cited_text", quorsel_core::json::Value::of_string("a passage quoted from the page"));
    quorsel_core::json::Value block = quorsel_core::json::Value::object();
    block.add("type", quorsel_core::json::Value::of_string("text"));
    block.add("text", quorsel_core::json::Value::of_string("As page " + std::to_string(i % pages + 1) + " and p. " +
                                                           std::to_string((i * 7) % pages + 1) + " say, it holds. "));
    block.add("citations", quorsel_core::json::Value::array({std::move(cite)}));
    content.items.push_back(std::move(block));
  }
  quorsel_core::json::Value reply = quorsel_core::json::Value::object();
  reply.add("model", quorsel_core::json::Value::of_string("m"));
  reply.add("content", std::move(content));
  const std::string reply_text = quorsel_core::json::write_compact(reply);

  t0 = AiBenchClock::now();
  auto value = quorsel_ai::read_json(200, reply_text);
  if (!value) return 1;
  auto answer = quorsel_ai::parse_claude(*value, request);
  if (!answer) return 1;
  const double reply_ms = ai_bench_ms(t0);
  std::printf("ai body_bytes=%zu body_ms=%.2f reply_bytes=%zu reply_ms=%.2f citations=%zu\n", text.size(), body_ms,
              reply_text.size(), reply_ms, answer->citations.size());
  return 0;
}

}  // namespace tirven::bench_ai

namespace tirven::bench {

std::span<const Row> ai_rows() {
  static constexpr Row kRows[] = {
      {"ai", "PAGES BLOCKS (a 23 MiB PDF request body written; a reply of BLOCKS cited text blocks read)", 2,
       tirven::bench_ai::cmd_ai},
  };
  return kRows;
}

}  // namespace tirven::bench
