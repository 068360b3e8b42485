#include "ai/ai.h"

#include <utf8proc.h>

#include <cstdint>
#include <string>
#include <utility>

#include "ai/wire.h"
#include "core/syntax/base64.h"
#include "core/syntax/utf8.h"

namespace quorsel_ai {
namespace {

namespace json = quorsel_core::json;

bool ai_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view ai_trim_start(std::string_view s) {
  while (!s.empty() && ai_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view ai_trim(std::string_view s) {
  s = ai_trim_start(s);
  while (!s.empty() && ai_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string ai_replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = s.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(s.substr(at));
  return out;
}

json::Value ai_object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Value v = json::Value::object();
  for (const auto& [k, m] : members) v.add(std::string(k), m);
  return v;
}

json::Value ai_text_document(std::string data, std::string title) {
  // Members in alphabetical order, as the writer is expected to give them.
  return ai_object({{"source", ai_object({{"data", json::Value::of_string(std::move(data))},
                                          {"media_type", json::Value::of_string("text/plain")},
                                          {"type", json::Value::of_string("text")}})},
                    {"title", json::Value::of_string(std::move(title))},
                    {"type", json::Value::of_string("document")}});
}

const json::Value* ai_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (std::string_view key : path) {
    if (at->kind != json::Value::Kind::Object) return nullptr;
    at = at->find(key);
    if (!at) return nullptr;
  }
  return at;
}

const std::string* ai_string(const json::Value* v) {
  return v && v->kind == json::Value::Kind::String ? &v->text : nullptr;
}

// The next code point of valid UTF-8 at `at`, or -1 (and one byte) for anything else.
std::int32_t ai_next_code_point(std::string_view s, std::size_t& at) {
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at),
                                  static_cast<utf8proc_ssize_t>(s.size() - at), &cp);
  at += n > 0 ? static_cast<std::size_t>(n) : 1;
  return n > 0 ? cp : -1;
}

bool ai_alphanumeric(std::int32_t cp) {
  if (cp < 0) return false;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool ai_valid_utf8(std::string_view s) { return quorsel_core::utf8::is_valid(s); }

std::string ai_first_chars(std::string_view s, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < s.size(); ++n) ai_next_code_point(s, at);
  return std::string(s.substr(0, at));
}

std::string ai_host_only(std::string_view address, bool& user_info) {
  std::string_view h = address;
  if (const auto sep = h.find("://"); sep != std::string_view::npos) h.remove_prefix(sep + 3);
  h = h.substr(0, h.find_first_of("/?#"));
  user_info = h.find('@') != std::string_view::npos;
  if (!h.empty() && h.front() == '[') return std::string(h.substr(0, h.find(']') == std::string_view::npos ? h.size() : h.find(']') + 1));
  return std::string(h.substr(0, h.find(':')));
}

bool ai_loopback_v4(std::string_view h) {
  // Four decimal parts from 0 to 255, the first 127.
  int parts = 0;
  std::size_t at = 0;
  while (at <= h.size()) {
    const std::size_t dot = std::min(h.find('.', at), h.size());
    const std::string_view part = h.substr(at, dot - at);
    if (part.empty() || part.size() > 3) return false;
    unsigned n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 255 || (parts == 0 && n != 127)) return false;
    ++parts;
    at = dot + 1;
    if (dot == h.size()) break;
  }
  return parts == 4;
}

}  // namespace

std::string Error::display() const {
  switch (kind) {
    case Kind::Setup: return text;
    case Kind::Unreachable: return "the service could not be reached: " + text;
    case Kind::Busy: return "the service is busy or the usage limit was reached; try again later";
    case Kind::Refused: return "the service refused the request: " + text;
    case Kind::Service: return "the service returned an error (" + std::to_string(status) + "): " + text;
    case Kind::TooLarge: return "the request is too large: " + text;
    case Kind::Cancelled: return "cancelled";
  }
  return text;
}

ProviderConfig ProviderConfig::default_claude() {
  return {Claude{std::string(wire::kDefaultClaudeModel), std::string(wire::kDefaultClaudeUrl)}};
}

ProviderConfig ProviderConfig::default_local() {
  return {Local{std::string(wire::kDefaultLocalUrl), std::string(wire::kDefaultLocalModel)}};
}

std::string ProviderConfig::destination() const {
  if (const auto* c = std::get_if<Claude>(&value)) return "Anthropic (" + host(c->api_url) + "), model " + c->model;
  const auto& l = std::get<Local>(value);
  return std::string(is_loopback(l.base_url) ? "a server on this computer" : "the server") + " (" +
         host(l.base_url) + "), model " + l.model;
}

json::Value to_json(const ProviderConfig& config) {
  if (const auto* c = std::get_if<ProviderConfig::Claude>(&config.value))
    return ai_object({{"Claude", ai_object({{"model", json::Value::of_string(c->model)},
                                            {"api_url", json::Value::of_string(c->api_url)}})}});
  const auto& l = std::get<ProviderConfig::Local>(config.value);
  return ai_object({{"Local", ai_object({{"base_url", json::Value::of_string(l.base_url)},
                                         {"model", json::Value::of_string(l.model)}})}});
}

std::expected<ProviderConfig, json::Error> provider_from_json(const json::Value& v) {
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a provider object"));
  if (v.members.size() != 1)
    return std::unexpected(json::error_at(v, "expected exactly one provider variant"));
  const auto& [name, body] = v.members.front();
  const bool claude = name == "Claude";
  if (!claude && name != "Local")
    return std::unexpected(json::error_at(v, "unknown variant `" + name + "`, expected `Claude` or `Local`"));
  static constexpr std::string_view kClaudeKeys[] = {"model", "api_url"};
  static constexpr std::string_view kLocalKeys[] = {"base_url", "model"};
  const std::span<const std::string_view> keys = claude ? std::span<const std::string_view>(kClaudeKeys)
                                                        : std::span<const std::string_view>(kLocalKeys);
  if (body.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(body, "a provider's fields"));
  std::string fields[2];
  auto given = json::read_record(body, keys, claude ? "struct variant ProviderConfig::Claude" : "struct variant ProviderConfig::Local",
                                 [&](std::size_t i, const json::Value& f) { return json::read_text(f, fields[i]); });
  if (!given) return std::unexpected(given.error());
  for (std::size_t i = 0; i < 2; ++i)
    if (!(*given)[i]) return std::unexpected(json::missing_field(body, keys[i]));
  if (claude) return ProviderConfig{ProviderConfig::Claude{std::move(fields[0]), std::move(fields[1])}};
  return ProviderConfig{ProviderConfig::Local{std::move(fields[0]), std::move(fields[1])}};
}

std::string task_text(const Task& task) {
  if (const auto* q = std::get_if<Question>(&task)) return "Question about the document: " + q->text;
  if (std::holds_alternative<Summarize>(task))
    return "Summarize the document: its purpose, main points and any decisions, figures or dates that "
           "matter. Keep it concise.";
  if (const auto* t = std::get_if<Translate>(&task))
    return "Translate the document's text into " + t->language + ". Keep headings and lists; do not add commentary.";
  const auto& r = std::get<Rewrite>(task);
  return "Rewrite the passage below so it is " + r.style + ". Keep the meaning and facts. Reply with the rewritten passage only.";
}

std::string pages_text(const std::vector<Page>& pages) {
  std::string out;
  for (const auto& p : pages) {
    out += "<page number=\"";
    out += p.label;
    out += "\">\n";
    out += ai_replace_all(p.text, "</page>", "</ page>");
    out += "\n</page>\n";
  }
  return out;
}

std::expected<json::Value, Error> claude_body(const std::string& model, const Request& request) {
  json::Value document;
  if (const auto* r = std::get_if<Rewrite>(&request.task)) {
    document = ai_text_document(r->passage, "Passage to rewrite");
  } else if (!request.pdf) {
    document = ai_text_document(pages_text(request.pages), request.title);
  } else {
    const auto& pdf = *request.pdf;
    if (pdf.size() > wire::kMaxPdfBytes)
      return std::unexpected(Error::too_large("the selected pages are " + std::to_string(pdf.size() / 1'048'576) +
                                              " MB; choose fewer pages"));
    if (request.pages.size() > wire::kMaxPdfPages)
      return std::unexpected(Error::too_large(std::to_string(request.pages.size()) +
                                              " pages selected; at most 600 can be sent"));
    document = ai_object({{"citations", ai_object({{"enabled", json::Value::of_bool(true)}})},
                          {"source", ai_object({{"data", json::Value::of_string(quorsel_core::base64::encode(pdf))},
                                                {"media_type", json::Value::of_string("application/pdf")},
                                                {"type", json::Value::of_string("base64")}})},
                          {"title", json::Value::of_string(request.title)},
                          {"type", json::Value::of_string("document")}});
  }
  json::Value task = ai_object({{"text", json::Value::of_string(task_text(request.task))},
                                {"type", json::Value::of_string("text")}});
  json::Value message = ai_object({{"content", json::Value::array({std::move(document), std::move(task)})},
                                   {"role", json::Value::of_string("user")}});
  return ai_object({{"fallbacks", json::Value::of_string(std::string(wire::kFallbacks))},
                    {"max_tokens", json::Value::of_u64(wire::kMaxTokens)},
                    {"messages", json::Value::array({std::move(message)})},
                    {"model", json::Value::of_string(model)},
                    {"output_config", ai_object({{"effort", json::Value::of_string(std::string(wire::kEffort))}})},
                    {"system", json::Value::of_string(std::string(wire::kSystemPrompt))}});
}

json::Value local_body(const std::string& model, const Request& request) {
  std::string document;
  if (const auto* r = std::get_if<Rewrite>(&request.task)) {
    document = "<passage>\n" + r->passage + "\n</passage>";
  } else {
    document = "<document title=\"" + ai_replace_all(request.title, "\"", "'") + "\">\n" +
               pages_text(request.pages) + "</document>";
  }
  json::Value system = ai_object({{"content", json::Value::of_string(std::string(wire::kSystemPrompt) +
                                                                     std::string(wire::kLocalCiteSentence))},
                                  {"role", json::Value::of_string("system")}});
  json::Value user = ai_object({{"content", json::Value::of_string(document + "\n\n" + task_text(request.task))},
                                {"role", json::Value::of_string("user")}});
  return ai_object({{"messages", json::Value::array({std::move(system), std::move(user)})},
                    {"model", json::Value::of_string(model)},
                    {"stream", json::Value::of_bool(false)}});
}

std::expected<json::Value, Error> read_json(long status, std::string_view body) {
  if (body.size() > wire::kMaxReplyBytes) return std::unexpected(Error::unreachable("the reply is larger than 64 MiB"));
  if (!ai_valid_utf8(body)) return std::unexpected(Error::unreachable("the reply is not valid UTF-8"));
  const auto code = static_cast<std::uint16_t>(status < 0 || status > 65535 ? 0 : status);
  if (status >= 200 && status <= 299) {
    auto v = json::parse(body);
    if (!v) return std::unexpected(Error::service("unreadable response: " + v.error().text(), code));
    return std::move(*v);
  }
  if (status == 429 || status == 529) return std::unexpected(Error::busy());
  if (auto v = json::parse(body)) {
    if (const auto* m = ai_string(ai_at(*v, {"error", "message"}))) return std::unexpected(Error::service(*m, code));
  }
  return std::unexpected(Error::service(ai_first_chars(body, wire::kErrorBodyChars), code));
}

std::expected<Answer, Error> parse_claude(const json::Value& reply, const Request& request) {
  if (const auto* stop = ai_string(ai_at(reply, {"stop_reason"})); stop && *stop == "refusal") {
    const auto* why = ai_string(ai_at(reply, {"stop_details", "explanation"}));
    return std::unexpected(Error::refused(why ? *why : "declined"));
  }
  std::string text;
  std::vector<Citation> citations;
  const json::Value* content = ai_at(reply, {"content"});
  if (content && content->kind == json::Value::Kind::Array) {
    for (const auto& block : content->items) {
      const auto* type = ai_string(ai_at(block, {"type"}));
      if (!type || *type != "text") continue;
      if (const auto* t = ai_string(block.find("text"))) text += *t;
      const json::Value* cites = block.find("citations");
      if (!cites || cites->kind != json::Value::Kind::Array) continue;
      for (const auto& c : cites->items) {
        const json::Value* start = ai_at(c, {"start_page_number"});
        if (!start) continue;
        const auto n = json::to_unsigned(*start, UINT64_MAX);
        if (!n) continue;
        const std::uint64_t k = *n == 0 ? 0 : *n - 1;
        if (k >= request.pages.size()) continue;
        const auto* cited = ai_string(c.find("cited_text"));
        Citation found{cited ? std::string(ai_trim(*cited)) : std::string(), request.pages[k].index};
        bool seen = false;
        for (const auto& e : citations) seen = seen || e == found;
        if (!seen) citations.push_back(std::move(found));
      }
    }
  }
  const auto* model = ai_string(ai_at(reply, {"model"}));
  return finish(text, std::move(citations), model ? *model : std::string(), request);
}

std::expected<Answer, Error> parse_local(const json::Value& reply, const Request& request) {
  const json::Value* choices = ai_at(reply, {"choices"});
  const json::Value* content = nullptr;
  if (choices && choices->kind == json::Value::Kind::Array && !choices->items.empty())
    content = ai_at(choices->items.front(), {"message", "content"});
  const auto* text = ai_string(content);
  if (!text) return std::unexpected(Error::service("no answer in the response", 200));
  const auto* model = ai_string(ai_at(reply, {"model"}));
  return finish(*text, {}, model ? *model : std::string(), request);
}

Answer finish(std::string_view text, std::vector<Citation> citations, std::string model, const Request& request) {
  Answer answer;
  const std::string_view start = ai_trim_start(text);
  if (start.starts_with(wire::kNotFoundMarker)) {
    answer.not_found = true;
    answer.text = std::string(ai_trim_start(start.substr(wire::kNotFoundMarker.size())));
  } else {
    answer.text = std::string(ai_trim(text));
  }
  const std::string_view t = answer.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != 'p' && t[i] != 'P') continue;
    const std::string_view rest = t.substr(i);
    std::size_t skip = 0;
    if (rest.starts_with("page ") || rest.starts_with("Page ")) skip = 5;
    else if (rest.starts_with("p. ")) skip = 3;
    else if (rest.starts_with("pp. ")) skip = 4;
    if (skip == 0) continue;
    std::size_t end = i + skip;
    for (std::size_t at = end; at < t.size();) {
      if (!ai_alphanumeric(ai_next_code_point(t, at))) break;
      end = at;
    }
    const std::string_view ref = t.substr(i + skip, end - i - skip);
    for (const auto& p : request.pages) {
      if (p.label != ref) continue;
      bool named = false;
      for (const auto& c : citations) named = named || c.page == p.index;
      if (!named) citations.push_back(Citation{{}, p.index});
      break;
    }
  }
  answer.citations = std::move(citations);
  answer.model = std::move(model);
  answer.revision = request.revision;
  return answer;
}

std::string host(std::string_view address) {
  if (const auto sep = address.find("://"); sep != std::string_view::npos) address.remove_prefix(sep + 3);
  return std::string(address.substr(0, address.find('/')));
}

bool is_loopback(std::string_view address) {
  bool user_info = false;
  const std::string h = ai_host_only(address, user_info);
  if (user_info) return false;
  return h == "localhost" || h == "[::1]" || ai_loopback_v4(h);
}

bool is_plain_http(std::string_view address) { return address.starts_with("http://"); }

}  // namespace quorsel_ai
