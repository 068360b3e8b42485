#include "ocr/words.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/organize/organize.h"
#include "core/syntax/json.h"
#include "core/syntax/try.h"
#include "ocr/confidence.h"
#include "ocr/layer.h"

namespace quorsel_ocr {

namespace {

namespace json = quorsel_core::json;
namespace obj = quorsel_core::obj;

// The shortest round-trip digits laid out as JSON writers commonly do: plain decimals while
// the decimal exponent stays within `plain_digits`, whole values with ".0", else d.ddde±x.
template <class F>
void write_stored_number(std::string& out, F value, int plain_digits) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  const int length = static_cast<int>(digits.size());
  const int k = exp + 1;  // digits before the decimal point
  if (k >= length && k <= plain_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(k - length), '0');
    out += ".0";
  } else if (k > 0 && k <= plain_digits) {
    out += digits.substr(0, static_cast<std::size_t>(k));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(k));
  } else if (k > -5 && k <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-k), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(k - 1);
  }
}

void write_pair(std::string& out, const Vec2& v) {
  out += '[';
  write_stored_number(out, v.x, 16);
  out += ',';
  write_stored_number(out, v.y, 16);
  out += ']';
}

std::expected<double, json::Error> stored_number(const json::Value& v) {
  if (v.kind != json::Value::Kind::Number) return std::unexpected(json::wrong_type(v, "a number"));
  double d = 0;
  const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  if (ec != std::errc{} || end != v.text.data() + v.text.size())
    return std::unexpected(json::error_at(v, "number out of range"));
  return d;
}

std::expected<Vec2, json::Error> stored_pair(const json::Value& v) {
  if (v.kind != json::Value::Kind::Array || v.items.size() != 2)
    return std::unexpected(json::error_at(v, "expected an array of two numbers"));
  return Vec2{TRY(stored_number(v.items[0])), TRY(stored_number(v.items[1]))};
}

std::expected<PageWord, json::Error> stored_word(const json::Value& v) {
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a word object"));
  static constexpr std::string_view kRequired[] = {"text", "origin", "run", "rise", "line"};
  for (std::string_view key : kRequired)
    if (!v.find(key)) return std::unexpected(json::missing_field(v, key));
  PageWord w;
  TRY(json::read_text(*v.find("text"), w.text));
  w.origin = TRY(stored_pair(*v.find("origin")));
  w.run = TRY(stored_pair(*v.find("run")));
  w.rise = TRY(stored_pair(*v.find("rise")));
  w.line = static_cast<std::uint32_t>(TRY(json::to_unsigned(*v.find("line"), std::numeric_limits<std::uint32_t>::max())));
  if (const json::Value* c = v.find("confidence"); c && !c->is_null()) {
    w.confidence = detail::narrow_confidence(TRY(stored_number(*c)));
    if (!w.confidence) return std::unexpected(json::error_at(*c, "confidence out of range"));
  }
  return w;
}

// A dictionary value as a dictionary: itself, or what a reference leads to (a stream's
// dictionary counts).
std::optional<obj::Dict> dict_value(const quorsel_core::document::Document& doc, const obj::Object* v) {
  if (!v) return std::nullopt;
  if (const obj::Dict* d = v->as_dict()) return *d;
  if (const obj::ObjRef* r = v->as_ref()) return doc.resolve_dict(*r);
  return std::nullopt;
}

std::vector<PageWord> words_of_layer(const obj::Dict& dict) {
  const obj::Object* stored = dict.get("QuorselOCRWords");
  if (!stored || !stored->as_string()) return {};
  auto words = words_from_stored_json(*stored->as_string());
  return words ? std::move(*words) : std::vector<PageWord>{};
}

}  // namespace

std::string words_to_json(std::span<const PageWord> words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const PageWord& w = words[i];
    if (i) out += ',';
    out += "{\"text\":";
    json::write_string(out, w.text);
    out += ",\"origin\":";
    write_pair(out, w.origin);
    out += ",\"run\":";
    write_pair(out, w.run);
    out += ",\"rise\":";
    write_pair(out, w.rise);
    out += ",\"confidence\":";
    if (w.confidence)
      write_stored_number(out, *w.confidence, 13);
    else
      out += "null";
    out += ",\"line\":" + std::to_string(w.line) + "}";
  }
  out += ']';
  return out;
}

std::expected<std::vector<PageWord>, OcrError> words_from_stored_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(OcrError::message(parsed.error().text()));
  if (parsed->kind != json::Value::Kind::Array)
    return std::unexpected(OcrError::message(json::wrong_type(*parsed, "an array of words").text()));
  std::vector<PageWord> words;
  words.reserve(parsed->items.size());
  for (const json::Value& item : parsed->items) {
    auto w = stored_word(item);
    if (!w) return std::unexpected(OcrError::message(w.error().text()));
    words.push_back(std::move(*w));
  }
  return words;
}

std::optional<Layer> ocr_layer(const quorsel_core::document::Document& doc, std::size_t page) {
  const auto page_ref = doc.page_ref(page);
  if (!page_ref) return std::nullopt;
  const auto page_dict = quorsel_core::organize::flattened_page(doc, *page_ref);
  if (!page_dict) return std::nullopt;
  const auto resources = dict_value(doc, page_dict->get("Resources"));
  if (!resources) return std::nullopt;
  const auto xobjects = dict_value(doc, resources->get("XObject"));
  if (!xobjects) return std::nullopt;
  for (const auto& entry : xobjects->entries()) {
    const obj::ObjRef* ref = entry.value.as_ref();
    if (!ref) continue;
    // The dictionary first: an image's data is not read to learn that it is no layer.
    const auto dict = doc.resolve_dict(*ref);
    if (!dict || !dict->contains("QuorselOCR")) continue;
    const auto object = doc.owned(*ref);
    if (!object || !object->as_stream()) continue;
    return Layer{*ref, entry.key, words_of_layer(object->as_stream()->dict)};
  }
  return std::nullopt;
}

std::vector<Suspect> suspects(const quorsel_core::document::Document& doc) {
  std::vector<Suspect> out;
  for (std::size_t page = 0; page < doc.page_count(); ++page) {
    auto layer = ocr_layer(doc, page);
    if (!layer) continue;
    for (std::size_t i = 0; i < layer->words.size(); ++i)
      if (layer->words[i].confidence && *layer->words[i].confidence < kSuspectBelow)
        out.push_back(Suspect{page, i, std::move(layer->words[i])});
  }
  return out;
}

std::expected<void, OcrError> correct(quorsel_core::edit::Edit& edit, std::size_t page, std::size_t index,
                                      std::string_view text) {
  auto layer = ocr_layer(edit.document(), page);
  if (!layer) return std::unexpected(OcrError::message("this page has no OCR text"));
  std::vector<PageWord> words = std::move(layer->words);
  // An earlier correction in this edit rewrote the layer: build on its words.
  if (const obj::Object* pending = edit.update().get(layer->ref); pending && pending->as_stream()) {
    if (const obj::Object* stored = pending->as_stream()->dict.get("QuorselOCRWords"); stored && stored->as_string())
      if (auto changed = words_from_stored_json(*stored->as_string())) words = std::move(*changed);
  }
  if (index >= words.size()) return std::unexpected(OcrError::message("no such word"));
  words[index].text = std::string(text);
  words[index].confidence = 100.0f;
  return write_layer(edit, page, words);
}

}  // namespace quorsel_ocr
