#include "core/optimize/optimize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <zlib.h>

#include "core/annot/flatten.h"
#include "core/content/content.h"
#include "core/content/extract.h"
#include "core/document/security.h"
#include "core/forms/fields.h"
#include "core/optimize/images.h"
#include "core/optimize/tidy.h"
#include "core/syntax/deflate_level.h"
#include "core/syntax/try.h"
#include "core/write/parallel.h"
#include "core/write/save.h"

namespace quorsel_core::optimize {

namespace {

using obj::deflate_text;
using parallel::each_in_parallel;

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::expected<document::Document, Error> reopen(const document::Document& work,
                                                std::expected<std::vector<std::uint8_t>, Error> bytes) {
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return work.reload(std::move(*bytes));
}

struct Counts {
  std::uint64_t downsampled = 0, recompressed = 0, fonts = 0, discarded = 0, lzw = 0;
  // Images the image pass replaced, or whose decoded samples it deflated anew itself: the
  // object pass leaves them.
  std::set<ObjRef> settled;
};

// --- discarding --------------------------------------------------------------------------

bool remove_counted(Dict& d, std::string_view key, Counts& counts) {
  if (!d.remove(key)) return false;
  ++counts.discarded;
  return true;
}

std::optional<std::string> action_type(const std::optional<Dict>& action) {
  if (!action) return std::nullopt;
  if (auto s = action->get_name("S")) return std::string(*s);
  return std::nullopt;
}

// The first element of a destination array when it is a reference.
std::optional<ObjRef> dest_page(const Object* dest) {
  const Array* a = dest ? dest->as_array() : nullptr;
  if (!a || a->empty() || !(*a)[0].as_ref()) return std::nullopt;
  return *(*a)[0].as_ref();
}

// What happens to one entry of a page's Annots: nothing kept, or its reference.
std::optional<Object> keep_annotation(edit::Edit& e, const Object& entry, const Settings& s,
                                      const std::set<ObjRef>& pages, Counts& counts) {
  const ObjRef* ref = entry.as_ref();
  if (!ref) return std::nullopt;
  std::optional<Dict> annot = e.dict(*ref);
  if (!annot) return std::nullopt;
  const std::string subtype(annot->get_name("Subtype").value_or(""));
  const bool widget = subtype == "Widget", link = subtype == "Link";
  auto dropped = [&] {
    ++counts.discarded;
    return std::nullopt;
  };
  if (!widget && !link) {
    if (s.remove_comments) return dropped();
    if (s.remove_attachments && subtype == "FileAttachment") return dropped();
  }
  const std::optional<std::string> type = action_type(resolve_dict(e, annot->get("A")));
  if (link && s.remove_external_links && type &&
      (*type == "URI" || *type == "Launch" || *type == "GoToR" || *type == "GoToE"))
    return dropped();
  if (link && s.remove_invalid_links) {
    std::optional<ObjRef> target;
    if (const Object* dest = annot->get("Dest"); dest && dest->as_array()) {
      target = dest_page(dest);
    } else if (!dest || !dest->as_array()) {
      if (type == "GoTo") {
        const auto action = resolve_dict(e, annot->get("A"));
        if (action) target = dest_page(action->get("D"));
      }
    }
    if (target && !pages.contains(*target)) return dropped();
  }
  bool changed = false;
  if (s.remove_javascript && (has_js(e, annot->get("A")) || annot->contains("AA"))) {
    ++counts.discarded;
    if (has_js(e, annot->get("A"))) annot->remove("A");
    annot->remove("AA");
    changed = true;
  }
  if (s.remove_form_actions && widget && type &&
      (*type == "SubmitForm" || *type == "ResetForm" || *type == "ImportData")) {
    ++counts.discarded;
    annot->remove("A");
    changed = true;
  }
  if (s.remove_structure && annot->remove("StructParent")) changed = true;
  if (changed) e.update().set(*ref, Object(std::move(*annot)));
  return entry;
}

// The same keys in the same order with equal values.
bool same_entries(const Dict& a, const Dict& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.key == y.key && x.value == y.value; });
}

std::expected<void, Error> discard(edit::Edit& e, const Settings& s, Counts& counts) {
  std::set<ObjRef> pages;
  for (std::size_t i = 0; i < e.page_count(); ++i)
    if (auto r = e.page_ref(i)) pages.insert(*r);

  const ObjRef root = e.update().root();
  std::optional<Dict> catalog = e.dict(root);
  if (!catalog) return std::unexpected(Error::malformed("catalog"));
  if (s.remove_bookmarks) remove_counted(*catalog, "Outlines", counts);
  if (s.remove_metadata) remove_counted(*catalog, "Metadata", counts);
  if (s.remove_private_data || s.remove_search_index) remove_counted(*catalog, "PieceInfo", counts);
  if (s.remove_structure) {
    remove_counted(*catalog, "StructTreeRoot", counts);
    remove_counted(*catalog, "MarkInfo", counts);
  }
  if (s.remove_javascript) {
    if (has_js(e, catalog->get("OpenAction"))) remove_counted(*catalog, "OpenAction", counts);
    remove_counted(*catalog, "AA", counts);
  }
  if (std::optional<Dict> names = resolve_dict(e, catalog->get("Names"))) {
    if (s.remove_javascript) remove_counted(*names, "JavaScript", counts);
    if (s.remove_attachments) remove_counted(*names, "EmbeddedFiles", counts);
    catalog->set("Names", Object(std::move(*names)));
  }
  if (s.remove_attachments) catalog->remove("AF");
  e.update().set(root, Object(std::move(*catalog)));

  for (std::size_t i = 0; i < e.page_count(); ++i) {
    const std::optional<ObjRef> ref = e.page_ref(i);
    if (!ref) return std::unexpected(Error::no_such_page(i));
    std::optional<Dict> page = e.dict(*ref);
    if (!page) continue;  // left as it is
    const Dict before = *page;
    if (s.remove_thumbnails) remove_counted(*page, "Thumb", counts);
    if (s.remove_private_data) remove_counted(*page, "PieceInfo", counts);
    if (s.remove_metadata) remove_counted(*page, "Metadata", counts);
    if (s.remove_structure) page->remove("StructParents");
    if (s.remove_javascript) page->remove("AA");

    std::optional<Array> annots;
    if (const Object* a = page->get("Annots")) {
      if (a->as_array()) {
        annots = *a->as_array();
      } else if (a->as_ref()) {
        if (auto o = e.object(*a->as_ref()); o && o->as_array()) annots = *o->as_array();
      }
    }
    if (annots) {
      Array kept;
      for (const Object& entry : *annots)
        if (auto k = keep_annotation(e, entry, s, pages, counts)) kept.push_back(std::move(*k));
      if (kept.empty()) {
        page->remove("Annots");
      } else {
        page->set("Annots", Object(std::move(kept)));
      }
    } else {
      page->remove("Annots");
    }
    // A page left as it was is not written again: the update and its reading stay small.
    if (!same_entries(*page, before)) e.update().set(*ref, Object(std::move(*page)));
  }
  return {};
}

// --- images and objects ------------------------------------------------------------------

// Decoded pixels held for one batch of parallel re-encoding.
constexpr std::size_t kImageBatchBytes = std::size_t{64} << 20;

bool standard_font_name(std::string name) {
  std::erase_if(name, [](char c) { return c == ' ' || c == ','; });
  for (const char* prefix : {"Helvetica", "Arial", "Times", "TimesNewRoman", "Courier", "CourierNew", "Symbol",
                             "ZapfDingbats"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// A descriptor's program may go when it is a standard font's, not a subset, and either not
// symbolic or Symbol / ZapfDingbats themselves.
bool unembeddable(const Dict& descriptor) {
  const std::string name(descriptor.get_name("FontName").value_or(""));
  const bool subset = name.size() > 7 && name[6] == '+';
  const std::string base = name.find('+') == 6 ? name.substr(7) : name;
  if (subset || !standard_font_name(base)) return false;
  std::int64_t flags = 0;
  if (const Object* f = descriptor.get("Flags")) {
    if (f->as_int()) flags = *f->as_int();
    else if (f->as_real() && std::isfinite(*f->as_real()) && std::abs(*f->as_real()) < 9e18)
      flags = static_cast<std::int64_t>(*f->as_real());
  }
  if (!(flags & 4)) return true;
  std::string plain = base;
  std::erase_if(plain, [](char c) { return c == ' ' || c == ','; });
  return plain.starts_with("Symbol") || plain.starts_with("ZapfDingbats");
}

// The descriptors simple fonts name, less any a CID font names too: a CID font addresses
// glyphs by number, and without its program its text would draw as other glyphs.
std::set<ObjRef> simple_font_descriptors(const edit::Edit& e, std::uint32_t size) {
  std::set<ObjRef> simple, cid;
  for (std::uint32_t num = 1; num < size; ++num) {
    const auto d = e.dict(ObjRef{num, 0});
    if (!d || d->get_name("Type") != "Font") continue;
    const Object* fd = d->get("FontDescriptor");
    if (!fd || !fd->as_ref()) continue;
    const auto subtype = d->get_name("Subtype");
    if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") simple.insert(*fd->as_ref());
    else cid.insert(*fd->as_ref());
  }
  for (const ObjRef& r : cid) simple.erase(r);
  return simple;
}

bool lzw_chain(const std::vector<std::string>& names) {
  if (std::find(names.begin(), names.end(), "LZWDecode") == names.end()) return false;
  return std::all_of(names.begin(), names.end(), [](const std::string& n) {
    return n == "LZWDecode" || n == "FlateDecode" || n == "ASCII85Decode" || n == "ASCIIHexDecode";
  });
}

// --- lossless recompression --------------------------------------------------------------

// Room for a compressor to write into, left unset: only the part written is ever touched, and
// what is kept is copied out of it at its size.
class Room {
 public:
  explicit Room(std::size_t size) : bytes_(new std::uint8_t[size]) {}
  std::uint8_t* get() const noexcept { return bytes_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// Raw deflate of `data` at the best level, primed with the 32 KiB before it; ends byte-aligned
// (sync flush) unless it is the last piece.
std::optional<obj::Bytes> deflate_piece(std::span<const std::uint8_t> before, std::span<const std::uint8_t> data,
                                        bool last) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  const std::span<const std::uint8_t> window = before.last(std::min<std::size_t>(before.size(), 32768));
  bool ok = window.empty() || deflateSetDictionary(&z, window.data(), static_cast<uInt>(window.size())) == Z_OK;
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(data.size())) + 16;
  const Room room(bound);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = room.get();
  z.avail_out = static_cast<uInt>(bound);
  const int r = ok ? deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
  ok = last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0);
  const std::size_t n = bound - z.avail_out;
  deflateEnd(&z);
  if (!ok) return std::nullopt;
  // Every piece is held until the last is done: only what was written is kept.
  return obj::Bytes(room.get(), room.get() + n);
}

// Every deflate here is kept only when smaller than what is stored: `most` bytes is the most a
// result may take. One done in a single piece stops as soon as it would take more; data
// deflated in parallel pieces starts no piece once those done take more.

// A zlib stream at the best level. Large data is deflated in pieces on several threads, each
// primed with the window before it, as pigz does: within a fraction of a percent of one pass.
std::optional<obj::Bytes> deflate_best(std::span<const std::uint8_t> data, std::size_t most) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  if (data.size() <= 2 * kPiece) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return std::nullopt;
    const std::size_t size = std::min<std::size_t>(deflateBound(&z, static_cast<uLong>(data.size())), most);
    const Room room(size);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = room.get();
    z.avail_out = static_cast<uInt>(size);
    // With the bound as room one call finishes; with less, it stops once the room is full.
    const int r = deflate(&z, Z_FINISH);
    const std::size_t n = size - z.avail_out;
    deflateEnd(&z);
    if (r != Z_STREAM_END) return std::nullopt;
    return obj::Bytes(room.get(), room.get() + n);
  }
  const std::size_t count = (data.size() + kPiece - 1) / kPiece;
  std::vector<std::optional<obj::Bytes>> pieces(count);
  // Once the pieces done take more than `most`, the result cannot be kept: the rest are not
  // started.
  std::atomic<std::size_t> done{0};
  each_in_parallel(count, [&](std::size_t i) {
    if (done.load(std::memory_order_relaxed) > most) return;
    const std::size_t at = i * kPiece;
    pieces[i] = deflate_piece(data.first(at), data.subspan(at, std::min(kPiece, data.size() - at)), i + 1 == count);
    if (pieces[i]) done.fetch_add(pieces[i]->size(), std::memory_order_relaxed);
  });
  obj::Bytes out{0x78, 0xDA};  // deflate, 32 KiB window, best level
  for (const auto& p : pieces) {
    if (!p) return std::nullopt;
    out.insert(out.end(), p->begin(), p->end());
  }
  const uLong check = adler32_z(adler32(0L, Z_NULL, 0), data.data(), data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(check >> shift));
  if (out.size() > most) return std::nullopt;
  return out;
}

std::optional<std::int64_t> whole(const Object& o) {
  if (const auto* i = o.as_int()) return *i;
  return std::nullopt;
}

// Colour components of an image's samples; nothing for a space not known here.
std::optional<std::int64_t> components(const document::Document& doc, const Dict& image) {
  if (const Object* m = image.get("ImageMask"); m && m->as_bool() && *m->as_bool()) return 1;
  const Object* value = image.get("ColorSpace");
  if (!value) return std::nullopt;
  const Object space = doc.resolve(*value);
  const std::string* name = space.as_name();
  const Array* a = space.as_array();
  // The family's name is held here: a pointer into a resolved temporary would dangle.
  Object family;
  if (a && !a->empty()) {
    family = doc.resolve((*a)[0]);
    name = family.as_name();
  }
  if (!name) return std::nullopt;
  if (*name == "DeviceGray" || *name == "CalGray" || *name == "Indexed" || *name == "Separation") return 1;
  if (*name == "DeviceRGB" || *name == "CalRGB" || *name == "Lab") return 3;
  if (*name == "DeviceCMYK") return 4;
  if (!a || a->size() < 2) return std::nullopt;
  if (*name == "DeviceN") {
    const Object names = doc.resolve((*a)[1]);
    if (names.as_array()) return static_cast<std::int64_t>(names.as_array()->size());
  }
  if (*name == "ICCBased" && (*a)[1].as_ref()) {
    const auto profile = doc.dict_entries(*(*a)[1].as_ref(), {"N"});
    if (profile && profile->get("N")) return whole(*profile->get("N"));
  }
  return std::nullopt;
}

// PNG filtering with each row's filter chosen by the least sum of absolute differences, the
// usual guess at what deflates best (the first such filter on a tie).
namespace png {

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filter loops run over blocks of a fixed size, which the compiler makes vector code of
// at the release build's level, then over the few bytes left.
constexpr std::size_t kBlock = 16;

template <class Byte>
inline void each_byte(std::size_t from, std::size_t to, const Byte& byte) {
  std::size_t i = from;
  for (; i + kBlock <= to; i += kBlock)
    for (std::size_t k = 0; k < kBlock; ++k) byte(i + k);
  for (; i < to; ++i) byte(i);
}

// One row of `row` bytes through filter `tag` (0 to 4) into `out`; `up` is the row above.
void filter_row(std::uint8_t tag, const std::uint8_t* cur, const std::uint8_t* up, std::size_t row, std::size_t bpp,
                std::uint8_t* out) {
  const std::size_t lead = std::min(bpp, row);  // bytes with no pixel to their left
  switch (tag) {
    case 0:
      std::memcpy(out, cur, row);
      break;
    case 1:
      std::memcpy(out, cur, lead);
      each_byte(lead, row, [&](std::size_t i) { out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]); });
      break;
    case 2:
      each_byte(0, row, [&](std::size_t i) { out[i] = static_cast<std::uint8_t>(cur[i] - up[i]); });
      break;
    case 3:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - up[i] / 2);
      each_byte(lead, row,
                [&](std::size_t i) { out[i] = static_cast<std::uint8_t>(cur[i] - (cur[i - bpp] + up[i]) / 2); });
      break;
    default:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - paeth(0, up[i], 0));
      each_byte(lead, row, [&](std::size_t i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - paeth(cur[i - bpp], up[i], up[i - bpp]));
      });
      break;
  }
}

// The sum of the filtered bytes' absolute values, each byte taken as signed.
std::uint64_t cost(const std::uint8_t* filtered, std::size_t row) {
  const auto magnitude = [](std::uint8_t v) {
    return static_cast<std::uint32_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(v))));
  };
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (; i + kBlock <= row; i += kBlock) {
    std::uint32_t block = 0;
    for (std::size_t k = 0; k < kBlock; ++k) block += magnitude(filtered[i + k]);
    sum += block;
  }
  for (; i < row; ++i) sum += magnitude(filtered[i]);
  return sum;
}

}  // namespace png

// Each filter's bytes are made once: straight into the output for the first, into a spare row
// for the others, copied over only when cheaper.
obj::Bytes png_rows(std::span<const std::uint8_t> data, std::size_t row, std::size_t bpp) {
  const std::size_t count = data.size() / row;
  obj::Bytes out(count * (row + 1));
  const std::vector<std::uint8_t> zeros(row, 0);
  std::vector<std::uint8_t> trial(row);
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* cur = &data[r * row];
    const std::uint8_t* up = r ? cur - row : zeros.data();
    std::uint8_t* tag = &out[r * (row + 1)];
    std::uint8_t* best = tag + 1;
    png::filter_row(0, cur, up, row, bpp, best);
    std::uint64_t least = png::cost(best, row);
    for (std::uint8_t t = 1; t < 5; ++t) {
      png::filter_row(t, cur, up, row, bpp, trial.data());
      if (const std::uint64_t c = png::cost(trial.data(), row); c < least) {
        least = c;
        *tag = t;
        std::memcpy(best, trial.data(), row);
      }
    }
  }
  return out;
}

// Decoded data held for one batch of parallel work: bounds the copies kept at once.
constexpr std::size_t kBatchBytes = std::size_t{64} << 20;
// Content read into operations takes several times its size: pages are worked a few at a time.
constexpr std::size_t kContentBatchBytes = std::size_t{4} << 20;

// A Flate stream to deflate anew at the best level, images also through PNG predictors.
struct Recompression {
  ObjRef ref;
  Dict dict;  // the stored dictionary less DecodeParms and Length
  obj::Bytes decoded;
  std::size_t stored = 0;
  bool image = false;
  // For images whose samples have a known layout: bytes per row and per pixel, and the
  // predictor's parameters.
  std::size_t row = 0, bpp = 0;
  std::int64_t colours = 0, bpc = 0, width = 0, height = 0;
  std::optional<obj::Stream> result;  // set only when smaller than stored
  bool level_best = false;  // the zlib header says the slowest setting made it
};

// The FLEVEL bits of a zlib header name the compressor's slowest setting.
bool best_level(std::span<const std::uint8_t> stored) { return stored.size() >= 2 && (stored[1] >> 6) == 3; }

// The record of a Flate stream whose data is decoded (`stored`: its size as stored), with the
// layout of an image's samples when they have a known one.
Recompression prepared(const document::Document& work, ObjRef ref, const Dict& stored_dict, obj::Bytes decoded,
                       std::size_t stored, bool level_best) {
  Recompression r;
  r.ref = ref;
  r.dict = stored_dict;
  r.dict.remove("DecodeParms");
  r.dict.remove("Length");
  r.dict.set("Filter", Object::name("FlateDecode"));  // a one-element array names it too
  r.decoded = std::move(decoded);
  r.stored = stored;
  r.level_best = level_best;
  r.image = stored_dict.get_name("Subtype") == "Image";
  if (!r.image) return r;
  const Dict& dict = r.dict;
  const auto colours = components(work, dict);
  const std::optional<std::int64_t> bpc = dict.get("BitsPerComponent") ? whole(*dict.get("BitsPerComponent"))
                                          : std::optional<std::int64_t>(1);
  const auto width = dict.get("Width") ? whole(*dict.get("Width")) : std::nullopt;
  const auto height = dict.get("Height") ? whole(*dict.get("Height")) : std::nullopt;
  if (!colours || !bpc || !width || !height || *colours < 1 || *colours > 32 || *width < 1 || *height < 1 ||
      (*bpc != 1 && *bpc != 2 && *bpc != 4 && *bpc != 8 && *bpc != 16) || *width > (1 << 24))
    return r;
  const auto bits = static_cast<std::uint64_t>(*colours * *bpc);
  const std::size_t row = static_cast<std::size_t>((static_cast<std::uint64_t>(*width) * bits + 7) / 8);
  if (r.decoded.size() / row < static_cast<std::uint64_t>(*height)) return r;
  r.row = row;
  r.bpp = std::max<std::size_t>(1, static_cast<std::size_t>(bits / 8));
  r.colours = *colours;
  r.bpc = *bpc;
  r.width = *width;
  r.height = *height;
  return r;
}

bool flate_only(const Dict& dict) {
  const std::vector<std::string> names = filters(dict);
  return names.size() == 1 && names[0] == "FlateDecode";
}

std::optional<Recompression> recompression(const document::Document& work, ObjRef ref, const obj::Stream& stored) {
  if (!flate_only(stored.dict)) return std::nullopt;
  // Not an image, so no predictor is tried, and already at the slowest setting: nothing to
  // try, so nothing to decode.
  if (stored.dict.get_name("Subtype") != "Image" && best_level(stored.data)) return std::nullopt;
  auto decoded = work.stream_data(ref);
  if (!decoded) return std::nullopt;
  return prepared(work, ref, stored.dict, std::move(*decoded), stored.data.size(), best_level(stored.data));
}

// Data a compressor stored at its slowest setting comes out no smaller from zlib's best level;
// samples may still gain by a predictor.
bool tries_plain(const Recompression& r) { return !r.level_best || r.row != 0; }
bool tries_predictor(const Recompression& r) { return r.row != 0; }

// Plain data only: runs on any thread.
std::optional<obj::Bytes> deflate_trial(const Recompression& r, bool predicted) {
  if (r.stored == 0) return std::nullopt;  // nothing is smaller
  const std::size_t most = r.stored - 1;
  if (!predicted) return r.image ? deflate_best(r.decoded, most) : deflate_text(r.decoded, most);
  return deflate_best(png_rows(std::span(r.decoded).first(r.row * static_cast<std::size_t>(r.height)), r.row, r.bpp),
                      most);
}

// Keeps the smaller of what the trials made, when smaller than what is stored; the plain one
// on a tie.
void choose(Recompression& r, std::optional<obj::Bytes> plain, std::optional<obj::Bytes> predicted) {
  std::size_t best_size = r.stored;
  if (plain && plain->size() < best_size) {
    best_size = plain->size();
    r.result = obj::Stream{r.dict, std::move(*plain)};
  }
  if (predicted && predicted->size() < best_size) {
    Dict with = r.dict;
    with.set("DecodeParms", Object(Dict().with("Predictor", 15).with("Colors", r.colours)
                                         .with("BitsPerComponent", r.bpc).with("Columns", r.width)));
    r.result = obj::Stream{std::move(with), std::move(*predicted)};
  }
}

// Plain data only: runs on any thread.
void recompress(Recompression& r) {
  auto plain = tries_plain(r) ? deflate_trial(r, false) : std::nullopt;
  auto predicted = tries_predictor(r) ? deflate_trial(r, true) : std::nullopt;
  choose(r, std::move(plain), std::move(predicted));
}

// Recompressions collected, then worked in parallel when enough data is held.
class RecompressBatch {
 public:
  explicit RecompressBatch(edit::Edit& e, Counts& counts) : e_(e), counts_(counts) {}
  void add(Recompression r) {
    held_ += r.decoded.size();
    batch_.push_back(std::move(r));
    if (held_ >= kBatchBytes) flush();
  }
  void flush() {
    // Each trial is its own piece of work, the largest first: a large image's two trials run
    // side by side, and no large stream starts last.
    struct Trial {
      std::size_t item;
      bool predicted;
      std::optional<obj::Bytes> out;
    };
    std::vector<Trial> trials;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      if (tries_plain(batch_[i])) trials.push_back({i, false, std::nullopt});
      if (tries_predictor(batch_[i])) trials.push_back({i, true, std::nullopt});
    }
    std::stable_sort(trials.begin(), trials.end(), [&](const Trial& a, const Trial& b) {
      return batch_[a.item].decoded.size() > batch_[b.item].decoded.size();
    });
    each_in_parallel(trials.size(), [&](std::size_t k) {
      trials[k].out = deflate_trial(batch_[trials[k].item], trials[k].predicted);
    });
    std::vector<std::optional<obj::Bytes>> plain(batch_.size()), predicted(batch_.size());
    for (Trial& t : trials) (t.predicted ? predicted : plain)[t.item] = std::move(t.out);
    for (std::size_t i = 0; i < batch_.size(); ++i) choose(batch_[i], std::move(plain[i]), std::move(predicted[i]));
    for (Recompression& r : batch_) {
      if (!r.result) continue;
      e_.update().set(r.ref, Object(std::move(*r.result)));
      if (r.image) ++counts_.recompressed;
    }
    batch_.clear();
    held_ = 0;
  }

 private:
  edit::Edit& e_;
  Counts& counts_;
  std::vector<Recompression> batch_;
  std::size_t held_ = 0;
};

// Alternates go from every image a page can draw; pixels are decoded only for the images the
// settings may re-encode, on the pages that can draw them.
void image_pass(edit::Edit& e, const document::Document& work, const Settings& s, Counts& counts) {
  if (s.remove_alternate_images) {
    ImageObjects scan(work);
    std::set<ObjRef> seen;
    for (std::size_t page = 0; page < work.page_count(); ++page) {
      for (const ObjRef& ref : scan.page(page)) {
        if (!seen.insert(ref).second) continue;
        const auto d = work.dict_entries(ref, {"Alternates"});
        if (!d || !d->contains("Alternates")) continue;
        std::optional<Object> stored = e.object(ref);
        obj::Stream* stream = stored ? stored->as_stream() : nullptr;
        if (!stream || !stream->dict.remove("Alternates")) continue;
        ++counts.discarded;
        e.update().set(ref, std::move(*stored));
      }
    }
  }
  const auto wanted = [&](ObjRef ref) {
    const auto d = work.resolve_dict(ref);
    return d && may_reencode(*d, s);
  };
  // Drawn images are re-encoded a batch at a time on several threads, in the order drawn.
  struct Pending {
    PlacedImage image;
    Dict dict;
    std::size_t stored = 0;
    bool level_best = false;
    std::optional<Reencoded> result;
  };
  std::vector<Pending> batch;
  std::size_t held = 0;
  RecompressBatch lossless(e, counts);
  const auto flush = [&] {
    const auto kept = [](const Pending& p) { return p.result && p.result->stream.data.size() < p.stored; };
    each_in_parallel(batch.size(), [&](std::size_t i) {
      Pending& p = batch[i];
      p.result = reencode_image(p.image.pixels, p.image.channels, p.image.width, p.image.height, p.dict, s, p.image.ppi);
      // Samples that are the stream's data as it decodes go on to be deflated anew from here,
      // when their re-encoding is not kept: the object pass would decode them again.
      if (kept(p) || !p.image.whole || !flate_only(p.dict)) p.image.pixels = {};
    });
    for (Pending& p : batch) {
      if (!kept(p)) {
        if (p.image.pixels.empty()) continue;
        counts.settled.insert(p.image.ref);
        lossless.add(prepared(work, p.image.ref, p.dict, std::move(p.image.pixels), p.stored, p.level_best));
        continue;
      }
      ++counts.recompressed;
      if (p.result->downsampled) ++counts.downsampled;
      counts.settled.insert(p.image.ref);
      e.update().set(p.image.ref, Object(std::move(p.result->stream)));
    }
    // Never more samples held than the batch itself held.
    lossless.flush();
    batch.clear();
    held = 0;
  };
  (void)placed_images(work, wanted, [&](PlacedImage&& image) {
    std::optional<Object> stored = e.object(image.ref);
    obj::Stream* stream = stored ? stored->as_stream() : nullptr;
    if (!stream) return;
    held += image.pixels.size();
    const bool level_best = best_level(stream->data);
    batch.push_back(Pending{std::move(image), std::move(stream->dict), stream->data.size(), level_best, std::nullopt});
    if (held >= kImageBatchBytes) flush();
  });
  flush();
}

// `skip`: streams left for a later step.
void object_pass(edit::Edit& e, const document::Document& work, const Settings& s, Counts& counts,
                 const std::set<ObjRef>& skip) {
  const std::uint32_t size = work.trailer().size;
  std::set<ObjRef> descriptors;
  if (s.unembed_standard_fonts) descriptors = simple_font_descriptors(e, size);
  RecompressBatch batch(e, counts);
  for (std::uint32_t num = 1; num < size; ++num) {
    const ObjRef ref{num, 0};
    // Without fonts to unembed only some streams matter here: a few entries of an object the
    // edit has not changed tell whether it is one, before it is read whole.
    if (!s.unembed_standard_fonts && !e.update().get(ref)) {
      const auto d = work.dict_entries(ref, {"Type", "Subtype", "Filter"});
      if (!d) continue;
      const std::vector<std::string> names = filters(*d);
      const bool flate = names.size() == 1 && names[0] == "FlateDecode";
      const bool lzw = s.lzw_to_flate && d->get_name("Subtype") != "Image" && lzw_chain(names);
      const auto type = d->get_name("Type");
      if (!lzw && (!flate || type == "ObjStm" || type == "XRef" || counts.settled.contains(ref) || skip.contains(ref)))
        continue;
    }
    std::optional<Object> o = e.object(ref);
    if (!o) continue;
    if (Dict* d = o->as_dict(); d && s.unembed_standard_fonts && d->get_name("Type") == "FontDescriptor") {
      if (!descriptors.contains(ref) || !unembeddable(*d)) continue;
      bool removed = false;
      for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) removed |= d->remove(key).has_value();
      if (!removed) continue;
      e.update().set(ref, std::move(*o));
      ++counts.fonts;
      continue;
    }
    obj::Stream* stream = o->as_stream();
    if (!stream) continue;
    const bool image = stream->dict.get_name("Subtype") == "Image";
    if (s.lzw_to_flate && !image && lzw_chain(filters(stream->dict))) {
      auto decoded = work.stream_data(ref);
      if (!decoded) continue;  // stays LZW
      Dict dict = stream->dict;
      dict.remove("Filter");
      dict.remove("DecodeParms");
      dict.remove("Length");
      e.update().set(ref, Object(obj::Stream::deflated(std::move(dict), *decoded)));
      ++counts.lzw;
      continue;
    }
    // Object streams and cross-reference streams are not copied; content to be rewritten is
    // deflated then.
    const auto type = stream->dict.get_name("Type");
    if (type == "ObjStm" || type == "XRef" || counts.settled.contains(ref) || skip.contains(ref)) continue;
    if (auto r = recompression(work, ref, *stream)) batch.add(std::move(*r));
  }
  batch.flush();
}

// --- page content ------------------------------------------------------------------------

std::optional<std::vector<ObjRef>> content_refs(const edit::Edit& e, const Dict& page) {
  const Object* c = page.get("Contents");
  if (!c) return std::nullopt;
  auto refs_of = [](const Array& a) {
    std::vector<ObjRef> out;
    for (const Object& o : a)
      if (o.as_ref()) out.push_back(*o.as_ref());
    return out;
  };
  if (c->as_array()) return refs_of(*c->as_array());
  if (!c->as_ref()) return std::nullopt;
  const auto target = e.object(*c->as_ref());
  if (!target) return std::nullopt;
  if (target->as_array()) return refs_of(*target->as_array());
  if (target->as_stream()) return std::vector<ObjRef>{*c->as_ref()};
  return std::nullopt;
}

// One page's content: its streams decoded, and what the rewrite made of them.
struct PageContent {
  std::size_t page = 0;
  std::vector<Recompression> pieces;  // in order; `dict` is used only when `flate` says so
  std::vector<bool> flate;
  std::uint64_t stored = 0;
  std::optional<obj::Bytes> packed;  // the tidied content, deflated, when smaller than stored
};

// Content is read into operations, tidied and written back this many operations at a time:
// a large page's content is never held as operations whole.
constexpr std::size_t kContentSlice = 1024;

// Plain data only: runs on any thread. Content that tidies to more text than it had, or does
// not read back as itself, has its streams deflated anew instead.
void rewrite(PageContent& c, const Tidying& how) {
  std::size_t total = 0;
  for (const Recompression& p : c.pieces) total += p.decoded.size() + 1;
  obj::Bytes joined;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // each piece's bytes in `joined`
  if (c.pieces.size() == 1) {
    // One stream is read where it is: no separator is needed after the last.
    ranges.emplace_back(0, c.pieces[0].decoded.size());
    joined = std::move(c.pieces[0].decoded);
  } else {
    joined.reserve(total);
    for (Recompression& p : c.pieces) {
      ranges.emplace_back(joined.size(), p.decoded.size());
      joined.insert(joined.end(), p.decoded.begin(), p.decoded.end());
      joined.push_back('\n');
      p.decoded = {};  // held once, in `joined`
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(joined.data()), joined.size());
  Tidier tidier(how);
  obj::Bytes written;
  bool ok = true;
  std::size_t at = 0, operations = 0;
  const std::size_t lanes = std::clamp<std::size_t>(parallel::processors(), 1, 8);
  while (ok && at < text.size()) {
    // Slices read and tidied in order, then written and read back on several threads: each
    // operation writes on its own, so a slice's writing is checked against the slice alone.
    std::vector<std::vector<content::Op>> slices;
    const std::size_t from = at;  // where this round starts reading
    bool clean = true;
    for (std::size_t k = 0; k < lanes && at < text.size() && clean; ++k) {
      auto ops = content::parse_some(text, at, kContentSlice, clean);
      operations += ops.size();
      if (clean) slices.push_back(tidier(std::move(ops)));
    }
    if (!clean) {
      ok = false;  // what was skipped or guessed would be lost
      break;
    }
    std::vector<obj::Bytes> parts(slices.size());
    std::vector<char> same(slices.size(), 0);
    const auto check = [&](std::size_t i) {
      const auto back = content::parse_checked(parts[i]);
      same[i] = back && std::equal(back->begin(), back->end(), slices[i].begin(), slices[i].end());
    };
    // Written text only grows: past the content's own size it cannot come back under it, and
    // then its reading back is not worth checking. Past the first slices, content that has
    // written no more than it read is written and checked in one go: it will likely stay under.
    const bool shrinking = from > 0 && written.size() <= from;
    each_in_parallel(slices.size(), [&](std::size_t i) {
      parts[i] = content::serialize(slices[i]);
      if (shrinking) check(i);
    });
    std::size_t size = written.size();
    for (const obj::Bytes& part : parts) size += part.size();
    if (size > text.size()) {
      ok = false;
      break;
    }
    if (!shrinking) each_in_parallel(slices.size(), check);
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      ok = same[i] != 0;
      written.insert(written.end(), parts[i].begin(), parts[i].end());
    }
  }
  if (ok && at >= text.size() && operations > 0) {
    joined = {};
    // Less text deflates to no more bytes: when this is not smaller than what is stored,
    // the streams as they are would not be either.
    if (c.stored == 0) return;
    if (auto packed = deflate_text(written, c.stored - 1); packed && packed->size() < c.stored) c.packed = std::move(packed);
    return;
  }
  written = {};
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    if (!c.flate[i]) continue;
    Recompression& p = c.pieces[i];
    const auto [from, length] = ranges[i];
    p.decoded.assign(joined.begin() + static_cast<std::ptrdiff_t>(from),
                     joined.begin() + static_cast<std::ptrdiff_t>(from + length));
    recompress(p);
    p.decoded = {};
  }
}

std::size_t page_bytes(const PageContent& c) {
  std::size_t n = 0;
  for (const Recompression& p : c.pieces) n += p.decoded.size();
  return n;
}

// A page's content is replaced by its tidied operations only when they write and read back
// as themselves, and only when that is stored in fewer bytes than the streams it replaces;
// otherwise each of its Flate streams is deflated anew when that is smaller.
void rewrite_content(edit::Edit& e, const document::Document& work, const Tidying& how) {
  std::set<ObjRef> done;
  std::vector<PageContent> batch;
  std::size_t held = 0;
  auto flush = [&] {
    each_in_parallel(batch.size(), [&](std::size_t i) { rewrite(batch[i], how); });
    for (PageContent& c : batch) {
      if (c.packed) {
        auto page = e.page_dict(c.page);
        if (!page) continue;
        const ObjRef fresh = e.update().alloc();
        e.update().set(fresh, Object(obj::Stream{Dict().with("Filter", Object::name("FlateDecode")), std::move(*c.packed)}));
        page->second.set("Contents", Object(fresh));
        e.update().set(page->first, Object(std::move(page->second)));
        continue;
      }
      for (Recompression& p : c.pieces)
        if (p.result && done.insert(p.ref).second) e.update().set(p.ref, Object(std::move(*p.result)));
    }
    batch.clear();
    held = 0;
  };
  for (std::size_t i = 0; i < work.page_count(); ++i) {
    auto page = e.page_dict(i);
    if (!page) continue;
    const auto refs = content_refs(e, page->second);
    if (!refs || refs->empty()) continue;
    PageContent c;
    c.page = i;
    bool readable = true;
    for (const ObjRef& r : *refs) {
      const std::optional<Object> o = e.object(r);
      const obj::Stream* stream = o ? o->as_stream() : nullptr;
      auto data = stream ? work.stream_data(r) : std::expected<obj::Bytes, Error>(std::unexpected(Error::malformed("content")));
      if (!data) {
        readable = false;
        break;
      }
      Recompression p;
      p.ref = r;
      p.dict = stream->dict;
      p.dict.remove("DecodeParms");
      p.dict.remove("Length");
      p.dict.set("Filter", Object::name("FlateDecode"));
      p.decoded = std::move(*data);
      p.stored = stream->data.size();
      p.level_best = best_level(stream->data);
      const std::vector<std::string> names = filters(stream->dict);
      c.flate.push_back(names.size() == 1 && names[0] == "FlateDecode" && !done.contains(r));
      c.stored += p.stored;
      held += p.decoded.size();
      c.pieces.push_back(std::move(p));
    }
    if (!readable) continue;
    // A large page is worked alone, so that its own steps can use every thread.
    if (held - page_bytes(c) > 0 && page_bytes(c) >= kContentBatchBytes) {
      const std::size_t own = page_bytes(c);
      held -= own;
      flush();
      held = own;
    }
    batch.push_back(std::move(c));
    if (held >= kContentBatchBytes) flush();
  }
  flush();
}

}  // namespace

std::optional<obj::Dict> resolve_dict(const edit::Edit& e, const obj::Object* o) {
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const ObjRef* r = o->as_ref()) return e.dict(*r);
  return std::nullopt;
}

bool has_js(const edit::Edit& e, const obj::Object* o) {
  std::set<ObjRef> seen;
  std::optional<Object> held;
  const Object* current = o;
  // A direct chain cannot loop; a bound still keeps a deep one from running long.
  for (int depth = 0; current && depth < 4096; ++depth) {
    if (const ObjRef* r = current->as_ref(); r && !seen.insert(*r).second) return false;
    const std::optional<Dict> action = resolve_dict(e, current);
    if (!action) return false;
    if (action->get_name("S") == "JavaScript") return true;
    const Object* next = action->get("Next");
    if (!next) return false;
    held = *next;
    current = &*held;
  }
  return false;
}

std::expected<Report, Error> optimize(const document::Document& doc, const Settings& settings,
                                      const StepCallback& step) {
  if (document::security(doc).encrypted) return std::unexpected(Error::unsupported(kEncryptedRefusal));
  // The run fills its document's caches: the caller's own stay as they were.
  return optimize(TRY(doc.reload(doc.data())), settings, step);
}

std::expected<Report, Error> optimize(document::Document&& given, const Settings& settings,
                                      const StepCallback& step) {
  if (document::security(given).encrypted) return std::unexpected(Error::unsupported(kEncryptedRefusal));
  const auto announce = [&](std::string_view text) { return step && step(text); };
  // Every stream this run deflates (images, LZW, object streams) is worth the slower level.
  const obj::DeflateLevel best(Z_BEST_COMPRESSION);

  announce("Finding images");
  const std::uint64_t input_size = given.data()->size();
  document::Document work = std::move(given);

  if (settings.flatten_form_fields && !forms::fields(work).empty()) {
    work = TRY(reopen(work, edit::apply(work, [](edit::Edit& e) -> std::expected<void, Error> {
      flatten::flatten(e, {}, 1);
      return {};
    })));
  }

  Counts counts;
  // One edit for every step: each reopening would parse the file again.
  const Error cancelled = Error::unsupported(kCancelled);
  if (announce("Discarding objects")) return std::unexpected(cancelled);
  work = TRY(reopen(work, edit::apply(work, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(discard(e, settings, counts));
    if (announce("Recompressing images")) return std::unexpected(cancelled);
    image_pass(e, work, settings, counts);
    std::set<ObjRef> contents;
    for (std::size_t i = 0; settings.optimize_content && i < work.page_count(); ++i)
      if (const auto page = e.page_dict(i))
        if (const auto refs = content_refs(e, page->second)) contents.insert(refs->begin(), refs->end());
    object_pass(e, work, settings, counts, contents);
    if (settings.optimize_content) {
      announce("Optimizing page content");
      rewrite_content(e, work, tidying(settings));
    }
    return {};
  })));

  announce("Writing");
  obj::Bytes bytes = settings.object_streams ? TRY(save::compress(work, save::CompressOptions{4294967295u, 90}))
                                             : TRY(save::rewrite(work));
  Report report;
  report.input_size = input_size;
  report.optimized_size = bytes.size();
  report.bytes = std::move(bytes);
  if (report.optimized_size > report.input_size) report.warnings.emplace_back(kLargerWarning);
  report.images_downsampled = counts.downsampled;
  report.images_recompressed = counts.recompressed;
  report.fonts_unembedded = counts.fonts;
  report.objects_discarded = counts.discarded;
  report.lzw_streams = counts.lzw;
  return report;
}

}  // namespace quorsel_core::optimize
