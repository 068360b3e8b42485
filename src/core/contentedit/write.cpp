#include "core/contentedit/write.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/marks/marks.h"
#include "core/organize/organize.h"
#include "core/syntax/lexer.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"

namespace quorsel_core::contentedit {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr std::string_view kEditTag = "% quorsel-edit\n";
constexpr std::string_view kMarkTag = "% quorsel-mark";
constexpr std::string_view kOpenWrap = "q % quorsel-wrap\n";

bool begins(const StreamInfo& s, std::string_view marker) { return s.head.starts_with(marker); }

void put(obj::Bytes& out, const obj::Bytes& s) { out.insert(out.end(), s.begin(), s.end()); }
void put(obj::Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Separates what follows from bytes that end in a token.
void separate(obj::Bytes& out) {
  if (!out.empty() && !lexer::is_whitespace(out.back())) out.push_back('\n');
}

Object real_array(double n) {
  obj::Array a;
  a.emplace_back(n);
  return Object(std::move(a));
}

content::Op matrix_op(std::string_view op, const Matrix& m) {
  content::Op out;
  out.op = op;
  for (double v : m.values()) out.operands.emplace_back(v);
  return out;
}

using OpMap = std::map<Position, std::vector<content::Op>>;

const std::vector<content::Op>* at(const OpMap& map, Position p) {
  auto it = map.find(p);
  return it == map.end() ? nullptr : &it->second;
}

const std::string* bytes_at(const Changes& c, Position p) {
  auto it = c.after_bytes.find(p);
  return it == c.after_bytes.end() || it->second.empty() ? nullptr : &it->second;
}

// The operation indices of stream i that some change names, in order.
std::vector<std::size_t> touched(const Changes& c, std::size_t i, std::size_t count) {
  std::set<std::size_t> out;
  for (const OpMap* m : {&c.replace, &c.before, &c.after}) {
    for (auto it = m->lower_bound(Position{i, 0}); it != m->end() && it->first.stream == i; ++it)
      if (it->first.op < count) out.insert(it->first.op);
  }
  for (auto it = c.after_bytes.lower_bound(Position{i, 0}); it != c.after_bytes.end() && it->first.stream == i; ++it)
    if (it->first.op < count) out.insert(it->first.op);
  return {out.begin(), out.end()};
}

// The operations that stand at (i, j) after the change, for callers that need them parsed.
template <typename F>
void each_new_op(const Changes& c, const StreamInfo& s, std::size_t i, F&& f) {
  for (std::size_t j = 0; j < s.ops.size(); ++j) {
    const Position p{i, j};
    if (auto* b = at(c.before, p)) for (const auto& op : *b) f(op);
    if (auto* r = at(c.replace, p)) {
      for (const auto& op : *r) f(op);
    } else {
      f(s.ops[j]);
    }
    if (auto* a = at(c.after, p)) for (const auto& op : *a) f(op);
  }
}

// Every operation the changes do not name is copied from the stream's own bytes: parsing and
// serialising again would round numbers to six decimals and could mis-frame inline images.
std::optional<obj::Bytes> kept_bytes(const edit::Edit& edit, const StreamInfo& s, const Changes& c, std::size_t i) {
  const auto data = pagemarks::stream_data(edit.document(), edit, s.id);
  if (!data) return std::nullopt;
  std::vector<content::Span> spans;
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  const auto ops = content::parse(text, spans);
  // Only when the bytes still read as the operations the positions count.
  if (ops.size() != s.ops.size() || ops != s.ops) return std::nullopt;
  obj::Bytes out;
  out.reserve(data->size() + 64);
  std::size_t from = 0;
  for (const std::size_t j : touched(c, i, ops.size())) {
    const Position p{i, j};
    const content::Span span = spans[j];
    out.insert(out.end(), data->begin() + static_cast<std::ptrdiff_t>(from),
               data->begin() + static_cast<std::ptrdiff_t>(span.begin));
    if (auto* b = at(c.before, p); b && !b->empty()) {
      separate(out);
      put(out, content::serialize(*b));
    }
    if (auto* r = at(c.replace, p)) {
      if (!r->empty()) {
        separate(out);
        put(out, content::serialize(*r));
      }
    } else {
      separate(out);
      out.insert(out.end(), data->begin() + static_cast<std::ptrdiff_t>(span.begin),
                 data->begin() + static_cast<std::ptrdiff_t>(span.end));
    }
    if (auto* a = at(c.after, p); a && !a->empty()) {
      separate(out);
      put(out, content::serialize(*a));
    }
    if (auto* b = bytes_at(c, p)) {
      separate(out);
      put(out, *b);
    }
    from = span.end;
  }
  separate(out);
  out.insert(out.end(), data->begin() + static_cast<std::ptrdiff_t>(from), data->end());
  return out;
}

obj::Bytes serialized(const StreamInfo& s, const Changes& c, std::size_t i) {
  std::vector<content::Op> ops;
  ops.reserve(s.ops.size() + 8);
  obj::Bytes out;
  // Operations are serialised in runs between the byte insertions.
  const auto flush = [&] {
    put(out, content::serialize(ops));
    ops.clear();
  };
  for (std::size_t j = 0; j < s.ops.size(); ++j) {
    const Position p{i, j};
    if (auto* b = at(c.before, p)) ops.insert(ops.end(), b->begin(), b->end());
    if (auto* r = at(c.replace, p)) ops.insert(ops.end(), r->begin(), r->end());
    else ops.push_back(s.ops[j]);
    if (auto* a = at(c.after, p)) ops.insert(ops.end(), a->begin(), a->end());
    if (auto* b = bytes_at(c, p)) {
      flush();
      separate(out);
      put(out, *b);
      separate(out);
    }
  }
  flush();
  if (begins(s, kEditTag)) out.insert(out.begin(), kEditTag.begin(), kEditTag.end());
  return out;
}

ObjRef store(edit::Edit& edit, std::span<const std::uint8_t> data) {
  const ObjRef ref = edit.update().alloc();
  edit.update().set(ref, Object(obj::Stream::deflated(Dict{}, data)));
  return ref;
}

ObjRef store(edit::Edit& edit, std::string_view data) {
  return store(edit, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

bool has_changes(const Changes& c, std::size_t i) {
  for (const OpMap* m : {&c.replace, &c.before, &c.after}) {
    auto it = m->lower_bound(Position{i, 0});
    if (it != m->end() && it->first.stream == i) return true;
  }
  auto it = c.after_bytes.lower_bound(Position{i, 0});
  return it != c.after_bytes.end() && it->first.stream == i;
}

Dict dict_or_empty(const edit::Edit& edit, const Object* o) {
  if (!o) return {};
  if (const auto* d = o->as_dict()) return *d;
  if (const auto* r = o->as_ref())
    if (auto x = edit.object(*r); x && x->as_dict()) return *x->as_dict();
  return {};
}

Object stored_resource(edit::Edit& edit, Resource& r) {
  Object value = std::move(r.value);
  if (value.as_dict() && (r.kind == "Font" || r.kind == "Shading")) {
    const ObjRef ref = edit.update().alloc();
    edit.update().set(ref, std::move(value));
    value = Object(ref);
  }
  return value;
}

// A form's content is rewritten in its own object (a caller whose change must not reach other
// pages drawing the form gives it a copy first). Content added on top is given in page space,
// so it is drawn through the inverse of the form's placement.
std::expected<void, Error> write_form(edit::Edit& edit, const PageContent& content, Changes changes) {
  const ObjRef ref = *content.form;
  const auto object = edit.object(ref);
  const obj::Stream* stream = object ? object->as_stream() : nullptr;
  if (!stream || content.streams.size() != 1) return std::unexpected(Error::malformed("form XObject"));
  const StreamInfo& s = content.streams[0];
  std::optional<obj::Bytes> bytes;
  if (has_changes(changes, 0)) {
    bytes = kept_bytes(edit, s, changes, 0);
    if (!bytes) bytes = serialized(s, changes, 0);
  } else {
    bytes = pagemarks::stream_data(edit.document(), edit, ref);
  }
  if (!bytes) return std::unexpected(Error::malformed("form XObject"));
  const auto into_form = [&](const std::string& drawn) {
    obj::Bytes out;
    put(out, "q\n");
    put(out, content::serialize(std::vector<content::Op>{matrix_op("cm", content.form_matrix.inverse().value_or(Matrix{}))}));
    separate(out);
    put(out, drawn);
    separate(out);
    put(out, "Q\n");
    return out;
  };
  if (changes.prepend) {
    obj::Bytes out = into_form(*changes.prepend);
    put(out, *bytes);
    bytes = std::move(out);
  }
  if (changes.append) {
    pagemarks::Balance balance;
    each_new_op(changes, s, 0, [&](const content::Op& op) { pagemarks::count_balance(std::span(&op, 1), balance); });
    auto [open, close] = pagemarks::wrap_data(balance);
    obj::Bytes out;
    put(out, open);
    put(out, *bytes);
    separate(out);
    put(out, close);
    separate(out);
    put(out, into_form(*changes.append));
    bytes = std::move(out);
  }

  Dict dict = stream->dict;
  if (!changes.resources.empty()) {
    // A form without resources of its own drew with the page's: it keeps them.
    Dict res;
    if (dict.get("Resources")) {
      res = dict_or_empty(edit, dict.get("Resources"));
    } else if (const auto page = content.page < edit.page_count() ? edit.page_ref(content.page) : std::nullopt) {
      if (const auto flat = organize::flattened_page(edit, *page)) res = dict_or_empty(edit, flat->get("Resources"));
    }
    for (Resource& r : changes.resources) {
      Dict category = dict_or_empty(edit, res.get(r.kind));
      category.set(r.name, stored_resource(edit, r));
      res.set(r.kind, Object(std::move(category)));
    }
    dict.set("Resources", Object(std::move(res)));
  }
  for (const char* key : {"Filter", "DecodeParms", "Length", "DL"}) dict.remove(key);
  edit.update().set(ref, Object(obj::Stream::deflated(std::move(dict), *bytes)));
  return {};
}

// A number computed as NaN or infinity has no content-stream form: written as 0 it would move
// or scale what it touches without a word.
std::optional<Error> non_finite_in(const PageContent& content, const Changes& changes) {
  for (const OpMap* m : {&changes.replace, &changes.before, &changes.after})
    for (const auto& [position, ops] : *m)
      for (const content::Op& op : ops)
        for (const Object& o : op.operands)
          if (writer::has_non_finite(o))
            return Error::unsupported("the content of page " + std::to_string(content.page + 1) +
                                      " would hold a number that is not finite (NaN or infinity) in " + op.op);
  return std::nullopt;
}

}  // namespace

std::expected<void, Error> write(edit::Edit& edit, const PageContent& content, Changes changes) {
  if (auto refused = non_finite_in(content, changes)) return std::unexpected(std::move(*refused));
  if (content.form) return write_form(edit, content, std::move(changes));
  const auto page = content.page < edit.page_count() ? edit.page_ref(content.page) : std::nullopt;
  if (!page) return std::unexpected(Error::no_such_page(content.page));

  const std::size_t n = content.streams.size();
  std::vector<Object> entries;
  entries.reserve(n + 4);
  for (const StreamInfo& s : content.streams) entries.emplace_back(s.id);

  for (std::size_t i = 0; i < n; ++i) {
    if (!has_changes(changes, i)) continue;
    const StreamInfo& s = content.streams[i];
    auto bytes = kept_bytes(edit, s, changes, i);
    if (!bytes) bytes = serialized(s, changes, i);
    entries[i] = Object(store(edit, *bytes));
  }

  // Index in `entries` of the page's first own stream (no page mark); n when none.
  std::size_t own = n;
  for (std::size_t i = 0; i < n && own == n; ++i)
    if (!begins(content.streams[i], kMarkTag)) own = i;

  std::size_t shift = 0;  // entries inserted in front of `own`
  if (changes.append) {
    const std::size_t k = own == n ? 0 : own;
    const bool wrapped = own != n && begins(content.streams[own], kOpenWrap);
    if (!wrapped) {
      pagemarks::Balance balance;
      for (std::size_t i = k; i < n; ++i) {
        if (has_changes(changes, i)) {
          each_new_op(changes, content.streams[i], i,
                      [&](const content::Op& op) { pagemarks::count_balance(std::span(&op, 1), balance); });
        } else {
          pagemarks::count_balance(content.streams[i].ops, balance);
        }
      }
      auto [open, close] = pagemarks::wrap_data(balance);
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(k), Object(store(edit, open)));
      entries.emplace_back(store(edit, close));
      if (own != n) shift = 1;
    }
    std::string data(kEditTag);
    data += *changes.append;
    entries.emplace_back(store(edit, data));
  }
  if (changes.prepend) {
    std::string data(kEditTag);
    data += "q\n";
    data += *changes.prepend;
    data += "Q\n";
    const std::size_t at = own == n ? 0 : own + shift;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Object(store(edit, data)));
  }

  for (Resource& r : changes.resources) TRY(pagemarks::add_resource(edit, *page, r.kind, r.name, stored_resource(edit, r)));

  auto dict = edit.dict(*page);
  if (!dict) return std::unexpected(Error::malformed("page"));
  dict->set("Contents", Object(obj::Array(std::move(entries))));
  edit.update().set(*page, Object(std::move(*dict)));
  return {};
}

std::string unused(const std::vector<std::string>& existing, std::vector<std::string>& taken,
                   std::string_view prefix) {
  for (std::uint32_t k = 1;; ++k) {
    std::string name(prefix);
    name += std::to_string(k);
    const auto in = [&](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), name) != v.end(); };
    if (!in(existing) && !in(taken)) {
      taken.push_back(name);
      return name;
    }
  }
}

content::Op tj_shift(const Matrix& m, double size, double hscale, double x, double y, bool vertical) {
  const double det = m.determinant();
  double n = 0;
  if (vertical) {
    if (std::abs(size) > 1e-9 && det != 0 && std::isfinite(det)) {
      const double yl = (m.a * (y - m.f) - m.b * (x - m.e)) / det;
      n = -1000 * yl / size;
      if (!std::isfinite(n)) n = 0;
    }
  } else if (std::abs(size * hscale) > 1e-9 && det != 0 && std::isfinite(det)) {
    const double xl = (m.d * (x - m.e) - m.c * (y - m.f)) / det;
    n = -1000 * xl / (size * hscale);
    if (!std::isfinite(n)) n = 0;
  }
  content::Op op;
  op.op = "TJ";
  op.operands.push_back(real_array(n));
  return op;
}

std::vector<content::Op> removed(const TextRun& run) {
  std::vector<content::Op> out = run.prefix;
  out.push_back(tj_shift(run.tm, run.font_size, run.h_scale, run.end_tm.e, run.end_tm.f, run.vertical));
  return out;
}

std::vector<content::Op> transformed(const TextRun& run, const Matrix& m) {
  std::vector<content::Op> out = run.prefix;
  const Matrix inv = run.ctm.inverse().value_or(Matrix{});
  out.push_back(matrix_op("Tm", run.tm * run.ctm * m * inv));
  content::Op show;
  show.op = "TJ";
  show.operands.emplace_back(obj::Array(run.items.begin(), run.items.end()));
  out.push_back(std::move(show));
  out.push_back(matrix_op("Tm", run.tlm));
  out.push_back(tj_shift(run.tlm, run.font_size, run.h_scale, run.end_tm.e, run.end_tm.f, run.vertical));
  return out;
}

}  // namespace quorsel_core::contentedit
