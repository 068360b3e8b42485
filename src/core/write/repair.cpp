#include "core/write/repair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "core/document/document.h"
#include "core/document/obj_parsed.h"
#include "core/syntax/lexer.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::repair {

namespace {

// Nesting followed when comparing or searching objects; deeper parts are taken as they are.
constexpr std::size_t kRepairDepth = 32;
// A chain of sections longer than this is taken as it is, loop or not.
constexpr std::size_t kMaxSections = 4096;
// How far past the highest object a dangling reference is avoided: an edit makes far fewer
// objects, and numbering past a far one would make the file's table that large.
constexpr std::uint32_t kNearNumbers = 65'536;

std::optional<std::uint64_t> prev_entry(const obj::Object* o) {
  if (!o) return std::nullopt;
  if (const std::int64_t* i = o->as_int(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

// The section at `at` (white space before it skipped): where it starts, and its /Prev.
// Nothing when no section can be read there.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> section_at(std::string_view data,
                                                                                 std::uint64_t at) {
  std::size_t off = static_cast<std::size_t>(at);
  while (off < data.size() && lexer::is_whitespace(static_cast<std::uint8_t>(data[off]))) ++off;
  if (off >= data.size()) return std::nullopt;
  std::optional<obj::Object> read;
  if (data.substr(off, 4) == "xref") {
    const auto keyword = lexer::find(data.substr(off), "trailer");
    if (!keyword) return std::nullopt;
    lexer::Lexer lx(data, off + *keyword + 7);
    read = lx.object();
  } else {
    lexer::Lexer lx(data, off);
    lx.token();
    lx.token();
    if (lx.token() != std::optional<std::string_view>("obj")) return std::nullopt;
    // The dictionary alone: the stream's entries are not needed.
    lx.set_streams(false);
    read = lx.object();
  }
  if (!read) return std::nullopt;
  const obj::Dict* d = read->as_dict();
  if (const obj::Stream* s = read->as_stream()) d = &s->dict;
  if (!d) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(off), prev_entry(d->get("Prev"))};
}

bool prev_loops(std::string_view data, std::uint64_t last) {
  std::set<std::uint64_t> seen;
  std::optional<std::uint64_t> at = last;
  for (std::size_t hops = 0; at && *at < data.size() && hops < kMaxSections; ++hops) {
    const auto section = section_at(data, *at);
    if (!section) return false;
    if (!seen.insert(section->first).second) return true;
    at = section->second;
  }
  return false;
}

bool structural(const obj::Object& o) {
  const obj::Dict* d = o.as_dict();
  if (const obj::Stream* s = o.as_stream()) {
    const auto type = s->dict.get_name("Type");
    if (type == "XRef" || type == "ObjStm") return true;
    d = &s->dict;
  }
  return d && d->contains("Linearized");
}

bool is_catalog(const obj::Object& o) {
  const obj::Dict* d = o.as_dict();
  return d && d->get_name("Type") == "Catalog";
}

// The largest number below `limit` that `o` refers to, raised into `high`.
void highest_ref_below(const obj::Object& o, std::uint32_t limit, std::uint32_t& high, std::size_t depth = 0) {
  if (depth > kRepairDepth) return;
  if (const obj::ObjRef* r = o.as_ref()) {
    if (r->num < limit) high = std::max(high, r->num);
  } else if (const obj::Array* a = o.as_array()) {
    for (const obj::Object& e : *a) highest_ref_below(e, limit, high, depth + 1);
  } else if (const obj::Dict* d = o.as_dict()) {
    for (const auto& e : *d) highest_ref_below(e.value, limit, high, depth + 1);
  } else if (const obj::Stream* s = o.as_stream()) {
    for (const auto& e : s->dict) highest_ref_below(e.value, limit, high, depth + 1);
  }
}

std::optional<double> number_in(const obj::Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* d = o.as_real()) return *d;
  return std::nullopt;
}

// Written and read back alike: numbers within the writer's six decimals (the engine reads
// reals as floats), streams by their dictionaries less the Length the writer sets and by
// their data as stored, null entries as absent.
bool reads_back_as(const obj::Object& written, const obj::Object& read, std::size_t depth = 0) {
  if (depth > kRepairDepth) return true;
  if (auto a = number_in(written)) {
    auto b = number_in(read);
    return b && std::fabs(*a - *b) <= 1e-5 + 1e-6 * std::max(std::fabs(*a), std::fabs(*b));
  }
  const auto same_dict = [&](const obj::Dict& a, const obj::Dict& b, bool stream) {
    const auto covered = [&](const obj::Dict& x, const obj::Dict& y) {
      for (const auto& entry : x) {
        if (entry.value.is_null() || (stream && entry.key == "Length")) continue;
        const obj::Object* other = y.get(entry.key);
        if (!other || !reads_back_as(entry.value, *other, depth + 1)) return false;
      }
      return true;
    };
    return covered(a, b) && covered(b, a);
  };
  if (const obj::Array* a = written.as_array()) {
    const obj::Array* b = read.as_array();
    if (!b || a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (!reads_back_as((*a)[i], (*b)[i], depth + 1)) return false;
    }
    return true;
  }
  if (const obj::Dict* a = written.as_dict()) return read.as_dict() && same_dict(*a, *read.as_dict(), false);
  if (const obj::Stream* a = written.as_stream()) {
    const obj::Stream* b = read.as_stream();
    return b && a->data == b->data && same_dict(a->dict, b->dict, true);
  }
  return written == read;
}

// Calls `fn` with each object in use as read, ascending, structures of the old file left out.
// False when the parser cannot list the objects.
template <class Fn>
bool each_object(const document::Document& doc, Fn&& fn) {
  const auto refs = doc.pdf()->refs_in_use();
  if (!refs) return false;
  for (const auto& r : *refs) {
    const obj::ObjRef ref = obj::ref_from_parsed(r.num, r.gen);
    auto o = doc.owned(ref);
    if (o && !structural(*o)) fn(ref, std::move(*o));
  }
  return true;
}

}  // namespace

Error lost() { return Error::unsupported("the file is damaged: the change would be lost"); }

bool needed(const document::Document& doc) {
  if (doc.was_repaired() || doc.pages_guessed()) return true;
  const auto& last = doc.trailer().last_xref_offset;
  if (!last) return true;
  const auto& bytes = *doc.data();
  return prev_loops(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *last);
}

std::expected<std::vector<std::pair<obj::ObjRef, obj::Object>>, Error> carried(const document::Document& doc) {
  std::vector<std::pair<obj::ObjRef, obj::Object>> out;
  if (!each_object(doc, [&](obj::ObjRef ref, obj::Object o) { out.emplace_back(ref, std::move(o)); })) {
    return std::unexpected(lost());
  }
  return out;
}

std::optional<obj::ObjRef> find_catalog(const document::Document& doc) {
  std::optional<obj::ObjRef> catalog;
  (void)each_object(doc, [&](obj::ObjRef ref, const obj::Object& o) {
    if (!catalog && is_catalog(o)) catalog = ref;
  });
  return catalog;
}

std::uint32_t first_free(const document::Document& doc) {
  const auto refs = doc.pdf()->refs_in_use();
  if (!refs || refs->empty()) return 1;
  // The list is ascending: the last is the highest.
  const auto top = static_cast<std::uint32_t>(std::max(refs->back().num, 0));
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max() - 1;
  const std::uint32_t limit = top < kTop - kNearNumbers ? top + 1 + kNearNumbers : kTop;
  std::uint32_t high = top;
  (void)each_object(doc, [&](obj::ObjRef, const obj::Object& o) { highest_ref_below(o, limit, high); });
  return high < kTop ? high + 1 : kTop;
}

std::expected<void, Error> check(const document::Document& doc, std::span<const std::uint8_t> bytes,
                                 const std::map<obj::ObjRef, obj::Object>& written, std::size_t pages) {
  auto reopened = doc.reload(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!reopened) return std::unexpected(lost());
  // Every object is read before any is compared: a repair part way would have some compared
  // before it and some after.
  const auto in_use = reopened->pdf()->refs_in_use();
  if (!in_use || reopened->was_repaired() || reopened->pages_guessed() || reopened->page_count() != pages) {
    return std::unexpected(lost());
  }
  const auto by_number = [](const tirven::platform::pdf::Ref& r, std::uint32_t num) {
    return static_cast<std::uint32_t>(r.num) < num;
  };
  for (const auto& [ref, value] : written) {
    std::optional<obj::Object> read;
    const auto it = std::lower_bound(in_use->begin(), in_use->end(), ref.num, by_number);
    if (it != in_use->end() && static_cast<std::uint32_t>(it->num) == ref.num &&
        obj::ref_from_parsed(it->num, it->gen) == ref) {
      read = reopened->owned(ref);
    }
    const bool same = read ? reads_back_as(value, *read) : value.is_null();
    if (!same) return std::unexpected(lost());
  }
  return {};
}

std::string header_version(const document::Document& doc) {
  const std::string& v = doc.parser_version();
  const auto dot = v.find('.');
  const bool digits = std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (v.size() <= 4 && digits && dot != std::string::npos && dot > 0 && dot + 1 < v.size() &&
      v.find('.', dot + 1) == std::string::npos) {
    return v;
  }
  return "1.7";
}

}  // namespace quorsel_core::repair
