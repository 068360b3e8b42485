// library.json: its reader and writer, kept apart from the folder code so the settings fuzz
// target reads it without the rest of the application.

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/comment/stamps/library.h"

namespace tirven::stamp_library {

namespace {

using json::Value;

std::expected<void, json::Error> no_repeats(const Value& object) {
  std::set<std::string_view> seen;
  for (const json::Member& m : object.members) {
    if (!seen.insert(m.key).second) return std::unexpected(json::error_at(m.value, "duplicate field `" + m.key + "`"));
  }
  return {};
}

std::expected<const Value*, json::Error> object_of(const Value& v, std::string_view what) {
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, what));
  if (auto ok = no_repeats(v); !ok) return std::unexpected(ok.error());
  return &v;
}

std::expected<std::string, json::Error> mandatory_text(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  if (!v) return std::unexpected(json::missing_field(object, key));
  std::string out;
  if (auto ok = json::read_text(*v, out); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<StampKind, json::Error> read_kind(const Value& v) {
  auto object = object_of(v, "a stamp kind object");
  if (!object) return std::unexpected(object.error());
  if (v.members.size() != 1) return std::unexpected(json::error_at(v, "a stamp kind has exactly one key"));
  const json::Member& m = v.members.front();
  auto body = object_of(m.value, "an object");
  if (!body) return std::unexpected(body.error());
  if (m.key == "Image" || m.key == "Pdf") {
    auto file = mandatory_text(m.value, "file");
    if (!file) return std::unexpected(file.error());
    if (m.key == "Image") return StampKind(ImageKind{std::move(*file)});
    return StampKind(PdfKind{std::move(*file)});
  }
  if (m.key == "Dynamic") {
    DynamicKind d;
    auto text = mandatory_text(m.value, "text");
    if (!text) return std::unexpected(text.error());
    auto line2 = mandatory_text(m.value, "line2");
    if (!line2) return std::unexpected(line2.error());
    const Value* color = m.value.find("color");
    if (!color) return std::unexpected(json::missing_field(m.value, "color"));
    if (color->kind != Value::Kind::Array || color->items.size() != 3)
      return std::unexpected(json::wrong_type(*color, "an array of three integers"));
    for (std::size_t i = 0; i < 3; ++i) {
      auto c = json::to_unsigned(color->items[i], 255);
      if (!c) return std::unexpected(c.error());
      d.color[i] = static_cast<std::uint8_t>(*c);
    }
    d.text = std::move(*text);
    d.line2 = std::move(*line2);
    return StampKind(std::move(d));
  }
  return std::unexpected(json::error_at(m.value, "unknown stamp kind `" + m.key + "`"));
}

std::expected<StampDef, json::Error> read_stamp(const Value& v) {
  auto object = object_of(v, "a stamp object");
  if (!object) return std::unexpected(object.error());
  StampDef s;
  auto id = mandatory_text(v, "id");
  if (!id) return std::unexpected(id.error());
  auto name = mandatory_text(v, "name");
  if (!name) return std::unexpected(name.error());
  auto category = mandatory_text(v, "category");
  if (!category) return std::unexpected(category.error());
  const Value* kind = v.find("kind");
  if (!kind) return std::unexpected(json::missing_field(v, "kind"));
  auto k = read_kind(*kind);
  if (!k) return std::unexpected(k.error());
  if (const Value* fav = v.find("favorite")) {
    if (fav->kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(*fav, "a boolean"));
    s.favorite = fav->boolean;
  }
  if (const Value* op = v.find("opacity")) {
    auto f = json::to_float(*op);
    if (!f) return std::unexpected(f.error());
    s.opacity = *f;
  }
  s.id = std::move(*id);
  s.name = std::move(*name);
  s.category = std::move(*category);
  s.kind = std::move(*k);
  return s;
}

Value kind_value(const StampKind& kind) {
  Value body = Value::object();
  std::string key;
  if (const auto* i = std::get_if<ImageKind>(&kind)) {
    key = "Image";
    body.add("file", Value::of_string(i->file));
  } else if (const auto* p = std::get_if<PdfKind>(&kind)) {
    key = "Pdf";
    body.add("file", Value::of_string(p->file));
  } else {
    const auto& d = std::get<DynamicKind>(kind);
    key = "Dynamic";
    body.add("text", Value::of_string(d.text));
    body.add("line2", Value::of_string(d.line2));
    body.add("color", Value::array({Value::of_u64(d.color[0]), Value::of_u64(d.color[1]), Value::of_u64(d.color[2])}));
  }
  Value out = Value::object();
  out.add(std::move(key), std::move(body));
  return out;
}

}  // namespace

std::expected<Library, json::Error> Library::deserialize(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  auto object = object_of(*root, "a library object");
  if (!object) return std::unexpected(object.error());
  Library lib;
  if (const Value* cats = root->find("categories")) {
    if (auto ok = json::read_texts(*cats, lib.categories); !ok) return std::unexpected(ok.error());
  }
  if (const Value* stamps = root->find("stamps")) {
    if (stamps->kind != Value::Kind::Array) return std::unexpected(json::wrong_type(*stamps, "a sequence"));
    for (const Value& item : stamps->items) {
      auto s = read_stamp(item);
      if (!s) return std::unexpected(s.error());
      lib.stamps.push_back(std::move(*s));
    }
  }
  return lib;
}

std::string Library::serialize() const {
  Value cats = Value::array();
  for (const std::string& c : categories) cats.items.push_back(Value::of_string(c));
  Value list = Value::array();
  for (const StampDef& s : stamps) {
    Value item = Value::object();
    item.add("id", Value::of_string(s.id));
    item.add("name", Value::of_string(s.name));
    item.add("category", Value::of_string(s.category));
    item.add("kind", kind_value(s.kind));
    item.add("favorite", Value::of_bool(s.favorite));
    item.add("opacity", Value::of_float(s.opacity));
    list.items.push_back(std::move(item));
  }
  Value root = Value::object();
  root.add("categories", std::move(cats));
  root.add("stamps", std::move(list));
  return json::write_pretty(root);
}

}  // namespace tirven::stamp_library
