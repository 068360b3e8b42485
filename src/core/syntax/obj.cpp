#include "core/syntax/obj.h"
#include "core/syntax/deflate_level.h"

#include <libdeflate.h>
#include <zlib.h>

#include <charconv>
#include <functional>

namespace quorsel_core::obj {

// Open-addressing table of entry positions (value = position + 1, 0 = empty).
struct Dict::Index {
  std::vector<std::uint32_t> slots;
};

namespace {
std::size_t hash_key(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }
}  // namespace

Dict::Dict() noexcept = default;
Dict::~Dict() = default;
Dict::Dict(Dict&& other) noexcept = default;
Dict& Dict::operator=(Dict&& other) noexcept = default;

Dict::Dict(const Dict& other) : entries_(other.entries_) {
  if (other.index_) index_ = std::make_unique<Index>(*other.index_);
}

Dict& Dict::operator=(const Dict& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
  }
  return *this;
}

Dict Dict::typed(std::string_view type) {
  Dict d;
  d.set("Type", Object::name(type));
  return d;
}

std::size_t Dict::size() const noexcept { return entries_.size(); }
std::span<const Dict::Entry> Dict::entries() const noexcept { return entries_; }
Object& Dict::value_at(std::size_t i) noexcept { return entries_[i].value; }
const Dict::Entry* Dict::begin() const noexcept { return entries_.data(); }
const Dict::Entry* Dict::end() const noexcept { return entries_.data() + entries_.size(); }

std::size_t Dict::find(std::string_view key) const noexcept {
  if (!index_) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key == key) return i;
    }
    return npos;
  }
  const auto& slots = index_->slots;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t h = hash_key(key) & mask;; h = (h + 1) & mask) {
    const std::uint32_t s = slots[h];
    if (s == 0) return npos;
    if (entries_[s - 1].key == key) return s - 1;
  }
}

void Dict::index_insert(std::size_t entry) {
  auto& slots = index_->slots;
  const std::size_t mask = slots.size() - 1;
  std::size_t h = hash_key(entries_[entry].key) & mask;
  while (slots[h] != 0) h = (h + 1) & mask;
  slots[h] = static_cast<std::uint32_t>(entry + 1);
}

void Dict::rebuild_index() {
  if (entries_.size() <= kLinearMax) {
    index_.reset();
    return;
  }
  std::size_t cap = 16;
  while (cap < entries_.size() * 2) cap *= 2;
  if (!index_) index_ = std::make_unique<Index>();
  index_->slots.assign(cap, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_insert(i);
}

const Object* Dict::get(std::string_view key) const noexcept {
  const std::size_t i = find(key);
  return i == npos ? nullptr : &entries_[i].value;
}

Object* Dict::get_mut(std::string_view key) noexcept {
  const std::size_t i = find(key);
  return i == npos ? nullptr : &entries_[i].value;
}

std::optional<std::string_view> Dict::get_name(std::string_view key) const noexcept {
  const Object* v = get(key);
  if (!v) return std::nullopt;
  if (const std::string* n = v->as_name()) return std::string_view(*n);
  return std::nullopt;
}

Dict& Dict::set_impl(std::string_view key, std::string* owned, Object&& value) {
  const std::size_t i = find(key);
  if (i != npos) {
    entries_[i].value = std::move(value);
    return *this;
  }
  entries_.push_back(Entry{owned ? std::move(*owned) : std::string(key), std::move(value)});
  if (index_ && index_->slots.size() >= entries_.size() * 2) {
    index_insert(entries_.size() - 1);
  } else if (entries_.size() > kLinearMax) {
    rebuild_index();
  }
  return *this;
}

Dict& Dict::set(std::string_view key, Object value) & {
  return set_impl(key, nullptr, std::move(value));
}

Dict& Dict::set(std::string&& key, Object value) & {
  const std::string_view view(key);
  return set_impl(view, &key, std::move(value));
}

Dict Dict::with(std::string_view key, Object value) && {
  set(key, std::move(value));
  return std::move(*this);
}

std::optional<Object> Dict::remove(std::string_view key) {
  const std::size_t i = find(key);
  if (i == npos) return std::nullopt;
  Object out = std::move(entries_[i].value);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  rebuild_index();
  return out;
}

bool operator==(const Dict& a, const Dict& b) {
  if (a.size() != b.size()) return false;
  for (const auto& e : a.entries_) {
    const Object* other = b.get(e.key);
    if (!other || !(*other == e.value)) return false;
  }
  return true;
}

namespace {

// One compressor per thread, reset between streams: setting zlib up and tearing it down for
// every stream cost far more than compressing a page's content (the allocator hands its
// buffers back to the system each time), which showed when thousands of pages were written.
struct Deflater {
  z_stream z{};
  bool ok = false;
  int level = 6;
  Deflater() { ok = deflateInit(&z, level) == Z_OK; }
  ~Deflater() {
    if (ok) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

thread_local int t_deflate_level = 6;

}  // namespace

DeflateLevel::DeflateLevel(int level) noexcept : previous_(t_deflate_level) {
  t_deflate_level = level < 0 ? 0 : level > 9 ? 9 : level;
}

DeflateLevel::~DeflateLevel() { t_deflate_level = previous_; }

int deflate_level() noexcept { return t_deflate_level; }

Stream Stream::deflated(Dict dict, std::span<const std::uint8_t> data) {
  thread_local Deflater d;
  Bytes out;
  // zlib counts in 32 bits; larger data goes through compress2, which loops.
  // Right after a reset, deflateParams only changes the settings; it compresses nothing.
  if (d.ok && d.level != t_deflate_level && deflateReset(&d.z) == Z_OK &&
      deflateParams(&d.z, t_deflate_level, Z_DEFAULT_STRATEGY) == Z_OK)
    d.level = t_deflate_level;
  if (d.ok && d.level == t_deflate_level && data.size() <= (std::size_t{1} << 31) &&
      deflateReset(&d.z) == Z_OK) {
    out.resize(deflateBound(&d.z, static_cast<uLong>(data.size())));
    d.z.next_in = const_cast<Bytef*>(data.data());
    d.z.avail_in = static_cast<uInt>(data.size());
    d.z.next_out = out.data();
    d.z.avail_out = static_cast<uInt>(out.size());
    // With the bound as room one call finishes the stream.
    if (deflate(&d.z, Z_FINISH) == Z_STREAM_END) {
      out.resize(d.z.total_out);
      // The bound is the input's size and more: kept streams (a report's thousands of page
      // forms) would otherwise hold that room long after.
      out.shrink_to_fit();
    } else {
      out.clear();
    }
  }
  if (out.empty()) {
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    out.resize(cap);
    // compress2 only fails on a too-small buffer or a bad level, neither possible here.
    compress2(out.data(), &cap, data.data(), static_cast<uLong>(data.size()), t_deflate_level);
    out.resize(cap);
    out.shrink_to_fit();
  }
  dict.set("Filter", Object::name("FlateDecode"));
  return Stream{std::move(dict), std::move(out)};
}

Stream deflated_text(Dict dict, std::span<const std::uint8_t> data) {
  if (t_deflate_level != Z_BEST_COMPRESSION) return Stream::deflated(std::move(dict), data);
  auto packed = deflate_text(data);
  if (!packed) return Stream::deflated(std::move(dict), data);
  dict.set("Filter", Object::name("FlateDecode"));
  return Stream{std::move(dict), std::move(*packed)};
}

std::optional<Bytes> deflate_text(std::span<const std::uint8_t> data, std::size_t most) {
  // One compressor per thread: setting one up costs more than deflating a small stream.
  struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(7);
    ~Compressor() { libdeflate_free_compressor(c); }
  };
  thread_local Compressor z;
  if (!z.c) return std::nullopt;
  // libdeflate wants room past the end of what it writes: with less than its bound it can
  // refuse data that would fit, so the bound is given and the size judged after. The room is
  // left unset: only what was written is touched, and that is copied out at its size.
  const std::size_t bound = libdeflate_zlib_compress_bound(z.c, data.size());
  const std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[bound]);
  const std::size_t n = libdeflate_zlib_compress(z.c, data.data(), data.size(), room.get(), bound);
  if (n == 0 || n > most) return std::nullopt;
  return Bytes(room.get(), room.get() + n);
}

bool operator==(const Stream& a, const Stream& b) { return a.dict == b.dict && a.data == b.data; }

Object Object::reals(std::span<const double> values) {
  Array a;
  a.reserve(values.size());
  for (double v : values) a.emplace_back(v);
  return Object(std::move(a));
}

// --- Hoisting --------------------------------------------------------------------------

bool has_stream(const Object& o) {
  switch (o.kind()) {
    case Object::Kind::Stream: return true;
    case Object::Kind::Array:
      for (const auto& e : *o.as_array()) {
        if (has_stream(e)) return true;
      }
      return false;
    case Object::Kind::Dict:
      for (const auto& e : *o.as_dict()) {
        if (has_stream(e.value)) return true;
      }
      return false;
    default: return false;
  }
}

namespace {

bool dict_has_stream(const Dict& d) {
  for (const auto& e : d) {
    if (has_stream(e.value)) return true;
  }
  return false;
}

void hoist_dict_values(Dict& d, const StreamStore& store);

// Nested step: a stream found here is handed to the store after its own inner streams.
void hoist_stream_inner(Object& o, const StreamStore& store) {
  switch (o.kind()) {
    case Object::Kind::Array:
      for (auto& e : *o.as_array()) hoist_stream_inner(e, store);
      return;
    case Object::Kind::Dict:
      if (dict_has_stream(*o.as_dict())) hoist_dict_values(*o.as_dict(), store);
      return;
    case Object::Kind::Stream: {
      Stream& s = *o.as_stream();
      if (dict_has_stream(s.dict)) hoist_dict_values(s.dict, store);
      // The stream's data moves into the store; nothing is copied.
      Object replacement = store(std::move(s));
      o = std::move(replacement);
      return;
    }
    default: return;
  }
}

void hoist_dict_values(Dict& d, const StreamStore& store) {
  for (std::size_t i = 0; i < d.size(); ++i) hoist_stream_inner(d.value_at(i), store);
}

bool is_font_dict(const Dict& d) { return d.get_name("Type") == "Font"; }

bool dict_has_font(const Dict& d) {
  for (const auto& e : d) {
    if (has_font(e.value)) return true;
  }
  return false;
}

void hoist_font_step(Object& o, const FontStore& store, bool nested) {
  switch (o.kind()) {
    case Object::Kind::Array: {
      Array& a = *o.as_array();
      bool any = false;
      for (const auto& e : a) any = any || has_font(e);
      if (any) {
        for (auto& e : a) hoist_font_step(e, store, true);
      }
      return;
    }
    case Object::Kind::Stream: {
      Dict& d = o.as_stream()->dict;
      if (dict_has_font(d)) {
        for (std::size_t i = 0; i < d.size(); ++i) hoist_font_step(d.value_at(i), store, true);
      }
      return;
    }
    case Object::Kind::Dict: {
      Dict& d = *o.as_dict();
      if (dict_has_font(d)) {
        for (std::size_t i = 0; i < d.size(); ++i) hoist_font_step(d.value_at(i), store, true);
      }
      if (nested && is_font_dict(d)) {
        Object replacement = store(std::move(d));
        o = std::move(replacement);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

bool has_font(const Object& o) {
  switch (o.kind()) {
    case Object::Kind::Dict: return is_font_dict(*o.as_dict()) || dict_has_font(*o.as_dict());
    case Object::Kind::Array:
      for (const auto& e : *o.as_array()) {
        if (has_font(e)) return true;
      }
      return false;
    case Object::Kind::Stream: return dict_has_font(o.as_stream()->dict);
    default: return false;
  }
}

Object hoist_nested(Object value, const StreamStore& store) {
  switch (value.kind()) {
    case Object::Kind::Array:
      if (has_stream(value)) {
        for (auto& e : *value.as_array()) hoist_stream_inner(e, store);
      }
      break;
    case Object::Kind::Dict:
      if (dict_has_stream(*value.as_dict())) hoist_dict_values(*value.as_dict(), store);
      break;
    case Object::Kind::Stream:
      if (dict_has_stream(value.as_stream()->dict)) hoist_dict_values(value.as_stream()->dict, store);
      break;
    default: break;
  }
  return value;
}

Object hoist_fonts(Object value, const FontStore& store) {
  hoist_font_step(value, store, false);
  return value;
}

// --- Diagnostic text -------------------------------------------------------------------

namespace {

void quoted(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void real_text(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

struct Printer {
  std::string out;
  bool alt;
  int depth = 0;

  void newline() {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 4, ' ');
  }

  template <class Items, class Each>
  void list(char open, char close, const Items& items, Each each) {
    out += open;
    if (alt && !items.empty()) {
      ++depth;
      for (const auto& item : items) {
        newline();
        each(item);
        out += ',';
      }
      --depth;
      newline();
    } else {
      bool first = true;
      for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        each(item);
      }
    }
    out += close;
  }

  void ref(const ObjRef& r) {
    out += "ObjRef { num: " + std::to_string(r.num) + ", generation: " +
           std::to_string(r.generation) + " }";
  }

  void dict(const Dict& d) {
    list('{', '}', d.entries(), [&](const Dict::Entry& e) {
      quoted(out, e.key);
      out += ": ";
      object(e.value);
    });
  }

  void stream(const Stream& s) {
    out += "Stream { dict: ";
    dict(s.dict);
    out += ", data: ";
    list('[', ']', s.data, [&](std::uint8_t b) { out += std::to_string(b); });
    out += " }";
  }

  void object(const Object& o) {
    switch (o.kind()) {
      case Object::Kind::Null: out += "Null"; return;
      case Object::Kind::Bool: out += *o.as_bool() ? "Bool(true)" : "Bool(false)"; return;
      case Object::Kind::Int: out += "Int(" + std::to_string(*o.as_int()) + ")"; return;
      case Object::Kind::Real:
        out += "Real(";
        real_text(out, *o.as_real());
        out += ")";
        return;
      case Object::Kind::String:
        out += "String(";
        quoted(out, *o.as_string());
        out += ")";
        return;
      case Object::Kind::Name:
        out += "Name(";
        quoted(out, *o.as_name());
        out += ")";
        return;
      case Object::Kind::Array:
        out += "Array(";
        list('[', ']', *o.as_array(), [&](const Object& e) { object(e); });
        out += ")";
        return;
      case Object::Kind::Dict:
        out += "Dict(";
        dict(*o.as_dict());
        out += ")";
        return;
      case Object::Kind::Stream:
        out += "Stream(";
        stream(*o.as_stream());
        out += ")";
        return;
      case Object::Kind::Ref:
        out += "Ref(";
        ref(*o.as_ref());
        out += ")";
        return;
    }
  }
};

}  // namespace

std::string debug(const Object& o, bool alternate) {
  Printer p{{}, alternate};
  p.object(o);
  return std::move(p.out);
}

std::string debug(const Dict& d, bool alternate) {
  Printer p{{}, alternate};
  p.dict(d);
  return std::move(p.out);
}

std::string debug(const Stream& s, bool alternate) {
  Printer p{{}, alternate};
  p.stream(s);
  return std::move(p.out);
}

std::string debug(const ObjRef& r, bool) {
  Printer p{{}, false};
  p.ref(r);
  return std::move(p.out);
}

}  // namespace quorsel_core::obj
