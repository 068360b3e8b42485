#include "core/attachments/portfolio.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/document/lookup.h"
#include "core/document/trees.h"
#include "core/syntax/utf8.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::portfolio {

namespace {

using obj::Dict;
using obj::Object;

// A value with one reference followed.
Object pf_follow(const document::Document& doc, const Object* v) {
  if (!v) return Object();
  return v->as_ref() ? doc.resolve(*v) : *v;
}

std::optional<Dict> pf_dict_entry(const document::Document& doc, const Dict& d, std::string_view key) {
  Object o = pf_follow(doc, d.get(key));
  if (Dict* dict = o.as_dict()) return std::move(*dict);
  return std::nullopt;
}

// Unicode simple lower case; ASCII without a table look-up, as file names mostly are.
std::string pf_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
      ++pos;
      continue;
    }
    const char32_t c = utf8::next(s, pos);
    utf8::append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

std::string pf_number_text(double n) {
  std::array<char, 64> buf{};
  if (std::isfinite(n) && n == std::trunc(n)) {
    // -0 would show its sign.
    if (n == 0) return "0";
    if (std::fabs(n) < 1e18) return std::to_string(static_cast<long long>(n));
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n, std::chars_format::fixed, 0);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string();
  }
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string();
}

std::string pf_date_text(const textstr::PdfDate& date) {
  using namespace std::chrono;
  const sys_seconds local = date.instant + seconds(date.offset_seconds);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  std::array<char, 48> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()));
  return buf.data();
}

SchemaField pf_field(std::string key, std::string name, std::string subtype, std::int64_t order) {
  return {std::move(key), std::move(name), std::move(subtype), order, true};
}

// A cell from a collection item's entry: a subitem's D with its prefix P, or the entry itself.
std::optional<Value> pf_item_value(const document::Document& doc, const Object& entry, bool date_field) {
  Object data = entry;
  std::optional<std::string> prefix;
  if (const Dict* sub = entry.as_dict()) {
    data = pf_follow(doc, sub->get("D"));
    prefix = text(*sub, "P");
  }
  if (const std::int64_t* i = data.as_int()) return Value::of_number(static_cast<double>(*i));
  if (const double* r = data.as_real()) return Value::of_number(*r);
  std::string t;
  if (const std::string* s = data.as_string()) {
    t = textstr::decode(*s);
    if (date_field) return Value::of_date(std::move(t));
  } else if (const std::string* n = data.as_name()) {
    t = *n;
  } else {
    return std::nullopt;
  }
  return Value::of_text(prefix ? *prefix + t : t);
}

}  // namespace

std::string Value::display() const {
  switch (kind) {
    case Kind::Text: return text;
    case Kind::Number: return pf_number_text(number);
    case Kind::Date:
      if (auto d = textstr::parse_date(text)) return pf_date_text(*d);
      return text;
  }
  return text;
}

std::weak_ordering Value::cmp(const Value& other) const {
  if (kind == Kind::Number && other.kind == Kind::Number) {
    if (std::isnan(number) || std::isnan(other.number)) return std::weak_ordering::equivalent;
    return number < other.number   ? std::weak_ordering::less
           : number > other.number ? std::weak_ordering::greater
                                   : std::weak_ordering::equivalent;
  }
  if (kind == Kind::Date && other.kind == Kind::Date) {
    const auto a = textstr::parse_date(text);
    const auto b = textstr::parse_date(other.text);
    if (a && b) return a->instant <=> b->instant;
    return text <=> other.text;
  }
  return pf_lower(display()) <=> pf_lower(other.display());
}

std::vector<SchemaField> default_fields() {
  return {pf_field("F", "Name", "F", 0), pf_field("Desc", "Description", "Desc", 1),
          pf_field("ModDate", "Modified", "ModDate", 2), pf_field("Size", "Size", "Size", 3)};
}

std::optional<std::string> text(const Dict& dict, std::string_view key) {
  const Object* v = dict.get(key);
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::optional<Portfolio> portfolio(const document::Document& doc) {
  const auto catalog = document::detail::catalog_of(doc);
  if (!catalog) return std::nullopt;
  const auto collection = pf_dict_entry(doc, *catalog, "Collection");
  if (!collection) return std::nullopt;

  Portfolio p;
  if (const auto schema = pf_dict_entry(doc, *collection, "Schema")) {
    for (const auto& entry : schema->entries()) {
      Object value = pf_follow(doc, &entry.value);
      const Dict* f = value.as_dict();
      if (!f) continue;
      if (auto type = f->get_name("Type"); type && *type != "CollectionField") continue;
      SchemaField field;
      field.key = std::string(entry.key);
      field.name = text(*f, "N").value_or(field.key);
      field.subtype = std::string(f->get_name("Subtype").value_or("S"));
      if (const Object* o = f->get("O"); o && o->as_int()) field.order = *o->as_int();
      if (const Object* v = f->get("V"); v && v->as_bool()) field.visible = *v->as_bool();
      if (field.visible) p.schema.push_back(std::move(field));
    }
  }
  if (p.schema.empty()) {
    p.schema = default_fields();
  } else {
    std::stable_sort(p.schema.begin(), p.schema.end(),
                     [](const SchemaField& a, const SchemaField& b) { return a.order < b.order; });
  }

  if (auto view = collection->get_name("View")) p.view = std::string(*view);

  if (const auto sort = pf_dict_entry(doc, *collection, "Sort")) {
    std::vector<std::string> keys;
    const Object s = pf_follow(doc, sort->get("S"));
    if (const std::string* n = s.as_name()) {
      keys.push_back(*n);
    } else if (const obj::Array* a = s.as_array()) {
      for (const Object& k : *a)
        if (const std::string* n = k.as_name()) keys.push_back(*n);
    }
    std::vector<bool> directions;
    const Object a = pf_follow(doc, sort->get("A"));
    if (const obj::Array* arr = a.as_array()) {
      for (const Object& d : *arr)
        if (const bool* b = d.as_bool()) directions.push_back(*b);
    } else {
      directions.push_back(a.as_bool() ? *a.as_bool() : true);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const bool asc = i < directions.size() ? directions[i] : directions.empty() ? true : directions.front();
      p.sort.emplace_back(std::move(keys[i]), asc);
    }
  }
  p.initial = text(*collection, "D");
  return p;
}

std::vector<Item> items(const document::Document& doc, const Portfolio& p) {
  std::vector<Item> out;
  for (const auto& entry : document::name_tree_entries(doc, "EmbeddedFiles")) {
    const Dict* spec = entry.value.as_dict();
    if (!spec) continue;
    Item item{annot::file_spec_info(doc, *spec), textstr::decode(entry.key), {}};
    std::optional<Dict> ci;
    for (const SchemaField& f : p.schema) {
      const std::string& st = f.subtype;
      std::optional<Value> v;
      if (st == "F") {
        v = Value::of_text(item.info.file_name);
      } else if (st == "Desc") {
        if (item.info.description) v = Value::of_text(*item.info.description);
      } else if (st == "Size" || st == "CompressedSize") {
        if (item.info.size) v = Value::of_number(static_cast<double>(*item.info.size));
      } else if (st == "ModDate") {
        if (item.info.modified) v = Value::of_date(*item.info.modified);
      } else if (st == "CreationDate") {
        if (item.info.created) v = Value::of_date(*item.info.created);
      } else {
        if (!ci) ci = pf_dict_entry(doc, *spec, "CI").value_or(Dict());
        if (const Object* e = ci->get(f.key)) {
          const Object resolved = pf_follow(doc, e);
          v = pf_item_value(doc, resolved, st == "D");
        }
      }
      if (v) item.values.insert_or_assign(f.key, std::move(*v));
    }
    out.push_back(std::move(item));
  }
  sort_items(out, p.sort);
  return out;
}

void sort_items(std::vector<Item>& list, const std::vector<std::pair<std::string, bool>>& by) {
  // Lower-cased names once per item, not once per comparison.
  std::vector<std::pair<std::string, std::size_t>> names;
  names.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) names.emplace_back(pf_lower(list[i].info.file_name), i);
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto before = [&](std::size_t ia, std::size_t ib) {
    const Item& a = list[ia];
    const Item& b = list[ib];
    for (const auto& [key, asc] : by) {
      const auto va = a.values.find(key);
      const auto vb = b.values.find(key);
      const bool ha = va != a.values.end();
      const bool hb = vb != b.values.end();
      if (ha && hb) {
        const auto c = va->second.cmp(vb->second);
        if (c != 0) return asc ? c < 0 : c > 0;
      } else if (ha != hb) {
        return asc ? ha : hb;
      }
    }
    return names[ia].first < names[ib].first;
  };
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<Item> sorted;
  sorted.reserve(list.size());
  for (std::size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

}  // namespace quorsel_core::portfolio
