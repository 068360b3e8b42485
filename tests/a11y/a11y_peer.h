#pragma once
// What other programs see in a written file: qpdf's JSON view of its objects, pdfinfo and
// mutool output.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/json.h"
#include "pdf_fixture.h"

namespace quorsel_a11y::testing {

// `qpdf --json` of a file: objects by reference, references followed.
class QpdfJson {
 public:
  static std::optional<QpdfJson> of(std::span<const std::uint8_t> bytes) {
    quorsel_core::testing::TempFile file("peer.pdf");
    file.write(bytes);
    const auto text = quorsel_core::testing::program_output(
        {"qpdf", "--json", "--json-key=qpdf", "--json-stream-data=none", file.path().string()});
    if (!text) return std::nullopt;
    auto root = quorsel_core::json::parse(*text);
    if (!root) return std::nullopt;
    QpdfJson j;
    j.root_ = std::move(*root);
    const auto* parts = j.root_.find("qpdf");
    if (!parts || parts->items.size() < 2) return std::nullopt;
    return j;
  }

  const quorsel_core::json::Value& objects() const { return root_.find("qpdf")->items[1]; }
  // The value named by a reference string ("5 0 R"), a stream's dictionary for a stream; the
  // value itself for anything else.
  const quorsel_core::json::Value* value(const quorsel_core::json::Value* v) const {
    for (int i = 0; v && i < 8 && v->kind == quorsel_core::json::Value::Kind::String && v->text.ends_with(" R"); ++i) {
      const auto* o = objects().find("obj:" + v->text);
      if (!o) return nullptr;
      if (const auto* plain = o->find("value")) v = plain;
      else if (const auto* stream = o->find("stream")) v = stream->find("dict");
      else return nullptr;
    }
    return v;
  }
  const quorsel_core::json::Value* get(const quorsel_core::json::Value* dict, std::string_view key) const {
    dict = value(dict);
    if (!dict || dict->kind != quorsel_core::json::Value::Kind::Object) return nullptr;
    return value(dict->find(std::string("/") + std::string(key)));
  }
  const quorsel_core::json::Value* trailer() const {
    const auto* t = objects().find("trailer");
    return t ? t->find("value") : nullptr;
  }
  const quorsel_core::json::Value* catalog() const { return get(trailer(), "Root"); }
  // Page dictionaries in page-tree order.
  std::vector<const quorsel_core::json::Value*> pages() const {
    std::vector<const quorsel_core::json::Value*> out;
    collect(get(catalog(), "Pages"), out, 0);
    return out;
  }
  // A string value's text ("u:" or "b:" prefix dropped).
  static std::optional<std::string> text(const quorsel_core::json::Value* v) {
    if (!v || v->kind != quorsel_core::json::Value::Kind::String) return std::nullopt;
    if (v->text.starts_with("u:") || v->text.starts_with("b:")) return v->text.substr(2);
    return v->text;
  }

 private:
  void collect(const quorsel_core::json::Value* node, std::vector<const quorsel_core::json::Value*>& out, int depth) const {
    if (!node || depth > 32) return;
    const auto* kids = get(node, "Kids");
    if (!kids) {
      out.push_back(node);
      return;
    }
    for (const auto& k : kids->items) collect(value(&k), out, depth + 1);
  }
  quorsel_core::json::Value root_;
};

}  // namespace quorsel_a11y::testing
