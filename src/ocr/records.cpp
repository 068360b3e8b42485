#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/syntax/json.h"
#include "core/syntax/try.h"
#include "ocr/confidence.h"
#include "ocr/ocr.h"

namespace quorsel_ocr {

namespace {

OcrError json_failure(const quorsel_core::json::Error& e) { return OcrError::message(e.text()); }

std::expected<double, quorsel_core::json::Error> engine_number(const quorsel_core::json::Value& v) {
  if (v.kind != quorsel_core::json::Value::Kind::Number) return std::unexpected(quorsel_core::json::wrong_type(v, "a number"));
  double d = 0;
  const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  if (ec != std::errc{} || end != v.text.data() + v.text.size())
    return std::unexpected(quorsel_core::json::error_at(v, "number out of range"));
  return d;
}

std::expected<Word, quorsel_core::json::Error> engine_word(const quorsel_core::json::Value& v) {
  namespace json = quorsel_core::json;
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a word object"));
  Word w;
  const json::Value* text = v.find("text");
  const json::Value* bbox = v.find("bbox");
  const json::Value* line = v.find("line");
  if (!text) return std::unexpected(json::missing_field(v, "text"));
  if (!bbox) return std::unexpected(json::missing_field(v, "bbox"));
  if (!line) return std::unexpected(json::missing_field(v, "line"));
  TRY(json::read_text(*text, w.text));
  if (bbox->kind != json::Value::Kind::Array || bbox->items.size() != 4)
    return std::unexpected(json::error_at(*bbox, "expected an array of four numbers"));
  for (std::size_t i = 0; i < 4; ++i) w.bbox[i] = TRY(engine_number(bbox->items[i]));
  w.line = static_cast<std::uint32_t>(TRY(json::to_unsigned(*line, UINT32_MAX)));
  if (const json::Value* c = v.find("confidence"); c && !c->is_null()) {
    w.confidence = detail::narrow_confidence(TRY(engine_number(*c)));
    if (!w.confidence) return std::unexpected(json::error_at(*c, "confidence out of range"));
  }
  return w;
}

}  // namespace

std::string OcrError::message() const {
  switch (kind_) {
    case Kind::Pdf: return pdf_error()->message();
    case Kind::Message: return *text();
    case Kind::MissingLanguage: return "the language resources for " + *text() + " are not installed";
  }
  return {};
}

std::expected<void, OcrError> check_languages(const Engine& engine, std::span<const std::string> languages) {
  const std::vector<std::string> have = engine.languages();
  for (const std::string& code : languages)
    if (std::find(have.begin(), have.end(), code) == have.end())
      return std::unexpected(OcrError::missing_language(code));
  return {};
}

std::string fmt(double value) {
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.3f", value);
  std::string s;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    s.assign(buf, static_cast<std::size_t>(n));
  } else {
    // Beyond 1e396 no double reaches; kept for the size of the buffer alone.
    std::vector<char> big(static_cast<std::size_t>(std::max(n, 0)) + 1);
    std::snprintf(big.data(), big.size(), "%.3f", value);
    s.assign(big.data());
  }
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::expected<std::vector<Word>, OcrError> words_from_json(std::string_view text) {
  namespace json = quorsel_core::json;
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(json_failure(parsed.error()));
  if (parsed->kind != json::Value::Kind::Array)
    return std::unexpected(json_failure(json::wrong_type(*parsed, "an array of words")));
  std::vector<Word> words;
  words.reserve(parsed->items.size());
  for (const json::Value& item : parsed->items) {
    auto w = engine_word(item);
    if (!w) return std::unexpected(json_failure(w.error()));
    words.push_back(std::move(*w));
  }
  return words;
}

}  // namespace quorsel_ocr
