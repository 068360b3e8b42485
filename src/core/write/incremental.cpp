#include "core/write/incremental.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/syntax/lexer.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"

namespace quorsel_core::incremental {

namespace {

std::optional<obj::Dict> dict_of(std::optional<obj::Object> o) {
  if (!o) return std::nullopt;
  if (obj::Dict* d = o->as_dict()) return std::move(*d);
  return std::nullopt;
}

// The trailer of the section at `n`: a classic table's "trailer" dictionary, or the
// dictionary of the cross-reference stream object that starts there.
std::optional<obj::Dict> section_trailer(std::string_view data, std::size_t n, bool classic) {
  if (classic) {
    if (data.size() - n < 7) return std::nullopt;
    auto at = lexer::find(data.substr(n), "trailer");
    if (!at) return std::nullopt;
    lexer::Lexer lx(data, n + *at + 7);
    return dict_of(lx.object());
  }
  lexer::Lexer lx(data, n);
  lx.token();
  lx.token();
  if (lx.token() != std::optional<std::string_view>("obj")) return std::nullopt;
  auto o = lx.object();
  if (!o) return std::nullopt;
  if (obj::Stream* s = o->as_stream()) return std::move(s->dict);
  return dict_of(std::move(o));
}

// /Size as a count: reals truncated toward zero, negative or other kinds 0, saturated at the
// largest 32-bit value.
std::uint32_t size_of(const obj::Object* v) {
  if (!v) return 0;
  double n = 0;
  if (const std::int64_t* i = v->as_int()) {
    if (*i <= 0) return 0;
    return *i > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(*i);
  }
  if (const double* r = v->as_real()) n = std::trunc(*r);
  if (!(n > 0)) return 0;
  if (n >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

}  // namespace

TrailerInfo TrailerInfo::read(std::span<const std::uint8_t> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TrailerInfo t;
  if (data.size() >= 9) {
    if (auto at = lexer::rfind(data, "startxref")) {
      // The offset's digits, as the parser reads them: it stops at the first byte that is no
      // digit ("737@" is 737), where our lexer would see one token that is no number.
      std::size_t p = *at + 9;
      while (p < data.size() && lexer::is_whitespace(static_cast<std::uint8_t>(data[p]))) ++p;
      std::optional<std::uint64_t> n;
      for (; p < data.size() && data[p] >= '0' && data[p] <= '9'; ++p) {
        const std::uint64_t digit = static_cast<std::uint64_t>(data[p] - '0');
        n = std::min<std::uint64_t>(n.value_or(0) * 10 + digit, data.size());
      }
      if (n && *n < data.size()) {
        auto off = static_cast<std::size_t>(*n);
        // The parser accepts an offset that lands on white space before "xref" (a file
        // shifted by a byte); so must we, or the update would lose its /Prev.
        while (off < data.size() && lexer::is_whitespace(static_cast<std::uint8_t>(data[off]))) ++off;
        const bool classic = data.size() - off >= 4 && data.substr(off, 4) == "xref";
        if (auto d = section_trailer(data, off, classic)) {
          t.last_xref_offset = off;
          t.xref_stream = !classic;
          t.apply(*d);
        }
      }
    }
  }
  if (!t.root && data.size() >= 7) {
    if (auto at = lexer::rfind(data, "trailer")) {
      lexer::Lexer lx(data, *at + 7);
      if (auto d = dict_of(lx.object())) t.apply(*d);
    }
  }
  return t;
}

void TrailerInfo::apply(const obj::Dict& trailer) {
  // A null value is the same as a missing entry.
  auto present = [&](std::string_view key) -> const obj::Object* {
    const obj::Object* v = trailer.get(key);
    return v && !v->is_null() ? v : nullptr;
  };
  if (!root)
    if (auto v = present("Root"); v && v->as_ref()) root = *v->as_ref();
  if (!info)
    if (auto v = present("Info"); v && v->as_ref()) info = *v->as_ref();
  if (!encrypt)
    if (auto v = present("Encrypt")) encrypt = *v;
  if (!id)
    if (auto v = present("ID")) id = *v;
  size = std::max(size, size_of(trailer.get("Size")));
}

// --- Update ------------------------------------------------------------------------------

std::expected<Update, Error> Update::start(std::span<const std::uint8_t> bytes, std::uint64_t object_count,
                                           const std::optional<Whole>& whole) {
  Update u;
  u.trailer_ = TrailerInfo::read(bytes);
  if (whole) {
    // A damaged trailer's /Size can name numbers no reader takes; the whole file's own table
    // starts numbering where its objects end.
    u.trailer_.root = whole->root;
    u.numbering_ = whole->first_free;
    return u;
  }
  if (!u.trailer_.root) return std::unexpected(Error::malformed("no document catalog found in trailer"));
  const auto count = static_cast<std::uint32_t>(object_count & 0xFFFFFFFFu);
  u.next_free_ = std::max({u.trailer_.size, count, std::uint32_t{1}});
  return u;
}

std::expected<Update, Error> Update::create(std::span<const std::uint8_t> bytes, std::uint64_t object_count,
                                            std::optional<Whole> whole) {
  auto u = TRY(start(bytes, object_count, whole));
  if (u.trailer_.encrypt) return std::unexpected(Error::password_required());
  return u;
}

std::expected<Update, Error> Update::create_encrypted(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t object_count, const obj::Dict& encrypt,
                                                      crypt::ByteView password, std::optional<Whole> whole) {
  auto u = TRY(start(bytes, object_count, whole));
  std::string_view file_id;
  if (u.trailer_.id) {
    if (const obj::Array* a = u.trailer_.id->as_array(); a && !a->empty()) {
      if (const std::string* s = a->front().as_string()) file_id = *s;
    }
  }
  u.handler_ = TRY(crypt::SecurityHandler::open(encrypt, crypt::bytes_view(file_id), password));
  return u;
}

const obj::Object* Update::get(obj::ObjRef ref) const {
  const auto it = pending_.find(ref);
  return it == pending_.end() ? nullptr : &it->second;
}

void Update::settle_numbering() {
  if (!numbering_) return;
  const auto first_free = std::exchange(numbering_, nullptr);
  next_free_ = std::max(next_free_, first_free());
}

obj::ObjRef Update::alloc() {
  settle_numbering();
  return obj::ObjRef{next_free_++, 0};
}

void Update::set(obj::ObjRef ref, obj::Object value) {
  settle_numbering();
  // A number at or above the next free one is taken: later allocations must not hand it out
  // again (they would replace this object), and /Size must cover it.
  if (ref.num >= next_free_ && ref.num < std::numeric_limits<std::uint32_t>::max()) next_free_ = ref.num + 1;
  // Moved pieces are stored as they come; the value itself goes last so it replaces any
  // earlier pending version of the same reference.
  value = obj::hoist_nested(std::move(value), [this](obj::Stream&& s) {
    const obj::ObjRef r = alloc();
    pending_.insert_or_assign(r, obj::Object(std::move(s)));
    return obj::Object(r);
  });
  value = obj::hoist_fonts(std::move(value), [this](obj::Dict&& d) {
    const obj::ObjRef r = alloc();
    pending_.insert_or_assign(r, obj::Object(std::move(d)));
    return obj::Object(r);
  });
  pending_.insert_or_assign(ref, std::move(value));
}

void Update::carry(obj::ObjRef ref, obj::Object value) {
  if (ref.num >= next_free_ && ref.num < std::numeric_limits<std::uint32_t>::max()) next_free_ = ref.num + 1;
  pending_.try_emplace(ref, std::move(value));
}

std::vector<Subsection> subsections(const std::map<std::uint32_t, std::pair<std::uint64_t, std::uint16_t>>& written) {
  std::vector<Subsection> out;
  for (const auto& [num, entry] : written) {
    if (out.empty() || static_cast<std::uint64_t>(out.back().first) + out.back().entries.size() != num) {
      out.push_back(Subsection{num, {}});
    }
    out.back().entries.push_back(entry);
  }
  return out;
}

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

void put_padded(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(v));
  append(out, buf);
}

// Below this many numbers between the highest one written and the first unused one, a reader
// regrowing its table entry by entry costs nothing worth marking.
constexpr std::uint32_t kFarNumberGap = 1024;

// Bytes needed for the largest offset; the usual 4, more only past 4 GiB so nothing is cut.
// Bytes the largest value needs, at least one.
int field_width(std::uint64_t largest) {
  int w = 1;
  while (w < 8 && (largest >> (8 * w)) != 0) ++w;
  return w;
}

}  // namespace


std::expected<void, Error> Update::write_object(std::vector<std::uint8_t>& out, obj::ObjRef ref,
                                                const obj::Object& value) const {
  if (writer::has_non_finite(value)) return std::unexpected(writer::non_finite_error(ref.num));
  const obj::ObjRef* encrypt_ref = trailer_.encrypt ? trailer_.encrypt->as_ref() : nullptr;
  if (handler_ && !(encrypt_ref && *encrypt_ref == ref)) {
    obj::Object copy = value;
    TRY(handler_->encrypt_object(ref.num, ref.generation, copy));
    writer::write_indirect(out, ref.num, ref.generation, copy);
  } else {
    writer::write_indirect(out, ref.num, ref.generation, value);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> Update::apply(std::span<const std::uint8_t> bytes,
                                                              std::map<obj::ObjRef, std::uint64_t>* offsets) && {
  const auto tail = TRY(std::move(*this).section(bytes, offsets));
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + tail.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::expected<tirven::platform::pdf::SharedBytes, Error> Update::apply_shared(
    const tirven::platform::pdf::SharedBytes& bytes) && {
  using tirven::platform::pdf::FileBytes;
  const FileBytes empty;
  const FileBytes& base = bytes ? *bytes : empty;
  const auto tail = TRY(std::move(*this).section(base, nullptr));
  return std::make_shared<const FileBytes>(base.appended(tail));
}

std::expected<std::vector<std::uint8_t>, Error> Update::section(std::span<const std::uint8_t> bytes,
                                                                std::map<obj::ObjRef, std::uint64_t>* offsets) && {
  // Offsets count from the start of the whole new file, whose first bytes are `bytes`.
  const std::uint64_t base = bytes.size();
  std::vector<std::uint8_t> out;
  out.reserve(4096 + pending_.size() * 128);
  if (bytes.empty() || (bytes.back() != '\n' && bytes.back() != '\r')) out.push_back('\n');
  const auto at = [&] { return base + out.size(); };

  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint16_t>> written;
  for (auto& [ref, value] : pending_) {
    written[ref.num] = {at(), ref.generation};
    if (offsets) (*offsets)[ref] = at();
    TRY(write_object(out, ref, value));
  }
  pending_.clear();

  obj::Dict trailer;
  trailer.set("Root", *trailer_.root);
  if (info_replacement_) {
    trailer.set("Info", *info_replacement_);
  } else if (trailer_.info) {
    trailer.set("Info", *trailer_.info);
  }
  if (trailer_.id) trailer.set("ID", *trailer_.id);
  if (trailer_.last_xref_offset) trailer.set("Prev", static_cast<std::int64_t>(*trailer_.last_xref_offset));
  if (trailer_.encrypt) trailer.set("Encrypt", *trailer_.encrypt);

  if (!trailer_.xref_stream) {
    const std::uint64_t xref_at = at();
    for (const auto& [num, entry] : written) {
      if (entry.first > 9'999'999'999ULL) {
        return std::unexpected(Error::unsupported("the file is too large for a classic cross-reference table"));
      }
    }
    // MuPDF sizes the newest table by its highest entry and, while opening, regrows it one
    // entry per number it lacks up to the highest an earlier section lists: quadratic when
    // the file uses numbers far above the ones written here. A free entry for the first unused
    // number lets it size the table once.
    const std::uint32_t top_written = written.empty() ? 0 : written.rbegin()->first;
    const bool mark_top = next_free_ > top_written && next_free_ - top_written > kFarNumberGap &&
                          next_free_ < std::numeric_limits<std::uint32_t>::max();
    trailer.set("Size", static_cast<std::int64_t>(next_free_) + (mark_top ? 1 : 0));
    append(out, "xref\n");
    // A section with no objects still needs a subsection header: readers reject "xref"
    // directly followed by "trailer" as a broken table.
    if (written.empty() && !mark_top) append(out, "0 0\n");
    for (const auto& sub : subsections(written)) {
      append(out, std::to_string(sub.first) + " " + std::to_string(sub.entries.size()) + "\n");
      for (const auto& [offset, gen] : sub.entries) {
        put_padded(out, offset, 10);
        out.push_back(' ');
        put_padded(out, gen, 5);
        append(out, " n\r\n");
      }
    }
    if (mark_top) append(out, std::to_string(next_free_) + " 1\n0000000000 00000 f\r\n");
    append(out, "trailer\n");
    writer::write_dict(out, trailer);
    append(out, "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
    return out;
  }

  // Cross-reference stream: it takes the next number and indexes itself.
  const std::uint32_t x = next_free_++;
  const std::uint64_t stream_at = at();
  written[x] = {stream_at, 0};
  const auto subs = subsections(written);
  std::uint64_t max_offset = 0;
  std::uint16_t max_gen = 0;
  for (const auto& [num, entry] : written) {
    max_offset = std::max(max_offset, entry.first);
    max_gen = std::max(max_gen, entry.second);
  }
  const int w = field_width(max_offset);
  const int w3 = field_width(max_gen);

  obj::Array index;
  obj::Bytes data;
  for (const auto& sub : subs) {
    index.emplace_back(sub.first);
    index.emplace_back(sub.entries.size());
    for (const auto& [offset, gen] : sub.entries) {
      data.push_back(1);
      for (int b = w - 1; b >= 0; --b) data.push_back(static_cast<std::uint8_t>(offset >> (8 * b)));
      if (w3 == 2) data.push_back(static_cast<std::uint8_t>(gen >> 8));
      data.push_back(static_cast<std::uint8_t>(gen & 0xFF));
    }
  }
  trailer.set("Size", static_cast<std::int64_t>(x) + 1);
  trailer.set("Type", obj::Object::name("XRef"));
  trailer.set("W", obj::Array{obj::Object(1), obj::Object(w), obj::Object(w3)});
  trailer.set("Index", std::move(index));
  const obj::Stream xref = obj::Stream::deflated(std::move(trailer), data);
  writer::write_indirect(out, x, 0, obj::Object(xref));
  append(out, "startxref\n" + std::to_string(stream_at) + "\n%%EOF\n");
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> Update::whole_file(std::string_view version) const {
  std::vector<std::uint8_t> out;
  out.reserve(4096 + pending_.size() * 128);
  // The comment's high bytes mark the file as binary for tools that guess.
  append(out, "%PDF-");
  append(out, version);
  append(out, "\n%\xE2\xE3\xCF\xD3\n");

  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint16_t>> written;
  for (const auto& [ref, value] : pending_) {
    if (ref.num == 0) continue;  // the head of the free list
    if (out.size() > 9'999'999'999ULL) {
      return std::unexpected(Error::unsupported("the file is too large for a classic cross-reference table"));
    }
    written[ref.num] = {out.size(), ref.generation};
    TRY(write_object(out, ref, value));
  }

  obj::Dict trailer;
  // One past the highest object: readers take a larger /Size as a sign of a damaged table.
  trailer.set("Size", static_cast<std::int64_t>(written.empty() ? 1 : std::uint64_t{written.rbegin()->first} + 1));
  trailer.set("Root", *trailer_.root);
  if (info_replacement_) {
    trailer.set("Info", *info_replacement_);
  } else if (trailer_.info) {
    trailer.set("Info", *trailer_.info);
  }
  if (trailer_.id) trailer.set("ID", *trailer_.id);
  if (trailer_.encrypt) trailer.set("Encrypt", *trailer_.encrypt);

  const std::uint64_t xref_at = out.size();
  append(out, "xref\n0 1\n0000000000 65535 f\r\n");
  for (const auto& sub : subsections(written)) {
    append(out, std::to_string(sub.first) + " " + std::to_string(sub.entries.size()) + "\n");
    for (const auto& [offset, gen] : sub.entries) {
      put_padded(out, offset, 10);
      out.push_back(' ');
      put_padded(out, gen, 5);
      append(out, " n\r\n");
    }
  }
  append(out, "trailer\n");
  writer::write_dict(out, trailer);
  append(out, "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
  return out;
}

}  // namespace quorsel_core::incremental
