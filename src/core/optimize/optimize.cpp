#include "core/optimize/optimize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
#include "core/syntax/deflate_level.h"
#include "core/syntax/try.h"
#include "core/write/save.h"

namespace quorsel_core::optimize {

namespace {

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
    e.update().set(*ref, Object(std::move(*page)));
  }
  return {};
}

// --- images and objects ------------------------------------------------------------------

std::expected<void, Error> image_pass(edit::Edit& e, const document::Document& work, const Settings& s,
                                      const PlacementMap& placed, Counts& counts) {
  std::set<ObjRef> handled;
  const auto& view = work.pdf();
  if (!view) return {};
  for (std::size_t page = 0; page < work.page_count(); ++page) {
    const auto found = TRY(extract::page_images(*view, page));
    for (const extract::ExtractedImage& image : found) {
      if (!image.object || !handled.insert(*image.object).second) continue;
      const ObjRef ref = *image.object;
      std::optional<Object> stored = e.object(ref);
      obj::Stream* stream = stored ? stored->as_stream() : nullptr;
      if (!stream) continue;
      if (s.remove_alternate_images && stream->dict.remove("Alternates")) {
        ++counts.discarded;
        e.update().set(ref, *stored);
      }
      if (image.pixels.size() / 4 / std::max<std::uint32_t>(image.width, 1) < image.height) continue;
      const auto at = placed.find(ref);
      if (at == placed.end()) continue;
      auto r = reencode_image(image.pixels, image.width, image.height, stream->dict, s, at->second);
      if (!r || r->stream.data.size() >= stream->data.size()) continue;
      ++counts.recompressed;
      if (r->downsampled) ++counts.downsampled;
      e.update().set(ref, Object(std::move(r->stream)));
    }
  }
  return {};
}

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

void object_pass(edit::Edit& e, const document::Document& work, const Settings& s, Counts& counts) {
  const std::uint32_t size = work.trailer().size;
  std::set<ObjRef> descriptors;
  if (s.unembed_standard_fonts) descriptors = simple_font_descriptors(e, size);
  for (std::uint32_t num = 1; num < size; ++num) {
    const ObjRef ref{num, 0};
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
    if (!stream || !s.lzw_to_flate || stream->dict.get_name("Subtype") == "Image") continue;
    if (!lzw_chain(filters(stream->dict))) continue;
    auto decoded = work.stream_data(ref);
    if (!decoded) continue;  // stays LZW
    Dict dict = stream->dict;
    dict.remove("Filter");
    dict.remove("DecodeParms");
    dict.remove("Length");
    e.update().set(ref, Object(obj::Stream::deflated(std::move(dict), *decoded)));
    ++counts.lzw;
  }
}

// --- page content ------------------------------------------------------------------------

std::optional<obj::Bytes> deflate_best(std::span<const std::uint8_t> data) {
  uLongf cap = compressBound(static_cast<uLong>(data.size()));
  obj::Bytes out(cap);
  if (compress2(out.data(), &cap, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(cap);
  return out;
}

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

// A page's content is replaced only by a rewrite that reads back as exactly the operations
// read, and only when it is stored in fewer bytes than the streams it replaces.
void rewrite_content(edit::Edit& e, const document::Document& work) {
  for (std::size_t i = 0; i < work.page_count(); ++i) {
    auto page = e.page_dict(i);
    if (!page) continue;
    const auto refs = content_refs(e, page->second);
    if (!refs || refs->empty()) continue;
    obj::Bytes joined;
    std::uint64_t stored = 0;
    bool readable = true;
    for (const ObjRef& r : *refs) {
      auto data = work.stream_data(r);
      auto raw = work.raw_stream_data(r);
      if (!data || !raw) {
        readable = false;
        break;
      }
      joined.insert(joined.end(), data->begin(), data->end());
      joined.push_back('\n');
      stored += raw->size();
    }
    if (!readable) continue;
    const auto ops = content::parse_checked(joined);
    if (!ops || ops->empty()) continue;
    const obj::Bytes written = content::serialize(*ops);
    if (content::parse_checked(written) != ops) continue;
    auto packed = deflate_best(written);
    if (!packed || packed->size() >= stored) continue;
    const ObjRef fresh = e.update().alloc();
    e.update().set(fresh, Object(obj::Stream{Dict().with("Filter", Object::name("FlateDecode")), std::move(*packed)}));
    page->second.set("Contents", Object(fresh));
    e.update().set(page->first, Object(std::move(page->second)));
  }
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
  const auto announce = [&](std::string_view text) { return step && step(text); };
  // Every stream this run deflates (images, LZW, object streams) is worth the slower level.
  const obj::DeflateLevel best(Z_BEST_COMPRESSION);

  announce("Finding images");
  const PlacementMap placed = placements(doc);
  document::Document work = TRY(doc.reload(doc.data()));

  if (settings.flatten_form_fields && !forms::fields(work).empty()) {
    work = TRY(reopen(work, edit::apply(work, [](edit::Edit& e) -> std::expected<void, Error> {
      flatten::flatten(e, {}, 1);
      return {};
    })));
  }

  Counts counts;
  if (announce("Discarding objects")) return std::unexpected(Error::unsupported(kCancelled));
  work = TRY(reopen(work, edit::apply(work, [&](edit::Edit& e) { return discard(e, settings, counts); })));

  if (announce("Recompressing images")) return std::unexpected(Error::unsupported(kCancelled));
  work = TRY(reopen(work, edit::apply(work, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(image_pass(e, work, settings, placed, counts));
    object_pass(e, work, settings, counts);
    return {};
  })));

  if (settings.optimize_content) {
    announce("Optimizing page content");
    work = TRY(reopen(work, edit::apply(work, [&](edit::Edit& e) -> std::expected<void, Error> {
      rewrite_content(e, work);
      return {};
    })));
  }

  announce("Writing");
  obj::Bytes bytes = settings.object_streams ? TRY(save::compress(work, save::CompressOptions{4294967295u, 90}))
                                             : TRY(save::rewrite(work));
  Report report;
  report.input_size = doc.data()->size();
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
