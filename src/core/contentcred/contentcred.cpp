#include "core/contentcred/contentcred.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string_view>

#include "core/annot/annot.h"
#include "core/attachments/attachments.h"
#include "core/document/trees.h"
#include "core/signatures/signatures.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::contentcred {

namespace {

std::optional<std::string> cc_name(const document::Document& doc, const obj::Object* value) {
  if (!value) return std::nullopt;
  const auto v = doc.resolve(*value);
  if (const auto* n = v.as_name()) return *n;
  return std::nullopt;
}

bool cc_ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Where the raw data of stream `ref` stands in the file, as the cross-reference data places
// the object in force: a store rewritten by a later update is found at its new place.
std::optional<Range> cc_raw_range(const document::Document& doc, std::span<const std::uint8_t> raw, obj::ObjRef ref) {
  if (raw.empty() || ref.num == 0 || ref.num > INT_MAX || !doc.pdf() || !doc.data()) return std::nullopt;
  const auto at = doc.pdf()->stream_offset(static_cast<int>(ref.num));
  const auto file = doc.data()->span();
  if (!at || *at > file.size() || raw.size() > file.size() - *at) return std::nullopt;
  // Data that reads otherwise than it stands (decrypted, say) has no range to leave out.
  if (!std::equal(raw.begin(), raw.end(), file.begin() + static_cast<std::ptrdiff_t>(*at))) return std::nullopt;
  return Range{*at, raw.size()};
}

// The stream's data decoded, when it decodes within the limit. Its length is counted first,
// so that a small stream that inflates past the limit is refused before anything is held.
std::optional<obj::Bytes> cc_bounded_data(const document::Document& doc, obj::ObjRef ref) {
  if (ref.num == 0 || ref.num > INT_MAX || !doc.pdf()) return std::nullopt;
  if (!doc.pdf()->decoded_size(static_cast<int>(ref.num), kDataLimit)) return std::nullopt;
  auto data = doc.stream_data(ref, kDataLimit);
  if (!data) return std::nullopt;
  return std::move(*data);
}

struct StoreEntry {
  obj::ObjRef ref;
  std::string name;
  bool associated = false;
};

}  // namespace

std::optional<std::pair<obj::ObjRef, std::string>> is_store_spec(const document::Document& doc, const obj::Dict& spec) {
  const auto relationship = cc_name(doc, spec.get("AFRelationship"));
  const auto* ef_value = spec.get("EF");
  if (!ef_value) return std::nullopt;
  const auto ef_obj = doc.resolve(*ef_value);
  const auto* ef = ef_obj.as_dict();
  if (!ef) return std::nullopt;
  const obj::Object* file = ef->get("F");
  if (!file || !file->as_ref()) file = ef->get("UF");
  if (!file || !file->as_ref()) return std::nullopt;
  const auto ref = *file->as_ref();
  // A stream: its stored data can be had.
  if (!doc.raw_stream_data(ref)) return std::nullopt;
  const auto stream_dict = doc.resolve_dict(ref);
  const auto subtype = stream_dict ? cc_name(doc, stream_dict->get("Subtype")) : std::nullopt;
  if (relationship != "C2PA_Manifest" && subtype != "application/c2pa") return std::nullopt;
  return std::pair{ref, annot::file_spec_info(doc, spec).file_name};
}

std::vector<DocStore> document_stores(const document::Document& doc) {
  std::vector<StoreEntry> entries;
  const auto listed = [&](obj::ObjRef r) -> StoreEntry* {
    for (auto& e : entries) {
      if (e.ref == r) return &e;
    }
    return nullptr;
  };
  if (const auto root = doc.parser_root()) {
    if (const auto catalog = doc.resolve_dict(*root); catalog && catalog->get("AF")) {
      const auto af = doc.resolve(*catalog->get("AF"));
      if (const auto* list = af.as_array()) {
        for (const auto& element : *list) {
          const auto spec = doc.resolve(element);
          const auto* d = spec.as_dict();
          if (!d) break;
          const auto found = is_store_spec(doc, *d);
          if (!found) continue;
          if (auto* e = listed(found->first)) {
            e->associated = true;
          } else {
            entries.push_back({found->first, found->second, true});
          }
        }
      }
    }
  }
  for (const auto& entry : document::name_tree_entries(doc, "EmbeddedFiles")) {
    const auto* d = entry.value.as_dict();
    if (!d) continue;
    const auto found = is_store_spec(doc, *d);
    if (found && !listed(found->first)) entries.push_back({found->first, found->second, false});
  }
  for (const auto& a : annot::all_annotations(doc)) {
    if (!a.file || !a.file->embedded) continue;
    const auto ref = *a.file->embedded;
    if (a.file->mime_type != "application/c2pa" && !cc_ends_with(a.file->file_name, ".c2pa")) continue;
    if (!listed(ref)) entries.push_back({ref, a.file->file_name, false});
  }

  std::vector<DocStore> out;
  for (auto& e : entries) {
    auto data = cc_bounded_data(doc, e.ref);
    if (!data) continue;
    DocStore s;
    s.data = std::move(*data);
    s.name = std::move(e.name);
    s.obj = e.ref;
    s.associated = e.associated;
    if (const auto raw = doc.raw_stream_data(e.ref)) s.range = cc_raw_range(doc, *raw, e.ref);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Range> excludable(const document::Document& doc) {
  std::vector<Range> out;
  for (const auto& s : document_stores(doc)) {
    if (s.range) out.push_back(*s.range);
  }
  for (const auto& f : signatures::signature_fields(doc)) {
    if (!f.info || f.info->byte_range.size() != 4) continue;
    const auto& br = f.info->byte_range;
    const std::int64_t a = br[0], b = br[1], c = br[2];
    if (a < 0 || b < 0 || a > INT64_MAX - b || a + b >= c) continue;
    out.emplace_back(static_cast<std::size_t>(a + b), static_cast<std::size_t>(c - (a + b)));
  }
  return out;
}

std::vector<std::size_t> revision_ends(std::span<const std::uint8_t> file) {
  static constexpr std::string_view kEof = "%%EOF";
  std::vector<std::size_t> out;
  auto from = file.begin();
  for (;;) {
    const auto it = std::search(from, file.end(), kEof.begin(), kEof.end());
    if (it == file.end()) return out;
    auto p = it + static_cast<std::ptrdiff_t>(kEof.size());
    while (p != file.end() && (*p == '\r' || *p == '\n')) ++p;
    if (p == file.end()) return out;
    out.push_back(static_cast<std::size_t>(p - file.begin()));
    from = p;
  }
}

std::vector<Candidate> candidates(const document::Document& doc) {
  static constexpr std::string_view kJumb = "jumb";
  std::vector<Candidate> out;
  std::set<obj::ObjRef> seen;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto page = doc.page_dict(i);
    if (!page || !page->get("Resources")) continue;
    const auto resources = doc.resolve(*page->get("Resources"));
    const auto* res = resources.as_dict();
    if (!res || !res->get("XObject")) continue;
    const auto xobjects = doc.resolve(*res->get("XObject"));
    const auto* xo = xobjects.as_dict();
    if (!xo) continue;
    for (const auto& entry : *xo) {
      const auto* ref = entry.value.as_ref();
      if (!ref || !seen.insert(*ref).second) continue;
      const auto dict = doc.dict_entries(*ref, {"Filter", "Subtype"});
      if (!dict) continue;
      bool dct = false;
      if (const auto* f = dict->get("Filter")) {
        const auto filter = doc.resolve(*f);
        if (const auto* n = filter.as_name()) {
          dct = *n == "DCTDecode";
        } else if (const auto* arr = filter.as_array(); arr && arr->size() == 1) {
          dct = cc_name(doc, &arr->front()) == "DCTDecode";
        }
      }
      if (!dct || cc_name(doc, dict->get("Subtype")) != "Image") continue;
      auto raw = doc.raw_stream_data(*ref);
      if (!raw || raw->size() < 4) continue;
      if (std::search(raw->begin(), raw->end(), kJumb.begin(), kJumb.end()) == raw->end()) continue;
      out.push_back(Candidate{"Image " + entry.key + " on page " + std::to_string(i + 1), std::move(*raw)});
    }
  }
  for (const auto& a : attachments::list(doc)) {
    std::string lower = a.info.file_name;
    for (auto& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!cc_ends_with(lower, ".jpg") && !cc_ends_with(lower, ".jpeg") && !cc_ends_with(lower, ".png")) continue;
    if (!a.info.embedded) continue;
    auto data = cc_bounded_data(doc, *a.info.embedded);
    if (!data) continue;
    out.push_back(Candidate{"Attachment " + a.info.file_name, std::move(*data)});
  }
  return out;
}

}  // namespace quorsel_core::contentcred
