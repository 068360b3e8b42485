#include "core/structure/ocg_rewrite.h"

#include <algorithm>
#include <string>

#include "core/content/content.h"
#include "core/document/document.h"
#include "core/organize/organize.h"
#include "core/structure/docedit.h"
#include "core/structure/layer_values.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"
#include "core/write/limits.h"

namespace quorsel_core::docedit::layers {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using detail::dict_of;
using detail::is_name;

std::vector<std::string> filters_of(const Document& doc, const Dict& d) {
  std::vector<std::string> out;
  const Object* f = d.get("Filter");
  if (!f) return out;
  const Object v = doc.resolve(*f);
  if (const std::string* n = v.as_name()) out.push_back(*n);
  if (const Array* a = v.as_array()) {
    for (const Object& e : *a) {
      const Object n = doc.resolve(e);
      // Anything but a name is no filter we know: left to the parser alone.
      out.push_back(n.as_name() ? *n.as_name() : std::string());
    }
  }
  return out;
}

// The stream decoded by the platform parser; nothing when that fails or when our own decoders
// find that the data stops before its filters' end (the parser takes truncated Flate data with
// only a warning). Filters we do not decode are left to the parser.
std::optional<obj::Bytes> complete_stream(const Document& doc, ObjRef ref) {
  const std::uint64_t limit = limits::application_limits().max_stream_bytes;
  auto data = doc.stream_data(ref, static_cast<std::size_t>(limit));
  if (!data) return std::nullopt;
  const auto d = doc.resolve_dict(ref);
  if (!d) return std::nullopt;
  const auto filters = filters_of(doc, *d);
  if (!filters.empty()) {
    auto raw = doc.raw_stream_data(ref);
    if (!raw) return std::nullopt;
    const auto checked = limits::decode_checked(*raw, filters, limit);
    if (checked && !checked->clean) return std::nullopt;
  }
  return std::move(*data);
}

// The page's content streams joined with a newline, each checked by complete_stream.
std::expected<obj::Bytes, Error> page_bytes(const Document& doc, std::size_t index) {
  const auto page = doc.page_dict(index);
  if (!page) return std::unexpected(Error::no_such_page(index));
  const Object* contents = page->get("Contents");
  if (!contents) return obj::Bytes();
  std::vector<Object> parts;
  if (const ObjRef* r = contents->as_ref()) {
    if (doc.resolve_dict(*r)) {
      parts.push_back(*contents);
    } else if (const Object v = doc.resolve(*contents); const Array* a = v.as_array()) {
      parts = *a;
    }
  } else if (const Array* a = contents->as_array()) {
    parts = *a;
  }
  obj::Bytes out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ObjRef* r = parts[i].as_ref();
    auto data = r ? complete_stream(doc, *r) : std::nullopt;
    if (!data) return std::unexpected(unreadable_page(index));
    if (i > 0) out.push_back('\n');
    out.insert(out.end(), data->begin(), data->end());
  }
  return out;
}

std::string_view as_view(const obj::Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

Error unreadable_page(std::size_t index) {
  return Error::unsupported("Page " + std::to_string(index + 1) +
                            " could not be read completely; nothing was changed.");
}

std::expected<obj::Bytes, Error> page_content(const Document& doc, std::size_t index) {
  auto bytes = TRY(page_bytes(doc, index));
  if (!content::parse_checked(as_view(bytes))) return std::unexpected(unreadable_page(index));
  return bytes;
}

Fate Rewriter::default_fate() const {
  return std::holds_alternative<FlattenMode>(mode_) ? Fate::Unwrap : Fate::Keep;
}

Fate Rewriter::ocg_fate(ObjRef layer) const {
  if (const auto* gone = std::get_if<DeleteMode>(&mode_)) return gone->contains(layer) ? Fate::Drop : Fate::Keep;
  const auto& shown = std::get<FlattenMode>(mode_);
  const auto it = shown.find(layer);
  if (it == shown.end()) return Fate::Unwrap;
  return it->second ? Fate::Unwrap : Fate::Drop;
}

Fate Rewriter::fate(const Object& marking) const {
  const auto v = resolved(edit_, marking);
  const Dict* d = v ? dict_of(*v) : nullptr;
  if (!d) return default_fate();
  if (is_name(d->get("Type"), "OCMD")) {
    std::vector<ObjRef> members;
    if (const Object* ocgs = d->get("OCGs")) {
      const auto m = resolved(edit_, *ocgs);
      if (m && dict_of(*m) && ocgs->as_ref()) members.push_back(*ocgs->as_ref());
      if (m && m->as_array())
        for (const Object& e : *m->as_array())
          if (const ObjRef* r = e.as_ref()) members.push_back(*r);
    }
    if (members.empty()) return default_fate();
    std::vector<Fate> fates;
    for (ObjRef r : members) fates.push_back(ocg_fate(r));
    auto all = [&](auto pred) { return std::all_of(fates.begin(), fates.end(), pred); };
    auto any = [&](auto pred) { return std::any_of(fates.begin(), fates.end(), pred); };
    const auto hidden = [](Fate f) { return f == Fate::Drop; };
    const auto shown = [](Fate f) { return f != Fate::Drop; };
    if (std::holds_alternative<DeleteMode>(mode_)) return all(hidden) ? Fate::Drop : Fate::Keep;
    const auto p = d->get_name("P");
    const std::string_view policy = p ? *p : "AnyOn";
    bool holds = false;
    if (policy == "AllOn")
      holds = all(shown);
    else if (policy == "AnyOff")
      holds = any(hidden);
    else if (policy == "AllOff")
      holds = all(hidden);
    else
      holds = any(shown);
    return holds ? Fate::Unwrap : Fate::Drop;
  }
  if (const ObjRef* r = marking.as_ref()) return ocg_fate(*r);
  return default_fate();
}

Fate Rewriter::xobject_fate(ObjRef ref, std::size_t depth, std::expected<void, Error>& failed) {
  // Recorded first, so that a form drawing itself is not entered again.
  cache_[ref] = Fate::Keep;
  auto o = edit_.object(ref);
  const obj::Stream* s = o ? o->as_stream() : nullptr;
  if (!s) return Fate::Keep;
  const Object* oc = s->dict.get("OC");
  const Fate f = oc ? fate(*oc) : Fate::Keep;
  if (f == Fate::Drop) {
    cache_[ref] = Fate::Drop;
    return f;
  }
  std::optional<obj::Bytes> rewritten;
  if (is_name(s->dict.get("Subtype"), "Form") && depth < kMaxFormDepth) {
    auto data = complete_stream(edit_.document(), ref);
    if (!data) {
      failed = std::unexpected(unreadable_page(page_));
      return f;
    }
    const Dict resources = sub_dict(edit_, s->dict, "Resources");
    auto r = content(as_view(*data), resources, depth + 1);
    if (!r) {
      failed = std::unexpected(std::move(r).error());
      return f;
    }
    rewritten = std::move(*r);
  }
  if (f == Fate::Keep && !rewritten) return f;
  Dict d = s->dict;
  if (f == Fate::Unwrap) d.remove("OC");
  if (rewritten) {
    for (std::string_view key : {"Filter", "DecodeParms", "Length"}) d.remove(key);
    edit_.update().set(ref, Object(obj::Stream::deflated(std::move(d), *rewritten)));
  } else {
    edit_.update().set(ref, Object(obj::Stream{std::move(d), s->data}));
  }
  return f;
}

std::expected<std::optional<obj::Bytes>, Error> Rewriter::content(std::string_view bytes,
                                                                  const Dict& resources,
                                                                  std::size_t depth) {
  const Dict properties = sub_dict(edit_, resources, "Properties");
  const Dict xobjects = sub_dict(edit_, resources, "XObject");
  auto ops = content::parse_checked(bytes);
  if (!ops) return std::unexpected(unreadable_page(page_));

  std::vector<content::Op> out;
  out.reserve(ops->size());
  std::vector<Mark> stack;
  bool changed = false;
  bool skipping = false;
  for (content::Op& op : *ops) {
    const std::string& k = op.op;
    if (skipping) {
      if (k == "BDC" || k == "BMC") {
        stack.push_back(Mark::Inside);
      } else if (k == "EMC" && !stack.empty()) {
        const Mark m = stack.back();
        stack.pop_back();
        if (m == Mark::Dropped) skipping = false;
      }
      continue;
    }
    if (k == "BDC" && !op.operands.empty() && is_name(&op.operands[0], "OC")) {
      Fate f = default_fate();
      if (op.operands.size() >= 2) {
        const Object& v = op.operands[1];
        if (v.as_dict()) {
          f = fate(v);
        } else if (const std::string* name = v.as_name()) {
          if (const Object* p = properties.get(*name)) f = fate(*p);
        }
      }
      switch (f) {
        case Fate::Drop:
          ++removed_;
          stack.push_back(Mark::Dropped);
          skipping = true;
          changed = true;
          break;
        case Fate::Unwrap:
          stack.push_back(Mark::Unwrapped);
          changed = true;
          break;
        case Fate::Keep:
          stack.push_back(Mark::Kept);
          out.push_back(std::move(op));
          break;
      }
      continue;
    }
    if (k == "BDC" || k == "BMC") {
      stack.push_back(Mark::Kept);
      out.push_back(std::move(op));
      continue;
    }
    if (k == "EMC") {
      if (stack.empty()) {
        out.push_back(std::move(op));
        continue;
      }
      const Mark m = stack.back();
      stack.pop_back();
      if (m == Mark::Kept) out.push_back(std::move(op));
      continue;
    }
    if (k == "Do" && !op.operands.empty() && op.operands[0].as_name()) {
      const Object* x = xobjects.get(*op.operands[0].as_name());
      if (const ObjRef* r = x ? x->as_ref() : nullptr) {
        Fate f = Fate::Keep;
        if (auto it = cache_.find(*r); it != cache_.end()) {
          f = it->second;
        } else {
          std::expected<void, Error> failed;
          f = xobject_fate(*r, depth, failed);
          if (!failed) return std::unexpected(std::move(failed).error());
        }
        if (f == Fate::Drop) {
          ++removed_;
          changed = true;
          continue;
        }
      }
    }
    out.push_back(std::move(op));
  }
  if (!changed) return std::optional<obj::Bytes>();
  return std::optional<obj::Bytes>(content::serialize(out));
}

std::expected<void, Error> Rewriter::page(std::size_t index) {
  const Document& doc = edit_.document();
  const auto ref = doc.page_ref(index);
  if (!ref) return std::unexpected(Error::no_such_page(index));
  page_ = index;
  const obj::Bytes bytes = TRY(page_bytes(doc, index));
  const auto flat = organize::flattened_page(doc, *ref);
  if (!flat) return std::unexpected(Error::no_such_page(index));
  const Dict resources = sub_dict(edit_, *flat, "Resources");
  const auto rewritten = TRY(content(as_view(bytes), resources, 0));
  auto found = edit_.dict(*ref);
  if (!found) return std::unexpected(Error::no_such_page(index));
  Dict page = std::move(*found);
  bool write = false;
  if (rewritten) {
    const ObjRef stream = edit_.update().alloc();
    edit_.update().set(stream, Object(obj::Stream::deflated(Dict(), *rewritten)));
    page.set("Contents", Object(stream));
    write = true;
  }
  if (page.contains("Annots")) {
    Array kept;
    bool dropped = false;
    for (const Object& e : sub_array(edit_, page, "Annots")) {
      const ObjRef* ar = e.as_ref();
      auto ad = ar ? edit_.dict(*ar) : std::nullopt;
      const Object* oc = ad ? ad->get("OC") : nullptr;
      if (!oc) {
        kept.push_back(e);
        continue;
      }
      switch (fate(*oc)) {
        case Fate::Keep:
          kept.push_back(e);
          break;
        case Fate::Unwrap:
          ad->remove("OC");
          edit_.update().set(*ar, Object(std::move(*ad)));
          kept.push_back(e);
          break;
        case Fate::Drop:
          ++removed_;
          dropped = true;
          break;
      }
    }
    if (dropped) {
      page.set("Annots", Object(std::move(kept)));
      write = true;
    }
  }
  if (write) edit_.update().set(*ref, Object(std::move(page)));
  return {};
}

std::expected<void, Error> Rewriter::all_pages() {
  const std::size_t n = edit_.document().page_count();
  for (std::size_t i = 0; i < n; ++i) TRY(page(i));
  return {};
}

}  // namespace quorsel_core::docedit::layers
