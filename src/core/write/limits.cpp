#include "core/write/limits.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "core/write/parallel.h"

namespace quorsel_core::limits {

namespace {

using obj::Bytes;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kChunk = 65'536;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kMax64 : r;
}

// Decoder output with a hard cap. It either keeps the bytes or only counts them (for the last
// stage of a check, whose bytes nobody reads). The kept buffer grows geometrically but its
// capacity never passes the cap, so a bomb cannot make us reserve more than we were allowed.
class Out {
 public:
  Out(std::uint64_t cap, Bytes* keep) : cap_(cap), keep_(keep) {}

  bool full() const { return size_ >= cap_; }
  std::uint64_t room() const { return cap_ - size_; }
  std::uint64_t size() const { return size_; }

  // Appends what fits; the rest is dropped.
  void put(const std::uint8_t* p, std::size_t n) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room()));
    if (take == 0) return;
    if (keep_) {
      make_room(take);
      keep_->insert(keep_->end(), p, p + take);
    }
    size_ += take;
  }
  void put(std::uint8_t b) { put(&b, 1); }
  void repeat(std::uint8_t b, std::size_t n) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room()));
    if (keep_) {
      make_room(take);
      keep_->insert(keep_->end(), take, b);
    }
    size_ += take;
  }

 private:
  void make_room(std::size_t n) {
    const std::uint64_t need = keep_->size() + n;  // <= cap_, as n fits in room()
    if (need <= keep_->capacity()) return;
    const std::uint64_t grown =
        std::max<std::uint64_t>(saturating_mul(keep_->capacity(), 2), kChunk);
    keep_->reserve(static_cast<std::size_t>(std::max(need, std::min(grown, cap_))));
  }

  std::uint64_t cap_;
  Bytes* keep_;
  std::uint64_t size_ = 0;
};

// Returns the number of bytes produced; `ok` is false when zlib reported an error or the data
// ended before the end of the Deflate stream.
std::uint64_t inflate_into(std::span<const std::uint8_t> data, Out& out, int window_bits,
                           bool& ok) {
  ok = false;
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) return 0;
  std::vector<std::uint8_t> buf(kChunk);
  std::size_t pos = 0;
  std::uint64_t produced = 0;
  while (!out.full()) {
    if (z.avail_in == 0 && pos < data.size()) {
      // avail_in is 32 bits wide.
      const std::size_t n = std::min<std::size_t>(data.size() - pos, std::size_t{1} << 30);
      z.next_in = const_cast<Bytef*>(data.data() + pos);
      z.avail_in = static_cast<uInt>(n);
      pos += n;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), out.room()));
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(want);
    const int ret = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = want - z.avail_out;
    out.put(buf.data(), got);
    produced += got;
    if (ret == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (ret != Z_OK) break;
  }
  if (out.full()) ok = true;
  inflateEnd(&z);
  return produced;
}

// The *_into decoders return whether the data ended cleanly: at its end marker (or, where
// the format has none, at a whole unit) and without a decoding error.
bool flate_into(std::span<const std::uint8_t> data, Out& out) {
  bool ok = false;
  const std::uint64_t produced = inflate_into(data, out, 15, ok);
  // Some writers omit the zlib header and checksum; readers accept bare Deflate data too.
  if (produced == 0 && !ok) inflate_into(data, out, -15, ok);
  return ok;
}

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  // Most significant bit first; nothing when fewer than n bits are left.
  std::optional<std::uint32_t> read(int n) {
    while (bits_ < n) {
      if (pos_ >= data_.size()) return std::nullopt;
      acc_ = (acc_ << 8) | data_[pos_++];
      bits_ += 8;
    }
    bits_ -= n;
    const std::uint32_t v = (acc_ >> bits_) & ((1u << n) - 1);
    acc_ &= (1u << bits_) - 1;
    return v;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

bool lzw_into(std::span<const std::uint8_t> data, Out& out) {
  constexpr std::uint32_t kTable = 4096, kClear = 256, kEod = 257, kFirstFree = 258;
  std::vector<std::uint16_t> prefix(kTable), length(kTable);
  std::vector<std::uint8_t> suffix(kTable), first(kTable);
  for (std::uint32_t i = 0; i < 256; ++i) {
    suffix[i] = first[i] = static_cast<std::uint8_t>(i);
    length[i] = 1;
  }
  std::vector<std::uint8_t> text(kTable);
  BitReader in(data);
  std::uint32_t next = kFirstFree;
  int width = 9;
  std::optional<std::uint32_t> prev;
  while (!out.full()) {
    const auto read = in.read(width);
    if (!read) return false;  // no end code
    if (*read == kEod) return true;
    const std::uint32_t code = *read;
    if (code == kClear) {
      next = kFirstFree;
      width = 9;
      prev.reset();
      continue;
    }
    if (!prev) {
      if (code > 255) return false;  // after a clear only a literal can follow
      out.put(static_cast<std::uint8_t>(code));
      prev = code;
      continue;
    }
    std::uint8_t head = 0;
    if (code < next) {
      head = first[code];
    } else if (code == next) {
      head = first[*prev];  // the entry being defined: prev followed by its own first byte
    } else {
      return false;
    }
    if (next < kTable) {  // a full table stays as it is until a clear code
      prefix[next] = static_cast<std::uint16_t>(*prev);
      suffix[next] = head;
      first[next] = first[*prev];
      length[next] = static_cast<std::uint16_t>(length[*prev] + 1);
      ++next;
    }
    std::size_t n = length[code];
    std::uint32_t k = code;
    for (std::size_t at = n; at-- > 0;) {
      text[at] = suffix[k];
      k = prefix[k];
    }
    out.put(text.data(), n);
    prev = code;
    // Early change: the width grows one code before the table needs it.
    while (width < 12 && next + 1 >= (1u << width)) ++width;
  }
  return true;
}

bool run_length_into(std::span<const std::uint8_t> data, Out& out) {
  std::size_t i = 0;
  while (i < data.size() && !out.full()) {
    const std::uint8_t len = data[i++];
    if (len == 128) return true;
    if (len < 128) {
      const std::size_t n = std::min<std::size_t>(len + 1u, data.size() - i);
      out.put(data.data() + i, n);
      i += n;
      if (n < len + 1u) return false;  // a literal run cut short
    } else {
      if (i >= data.size()) return false;
      out.repeat(data[i++], 257u - len);
    }
  }
  return true;
}

bool ascii85_into(std::span<const std::uint8_t> data, Out& out) {
  std::size_t i = 0;
  if (data.size() >= 2 && data[0] == '<' && data[1] == '~') i = 2;
  std::uint64_t group = 0;
  int digits = 0;
  auto emit = [&](int n) {
    const auto v = static_cast<std::uint32_t>(group);  // an out-of-range group wraps
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.put(b, static_cast<std::size_t>(n));
  };
  bool ended = false;
  for (; i < data.size() && !out.full(); ++i) {
    const std::uint8_t c = data[i];
    if (c == '~') {
      ended = true;
      break;
    }
    if (c == 'z') {
      if (digits == 0) out.repeat(0, 4);
      continue;
    }
    if (c < '!' || c > 'u') continue;
    group = group * 85 + static_cast<std::uint64_t>(c - '!');
    if (++digits == 5) {
      emit(4);
      group = 0;
      digits = 0;
    }
  }
  if (digits >= 2) {
    const int n = digits - 1;
    for (; digits < 5; ++digits) group = group * 85 + 84;  // padded with "u"
    emit(n);
  }
  return (ended || out.full()) && digits != 1;
}

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ascii_hex_into(std::span<const std::uint8_t> data, Out& out) {
  int high = -1;
  bool ended = out.full();
  for (std::size_t i = 0; i < data.size() && !out.full(); ++i) {
    if (data[i] == '>') {
      ended = true;
      break;
    }
    const int v = hex_value(data[i]);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.put(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) out.put(static_cast<std::uint8_t>(high << 4));
  return ended || out.full();
}

enum class Filter { Flate, Lzw, RunLength, Ascii85, AsciiHex, Other };

Filter filter_of(std::string_view name) {
  if (name == "FlateDecode" || name == "Fl") return Filter::Flate;
  if (name == "LZWDecode" || name == "LZW") return Filter::Lzw;
  if (name == "RunLengthDecode" || name == "RL") return Filter::RunLength;
  if (name == "ASCII85Decode" || name == "A85") return Filter::Ascii85;
  if (name == "ASCIIHexDecode" || name == "AHx") return Filter::AsciiHex;
  return Filter::Other;
}

// The most one byte of input can expand to through the filter.
std::uint64_t ratio_of(std::string_view name) {
  switch (filter_of(name)) {
    case Filter::Flate:
      return 1032;
    case Filter::Lzw:
      return 4096;
    case Filter::RunLength:
      return 64;
    case Filter::Ascii85:
      return 2;
    default:
      return 1;
  }
}

bool decode_stage(Filter f, std::span<const std::uint8_t> in, Out& out) {
  switch (f) {
    case Filter::Flate:
      return flate_into(in, out);
    case Filter::Lzw:
      return lzw_into(in, out);
    case Filter::RunLength:
      return run_length_into(in, out);
    case Filter::Ascii85:
      return ascii85_into(in, out);
    case Filter::AsciiHex:
      return ascii_hex_into(in, out);
    case Filter::Other:
      return false;
  }
  return false;
}

template <class Decode>
Bytes capped(std::span<const std::uint8_t> data, std::uint64_t cap, Decode decode) {
  Bytes bytes;
  Out out(cap, &bytes);
  decode(data, out);
  return bytes;
}

// A value as a renderer reads it: references are followed, so a /Filter or /Width hidden
// behind one still counts. A reference to a dictionary or stream gives null without reading
// it, so that many entries pointing at one huge stream cannot make us copy it again and again.
template <class DictOf, class ObjectOf>
Object follow(const Object* v, DictOf dict_of, ObjectOf object_of) {
  if (!v) return Object();
  Object cur = *v;
  for (int hop = 0; hop < 32; ++hop) {
    const ObjRef* r = cur.as_ref();
    if (!r) return cur;
    if (dict_of(*r)) return Object();
    std::optional<Object> next = object_of(*r);
    if (!next) return Object();
    cur = std::move(*next);
  }
  return Object();
}

Object value_of(const document::Document& doc, const Object* v) {
  return follow(
      v, [&](ObjRef r) { return doc.resolve_dict(r); }, [&](ObjRef r) { return doc.owned(r); });
}

std::vector<std::string> filter_names(const document::Document& doc, const Dict& dict) {
  std::vector<std::string> names;
  const Object filter = value_of(doc, dict.get("Filter"));
  if (const std::string* n = filter.as_name()) {
    names.push_back(*n);
  } else if (const obj::Array* a = filter.as_array()) {
    for (const Object& e : *a) {
      const Object v = value_of(doc, &e);
      if (const std::string* n = v.as_name()) names.push_back(*n);
    }
  }
  return names;
}

// A declared image side: a positive real is truncated; anything else that is not a positive
// integer counts as 0.
std::uint64_t dimension(const Object& v) {
  if (const std::int64_t* i = v.as_int()) return *i > 0 ? static_cast<std::uint64_t>(*i) : 0;
  if (const double* r = v.as_real()) {
    if (!(*r > 0)) return 0;
    if (*r >= 18446744073709551616.0) return kMax64;
    return static_cast<std::uint64_t>(*r);
  }
  return 0;
}

bool has_name(const Object& v, std::string_view name) {
  const std::string* n = v.as_name();
  return n && *n == name;
}

// A stream whose size can only be known by decoding it. Decoding is most of the cost of an
// assessment of an image-heavy file, and streams decode independently, so they are collected
// and decoded in parallel batches.
struct Pending {
  ObjRef ref;
  std::uint64_t stored = 0;
  Bytes data;
  std::vector<std::string> filters;
  bool over = false;
};

// Held data of pending streams before a batch is decoded; bounds the copies kept at once.
constexpr std::uint64_t kBatchBytes = 64 * kMiB;
constexpr std::size_t kBatchStreams = 256;

void decode_batch(std::vector<Pending>& batch, const Limits& limits, std::vector<Finding>& findings) {
  if (batch.empty()) return;
  parallel::each_in_parallel(batch.size(), [&](std::size_t i) {
    batch[i].over = decode_uncapped_tail(batch[i].data, batch[i].filters, limits.max_stream_bytes);
  });
  for (const Pending& p : batch)
    if (p.over) findings.push_back(Finding::stream_expansion(p.stored, limits.max_stream_bytes, p.ref));
  batch.clear();
}

void check_stream(const document::Document& doc, ObjRef ref, obj::Stream&& s, const Limits& limits,
                  std::vector<Finding>& findings, std::vector<Pending>& pending,
                  std::uint64_t& pending_bytes) {
  const Dict& d = s.dict;
  const bool image = has_name(value_of(doc, d.get("Subtype")), "Image") ||
                     (has_name(value_of(doc, d.get("Type")), "XObject") && d.contains("Width"));
  if (image) {
    const std::uint64_t w = dimension(value_of(doc, d.get("Width")));
    const std::uint64_t h = dimension(value_of(doc, d.get("Height")));
    if (saturating_mul(w, h) > limits.max_image_pixels) {
      findings.push_back(Finding::image_size(w, h, ref));
      return;
    }
  }
  const std::vector<std::string> names = filter_names(doc, d);
  if (names.empty()) return;
  const std::uint64_t stored = s.data.size();
  std::uint64_t estimate = stored;
  for (const std::string& n : names) estimate = saturating_mul(estimate, ratio_of(n));
  if (estimate <= limits.max_stream_bytes) return;
  pending_bytes += stored;
  pending.push_back(Pending{ref, stored, std::move(s.data), names});
  if (pending_bytes >= kBatchBytes || pending.size() >= kBatchStreams) {
    decode_batch(pending, limits, findings);
    pending_bytes = 0;
  }
}

std::string object_part(const Finding& f) {
  return f.object ? " (object " + std::to_string(f.object->num) + ")" : std::string();
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_device_name(std::string_view stem) {
  std::string up(stem.size(), '\0');
  std::transform(stem.begin(), stem.end(), up.begin(), ascii_upper);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' &&
         up[3] <= '9';
}

// value / 2^shift rounded to the nearest whole number, ties to even.
std::uint64_t divide_round_even(std::uint64_t value, int shift) {
  const std::uint64_t q = value >> shift;
  const std::uint64_t r = value & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return (r > half || (r == half && (q & 1))) ? q + 1 : q;
}

// As value_of, but through the edit, so that pending objects win.
Object pending_value(const edit::Edit& e, const Object* v) {
  return follow(
      v, [&](ObjRef r) { return e.dict(r); }, [&](ObjRef r) { return e.object(r); });
}

}  // namespace

std::optional<std::uint64_t> stream_limit_from_env_value(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t mb = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    mb = saturating_mul(mb, 10);
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    mb = mb > kMax64 - digit ? kMax64 : mb + digit;
  }
  return saturating_mul(mb, kMiB);
}

Limits application_limits() {
  Limits limits;
  if (const char* env = std::getenv("QUORSEL_MAX_STREAM_MB")) {
    if (auto bytes = stream_limit_from_env_value(env)) limits.max_stream_bytes = *bytes;
  }
  return limits;
}

std::string display(const Finding& f) {
  switch (f.kind) {
    case FindingKind::StreamExpansion:
      return "A compressed stream of " + human(f.first) + " expands beyond " + human(f.second) +
             object_part(f);
    case FindingKind::ImageSize:
      return "An image declares " + std::to_string(f.first) + " \u00D7 " +
             std::to_string(f.second) + " pixels" + object_part(f);
    case FindingKind::ObjectCount:
      return "The file has more than " + std::to_string(f.first) +
             " objects; the rest were not checked";
    case FindingKind::NestingDepth:
      return "Objects are nested more than " + std::to_string(f.first) + " levels deep" +
             object_part(f);
  }
  return {};
}

bool refs_in(const Object& object, std::vector<ObjRef>& stack, std::uint64_t depth,
             std::uint64_t max_depth) {
  // Pending values, last to be searched first; children are pushed in reverse so that
  // references come out in the order they appear.
  std::vector<std::pair<const Object*, std::uint64_t>> todo{{&object, depth}};
  auto push_children = [&](auto begin, auto end, std::uint64_t d, auto value_of_item) {
    for (auto it = end; it != begin;) {
      --it;
      todo.emplace_back(&value_of_item(*it), d);
    }
  };
  while (!todo.empty()) {
    const auto [o, d] = todo.back();
    todo.pop_back();
    if (d > max_depth) return false;
    const std::uint64_t inner = d == kMax64 ? d : d + 1;
    if (const ObjRef* r = o->as_ref()) {
      stack.push_back(*r);
    } else if (const obj::Array* a = o->as_array()) {
      push_children(a->begin(), a->end(), inner,
                    [](const Object& e) -> const Object& { return e; });
    } else if (const Dict* dict = o->as_dict()) {
      push_children(dict->begin(), dict->end(), inner,
                    [](const Dict::Entry& e) -> const Object& { return e.value; });
    } else if (const obj::Stream* s = o->as_stream()) {
      push_children(s->dict.begin(), s->dict.end(), inner,
                    [](const Dict::Entry& e) -> const Object& { return e.value; });
    }
  }
  return true;
}

bool decode_uncapped_tail(std::span<const std::uint8_t> data, std::span<const std::string> filters,
                          std::uint64_t limit) {
  const std::uint64_t cap = limit == kMax64 ? limit : limit + 1;
  Bytes held;  // the previous stage's output, input of this one
  std::span<const std::uint8_t> in = data;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const Filter f = filter_of(filters[i]);
    if (f == Filter::Other) return false;
    const bool last = i + 1 == filters.size() || filter_of(filters[i + 1]) == Filter::Other;
    Bytes produced;
    Out out(cap, last ? nullptr : &produced);
    decode_stage(f, in, out);
    if (out.size() > limit) return true;
    if (last) return false;
    held = std::move(produced);
    in = held;
  }
  return false;
}

std::optional<Decoded> decode_checked(std::span<const std::uint8_t> data,
                                      std::span<const std::string> filters, std::uint64_t cap) {
  const std::uint64_t over = cap == kMax64 ? cap : cap + 1;
  Decoded result{Bytes(data.begin(), data.end()), true};
  for (const std::string& name : filters) {
    const Filter f = filter_of(name);
    if (f == Filter::Other) return std::nullopt;
    Bytes produced;
    Out out(over, &produced);
    const bool clean = decode_stage(f, result.bytes, out);
    if (!clean || out.size() > cap) result.clean = false;
    if (produced.size() > cap) produced.resize(static_cast<std::size_t>(cap));
    result.bytes = std::move(produced);
  }
  return result;
}

Bytes flate_decode(std::span<const std::uint8_t> data, std::uint64_t cap) {
  return capped(data, cap, flate_into);
}
std::optional<Bytes> flate_decode_whole(std::span<const std::uint8_t> data, std::uint64_t cap) {
  // One byte over the cap tells a stream that ends exactly at the cap from a larger one.
  const std::uint64_t limit = cap == kMax64 ? cap : cap + 1;
  for (const int window_bits : {15, -15}) {
    Bytes bytes;
    Out out(limit, &bytes);
    bool ok = false;
    const std::uint64_t produced = inflate_into(data, out, window_bits, ok);
    if (ok) {
      if (out.size() > cap) return std::nullopt;
      return bytes;
    }
    if (produced > 0) return std::nullopt;
  }
  return std::nullopt;
}
Bytes lzw_decode(std::span<const std::uint8_t> data, std::uint64_t cap) {
  return capped(data, cap, lzw_into);
}
Bytes run_length_decode(std::span<const std::uint8_t> data, std::uint64_t cap) {
  return capped(data, cap, run_length_into);
}
Bytes ascii85_decode(std::span<const std::uint8_t> data, std::uint64_t cap) {
  return capped(data, cap, ascii85_into);
}
Bytes ascii_hex_decode(std::span<const std::uint8_t> data, std::uint64_t cap) {
  return capped(data, cap, ascii_hex_into);
}

namespace {

void sort_findings(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    auto key = [](const Finding& f) {
      return f.object ? std::pair{1u, f.object->num} : std::pair{0u, 0u};
    };
    return key(a) < key(b);
  });
}

// Examines every object reachable from `stack`, once each by number. `enter` says whether an
// object's references are followed and its stream checked at all.
template <class Enter>
void walk_reachable(const document::Document& doc, std::vector<ObjRef>& stack, const Limits& limits,
          std::vector<Finding>& findings, const std::atomic<bool>* stop, Enter enter) {
  // By number: the parser ignores generations, so 5 0 R and 5 1 R are the same object and a
  // file must not get it examined again per generation.
  std::unordered_set<std::uint32_t> visited;
  std::vector<Pending> pending;
  std::uint64_t pending_bytes = 0;
  while (!stack.empty()) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    const ObjRef ref = stack.back();
    stack.pop_back();
    if (!visited.insert(ref.num).second) continue;
    if (visited.size() > limits.max_objects) {
      findings.push_back(Finding::object_count(limits.max_objects));
      break;
    }
    std::optional<Object> o = doc.owned(ref);
    if (!o || !enter(ref, *o)) continue;
    if (!refs_in(*o, stack, 0, limits.max_depth))
      findings.push_back(Finding::nesting_depth(limits.max_depth, ref));
    if (obj::Stream* s = o->as_stream())
      check_stream(doc, ref, std::move(*s), limits, findings, pending, pending_bytes);
  }
  decode_batch(pending, limits, findings);
  sort_findings(findings);
}

bool is_page_tree_node(const Object& o) {
  const Dict* d = o.as_dict();
  if (!d) return false;
  const auto type = d->get_name("Type");
  return (type && *type == "Pages") || d->contains("Kids");
}

}  // namespace

std::vector<Finding> assess(const document::Document& doc, const Limits& limits) {
  return assess(doc, limits, nullptr);
}

std::vector<Finding> assess(const document::Document& doc, const Limits& limits, const std::atomic<bool>* stop) {
  std::vector<Finding> findings;
  std::vector<ObjRef> stack;
  // The parser shows pages even when no catalog leads to them (it then finds them by a scan),
  // so they lie at the bottom of the stack: in a sound file they are reached, and skipped,
  // long before.
  for (std::size_t i = doc.page_count(); i-- > 0;) {
    if (auto page = doc.page_ref(i)) stack.push_back(*page);
  }
  // A repaired file may have no readable trailer; the parser's rebuilt one keeps the guard on.
  const auto& t = doc.trailer();
  const std::optional<ObjRef> root = t.root ? t.root : doc.parser_root();
  const std::optional<ObjRef> info = t.root ? t.info : doc.parser_info();
  if (root) stack.push_back(*root);
  if (info) stack.push_back(*info);
  walk_reachable(doc, stack, limits, findings, stop, [](ObjRef, const Object&) { return true; });
  return findings;
}

std::vector<Finding> assess_page(const document::Document& doc, std::size_t index, const Limits& limits) {
  std::vector<Finding> findings;
  if (index >= doc.page_count()) return findings;
  std::vector<ObjRef> stack;
  const std::optional<ObjRef> self = doc.page_ref(index);
  std::optional<Dict> page = doc.page_dict(index);
  if (!page) return findings;
  if (self) {
    stack.push_back(*self);
  } else if (!refs_in(Object(*page), stack, 0, limits.max_depth)) {
    findings.push_back(Finding{FindingKind::NestingDepth, limits.max_depth, 0, std::nullopt});
  }
  // Resources the page inherits from a node of the tree, which the walk itself never enters.
  if (!page->contains("Resources")) {
    const Object* parent = page->get("Parent");
    std::optional<Dict> node;
    for (int hop = 0; parent && parent->as_ref() && hop < 64; ++hop) {
      node = doc.resolve_dict(*parent->as_ref());
      if (!node) break;
      if (const Object* r = node->get("Resources")) {
        if (!refs_in(*r, stack, 1, limits.max_depth))
          findings.push_back(Finding::nesting_depth(limits.max_depth, *parent->as_ref()));
        break;
      }
      parent = node->get("Parent");
    }
  }
  // Other pages (a link's destination, an annotation's /P) and the page tree are each
  // examined when their own page is shown, or by the document-wide walk.
  walk_reachable(doc, stack, limits, findings, nullptr, [&](ObjRef ref, const Object& o) {
    if (self && ref.num == self->num) return true;
    if (auto other = doc.page_index_of(ref); other && *other != index) return false;
    return !is_page_tree_node(o);
  });
  return findings;
}

std::expected<std::vector<std::uint8_t>, Error> defuse(const document::Document& doc,
                                                       std::span<const Finding> findings) {
  return edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    for (const Finding& f : findings) {
      if (!f.object || (f.kind != FindingKind::StreamExpansion && f.kind != FindingKind::ImageSize))
        continue;
      const std::optional<Object> old = e.object(*f.object);
      const obj::Stream* s = old ? old->as_stream() : nullptr;
      if (!s) continue;
      obj::Stream placeholder;
      for (const char* key : {"Type", "Subtype", "BBox", "Matrix", "Resources"}) {
        if (const Object* v = s->dict.get(key)) placeholder.dict.set(key, *v);
      }
      if (has_name(pending_value(e, s->dict.get("Subtype")), "Image")) {
        placeholder.dict.set("Width", 1)
            .set("Height", 1)
            .set("BitsPerComponent", 8)
            .set("ColorSpace", Object::name("DeviceGray"));
        placeholder.data = {128};  // one mid-grey pixel
      }
      placeholder.dict.set("Length", static_cast<std::uint64_t>(placeholder.data.size()));
      e.update().set(*f.object, Object(std::move(placeholder)));
    }
    return {};
  });
}

std::string human(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < kMiB) return std::to_string(divide_round_even(bytes, 10)) + " KB";
  if (bytes < 1024 * kMiB) return std::to_string(divide_round_even(bytes, 20)) + " MB";
  // Tenths of a GiB: bytes * 10 / 2^30 without overflowing.
  const std::uint64_t whole = bytes >> 30;
  const std::uint64_t rest_tenths = (bytes & ((std::uint64_t{1} << 30) - 1)) * 10;
  const std::uint64_t tenths = whole * 10 + divide_round_even(rest_tenths, 30);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

std::string safe_attachment_name(std::string_view name) {
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string_view stem = name;
  std::string_view ext;
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    const std::string_view after = name.substr(dot + 1);
    if (!after.empty() && after.size() <= 10 &&
        std::all_of(after.begin(), after.end(), ascii_alnum)) {
      stem = name.substr(0, dot);
      ext = after;
    }
  }
  // The prefix goes in first rather than by insert(0, ...), which g++ 12 -O3 flags falsely
  // (-Wrestrict, GCC PR105651).
  const std::string safe = pagetools::safe_file_stem(stem);
  std::string out;
  out.reserve(safe.size() + ext.size() + 2);
  if (is_device_name(safe)) out += '_';
  out += safe;
  if (!ext.empty()) {
    out += '.';
    std::transform(ext.begin(), ext.end(), std::back_inserter(out), ascii_lower);
  }
  return out;
}

}  // namespace quorsel_core::limits
