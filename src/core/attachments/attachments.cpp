#include "core/attachments/attachments.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>

#include "core/annot/annot_edit.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "core/write/limits.h"

namespace quorsel_core::attachments {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct MimeRow {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<MimeRow, 13> kMimeTypes{{
    {"txt", "text/plain"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"csv", "text/csv"},
    {"xml", "application/xml"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"zip", "application/zip"},
    {"json", "application/json"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

// Programs, scripts, installers and launchers of the common desktops. The Linux ones
// (desktop entries, .run and AppImage bundles, packages) are here because xdg-open hands
// them to something that runs them.
constexpr std::array<std::string_view, 38> kDangerous{{
    "app",   "exe",   "com",   "bat",     "cmd",     "msi",    "scr",      "vbs",
    "js",    "jse",   "wsf",   "ps1",     "sh",      "command", "pkg",     "dmg",
    "jar",   "py",    "pl",    "rb",      "dll",     "so",     "dylib",    "lnk",
    "reg",   "hta",   "cpl",   "msc",     "workflow", "action", "terminal", "url",
    "webloc", "desktop", "run", "appimage", "deb",   "rpm",
}};

// A Names or Kids entry as an array: direct, or behind one reference not read before (each
// object is read at most once per walk).
std::optional<Array> array_entry(const edit::Edit& e, const Dict& node, std::string_view key,
                                 std::set<ObjRef>& entered) {
  const Object* v = node.get(key);
  if (!v) return std::nullopt;
  if (const Array* a = v->as_array()) return *a;
  if (const ObjRef* r = v->as_ref()) {
    if (!entered.insert(*r).second) return std::nullopt;
    if (auto o = e.object(*r)) {
      if (Array* a = o->as_array()) return std::move(*a);
    }
  }
  return std::nullopt;
}

void walk(const edit::Edit& e, const Dict& node, std::vector<OwnedEntry>& out, unsigned depth,
          std::set<ObjRef>& entered) {
  if (depth > kMaxTreeDepth) return;
  if (auto names = array_entry(e, node, "Names", entered)) {
    for (std::size_t i = 0; i + 1 < names->size(); i += 2) {
      if (const std::string* key = (*names)[i].as_string()) out.emplace_back(*key, (*names)[i + 1]);
    }
  }
  auto kids = array_entry(e, node, "Kids", entered);
  if (!kids) return;
  for (const Object& kid : *kids) {
    if (const Dict* d = kid.as_dict()) {
      walk(e, *d, out, depth + 1, entered);
    } else if (const ObjRef* r = kid.as_ref()) {
      // A node listed twice (or a cycle) is entered once: a tree whose every level lists the
      // same kid twice would otherwise double the work per level.
      if (!entered.insert(*r).second) continue;
      if (auto d = e.dict(*r)) walk(e, *d, out, depth + 1, entered);
    }
  }
}

// A dictionary entry as a dictionary to change: a copy of a direct one, the referenced one as
// currently edited, otherwise a new empty one.
Dict owned_dict(const edit::Edit& e, const Object* value) {
  if (!value) return {};
  if (const Dict* d = value->as_dict()) return *d;
  if (const ObjRef* r = value->as_ref()) return e.dict(*r).value_or(Dict());
  return {};
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string_view(begin, bytes.size()).find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> mime_type(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string ext = lower_ascii(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (const MimeRow& row : kMimeTypes)
    if (row.extension == ext) return row.type;
  return std::nullopt;
}

ObjRef file_spec(edit::Edit& e, std::string_view name, std::span<const std::uint8_t> data,
                 std::optional<std::string_view> description) {
  const std::string now = textstr::now_pdf_date();
  Dict params = Dict().with("Size", Object(static_cast<std::uint64_t>(data.size()))).with("ModDate", Object::string(now));
  obj::Stream stream = obj::Stream::deflated(Dict::typed("EmbeddedFile").with("Params", std::move(params)), data);
  if (auto mime = mime_type(name)) stream.dict.set("Subtype", Object::name(*mime));
  const ObjRef stream_ref = e.update().alloc();
  e.update().set(stream_ref, Object(std::move(stream)));

  const std::string text = textstr::encode(name);
  Dict spec = Dict::typed("Filespec")
                  .with("F", Object::string(text))
                  .with("UF", Object::string(text))
                  .with("EF", Dict().with("F", stream_ref).with("UF", stream_ref));
  if (description) spec.set("Desc", Object::string(textstr::encode(*description)));
  const ObjRef spec_ref = e.update().alloc();
  e.update().set(spec_ref, Object(std::move(spec)));
  return spec_ref;
}

std::expected<void, Error> add_document_attachment(edit::Edit& e, std::string_view name,
                                                   std::span<const std::uint8_t> data,
                                                   std::optional<std::string_view> description) {
  const ObjRef spec = file_spec(e, name, data, description);
  const ObjRef root = e.update().root();
  auto catalog = e.dict(root);
  if (!catalog) return std::unexpected(Error::malformed("catalog"));

  const Object* names_value = catalog->get("Names");
  const std::optional<ObjRef> names_ref =
      names_value && names_value->as_ref() ? std::optional(*names_value->as_ref()) : std::nullopt;
  Dict names = owned_dict(e, names_value);
  const Dict tree = owned_dict(e, names.get("EmbeddedFiles"));

  std::vector<OwnedEntry> entries;
  collect_owned(e, tree, entries, 0);
  std::string key = textstr::encode(name);
  std::erase_if(entries, [&](const OwnedEntry& entry) { return entry.first == key; });
  entries.emplace_back(std::move(key), Object(spec));
  // std::string orders by bytes taken as unsigned, a shorter key before its extensions.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const OwnedEntry& a, const OwnedEntry& b) { return a.first < b.first; });

  Array flat;
  flat.reserve(entries.size() * 2);
  for (auto& [k, v] : entries) {
    flat.push_back(Object::string(k));
    flat.push_back(std::move(v));
  }
  names.set("EmbeddedFiles", Dict().with("Names", std::move(flat)));
  if (names_ref) {
    e.update().set(*names_ref, Object(std::move(names)));
  } else {
    catalog->set("Names", Object(std::move(names)));
    e.update().set(root, Object(std::move(*catalog)));
  }
  return {};
}

std::expected<ObjRef, Error> add_attachment_annotation(edit::Edit& e, std::size_t page, std::string_view name,
                                                       std::span<const std::uint8_t> data,
                                                       std::string_view author, double x, double y) {
  const ObjRef spec = file_spec(e, name, data);
  Dict annot = Dict()
                   .with("Subtype", Object::name("FileAttachment"))
                   .with("Rect", Object::rect({x, y - 20, x + 14, y}))
                   .with("Name", Object::name("PushPin"))
                   .with("FS", spec)
                   .with("Contents", Object::string(textstr::encode(name)))
                   .with("T", Object::string(textstr::encode(author)))
                   .with("C", Object(Array{0.3, 0.3, 0.8}));
  return edit::add_annotation(e, page, std::move(annot));
}

void collect_owned(const edit::Edit& e, const Dict& node, std::vector<OwnedEntry>& out, unsigned depth) {
  std::set<ObjRef> entered;
  walk(e, node, out, depth, entered);
}

std::expected<obj::Bytes, Error> data(const document::Document& doc, ObjRef ref) {
  const std::uint64_t limit = limits::application_limits().max_stream_bytes;
  auto bytes = doc.stream_data(
      ref, static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max())));
  if (bytes) return bytes;
  // The document reports these two cases with fixed texts; anything else is a decoding failure.
  const std::string* why = bytes.error().text();
  if (why && *why == "object is not a stream") return std::unexpected(Error::malformed("embedded file stream missing"));
  if (why && *why == "stream data exceeds the limit") return std::unexpected(Error::malformed("embedded file is too large"));
  return std::unexpected(Error::malformed("embedded file could not be decoded"));
}

bool is_dangerous(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return std::find(kDangerous.begin(), kDangerous.end(), ext) != kDangerous.end();
}

bool is_launcher_content(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x7f" "ELF")) return true;
  std::span<const std::uint8_t> text = bytes;
  if (starts_with(text, "\xEF\xBB\xBF")) text = text.subspan(3);
  if (starts_with(text, "#!")) return true;
  // Desktop files are recognised by this group header near their start, whatever their name.
  const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
  return contains(head, "[Desktop Entry]") || contains(head, "[KDE Desktop Entry]");
}

std::vector<Attachment> list(const document::Document& doc) {
  std::vector<Attachment> out;
  for (const auto& entry : document::name_tree_entries(doc, "EmbeddedFiles")) {
    const obj::Dict* spec = entry.value.as_dict();
    if (!spec) continue;
    out.push_back({annot::file_spec_info(doc, *spec), {AttachmentSource::Document{textstr::decode(entry.key)}}});
  }
  for (std::size_t page = 0; page < doc.page_count(); ++page) {
    for (auto& a : annot::page_annotations(doc, page)) {
      if (!a.file) continue;
      out.push_back({std::move(*a.file), {AttachmentSource::Annotation{page, a.reference}}});
    }
  }
  return out;
}

}  // namespace quorsel_core::attachments
