#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ai/ai.h"
#include "app/tools/assistant/settings_format.h"
#include "checks.h"
#include "core/syntax/json.h"

namespace tirven::fuzz {

namespace {

quorsel_ai::Request ai_fuzz_request() {
  quorsel_ai::Request r;
  r.title = "doc";
  r.pages = {{"1", "a", 3}, {"iv", "b", 5}, {"12", "c", 8}};
  r.task = quorsel_ai::Question{"q"};
  r.revision = 2;
  return r;
}

std::string ai_fuzz_answer(const quorsel_ai::Answer& a, const quorsel_ai::Request& r) {
  if (a.revision != r.revision) return "the answer lost the request's revision";
  for (std::size_t i = 0; i < a.citations.size(); ++i) {
    bool sent = false;
    for (const auto& p : r.pages) sent = sent || p.index == a.citations[i].page;
    if (!sent) return "a citation of a page that was not sent";
    for (std::size_t k = 0; k < i; ++k)
      if (a.citations[k] == a.citations[i]) return "a citation given twice";
  }
  if (a.text.starts_with("[NOT IN DOCUMENT]") && !a.not_found) return "the marker kept in the text";
  return {};
}

std::string ai_fuzz_reply(std::string_view text) {
  const auto r = ai_fuzz_request();
  if (auto v = quorsel_ai::read_json(200, text)) {
    if (auto a = quorsel_ai::parse_claude(*v, r)) {
      if (auto bad = ai_fuzz_answer(*a, r); !bad.empty()) return "Claude: " + bad;
    } else if (a.error().kind != quorsel_ai::Error::Kind::Refused) {
      return "a Claude reply refused as something other than a refusal";
    }
    if (auto a = quorsel_ai::parse_local(*v, r)) {
      if (auto bad = ai_fuzz_answer(*a, r); !bad.empty()) return "local: " + bad;
    } else if (a.error().status != 200) {
      return "a local reply without an answer not reported with status 200";
    }
  }
  const auto failed = quorsel_ai::read_json(500, text);
  if (failed) return "a 500 reply read as a value";
  if (failed.error().kind == quorsel_ai::Error::Kind::Service) {
    if (failed.error().status != 500) return "a 500 reply reported with another status";
    // The service's own message is free length; the body excerpt is not.
    auto v = quorsel_core::json::parse(text);
    const bool own = v && v->kind == quorsel_core::json::Value::Kind::Object && v->find("error");
    std::size_t chars = 0;
    for (unsigned char c : failed.error().text) chars += (c & 0xC0) != 0x80;
    if (!own && chars > 200) return "a body excerpt over 200 characters";
  }
  if (auto bad = ai_fuzz_answer(quorsel_ai::finish(text, {}, "m", r), r); !bad.empty()) return "finish: " + bad;
  return {};
}

std::string ai_fuzz_settings(std::string_view text) {
  const auto v = quorsel_core::json::parse(text);
  if (!v) return {};
  const auto settings = assistant::read_json(*v, std::type_identity<assistant::Settings>{});
  if (!settings) return {};
  const std::string written = quorsel_core::json::write_pretty(assistant::to_json(*settings));
  const auto again = quorsel_core::json::parse(written);
  if (!again) return "written settings that are not JSON";
  const auto back = assistant::read_json(*again, std::type_identity<assistant::Settings>{});
  if (!back) return "written settings that do not read back";
  if (back->api_key) return "a key written to the settings file";
  if (back->provider != settings->provider) return "a provider that does not read back as itself";
  return {};
}

}  // namespace

std::string check_ai(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (auto bad = ai_fuzz_reply(text); !bad.empty()) return bad;
  return ai_fuzz_settings(text);
}

}  // namespace tirven::fuzz
