#include "core/write/builder.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <string>
#include <utility>

#include "core/syntax/deflate_level.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"
#include "core/text/winansi.h"
#include "core/write/parallel.h"

namespace quorsel_core::builder {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using obj::Stream;

namespace {

constexpr std::size_t kObjectsPerStream = 100;
// The pieces the body of a classic file is written in.
constexpr std::size_t kBodyPiece = std::size_t{256} << 10;
constexpr std::size_t kCompressAbove = 64;
// "%" and four bytes above 127 tell transfer tools that the file is binary.
constexpr std::uint8_t kBinaryComment[] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};

void append(Bytes& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

void put_padded10(Bytes& out, std::uint64_t v) {
  char digits[10];
  for (int i = 9; i >= 0; --i, v /= 10) digits[i] = static_cast<char>('0' + v % 10);
  out.insert(out.end(), digits, digits + 10);
}

void write_header(Bytes& out, std::string_view version) {
  append(out, "%PDF-");
  append(out, version);
  out.push_back('\n');
  out.insert(out.end(), std::begin(kBinaryComment), std::end(kBinaryComment));
}

Object id_array(const std::array<std::uint8_t, 16>& id) {
  return Object(Array{Object::string(id), Object::string(id)});
}

}  // namespace

// --- PdfBuilder ---------------------------------------------------------------------------

PdfBuilder::PdfBuilder() {
  slots_.emplace_back();
}

ObjRef PdfBuilder::append_slot() {
  slots_.emplace_back();
  return ObjRef{static_cast<std::uint32_t>(slots_.size()), 0};
}

ObjRef PdfBuilder::alloc() {
  return append_slot();
}

void PdfBuilder::store(std::uint32_t num, Object value) {
  // Each moved piece takes the next number at once, so its slot matches its reference.
  auto keep = [this](Object piece) {
    const ObjRef r = append_slot();
    slots_.back() = std::move(piece);
    return Object(r);
  };
  value =
      obj::hoist_nested(std::move(value), [&](Stream&& s) { return keep(Object(std::move(s))); });
  value = obj::hoist_fonts(std::move(value), [&](Dict&& d) { return keep(Object(std::move(d))); });
  slots_[num - 1] = std::move(value);
}

std::expected<void, Error> PdfBuilder::refuse_non_finite() const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] && writer::has_non_finite(*slots_[i]))
      return std::unexpected(writer::non_finite_error(static_cast<std::uint32_t>(i + 1)));
  }
  return {};
}

std::expected<void, Error> PdfBuilder::set(ObjRef ref, Object value) {
  if (!reserved(ref.num)) {
    return std::unexpected(Error::unsupported("object " + std::to_string(ref.num) +
                                              " was never reserved in the new file"));
  }
  if (ref.num >= 2 && ref.num - 1 <= body_offsets_.size()) {
    return std::unexpected(Error::unsupported("object " + std::to_string(ref.num) +
                                              " was already written to the new file"));
  }
  store(ref.num, std::move(value));
  return {};
}

void PdfBuilder::put(ObjRef ref, Object value) {
  if (auto r = set(ref, std::move(value)); !r && !put_error_) put_error_ = r.error();
}

ObjRef PdfBuilder::add(Dict value) {
  const ObjRef r = append_slot();
  store(r.num, Object(std::move(value)));
  return r;
}

ObjRef PdfBuilder::add(Stream value) {
  const ObjRef r = append_slot();
  store(r.num, Object(std::move(value)));
  return r;
}

ObjRef PdfBuilder::add_page(std::span<const std::uint8_t> content, Dict resources, double width,
                            double height) {
  const ObjRef contents = add(Stream::deflated(Dict(), content));
  Dict page;
  page.set("MediaBox", Object(Array{Object(0.0), Object(0.0), Object(width), Object(height)}));
  page.set("Resources", Object(std::move(resources)));
  page.set("Contents", contents);
  return add_page_dict(std::move(page));
}

ObjRef PdfBuilder::add_page_dict(Dict page) {
  const ObjRef r = append_slot();
  (void)set_page(r, std::move(page));  // just reserved
  return r;
}

std::expected<void, Error> PdfBuilder::set_page(ObjRef ref, Dict page) {
  page.set("Type", Object::name("Page"));
  page.set("Parent", page_tree());
  TRY(set(ref, Object(std::move(page))));
  pages_.push_back(ObjRef{ref.num, 0});
  return {};
}

void PdfBuilder::set_version(std::string_view version) {
  version_ = std::string(version);
}

const Object* PdfBuilder::get(ObjRef ref) const noexcept {
  if (!reserved(ref.num) || !slots_[ref.num - 1]) return nullptr;
  return &*slots_[ref.num - 1];
}

std::pair<ObjRef, std::optional<ObjRef>> PdfBuilder::close(const Dict& catalog_extra,
                                                           std::optional<Dict> info) {
  Array kids(pages_.begin(), pages_.end());
  slots_[0] =
      Object(Dict::typed("Pages").with("Kids", std::move(kids)).with("Count", pages_.size()));

  Dict catalog = Dict::typed("Catalog").with("Pages", page_tree());
  for (const auto& e : catalog_extra) catalog.set(std::string_view(e.key), e.value);
  const ObjRef catalog_ref = append_slot();
  store(catalog_ref.num, Object(std::move(catalog)));

  std::optional<ObjRef> info_ref;
  if (info) {
    info_ref = append_slot();
    store(info_ref->num, Object(std::move(*info)));
  }
  return {catalog_ref, info_ref};
}

void PdfBuilder::write_body(std::size_t i) {
  scratch_.clear();
  writer::write_indirect(scratch_, static_cast<std::uint32_t>(i + 1), 0, slots_[i] ? *slots_[i] : Object());
  slots_[i].reset();  // written; the memory can go
  body_offsets_.push_back(body_size_);
  body_size_ += scratch_.size();
  if (body_.empty() || body_.back().room() < scratch_.size())
    body_.emplace_back(std::max(kBodyPiece, scratch_.size()));
  body_.back().append(scratch_);
}

void PdfBuilder::write_ready() {
  for (std::size_t i = 1 + body_offsets_.size(); i < slots_.size() && slots_[i]; ++i) {
    if (!non_finite_ && writer::has_non_finite(*slots_[i]))
      non_finite_ = writer::non_finite_error(static_cast<std::uint32_t>(i + 1));
    write_body(i);
  }
}

std::expected<Bytes, Error> PdfBuilder::finish_with(
    const Dict& catalog_extra, std::optional<Dict> info,
    std::optional<crypt::NewEncryption> encryption) && {
  if (put_error_) return std::unexpected(*put_error_);
  if (encryption && wrote_early())
    return std::unexpected(Error::unsupported("objects were written before the file was encrypted"));
  const auto [catalog, info_ref] = close(catalog_extra, std::move(info));
  // Those written early come first: the first refusal is still the lowest number's.
  if (non_finite_) return std::unexpected(*non_finite_);
  TRY(refuse_non_finite());

  std::optional<ObjRef> encrypt_ref;
  if (encryption) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i])
        TRY(encryption->handler.encrypt_object(static_cast<std::uint32_t>(i + 1), 0, *slots_[i]));
    }
    // Appended after the others so that it is never encrypted.
    encrypt_ref = append_slot();
    slots_.back() = Object(std::move(encryption->encrypt));
  }

  for (std::size_t i = 1 + body_offsets_.size(); i < slots_.size(); ++i) write_body(i);
  scratch_ = Bytes();
  // The page tree, object 1, is known only now; it goes before the body.
  Bytes head;
  write_header(head, version_.value_or("1.7"));
  const std::uint64_t first = head.size();
  writer::write_indirect(head, 1, 0, slots_[0] ? *slots_[0] : Object());
  slots_[0].reset();
  const std::uint64_t last = body_offsets_.empty() ? first : head.size() + body_offsets_.back();
  if (last > 9'999'999'999ULL) {
    return std::unexpected(
        Error::unsupported("the file is too large for a classic cross-reference table"));
  }

  // The cross-reference table takes 20 bytes an entry; the trailer fits in the rest.
  Bytes out;
  out.reserve(head.size() + body_size_ + 20 * (slots_.size() + 1) + 1024);
  out.insert(out.end(), head.begin(), head.end());
  for (tirven::platform::os::PageBuffer& piece : body_) {
    out.insert(out.end(), piece.bytes().begin(), piece.bytes().end());
    piece = {};  // its pages go back at once
  }
  body_.clear();

  const std::uint64_t xref_at = out.size();
  append(out, "xref\n0 " + std::to_string(slots_.size() + 1) + "\n0000000000 65535 f\r\n");
  put_padded10(out, first);
  append(out, " 00000 n\r\n");
  for (const std::uint64_t offset : body_offsets_) {
    put_padded10(out, head.size() + offset);
    append(out, " 00000 n\r\n");
  }

  const auto id = file_id(out);
  Dict trailer;
  trailer.set("Size", slots_.size() + 1);
  trailer.set("Root", catalog);
  trailer.set("ID", id_array(id));
  if (info_ref) trailer.set("Info", *info_ref);
  if (encrypt_ref) trailer.set("Encrypt", *encrypt_ref);
  append(out, "trailer\n");
  // The identifier hashes the time: in hex it takes the same room whatever its bytes, so a
  // file's size depends only on what it holds.
  writer::write_dict(out, trailer, writer::Strings::Hex);
  append(out, "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
  return out;
}

namespace {

// PNG Up filtering of rows of `row` bytes: each row gets the tag 2 and its bytes less the
// bytes above (the first row is taken against zeros).
Bytes png_up_rows(const Bytes& data, std::size_t row) {
  Bytes out;
  out.reserve(data.size() + data.size() / row + 1);
  for (std::size_t at = 0; at + row <= data.size(); at += row) {
    out.push_back(2);
    for (std::size_t i = 0; i < row; ++i)
      out.push_back(static_cast<std::uint8_t>(data[at + i] - (at ? data[at - row + i] : 0)));
  }
  return out;
}

}  // namespace

std::expected<Bytes, Error> PdfBuilder::finish_compact(const Dict& catalog_extra,
                                                       std::optional<Dict> info) && {
  if (put_error_) return std::unexpected(*put_error_);
  if (wrote_early())
    return std::unexpected(Error::unsupported("objects were written for a classic file"));
  const auto [catalog, info_ref] = close(catalog_extra, std::move(info));
  TRY(refuse_non_finite());

  std::vector<std::size_t> plain;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Stream* s = slots_[i] ? slots_[i]->as_stream() : nullptr;
    if (s && !s->dict.contains("Filter") && s->data.size() > kCompressAbove) plain.push_back(i);
  }
  parallel::each_in_parallel(plain.size(), [&](std::size_t k) {
    Stream* s = slots_[plain[k]]->as_stream();
    *slots_[plain[k]] = Object(Stream::deflated(std::move(s->dict), s->data));
  });

  std::string version = version_.value_or("1.7");
  // Object and cross-reference streams need 1.5.
  if (version < "1.5") version = "1.5";

  Bytes out;
  out.reserve(4096 + slots_.size() * 32);
  write_header(out, version);

  const std::size_t n = slots_.size();
  // Free entries name generation 0 for reuse, so that the third field fits in one byte.
  std::vector<XrefEntry> entries(n + 1, XrefEntry{0, 0, 0});

  std::vector<std::uint32_t> packed;
  for (std::size_t i = 0; i < n; ++i) {
    if (!slots_[i]) continue;
    const auto num = static_cast<std::uint32_t>(i + 1);
    if (slots_[i]->as_stream()) {
      entries[num] = XrefEntry{1, out.size(), 0};
      writer::write_indirect(out, num, 0, *slots_[i]);
      slots_[i].reset();
    } else {
      packed.push_back(num);
    }
  }

  // Object streams are written out first, deflated side by side, then placed in order. They
  // are text: a writer that asks for the best level gets libdeflate's (deflated_text).
  std::vector<Object> object_streams;
  for (std::size_t start = 0; start < packed.size(); start += kObjectsPerStream) {
    const std::size_t count = std::min(kObjectsPerStream, packed.size() - start);
    const auto stream_num = static_cast<std::uint32_t>(n + 1 + start / kObjectsPerStream);
    std::string header;
    Bytes body;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t num = packed[start + k];
      header += std::to_string(num) + " " + std::to_string(body.size()) + " ";
      writer::write_object(body, *slots_[num - 1]);
      body.push_back('\n');
      slots_[num - 1].reset();
      entries[num] = XrefEntry{2, stream_num, static_cast<std::uint16_t>(k)};
    }
    Bytes data(header.begin(), header.end());
    data.insert(data.end(), body.begin(), body.end());
    object_streams.emplace_back(
        Object(Stream{Dict::typed("ObjStm").with("N", count).with("First", header.size()), std::move(data)}));
  }
  parallel::each_in_parallel(object_streams.size(), [&](std::size_t k) {
    Stream* s = object_streams[k].as_stream();
    object_streams[k] = Object(obj::deflated_text(std::move(s->dict), s->data));
  });
  for (std::size_t k = 0; k < object_streams.size(); ++k) {
    entries.push_back(XrefEntry{1, out.size(), 0});
    writer::write_indirect(out, static_cast<std::uint32_t>(n + 1 + k), 0, object_streams[k]);
    object_streams[k] = Object();
  }

  const auto xref_num = static_cast<std::uint32_t>(entries.size());
  const std::uint64_t xref_at = out.size();
  entries.push_back(XrefEntry{1, xref_at, 0});
  XrefData xref = encode_xref_entries(entries);

  const auto id = file_id(out);
  Dict dict = Dict::typed("XRef");
  dict.set("Size", entries.size());
  dict.set("W", Object(Array{Object(1), Object(xref.width), Object(xref.width3)}));
  dict.set("Root", catalog);
  dict.set("ID", id_array(id));
  if (info_ref) dict.set("Info", *info_ref);
  // Rows differ from the one above in a few low bytes: the Up predictor lets Flate see that
  // (about a fifth of the size for a file of thousands of objects).
  const std::size_t row = static_cast<std::size_t>(1 + xref.width + xref.width3);
  dict.set("DecodeParms", Object(Dict().with("Predictor", 12).with("Columns", row)));
  // The identifier in hex, as in the classic trailer.
  writer::write_indirect(out, xref_num, 0, Object(Stream::deflated(std::move(dict), png_up_rows(xref.data, row))),
                         writer::Strings::Hex);
  append(out, "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
  return out;
}

XrefData encode_xref_entries(std::span<const XrefEntry> entries) {
  std::uint64_t largest = 0;
  std::uint16_t largest3 = 0;
  for (const auto& e : entries) {
    largest = std::max(largest, e.field2);
    largest3 = std::max(largest3, e.field3);
  }
  XrefData x;
  while (x.width < 8 && (largest >> (8 * x.width)) != 0) ++x.width;
  if (largest3 > 0xFF) x.width3 = 2;
  x.data.reserve(entries.size() * static_cast<std::size_t>(1 + x.width + x.width3));
  for (const auto& e : entries) {
    x.data.push_back(e.type);
    for (int b = x.width - 1; b >= 0; --b)
      x.data.push_back(static_cast<std::uint8_t>(e.field2 >> (8 * b)));
    if (x.width3 == 2) x.data.push_back(static_cast<std::uint8_t>(e.field3 >> 8));
    x.data.push_back(static_cast<std::uint8_t>(e.field3 & 0xFF));
  }
  return x;
}

// --- content helpers ------------------------------------------------------------------------

std::string pdf_text(std::string_view utf8_text) {
  std::string out;
  out.reserve(utf8_text.size());
  std::size_t pos = 0;
  while (pos < utf8_text.size()) {
    // Invalid UTF-8 decodes to U+FFFD, which WinAnsi does not hold either.
    const auto code = winansi::encode(utf8::next(utf8_text, pos));
    if (!code) {
      out.push_back('?');
    } else if (*code == '(' || *code == ')' || *code == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(*code));
    } else if (*code >= 0x80) {
      out.push_back('\\');
      out.push_back(static_cast<char>('0' + (*code >> 6)));
      out.push_back(static_cast<char>('0' + ((*code >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (*code & 7)));
    } else {
      out.push_back(static_cast<char>(*code));
    }
  }
  return out;
}

Dict helvetica_resources() {
  auto font = [](std::string_view base) {
    return Object(Dict::typed("Font")
                      .with("Subtype", Object::name("Type1"))
                      .with("BaseFont", Object::name(base))
                      .with("Encoding", Object::name("WinAnsiEncoding")));
  };
  Dict fonts = Dict()
                   .with("F1", font("Helvetica"))
                   .with("F2", font("Helvetica-Bold"))
                   .with("F3", font("Times-Roman"));
  return Dict().with("Font", Object(std::move(fonts)));
}

// --- file identifier -------------------------------------------------------------------------

namespace {

constexpr void sip_round(std::array<std::uint64_t, 4>& v) noexcept {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

template <int C>
void sip_compress(std::array<std::uint64_t, 4>& v, std::uint64_t m) noexcept {
  v[3] ^= m;
  for (int i = 0; i < C; ++i) sip_round(v);
  v[0] ^= m;
}

std::uint64_t load_le64(const std::uint8_t* p) noexcept {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

void store_be64(std::uint8_t* out, std::uint64_t v) noexcept {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1) noexcept
    : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL} {}

template <int C, int D>
void SipHasher<C, D>::write(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  // Complete a pending word first, then take whole words straight from the input.
  while (i < bytes.size() && (length_ & 7) != 0) {
    tail_ |= std::uint64_t{bytes[i++]} << (8 * (length_ & 7));
    if ((++length_ & 7) == 0) {
      sip_compress<C>(v_, tail_);
      tail_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8, length_ += 8)
    sip_compress<C>(v_, load_le64(bytes.data() + i));
  for (; i < bytes.size(); ++i, ++length_) tail_ |= std::uint64_t{bytes[i]} << (8 * (length_ & 7));
}

template <int C, int D>
void SipHasher<C, D>::write_u64_le(std::uint64_t v) noexcept {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
  write(b);
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const noexcept {
  auto v = v_;
  const std::uint64_t last = (length_ << 56) | tail_;
  sip_compress<C>(v, last);
  v[2] ^= 0xff;
  for (int i = 0; i < D; ++i) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

std::array<std::uint8_t, 16> file_id(std::span<const std::uint8_t> bytes, std::int64_t seconds,
                                     std::uint32_t nanoseconds) {
  SipHasher13 h;
  h.write_u64_le(bytes.size());
  h.write(bytes);
  std::array<std::uint8_t, 16> id{};
  store_be64(id.data(), h.finish());
  h.write_u64_le(bytes.size());
  h.write_u64_le(static_cast<std::uint64_t>(seconds));
  const std::uint8_t nanos[4] = {
      static_cast<std::uint8_t>(nanoseconds), static_cast<std::uint8_t>(nanoseconds >> 8),
      static_cast<std::uint8_t>(nanoseconds >> 16), static_cast<std::uint8_t>(nanoseconds >> 24)};
  h.write(nanos);
  store_be64(id.data() + 8, h.finish());
  return id;
}

std::array<std::uint8_t, 16> file_id(std::span<const std::uint8_t> bytes) {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const auto secs = floor<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs);
  return file_id(bytes, secs.count(), static_cast<std::uint32_t>(nanos.count()));
}

}  // namespace quorsel_core::builder
