#include "core/optimize/audit.h"

#include <algorithm>
#include <cstring>

#include "core/syntax/writer.h"

namespace quorsel_core::optimize {

namespace {

constexpr const char* kCatOverhead = "Document overhead";
constexpr const char* kCatMetadata = "Metadata";
constexpr const char* kCatPages = "Pages";
constexpr const char* kCatContent = "Content streams";
constexpr const char* kCatFonts = "Fonts";
constexpr const char* kCatImages = "Images";
constexpr const char* kCatForms = "Form XObjects";
constexpr const char* kCatComments = "Comments and form fields";
constexpr const char* kCatBookmarks = "Bookmarks";
constexpr const char* kCatDests = "Named destinations";
constexpr const char* kCatFiles = "Embedded files";
constexpr const char* kCatStructure = "Structure information";
constexpr const char* kCatThumbs = "Thumbnails";
constexpr const char* kCatPrivate = "Private data";

constexpr int kMaxAuditDepth = 64;

// The category an object's own Type or Subtype gives it, else the one it was reached under.
const char* own_category(const obj::Dict& d, const char* reached) {
  const auto type = d.get_name("Type");
  const auto subtype = d.get_name("Subtype");
  if (subtype == "Form" && type != "Annot") return kCatForms;
  if (subtype == "Image") return kCatImages;
  if (!type) return reached;
  if (*type == "Font" || *type == "FontDescriptor") return kCatFonts;
  if (*type == "Page" || *type == "Pages") return kCatPages;
  if (*type == "Annot") return kCatComments;
  if (*type == "Metadata") return kCatMetadata;
  if (*type == "Outlines") return kCatBookmarks;
  if (*type == "StructElem" || *type == "StructTreeRoot") return kCatStructure;
  if (*type == "EmbeddedFile") return kCatFiles;
  return reached;
}

// The category a dictionary key hands down; nullptr for keys never walked.
const char* key_category(std::string_view key, const char* current) {
  if (key == "P" || key == "Parent" || key == "Prev") return nullptr;
  if (key == "Next") return std::strcmp(current, kCatBookmarks) == 0 ? kCatBookmarks : nullptr;
  if (key == "EF" || key == "EmbeddedFiles") return kCatFiles;
  if (key == "Font" || key == "FontFile" || key == "FontFile2" || key == "FontFile3" || key == "ToUnicode" ||
      key == "FontDescriptor" || key == "DescendantFonts")
    return kCatFonts;
  if (key == "Thumb") return kCatThumbs;
  if (key == "Dests") return kCatDests;
  if (key == "Annots" || key == "AcroForm") return kCatComments;
  if (key == "Metadata") return kCatMetadata;
  if (key == "Contents") return std::strcmp(current, kCatPages) == 0 ? kCatContent : current;
  if (key == "Outlines") return kCatBookmarks;
  if (key == "PieceInfo") return kCatPrivate;
  if (key == "StructParents" || key == "StructTreeRoot") return kCatStructure;
  return current;
}

std::uint64_t estimated_size(const obj::Object& o) {
  writer::Buffer scratch;
  if (const obj::Stream* s = o.as_stream()) {
    writer::write_dict(scratch, s->dict);
    return s->data.size() + scratch.size() + 30;
  }
  writer::write_object(scratch, o);
  return scratch.size() + 16;
}

Usage& usage_of(audit_walk::Totals& totals, const char* category) {
  auto [it, fresh] = totals.try_emplace(category, Usage{category, 0, 0});
  (void)fresh;
  return it->second;
}

}  // namespace

namespace audit_walk {

void walk(const document::Document& doc, const obj::Object& value, const char* category,
          std::set<obj::ObjRef>& visited, Totals& totals, int depth) {
  if (depth > kMaxAuditDepth) return;
  const obj::ObjRef* ref = value.as_ref();
  if (!ref) {
    walk_children(doc, value, category, visited, totals, depth + 1);
    return;
  }
  if (!visited.insert(*ref).second) return;
  const std::optional<obj::Object> object = doc.owned(*ref);
  if (!object) return;
  const obj::Dict* dict = object->as_stream() ? &object->as_stream()->dict : object->as_dict();
  const char* chosen = dict ? own_category(*dict, category) : category;
  Usage& usage = usage_of(totals, chosen);
  usage.bytes += estimated_size(*object);
  usage.objects += 1;
  walk_children(doc, *object, chosen, visited, totals, depth + 1);
}

void walk_children(const document::Document& doc, const obj::Object& value, const char* category,
                   std::set<obj::ObjRef>& visited, Totals& totals, int depth) {
  if (const obj::Array* a = value.as_array()) {
    for (const obj::Object& e : *a) walk(doc, e, category, visited, totals, depth);
    return;
  }
  const obj::Dict* d = value.as_stream() ? &value.as_stream()->dict : value.as_dict();
  if (!d) return;
  for (const auto& e : *d) {
    if (const char* next = key_category(e.key, category)) walk(doc, e.value, next, visited, totals, depth);
  }
}

}  // namespace audit_walk

std::vector<Usage> audit(const document::Document& doc) {
  audit_walk::Totals totals;
  std::set<obj::ObjRef> visited;
  const auto& trailer = doc.trailer();
  if (trailer.root) audit_walk::walk(doc, obj::Object(*trailer.root), kCatOverhead, visited, totals, 0);
  if (trailer.info) audit_walk::walk(doc, obj::Object(*trailer.info), kCatMetadata, visited, totals, 0);
  std::uint64_t sum = 0;
  for (const auto& [name, usage] : totals) sum += usage.bytes;
  const std::uint64_t size = doc.data() ? doc.data()->size() : 0;
  usage_of(totals, kFileStructure).bytes += sum < size ? size - sum : 0;
  std::vector<Usage> rows;
  for (const auto& [name, usage] : totals)
    if (usage.bytes != 0) rows.push_back(usage);
  std::sort(rows.begin(), rows.end(), [](const Usage& a, const Usage& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return std::string_view(a.category) < std::string_view(b.category);
  });
  return rows;
}

}  // namespace quorsel_core::optimize
