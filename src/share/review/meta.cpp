#include "share/review/meta.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "share/util/json_text.h"
#include "core/syntax/utf8.h"
#include "share/util/util.h"

namespace quorsel_share::review {

namespace json = quorsel_core::json;
namespace obj = quorsel_core::obj;
using quorsel_core::Error;

namespace {

bool meta_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view meta_trim(std::string_view s) {
  while (!s.empty() && meta_is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && meta_is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string meta_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool meta_equal_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && meta_lower_ascii(a) == meta_lower_ascii(b);
}

json::Value meta_texts(const std::vector<std::string>& texts) {
  auto v = json::Value::array();
  for (const auto& t : texts) v.items.push_back(json::Value::of_string(t));
  return v;
}

std::expected<Kind, json::Error> meta_read_kind(const json::Value& v) {
  std::string s;
  TRY(json::read_text(v, s));
  if (s == "Shared") return Kind::Shared;
  if (s == "Email") return Kind::Email;
  return std::unexpected(json::error_at(v, "unknown variant `" + s + "`, expected `Shared` or `Email`"));
}

std::expected<std::vector<Person>, json::Error> meta_read_persons(const json::Value& v) {
  if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
  std::vector<Person> out;
  for (const auto& item : v.items) out.push_back(TRY(person_from_json(item)));
  return out;
}

// The catalog dictionary of the document, through the trailer (or the parser's repaired one).
std::optional<obj::Dict> meta_catalog(const quorsel_core::document::Document& doc) {
  auto root = doc.trailer().root;
  if (!root) root = doc.parser_root();
  if (!root) return std::nullopt;
  return doc.resolve_dict(*root);
}

// Removes the merge mark from the comment's dictionary in the edit; whether it was there.
// Comments without an object or a readable dictionary are passed over.
struct MetaComment {
  obj::ObjRef ref;
  obj::Object object;
  bool had_mark = false;
};

std::optional<MetaComment> meta_unmarked(quorsel_core::edit::Edit& edit, const quorsel_core::annot::Annotation& a) {
  if (!a.reference) return std::nullopt;
  auto object = edit.object(*a.reference);
  if (!object || !object->as_dict()) return std::nullopt;
  MetaComment c{*a.reference, std::move(*object)};
  c.had_mark = c.object.as_dict()->remove(kFromKey).has_value();
  return c;
}

obj::Object meta_text_string(std::string_view utf8) { return obj::Object::string(quorsel_core::textstr::encode(utf8)); }

}  // namespace

std::string_view kind_text(Kind kind) noexcept { return kind == Kind::Shared ? "Shared" : "Email"; }

Person Person::make(std::string_view name, std::string_view email) {
  return Person{std::string(meta_trim(name)), std::string(meta_trim(email))};
}

std::vector<Person> Person::parse_list(std::string_view text) {
  std::vector<Person> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find_first_of(",;\n", start);
    const auto piece = meta_trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (piece.empty()) continue;
    std::string_view name, email;
    if (const auto lt = piece.find('<'); lt != std::string_view::npos) {
      name = meta_trim(piece.substr(0, lt));
      while (!name.empty() && name.front() == '"') name.remove_prefix(1);
      while (!name.empty() && name.back() == '"') name.remove_suffix(1);
      email = piece.substr(lt + 1);
      while (!email.empty() && email.back() == '>') email.remove_suffix(1);
    } else if (piece.find('@') != std::string_view::npos) {
      email = piece;
    } else {
      name = piece;
    }
    auto person = Person::make(name, email);
    if (std::none_of(out.begin(), out.end(), [&](const Person& p) { return p.same(person); }))
      out.push_back(std::move(person));
  }
  return out;
}

std::string Person::key() const {
  const std::string identity = meta_lower_ascii(email.empty() ? name : email);
  std::string_view label = name;
  if (label.empty()) label = std::string_view(email).substr(0, email.find('@'));
  return util::slug(label) + "-" + util::short_hash(identity, 8);
}

bool Person::same(const Person& other) const {
  if (!email.empty() && !other.email.empty()) return meta_equal_ascii_nocase(email, other.email);
  return !name.empty() && !other.name.empty() && meta_equal_ascii_nocase(name, other.name);
}

std::string Person::display() const {
  if (!name.empty() && !email.empty()) return name + " <" + email + ">";
  return name.empty() ? email : name;
}

std::string Person::list_text(const std::vector<Person>& persons) {
  std::string out;
  for (std::size_t i = 0; i < persons.size(); ++i) {
    if (i) out += "; ";
    out += persons[i].display();
  }
  return out;
}

ReviewMeta ReviewMeta::make(Kind kind, std::string title, Person initiator, std::vector<Person> participants,
                            std::optional<std::string> deadline) {
  ReviewMeta m;
  m.id = util::random_hex(8);
  m.kind = kind;
  m.title = std::move(title);
  m.initiator = std::move(initiator);
  m.participants = std::move(participants);
  m.deadline = std::move(deadline);
  m.created = util::now_rfc3339();
  return m;
}

bool is_review_id(std::string_view id) noexcept {
  return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_plain_file_name(std::string_view name) noexcept {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

json::Value person_to_json(const Person& person) {
  auto v = json::Value::object();
  v.add("name", json::Value::of_string(person.name));
  v.add("email", json::Value::of_string(person.email));
  return v;
}

std::expected<Person, json::Error> person_from_json(const json::Value& value) {
  static constexpr std::array<std::string_view, 2> kKeys{"name", "email"};
  if (value.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(value, "struct Person"));
  Person p;
  const auto given = TRY(json::read_record(value, kKeys, "struct Person",
                                           [&](std::size_t i, const json::Value& v) -> std::expected<void, json::Error> {
                                             return json::read_text(v, i == 0 ? p.name : p.email);
                                           }));
  if (!given[0]) return std::unexpected(json::missing_field(value, "name"));
  return p;
}

std::expected<std::string, std::string> meta_to_json(const ReviewMeta& meta) {
  auto v = json::Value::object();
  v.add("id", json::Value::of_string(meta.id));
  v.add("kind", json::Value::of_string(std::string(kind_text(meta.kind))));
  v.add("title", json::Value::of_string(meta.title));
  v.add("initiator", person_to_json(meta.initiator));
  auto participants = json::Value::array();
  for (const auto& p : meta.participants) participants.items.push_back(person_to_json(p));
  v.add("participants", std::move(participants));
  v.add("deadline", util::optional_text(meta.deadline));
  v.add("created", json::Value::of_string(meta.created));
  if (meta.folder) {
    const auto& text = meta.folder->native();
    if (!quorsel_core::utf8::is_valid(text)) return std::unexpected("path contains invalid UTF-8 characters");
    v.add("folder", json::Value::of_string(text));
  } else {
    v.add("folder", json::Value::null());
  }
  v.add("document", json::Value::of_string(meta.document));
  v.add("base", meta_texts(meta.base));
  v.add("returned_by", meta.returned_by ? person_to_json(*meta.returned_by) : json::Value::null());
  return json::write_compact(v);
}

std::expected<ReviewMeta, json::Error> meta_from_json_value(const json::Value& value) {
  static constexpr std::array<std::string_view, 11> kKeys{"id",     "kind",     "title", "initiator",
                                                          "participants", "deadline", "created", "folder",
                                                          "document", "base", "returned_by"};
  if (value.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(value, "struct ReviewMeta"));
  ReviewMeta m;
  const auto given = TRY(json::read_record(
      value, kKeys, "struct ReviewMeta", [&](std::size_t i, const json::Value& v) -> std::expected<void, json::Error> {
        switch (i) {
          case 0: return json::read_text(v, m.id);
          case 1: m.kind = TRY(meta_read_kind(v)); return {};
          case 2: return json::read_text(v, m.title);
          case 3: m.initiator = TRY(person_from_json(v)); return {};
          case 4: m.participants = TRY(meta_read_persons(v)); return {};
          case 5: return util::read_optional_text(v, m.deadline);
          case 6: return json::read_text(v, m.created);
          case 7: {
            std::optional<std::string> folder;
            TRY(util::read_optional_text(v, folder));
            if (folder) m.folder = std::filesystem::path(*folder);
            return {};
          }
          case 8: return json::read_text(v, m.document);
          case 9: return json::read_texts(v, m.base);
          default:
            if (v.is_null()) return {};
            m.returned_by = TRY(person_from_json(v));
            return {};
        }
      }));
  for (const std::size_t i : {0u, 1u, 2u, 3u, 6u})
    if (!given[i]) return std::unexpected(json::missing_field(value, kKeys[i]));
  if (!is_review_id(m.id)) return std::unexpected(json::error_at(value, "the review id is not 16 hexadecimal digits"));
  if (!m.document.empty() && !is_plain_file_name(m.document))
    return std::unexpected(json::error_at(value, "the document is not a plain file name"));
  return m;
}

std::expected<ReviewMeta, json::Error> meta_from_json(std::string_view text) {
  const auto value = TRY(json::parse(text));
  return meta_from_json_value(value);
}

std::expected<void, Error> write_meta(quorsel_core::edit::Edit& edit, const ReviewMeta& meta) {
  const auto root = edit.update().root();
  auto catalog = edit.object(root);
  obj::Dict* dict = nullptr;
  if (catalog) {
    dict = catalog->as_dict();
    if (!dict && catalog->as_stream()) dict = &catalog->as_stream()->dict;
  }
  if (!dict) return std::unexpected(Error::malformed("no catalog"));
  auto data = meta_to_json(meta);
  if (!data) return std::unexpected(Error::malformed(data.error()));
  auto record = obj::Dict()
                    .with("V", obj::Object(std::int64_t{1}))
                    .with("ID", meta_text_string(meta.id))
                    .with("Kind", obj::Object::name(kind_text(meta.kind)))
                    .with("Data", meta_text_string(*data));
  dict->set(kCatalogKey, obj::Object(std::move(record)));
  edit.update().set(root, std::move(*catalog));
  return {};
}

std::optional<ReviewMeta> read_meta(const quorsel_core::document::Document& doc) {
  const auto catalog = meta_catalog(doc);
  if (!catalog) return std::nullopt;
  const obj::Object* entry = catalog->get(kCatalogKey);
  if (!entry) return std::nullopt;
  std::optional<obj::Object> resolved;
  if (const auto* ref = entry->as_ref()) {
    resolved = doc.owned(*ref);
    if (!resolved) return std::nullopt;
    entry = &*resolved;
  }
  const obj::Dict* record = entry->as_dict();
  if (!record && entry->as_stream()) record = &entry->as_stream()->dict;
  if (!record) return std::nullopt;
  const auto* data = record->get("Data");
  if (!data || !data->as_string()) return std::nullopt;
  auto meta = meta_from_json(quorsel_core::textstr::decode(*data->as_string()));
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

bool is_review_subtype(std::string_view subtype) noexcept {
  static constexpr std::array<std::string_view, 15> kSubtypes{
      "Text", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine", "Highlight",
      "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink", "Redact"};
  return std::find(kSubtypes.begin(), kSubtypes.end(), subtype) != kSubtypes.end();
}

std::vector<quorsel_core::annot::Annotation> review_comments(const quorsel_core::document::Document& doc) {
  auto all = quorsel_core::annot::comments(doc);
  std::erase_if(all, [](const auto& a) { return !is_review_subtype(a.subtype); });
  return all;
}

std::expected<std::vector<std::uint8_t>, Error> make_review_copy(const quorsel_core::document::Document& doc,
                                                                 ReviewMeta& meta) {
  const auto comments = review_comments(doc);
  return quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& edit) -> std::expected<void, Error> {
    std::vector<std::string> names;
    for (const auto& a : comments) {
      auto c = meta_unmarked(edit, a);
      if (!c) continue;
      if (!a.unique_name) {
        auto name = quorsel_core::edit::unique_name();
        c->object.as_dict()->set("NM", meta_text_string(name));
        edit.update().set(c->ref, std::move(c->object));
        names.push_back(std::move(name));
      } else {
        names.push_back(*a.unique_name);
        if (c->had_mark) edit.update().set(c->ref, std::move(c->object));
      }
    }
    meta.base = std::move(names);
    return write_meta(edit, meta);
  });
}

std::expected<std::vector<std::uint8_t>, Error> archive_copy(const quorsel_core::document::Document& doc) {
  const auto comments = review_comments(doc);
  return quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& edit) -> std::expected<void, Error> {
    for (const auto& a : comments) {
      auto c = meta_unmarked(edit, a);
      if (c && c->had_mark) edit.update().set(c->ref, std::move(c->object));
    }
    const auto root = edit.update().root();
    if (auto catalog = edit.object(root)) {
      obj::Dict* dict = catalog->as_dict();
      if (!dict && catalog->as_stream()) dict = &catalog->as_stream()->dict;
      if (dict && dict->remove(kCatalogKey)) edit.update().set(root, std::move(*catalog));
    }
    return {};
  });
}

std::expected<std::optional<std::vector<std::uint8_t>>, Error> ensure_names(
    const quorsel_core::document::Document& doc, const std::vector<quorsel_core::annot::Annotation>& annotations) {
  std::vector<obj::ObjRef> nameless;
  for (const auto& a : annotations)
    if (!a.unique_name && a.reference) nameless.push_back(*a.reference);
  if (nameless.empty()) return std::optional<std::vector<std::uint8_t>>{};
  auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& edit) -> std::expected<void, Error> {
    for (const auto ref : nameless) {
      auto object = edit.object(ref);
      if (!object || !object->as_dict()) continue;
      object->as_dict()->set("NM", meta_text_string(quorsel_core::edit::unique_name()));
      edit.update().set(ref, std::move(*object));
    }
    return {};
  });
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

bool is_past(const std::optional<std::string>& deadline) {
  if (!deadline) return false;
  const auto instant = util::parse_rfc3339(meta_trim(*deadline));
  if (!instant) return false;
  return std::chrono::system_clock::now() >= *instant;
}

}  // namespace quorsel_share::review
