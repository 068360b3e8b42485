#include "share/review/merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/annot/annot_batch.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace quorsel_share::review {

namespace obj = quorsel_core::obj;
namespace fdf = quorsel_core::fdf;
namespace edit = quorsel_core::edit;
using quorsel_core::Error;

namespace {

std::optional<std::string> merge_text_of(const obj::Dict& dict, std::string_view key) {
  const auto* v = dict.get(key);
  if (!v || !v->as_string()) return std::nullopt;
  return quorsel_core::textstr::decode(*v->as_string());
}

// Drops every reference at any depth: an object number of the sender's file names something
// unrelated here.
void merge_drop_refs(obj::Object& value);

void merge_drop_refs_in(obj::Dict& dict) {
  dict.retain([](const auto&, const obj::Object& value) { return value.as_ref() == nullptr; });
  for (std::size_t i = 0; i < dict.size(); ++i) merge_drop_refs(dict.value_at(i));
}

void merge_drop_refs(obj::Object& value) {
  if (auto* d = value.as_dict()) {
    merge_drop_refs_in(*d);
  } else if (auto* s = value.as_stream()) {
    merge_drop_refs_in(s->dict);
  } else if (auto* a = value.as_array()) {
    std::erase_if(*a, [](const obj::Object& o) { return o.as_ref() != nullptr; });
    for (auto& o : *a) merge_drop_refs(o);
  }
}


// A name as the document will hold it: a name that is no valid text would otherwise never
// match its own copy, and each merge would add it again and delete the last one.
std::string merge_name(std::string_view name) {
  return quorsel_core::textstr::decode(quorsel_core::textstr::encode(name));
}

obj::Dict merge_incoming(const fdf::ImportedComment& c, const std::string& name) {
  obj::Dict d = c.dict;
  for (const char* key : {"FS", "P", "Popup", "Parent", "IRT", "A", "AA"}) d.remove(key);
  merge_drop_refs_in(d);
  // The name is what matches the comment on the next merge.
  d.set("NM", obj::Object::string(quorsel_core::textstr::encode(name)));
  return d;
}

bool merge_differs(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a != b; }

std::string merge_display(const Person& p) { return p.name.empty() ? p.email : p.name; }

struct MergeSource {
  std::size_t position;
  const Published* record;
  bool initiator;
};

struct MergeItem {
  const MergeSource* source;
  const fdf::ImportedComment* comment;
  std::string name;
  std::optional<std::string> parent;
};

}  // namespace

std::string MergeReport::summary() const {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < added.size(); ++i) {
    const auto& [who, count] = added[i];
    if (i == 0) {
      parts.push_back(std::to_string(count) + " new comment" + (count == 1 ? "" : "s") + " from " + who);
    } else {
      parts.push_back(std::to_string(count) + " from " + who);
    }
  }
  if (changed) parts.push_back(std::to_string(changed) + " changed");
  if (removed) parts.push_back(std::to_string(removed) + " removed");
  if (parts.empty()) return "No new comments";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

std::expected<Merged, Error> merge(const quorsel_core::document::Document& doc, const ReviewMeta& meta, const Person& user,
                                   std::span<const Published> records) {
  const std::unordered_set<std::string> base(meta.base.begin(), meta.base.end());
  std::unordered_map<std::string, Local> locals;
  std::vector<std::string> local_order;
  for (const auto& a : review_comments(doc)) {
    if (!a.unique_name || !a.reference) continue;
    Local l{merged_from(doc, a), a.modified, a.contents, a.state, *a.reference, base.contains(*a.unique_name)};
    if (locals.insert_or_assign(*a.unique_name, std::move(l)).second) local_order.push_back(*a.unique_name);
  }

  const auto user_key = user.key();
  const auto initiator_key = meta.initiator.key();
  std::vector<MergeSource> sources;
  std::set<std::string> keys_seen;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (r.key == user_key || r.participant.same(user)) continue;
    // A second record under one key (a sync program's conflicted copy) would undo the first.
    if (!keys_seen.insert(r.key).second) continue;
    sources.push_back({i, &r, r.key == initiator_key || r.participant.same(meta.initiator)});
  }

  Merged result;
  bool any_added = false;
  std::map<std::size_t, std::pair<std::string, std::uint64_t>> added;
  const auto page_count = doc.page_count();

  auto bytes = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    std::unordered_map<std::string, obj::ObjRef> names;
    for (const auto& [name, l] : locals) names.emplace(name, l.object);
    std::set<obj::ObjRef> touched;

    std::vector<MergeItem> work;
    for (const auto& s : sources) {
      // Two comments of one name in one file would take turns replacing each other.
      std::unordered_set<std::string> seen;
      for (const auto& c : s.record->comments) {
        if (!c.name || c.page >= page_count) continue;
        auto name = merge_name(*c.name);
        if (!seen.insert(name).second) continue;
        const auto* subtype = c.dict.get("Subtype");
        if (!subtype || !subtype->as_name() || !is_review_subtype(*subtype->as_name())) continue;
        std::optional<std::string> parent;
        if (c.in_reply_to) parent = merge_name(*c.in_reply_to);
        work.push_back({&s, &c, std::move(name), std::move(parent)});
      }
    }

    edit::AnnotationBatch batch(e);
    while (!work.empty()) {
      std::vector<MergeItem> deferred;
      for (const auto& item : work) {
        const auto& c = *item.comment;
        const auto& key = item.source->record->key;
        std::optional<obj::ObjRef> target;
        if (item.parent) {
          const auto parent = names.find(*item.parent);
          if (parent == names.end()) {
            deferred.push_back(item);
            continue;
          }
          target = parent->second;
        }
        const auto from_text = obj::Object::string(quorsel_core::textstr::encode(key));
        if (const auto local = locals.find(item.name); local != locals.end()) {
          const Local& l = local->second;
          const bool may = l.from ? *l.from == key : (item.source->initiator && l.in_base);
          if (!may || touched.contains(l.object)) continue;
          const auto m = merge_text_of(c.dict, "M");
          const bool differs = (m && l.modified != m) || merge_differs(merge_text_of(c.dict, "Contents"), l.contents) ||
                               merge_differs(merge_text_of(c.dict, "State"), l.state);
          if (!differs) continue;
          const auto current = e.dict(l.object).value_or(obj::Dict{});
          auto next = merge_incoming(c, item.name);
          next.set("Type", obj::Object::name("Annot"));
          for (const char* k : {"P", "Popup", "AP"})
            if (const auto* v = current.get(k)) next.set(k, *v);
          if (target) {
            next.set("IRT", obj::Object(*target));
          } else if (const auto* irt = current.get("IRT"); irt && irt->as_ref()) {
            next.set("IRT", *irt);
          }
          next.set(kFromKey, from_text);
          edit::refresh_appearance(e, l.object, std::move(next));
          touched.insert(l.object);
          ++result.report.changed;
          continue;
        }
        if (names.contains(item.name)) continue;
        auto dict = merge_incoming(c, item.name);
        dict.set(kFromKey, from_text);
        if (target) dict.set("IRT", obj::Object(*target));
        const auto ref = TRY(batch.add(c.page, std::move(dict)));
        names.emplace(item.name, ref);
        any_added = true;
        if (!c.dict.contains("StateModel")) {
          auto& entry = added.try_emplace(item.source->position, merge_display(item.source->record->participant), 0).first->second;
          ++entry.second;
        }
      }
      if (deferred.size() == work.size()) break;
      work = std::move(deferred);
    }
    batch.finish();

    std::set<obj::ObjRef> deleted;
    for (const auto& s : sources) {
      std::unordered_set<std::string> present;
      for (const auto& c : s.record->comments)
        if (c.name) present.insert(merge_name(*c.name));
      for (const auto& name : local_order) {
        const Local& l = locals.at(name);
        const bool theirs = l.from ? *l.from == s.record->key : (s.initiator && l.in_base);
        if (!theirs || present.contains(name) || touched.contains(l.object) || deleted.contains(l.object)) continue;
        TRY(edit::delete_annotation(e, l.object));
        deleted.insert(l.object);
        ++result.report.removed;
      }
    }
    return {};
  });
  if (!bytes) return std::unexpected(std::move(bytes).error());
  for (auto& [position, entry] : added) result.report.added.push_back(std::move(entry));
  if (any_added || result.report.changed || result.report.removed) result.bytes = std::move(*bytes);
  return result;
}

}  // namespace quorsel_share::review
