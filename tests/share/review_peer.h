#pragma once
// What another program (qpdf) sees in a merged review document: the annotation names every
// page lists.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/syntax/json.h"
#include "pdf_fixture.h"

namespace review_peer {

// The /NM of every annotation the pages list, as qpdf reads the file; none when qpdf fails.
inline std::optional<std::vector<std::string>> listed_names(std::span<const std::uint8_t> bytes) {
  namespace json = quorsel_core::json;
  quorsel_core::testing::TempFile file("merged.pdf");
  file.write(bytes);
  const auto text = quorsel_core::testing::program_output(
      {"qpdf", "--json", "--json-key=qpdf", "--json-stream-data=none", file.path().string()});
  if (!text) return std::nullopt;
  const auto root = json::parse(*text);
  if (!root) return std::nullopt;
  const auto* parts = root->find("qpdf");
  if (!parts || parts->items.size() < 2) return std::nullopt;
  const auto& objects = parts->items[1];
  const auto value_of = [&](const json::Value& v) -> const json::Value* {
    if (v.kind == json::Value::Kind::Object) return &v;
    if (v.kind != json::Value::Kind::String) return nullptr;
    const auto* o = objects.find("obj:" + v.text);
    if (!o) return nullptr;
    if (const auto* plain = o->find("value")) return plain;
    if (const auto* stream = o->find("stream")) return stream->find("dict");
    return nullptr;
  };
  std::vector<std::string> names;
  for (const auto& m : objects.members) {
    const auto* page = m.value.find("value");
    if (!page || page->kind != json::Value::Kind::Object) continue;
    const auto* type = page->find("/Type");
    const auto* annots = page->find("/Annots");
    if (!type || type->text != "/Page" || !annots) continue;
    const auto* list = value_of(*annots);
    if (annots->kind == json::Value::Kind::Array) list = annots;
    if (!list) continue;
    for (const auto& entry : list->items) {
      const auto* annot = value_of(entry);
      if (!annot) continue;
      if (const auto* nm = annot->find("/NM"))
        names.push_back(nm->text.starts_with("u:") ? nm->text.substr(2) : nm->text);
    }
  }
  return names;
}

// qpdf reads the file and finds each listed name once.
inline bool names_listed_once(std::span<const std::uint8_t> bytes) {
  const auto names = listed_names(bytes);
  if (!names || names->empty()) return false;
  return std::set<std::string>(names->begin(), names->end()).size() == names->size();
}

}  // namespace review_peer
