#include "core/document/properties.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "core/document/lookup.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::document {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

using detail::catalog_of;
using detail::entry;

std::optional<std::string> name_entry(const Dict& d, std::string_view key, const Resolver& resolve) {
  Object v = entry(d, key, resolve);
  if (auto* n = v.as_name()) return *n;
  return std::nullopt;
}

std::optional<std::string> string_entry(const Dict& d, std::string_view key,
                                        const Resolver& resolve) {
  Object v = entry(d, key, resolve);
  if (auto* s = v.as_string()) return *s;
  return std::nullopt;
}

std::optional<Dict> dict_entry(const Dict& d, std::string_view key, const Resolver& resolve) {
  Object v = entry(d, key, resolve);
  if (auto* dd = v.as_dict()) return std::move(*dd);
  return std::nullopt;
}

bool flag_entry(const Dict& d, std::string_view key, const Resolver& resolve) {
  Object v = entry(d, key, resolve);
  const bool* b = v.as_bool();
  return b && *b;
}

// PDF numbers here are read as 32-bit floats and widened.
std::optional<double> number_entry(const Dict& d, std::string_view key, const Resolver& resolve) {
  Object v = entry(d, key, resolve);
  if (auto* i = v.as_int()) return static_cast<double>(static_cast<float>(*i));
  if (auto* r = v.as_real()) return static_cast<double>(static_cast<float>(*r));
  return std::nullopt;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

constexpr std::array<std::string_view, 9> kInfoKeys = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate",
    "Trapped"};

std::string font_type_text(std::string_view subtype) {
  if (subtype == "Type1") return "Type 1";
  if (subtype == "Type0") return "Type 0";
  if (subtype == "Type3") return "Type 3";
  if (subtype == "MMType1") return "Multiple Master";
  if (subtype == "TrueType") return "TrueType";
  return std::string(subtype);
}

// The Resources of the page, else of the nearest ancestor that has them.
std::optional<Dict> page_resources(const Document& doc, std::size_t index, const Resolver& resolve) {
  auto page = doc.page_dict(index);
  if (!page) return std::nullopt;
  std::set<ObjRef> seen;
  Dict node = std::move(*page);
  // A Parent chain is short in any real file; the bound and the seen set end hostile loops.
  for (int level = 0; level < 256; ++level) {
    if (auto res = dict_entry(node, "Resources", resolve)) return res;
    const Object* parent = node.get("Parent");
    const ObjRef* ref = parent ? parent->as_ref() : nullptr;
    if (!ref || !seen.insert(*ref).second) return std::nullopt;
    auto next = doc.resolve_dict(*ref);
    if (!next) return std::nullopt;
    node = std::move(*next);
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) noexcept { return utf8::trim_white_space(s); }

Resolver resolver_of(const Document& doc) {
  return [&doc](const Object& o) { return doc.resolve(o); };
}

// ---- information

DocInfo info_from_dict(const Dict& d, const Resolver& resolve) {
  DocInfo out;
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    auto s = string_entry(d, key, resolve);
    if (!s) return std::nullopt;
    std::string t = textstr::decode(*s);
    if (t.empty()) return std::nullopt;
    return t;
  };
  out.title = text("Title");
  out.author = text("Author");
  out.subject = text("Subject");
  out.keywords = text("Keywords");
  out.creator = text("Creator");
  out.producer = text("Producer");
  out.creation_date = text("CreationDate");
  out.mod_date = text("ModDate");
  out.trapped = name_entry(d, "Trapped", resolve);
  for (const auto& e : d) {
    if (std::find(kInfoKeys.begin(), kInfoKeys.end(), e.key) != kInfoKeys.end()) continue;
    Object v = e.value.as_ref() ? resolve(e.value) : e.value;
    if (auto* s = v.as_string()) out.custom.emplace_back(e.key, textstr::decode(*s));
  }
  return out;
}

std::optional<std::string> xmp_title(std::string_view xmp) {
  const std::size_t title = xmp.find("<dc:title");
  if (title == std::string_view::npos) return std::nullopt;
  const std::size_t li = xmp.find("<rdf:li", title);
  if (li == std::string_view::npos) return std::nullopt;
  const std::size_t gt = xmp.find('>', li);
  const std::size_t close = xmp.find("</rdf:li>", li);
  if (gt == std::string_view::npos || close == std::string_view::npos || close <= gt)
    return std::nullopt;
  const std::string_view candidate = trim_white_space(xmp.substr(gt + 1, close - gt - 1));
  if (candidate.empty()) return std::nullopt;
  // &amp; last, so that "&amp;lt;" becomes "&lt;" and not "<".
  std::string t = replace_all(candidate, "&lt;", "<");
  t = replace_all(t, "&gt;", ">");
  return replace_all(t, "&amp;", "&");
}

std::optional<std::string> xmp_metadata(const Document& doc) {
  auto catalog = catalog_of(doc);
  if (!catalog) return std::nullopt;
  const Object* meta = catalog->get("Metadata");
  const ObjRef* ref = meta ? meta->as_ref() : nullptr;
  if (!ref) return std::nullopt;  // a stream can only be an indirect object
  auto data = doc.stream_data(*ref);
  if (!data) return std::nullopt;
  return utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

DocInfo info(const Document& doc) {
  const Resolver resolve = resolver_of(doc);
  DocInfo out;
  std::optional<Dict> trailer_info;
  if (auto ref = doc.trailer().info) {
    Object o = doc.resolve(Object(*ref));
    if (auto* d = o.as_dict()) trailer_info = std::move(*d);
  }
  if (trailer_info) {
    out = info_from_dict(*trailer_info, resolve);
  } else if (auto ref = doc.parser_info()) {
    // What the parser read from its own trailer: only the six text entries, kept even empty.
    Object o = doc.resolve(Object(*ref));
    if (auto* d = o.as_dict()) {
      auto text = [&](std::string_view key) -> std::optional<std::string> {
        auto s = string_entry(*d, key, resolve);
        if (!s) return std::nullopt;
        return textstr::decode(*s);
      };
      out.title = text("Title");
      out.author = text("Author");
      out.subject = text("Subject");
      out.keywords = text("Keywords");
      out.creator = text("Creator");
      out.producer = text("Producer");
    }
  }
  if (!out.title) {
    if (auto xmp = xmp_metadata(doc)) out.title = xmp_title(*xmp);
  }
  return out;
}

std::string display_title(const Document& doc) {
  if (viewer_preferences(doc).display_doc_title) {
    auto title = info(doc).title;
    if (title && !trim_white_space(*title).empty()) return *title;
  }
  return doc.file_name();
}

// ---- version and language

std::optional<std::string> header_version(std::span<const std::uint8_t> data) {
  const std::string_view head(reinterpret_cast<const char*>(data.data()),
                              std::min<std::size_t>(data.size(), 1024));
  const std::size_t at = head.find("%PDF-");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + 5;
  while (end < head.size() && ((head[end] >= '0' && head[end] <= '9') || head[end] == '.')) ++end;
  if (end == at + 5) return std::nullopt;
  return std::string(head.substr(at + 5, end - at - 5));
}

std::string version(const Document& doc) {
  if (auto catalog = catalog_of(doc)) {
    if (auto v = name_entry(*catalog, "Version", resolver_of(doc))) return *v;
  }
  const auto& data = doc.data();
  if (data) {
    if (auto v = header_version(*data)) return *v;
  }
  return "1.4";
}

std::optional<std::string> language(const Document& doc) {
  auto catalog = catalog_of(doc);
  if (!catalog) return std::nullopt;
  auto s = string_entry(*catalog, "Lang", resolver_of(doc));
  if (!s) return std::nullopt;
  return textstr::decode(*s);
}

// ---- viewer preferences

ViewerPreferences viewer_preferences_from_catalog(const Dict& catalog, const Resolver& resolve) {
  ViewerPreferences out;
  out.page_mode = name_entry(catalog, "PageMode", resolve);
  out.page_layout = name_entry(catalog, "PageLayout", resolve);
  auto vp = dict_entry(catalog, "ViewerPreferences", resolve);
  if (!vp) return out;
  out.hide_toolbar = flag_entry(*vp, "HideToolbar", resolve);
  out.hide_menubar = flag_entry(*vp, "HideMenubar", resolve);
  out.hide_window_ui = flag_entry(*vp, "HideWindowUI", resolve);
  out.fit_window = flag_entry(*vp, "FitWindow", resolve);
  out.center_window = flag_entry(*vp, "CenterWindow", resolve);
  out.display_doc_title = flag_entry(*vp, "DisplayDocTitle", resolve);
  out.non_full_screen_page_mode = name_entry(*vp, "NonFullScreenPageMode", resolve);
  out.right_to_left = name_entry(*vp, "Direction", resolve) == "R2L";
  out.print_scaling_none = name_entry(*vp, "PrintScaling", resolve) == "None";
  out.duplex = name_entry(*vp, "Duplex", resolve);
  {
    Object v = entry(*vp, "NumCopies", resolve);
    if (auto* i = v.as_int()) out.num_copies = *i;
  }
  Object range = entry(*vp, "PrintPageRange", resolve);
  if (auto* arr = range.as_array()) {
    std::vector<std::uint64_t> numbers;
    numbers.reserve(arr->size());
    for (const Object& e : *arr) {
      Object v = e.as_ref() ? resolve(e) : e;
      const std::int64_t* i = v.as_int();
      if (!i) return out;  // not an array of integers: no ranges at all
      numbers.push_back(*i < 0 ? 0 : static_cast<std::uint64_t>(*i));
    }
    for (std::size_t k = 0; k + 1 < numbers.size(); k += 2)
      out.print_page_range.emplace_back(numbers[k], numbers[k + 1]);
  }
  return out;
}

ViewerPreferences viewer_preferences(const Document& doc) {
  auto catalog = catalog_of(doc);
  if (!catalog) return {};
  return viewer_preferences_from_catalog(*catalog, resolver_of(doc));
}

// ---- page transition

Transition transition_from_dict(const Dict& trans, const Resolver& resolve) {
  Transition out;
  if (auto s = name_entry(trans, "S", resolve)) out.style = *s;
  if (auto d = number_entry(trans, "D", resolve)) {
    // NaN cannot be ordered into 0..30; it keeps the default.
    if (!std::isnan(*d)) out.duration = *d;
  }
  out.duration = out.duration < 0 ? 0.0 : (out.duration > 30 ? 30.0 : out.duration);
  if (auto dm = name_entry(trans, "Dm", resolve)) out.dimension = *dm;
  if (auto m = name_entry(trans, "M", resolve)) out.motion = *m;
  Object di = entry(trans, "Di", resolve);
  if (di.as_name()) {
    out.direction = std::nullopt;
  } else if (auto n = number_entry(trans, "Di", resolve)) {
    out.direction = *n;
  }
  if (auto ss = number_entry(trans, "SS", resolve)) out.scale = *ss;
  return out;
}

std::optional<Transition> page_transition(const Document& doc, std::size_t index) {
  if (index >= doc.page_count()) return std::nullopt;
  auto page = doc.page_dict(index);
  if (!page) return std::nullopt;
  const Resolver resolve = resolver_of(doc);
  auto trans = dict_entry(*page, "Trans", resolve);
  if (!trans) return std::nullopt;
  return transition_from_dict(*trans, resolve);
}

std::optional<float> page_duration(const Document& doc, std::size_t index) {
  if (index >= doc.page_count()) return std::nullopt;
  auto page = doc.page_dict(index);
  if (!page) return std::nullopt;
  const auto d = number_entry(*page, "Dur", resolver_of(doc));
  // Beyond a float's range the conversion is undefined; such a time is unreadable anyway.
  if (!d || !(std::abs(*d) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(*d);
}

// ---- fonts

bool is_subset_name(std::string_view name) noexcept {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

FontInfo font_info(const Dict& font, const Resolver& resolve) {
  FontInfo out;
  const auto base = name_entry(font, "BaseFont", resolve);
  if (base) {
    out.subset = is_subset_name(*base);
    out.name = out.subset ? base->substr(7) : *base;
  } else {
    out.name = "(unnamed)";
  }
  const auto subtype = name_entry(font, "Subtype", resolve);
  if (subtype) out.font_type = font_type_text(*subtype);
  Object enc = entry(font, "Encoding", resolve);
  if (auto* n = enc.as_name()) {
    out.encoding = *n;
  } else if (enc.as_dict()) {
    out.encoding = "Custom";
  }
  out.cid = subtype == "Type0";
  std::optional<Dict> descriptor;
  if (out.cid) {
    Object kids = entry(font, "DescendantFonts", resolve);
    if (auto* arr = kids.as_array(); arr && !arr->empty()) {
      Object first = (*arr)[0].as_ref() ? resolve((*arr)[0]) : (*arr)[0];
      if (auto* d = first.as_dict()) descriptor = dict_entry(*d, "FontDescriptor", resolve);
    }
  } else {
    descriptor = dict_entry(font, "FontDescriptor", resolve);
  }
  out.embedded = subtype == "Type3" ||
                 (descriptor && (descriptor->contains("FontFile") ||
                                 descriptor->contains("FontFile2") ||
                                 descriptor->contains("FontFile3")));
  return out;
}

std::vector<FontInfo> fonts_used(const Document& doc, std::size_t page_limit) {
  // Forms nested deeper are not followed; this bound also ends forms that draw themselves.
  constexpr int kMaxFormDepth = 4;
  const Resolver resolve = resolver_of(doc);
  std::set<ObjRef> visited;
  std::vector<FontInfo> out;
  const std::size_t pages = std::min(page_limit, doc.page_count());
  for (std::size_t index = 0; index < pages; ++index) {
    auto resources = page_resources(doc, index, resolve);
    if (!resources) continue;
    std::vector<std::pair<Dict, int>> stack;
    stack.emplace_back(std::move(*resources), 0);
    while (!stack.empty()) {
      auto [res, depth] = std::move(stack.back());
      stack.pop_back();
      if (auto fonts = dict_entry(res, "Font", resolve)) {
        for (const auto& e : *fonts) {
          const ObjRef* ref = e.value.as_ref();
          if (ref && visited.contains(*ref)) continue;
          Object value = ref ? resolve(e.value) : e.value;
          const Dict* font = value.as_dict();
          if (!font) continue;
          if (ref) visited.insert(*ref);
          out.push_back(font_info(*font, resolve));
        }
      }
      if (depth >= kMaxFormDepth) continue;
      auto xobjects = dict_entry(res, "XObject", resolve);
      if (!xobjects) continue;
      for (const auto& e : *xobjects) {
        // A stream is always an indirect object; resolve_dict gives its dictionary without
        // reading the data (image XObjects may be large).
        const ObjRef* ref = e.value.as_ref();
        if (!ref) continue;
        auto form = doc.resolve_dict(*ref);
        if (!form) continue;
        if (auto inner = dict_entry(*form, "Resources", resolve))
          stack.emplace_back(std::move(*inner), depth + 1);
      }
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FontInfo& a, const FontInfo& b) { return a.name < b.name; });
  return out;
}

}  // namespace quorsel_core::document
