#include "core/marks/marks.h"

#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include "core/content/content.h"
#include "core/forms/decode.h"
#include "core/organize/organize.h"
#include "core/syntax/writer.h"
#include "core/write/limits.h"

namespace quorsel_core::pagemarks {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr std::string_view kMarkTag = "% quorsel-mark";
constexpr std::string_view kEditTag = "% quorsel-edit";
constexpr std::string_view kOpenWrap = "q % quorsel-wrap\n";
constexpr std::string_view kCloseWrap = "Q % quorsel-wrap\n";

bool starts_with(const obj::Bytes& data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::string_view(reinterpret_cast<const char*>(data.data()), prefix.size()) == prefix;
}

StreamKind kind_of(const obj::Bytes& data) {
  if (starts_with(data, kMarkTag)) return StreamKind::Mark;
  // A wrap is longer than its 17 bytes only when it carries balancing lines.
  if (data.size() > 16 && starts_with(data, kOpenWrap)) return StreamKind::OpeningWrap;
  if (data.size() > 16 && starts_with(data, kCloseWrap)) return StreamKind::ClosingWrap;
  if (starts_with(data, kEditTag)) return StreamKind::Edit;
  return StreamKind::Other;
}

std::optional<obj::Bytes> entry_data(const edit::Edit& edit, const Object& entry) {
  const ObjRef* ref = entry.as_ref();
  if (!ref) return std::nullopt;
  return stream_data(edit.document(), edit, *ref);
}

// A direct dictionary, or the dictionary a reference names through the edit; nothing else.
std::optional<Dict> dict_value(const edit::Edit& edit, const Object& value) {
  if (const Dict* d = value.as_dict()) return *d;
  if (const ObjRef* r = value.as_ref()) {
    auto o = edit.object(*r);
    if (o && o->as_dict()) return std::move(*o->as_dict());
  }
  return std::nullopt;
}

// The page dictionary add_resource starts from: the pending version (given the inherited
// /Resources when it has none of its own), else the flattened page as opened.
std::optional<Dict> resource_base(const edit::Edit& edit, ObjRef page) {
  if (const Object* pending = edit.update().get(page)) {
    if (const Dict* d = pending->as_dict()) {
      Dict base = *d;
      if (!base.contains("Resources")) {
        auto flat = organize::flattened_page(edit.document(), page);
        if (flat) {
          if (const Object* res = flat->get("Resources")) base.set("Resources", *res);
        }
      }
      return base;
    }
  }
  return organize::flattened_page(edit.document(), page);
}

Dict category_dict(const edit::Edit& edit, const Dict& resources, std::string_view category) {
  const Object* entry = resources.get(category);
  if (!entry) return Dict{};
  return dict_value(edit, *entry).value_or(Dict{});
}

// The category dictionary as add_resource would find it; empty when there is none.
Dict current_category(const edit::Edit& edit, ObjRef page, std::string_view category) {
  auto base = resource_base(edit, page);
  if (!base) return Dict{};
  const Object* res = base->get("Resources");
  if (!res) return Dict{};
  auto resources = dict_value(edit, *res);
  if (!resources) return Dict{};
  return category_dict(edit, *resources, category);
}

ObjRef store_stream(edit::Edit& edit, std::string_view data) {
  const ObjRef ref = edit.update().alloc();
  obj::Stream s = obj::Stream::deflated(
      Dict{}, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  edit.update().set(ref, Object(std::move(s)));
  return ref;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

std::optional<obj::Rect> four_numbers(const Dict& page, std::string_view key) {
  const Object* v = page.get(key);
  const obj::Array* a = v ? v->as_array() : nullptr;
  if (!a) return std::nullopt;
  std::vector<double> n;
  for (const Object& e : *a) {
    if (const auto* i = e.as_int()) n.push_back(static_cast<double>(*i));
    else if (const auto* r = e.as_real()) n.push_back(*r);
  }
  if (n.size() != 4) return std::nullopt;
  return obj::Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// Whether the artifact line of a mark (the line after "% quorsel-mark") names the subtype. Only
// that line counts: a mark's own text may spell the same bytes.
bool mark_has_subtype(const obj::Bytes& data, std::string_view kind) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::size_t first = text.find('\n');
  if (first == std::string_view::npos) return false;
  std::string_view line = text.substr(first + 1);
  line = line.substr(0, line.find('\n'));
  const std::string needle = "/Subtype /" + std::string(kind) + ">>";
  return line.find(needle) != std::string_view::npos;
}

}  // namespace

void count_balance(std::span<const content::Op> ops, Balance& b) {
  for (const content::Op& op : ops) {
    if (op.op == "q") {
      ++b.open_saves;
    } else if (op.op == "Q") {
      if (b.open_saves > 0) --b.open_saves;
      else ++b.surplus_restores;
    }
  }
}

std::pair<std::string, std::string> wrap_data(const Balance& balance) {
  std::string open(kOpenWrap);
  for (std::size_t i = 0; i < balance.surplus_restores; ++i) open += "q\n";
  std::string close(kCloseWrap);
  for (std::size_t i = 0; i < balance.open_saves; ++i) close += "Q\n";
  return {std::move(open), std::move(close)};
}

std::string num(double v) {
  writer::Buffer out;
  writer::write_real(out, v);
  return std::string(out.begin(), out.end());
}

std::string matrix_text(const std::array<double, 6>& m) {
  std::string out;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i) out += ' ';
    out += num(m[i]);
  }
  return out;
}

std::vector<std::size_t> page_list(const document::Document& doc, std::span<const std::size_t> pages) {
  if (!pages.empty()) return {pages.begin(), pages.end()};
  std::vector<std::size_t> all(doc.page_count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

std::expected<std::pair<ObjRef, Dict>, Error> mark_page(const edit::Edit& edit, std::size_t index) {
  const auto ref = index < edit.document().page_count() ? edit.document().page_ref(index) : std::nullopt;
  if (!ref) return std::unexpected(Error::no_such_page(index));
  auto dict = organize::flattened_page(edit.document(), *ref);
  if (!dict) return std::unexpected(Error::malformed("page"));
  return std::pair<ObjRef, Dict>(*ref, std::move(*dict));
}

std::string artifact_line(std::string_view subtype, const DisplaySpace& space) {
  return "/Artifact <</Type /Pagination /Subtype /" + std::string(subtype) + ">> BDC q " +
         matrix_text(space.matrix) + " cm";
}

DisplaySpace display_space(const Dict& page) {
  obj::Rect box = four_numbers(page, "CropBox")
                      .or_else([&] { return four_numbers(page, "MediaBox"); })
                      .value_or(obj::Rect{0, 0, 612, 792});
  std::int64_t rotate = 0;
  if (const Object* r = page.get("Rotate")) {
    if (const auto* i = r->as_int()) rotate = *i;
    else if (const auto* d = r->as_real(); d && std::isfinite(*d) && std::fabs(*d) < 1e15)
      rotate = static_cast<std::int64_t>(*d);
  }
  rotate %= 360;
  if (rotate < 0) rotate += 360;
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;
  switch (rotate) {
    case 90:
      return {h, w, {0, 1, -1, 0, box.x1, box.y0}};
    case 180:
      return {w, h, {-1, 0, 0, -1, box.x1, box.y1}};
    case 270:
      return {h, w, {0, -1, 1, 0, box.x0, box.y1}};
    default:
      return {w, h, {1, 0, 0, 1, box.x0, box.y0}};
  }
}

std::string substitute_on(std::string_view text, std::uint64_t page_number, std::uint64_t page_count,
                          const Bates* bates, std::string_view date) {
  std::string out(text);
  replace_all(out, "<<page>>", std::to_string(page_number));
  replace_all(out, "<<pages>>", std::to_string(page_count));
  replace_all(out, "<<date>>", date);
  if (bates) {
    const std::uint64_t n = bates->start + (page_number == 0 ? 0 : page_number - 1);
    std::string digits = std::to_string(n);
    const std::size_t want = std::min<std::uint32_t>(bates->digits, 65535);
    if (digits.size() < want) digits.insert(0, want - digits.size(), '0');
    replace_all(out, "<<bates>>", bates->prefix + digits + bates->suffix);
  }
  return out;
}

std::string substitute(std::string_view text, std::uint64_t page_number, std::uint64_t page_count,
                       const Bates* bates) {
  char date[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::tzset();
  if (localtime_r(&now, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  return substitute_on(text, page_number, page_count, bates, date);
}

std::vector<Object> content_refs(const Dict& page) {
  const Object* c = page.get("Contents");
  if (!c) return {};
  if (const obj::Array* a = c->as_array()) return *a;
  if (c->as_ref()) return {*c};
  return {};
}

std::optional<obj::Bytes> stream_data(const document::Document& doc, const edit::Edit& edit, ObjRef stream) {
  if (const Object* pending = edit.update().get(stream)) {
    // A pending replacement is what the file will hold; the stored stream is stale.
    const obj::Stream* s = pending->as_stream();
    if (!s) return std::nullopt;
    return forms::decode_stream(*s);
  }
  if (auto owned = doc.owned(stream)) {
    const obj::Stream* s = owned->as_stream();
    if (!s) return std::nullopt;
    if (auto data = forms::decode_stream(*s)) return data;
  }
  auto data = doc.stream_data(stream, static_cast<std::size_t>(limits::application_limits().max_stream_bytes));
  if (!data) return std::nullopt;
  return std::move(*data);
}

StreamKind stream_kind(const edit::Edit& edit, const Object& entry) {
  auto data = entry_data(edit, entry);
  return data ? kind_of(*data) : StreamKind::Other;
}

std::expected<void, Error> add_resource(edit::Edit& edit, ObjRef page, std::string_view category,
                                        std::string_view name, Object value) {
  auto base = resource_base(edit, page);
  if (!base) return std::unexpected(Error::malformed("page"));
  base->remove("Parent");
  std::optional<Object> parent;
  if (auto current = edit.dict(page)) {
    if (const Object* p = current->get("Parent")) parent = *p;
  }

  const Object* res = base->get("Resources");
  if (const ObjRef* shared = res ? res->as_ref() : nullptr) {
    const ObjRef res_ref = *shared;
    Dict resources = dict_value(edit, Object(res_ref)).value_or(Dict{});
    Dict cat = category_dict(edit, resources, category);
    cat.set(name, std::move(value));
    resources.set(category, Object(std::move(cat)));
    edit.update().set(res_ref, Object(std::move(resources)));
  } else {
    Dict resources;
    if (res && res->as_dict()) resources = *res->as_dict();
    Dict cat = category_dict(edit, resources, category);
    cat.set(name, std::move(value));
    resources.set(category, Object(std::move(cat)));
    base->set("Resources", Object(std::move(resources)));
  }
  if (parent) base->set("Parent", std::move(*parent));
  edit.update().set(page, Object(std::move(*base)));
  return {};
}

std::string free_name(const edit::Edit& edit, std::span<const ObjRef> pages, std::string_view category,
                      std::string_view base, const Object* value) {
  std::vector<Dict> cats;
  cats.reserve(pages.size());
  std::map<ObjRef, bool> seen;
  for (const ObjRef& p : pages)
    if (seen.emplace(p, true).second) cats.push_back(current_category(edit, p, category));
  // Storing moves a direct font dictionary into an object of its own, so a held reference
  // counts as the same value when it names an equal dictionary.
  const auto same = [&](const Object& held) {
    if (!value) return false;
    if (held == *value) return true;
    const ObjRef* r = held.as_ref();
    if (!r || !value->as_dict()) return false;
    auto named = edit.object(*r);
    return named && *named == *value;
  };
  const auto is_free = [&](const std::string& name) {
    for (const Dict& cat : cats) {
      const Object* held = cat.get(name);
      if (held && !same(*held)) return false;
    }
    return true;
  };
  std::string name(base);
  for (std::uint64_t n = 2; !is_free(name); ++n) name = std::string(base) + std::to_string(n);
  return name;
}

std::expected<void, Error> add_content(edit::Edit& edit, ObjRef page, std::optional<std::string_view> before,
                                       std::optional<std::string_view> after) {
  auto dict = edit.dict(page);
  if (!dict) return std::unexpected(Error::malformed("page"));
  std::vector<Object> entries = content_refs(*dict);

  // Data and kind of each entry as the page stands, read once.
  std::vector<std::optional<obj::Bytes>> data;
  if (after) {
    data.reserve(entries.size());
    for (const Object& e : entries) data.push_back(entry_data(edit, e));
  }
  const auto kind_at = [&](std::size_t i) { return data[i] ? kind_of(*data[i]) : StreamKind::Other; };
  const bool wrapped = after && !entries.empty() && entries[0].as_ref() && kind_at(0) == StreamKind::OpeningWrap;

  std::size_t shift = 0;
  if (before) {
    entries.insert(entries.begin(), Object(store_stream(edit, std::string(kMarkTag) + "\n" + std::string(*before))));
    shift = 1;
  }
  if (after) {
    if (!wrapped) {
      // The wraps bracket the page from its first own stream (no mark, a reference); with
      // none, the opening wrap goes to the very front.
      const std::size_t own = entries.size() - shift;
      std::size_t pos = 0;
      bool found = false;
      for (std::size_t i = 0; i < own && !found; ++i) {
        found = entries[i + shift].as_ref() && kind_at(i) != StreamKind::Mark;
        if (found) pos = i;
      }
      Balance balance;
      for (std::size_t i = pos; i < own; ++i)
        if (data[i]) count_balance(content::parse(*data[i]), balance);
      auto [open, close] = wrap_data(balance);
      const std::size_t at = found ? pos + shift : 0;
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Object(store_stream(edit, open)));
      entries.emplace_back(store_stream(edit, close));
    }
    entries.emplace_back(store_stream(edit, std::string(kMarkTag) + "\n" + std::string(*after)));
  }
  dict->set("Contents", Object(obj::Array(std::move(entries))));
  edit.update().set(page, Object(std::move(*dict)));
  return {};
}

std::size_t remove(edit::Edit& edit, std::string_view kind, std::span<const std::size_t> pages) {
  struct Seen {
    StreamKind kind = StreamKind::Other;
    bool of_kind = false;
  };
  std::map<ObjRef, Seen> streams;
  const auto look = [&](const Object& entry) -> Seen {
    const ObjRef* ref = entry.as_ref();
    if (!ref) return {};
    auto it = streams.find(*ref);
    if (it != streams.end()) return it->second;
    Seen s;
    if (auto data = stream_data(edit.document(), edit, *ref)) {
      s.kind = kind_of(*data);
      s.of_kind = s.kind == StreamKind::Mark && data->size() >= kMarkTag.size() && mark_has_subtype(*data, kind);
    }
    streams.emplace(*ref, s);
    return s;
  };

  const document::Document& doc = edit.document();
  std::size_t removed = 0;
  for (const std::size_t i : page_list(doc, pages)) {
    const auto ref = doc.page_ref(i);
    if (!ref) continue;
    auto dict = edit.dict(*ref);
    if (!dict) continue;
    const std::vector<Object> entries = content_refs(*dict);
    std::vector<Object> kept;
    bool keep_wraps = false;
    for (const Object& e : entries) {
      const Seen s = look(e);
      if (s.of_kind) {
        ++removed;
        continue;
      }
      // Edit streams after the content need the wraps as much as marks do.
      if (s.kind == StreamKind::Mark || s.kind == StreamKind::Edit) keep_wraps = true;
      kept.push_back(e);
    }
    if (!keep_wraps) {
      std::erase_if(kept, [&](const Object& e) {
        const StreamKind k = look(e).kind;
        return k == StreamKind::OpeningWrap || k == StreamKind::ClosingWrap;
      });
    }
    if (kept.size() == entries.size()) continue;
    dict->set("Contents", Object(obj::Array(std::move(kept))));
    edit.update().set(*ref, Object(std::move(*dict)));
  }
  return removed;
}

}  // namespace quorsel_core::pagemarks
