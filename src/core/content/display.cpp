#include "core/content/display.h"

#include <utility>

#include "core/content/content.h"
#include "core/organize/organize.h"

namespace quorsel_core::display {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

// A direct dictionary, or the dictionary a reference names as the edit sees it.
std::optional<Dict> resolve_dict(const edit::Edit& edit, const Object* value) {
  if (!value) return std::nullopt;
  if (auto* d = value->as_dict()) return *d;
  if (auto* r = value->as_ref()) {
    auto o = edit.object(*r);
    if (o && o->as_dict()) return std::move(*o->as_dict());
  }
  return std::nullopt;
}

bool nonzero_number(const Object* o) {
  if (!o) return false;
  if (auto* i = o->as_int()) return *i != 0;
  if (auto* r = o->as_real()) return *r != 0.0;
  return false;
}

bool thin_graphics_states(edit::Edit& edit, const Dict& ext, Handled& handled) {
  bool wrote = false;
  for (const auto& entry : ext) {
    auto* ref = entry.value.as_ref();
    if (!ref || !handled.insert(*ref).second) continue;
    // Only a plain dictionary: storing a stream's dictionary alone would drop its data.
    auto gs = edit.object(*ref);
    Dict* dict = gs ? gs->as_dict() : nullptr;
    if (!dict || !nonzero_number(dict->get("LW"))) continue;
    dict->set("LW", Object(std::int64_t{0}));
    edit.update().set(*ref, std::move(*gs));
    wrote = true;
  }
  return wrote;
}

bool thin_forms(edit::Edit& edit, const Dict& xobjects, Handled& handled, int depth) {
  bool wrote = false;
  for (const auto& entry : xobjects) {
    auto* ref = entry.value.as_ref();
    if (!ref || handled.contains(*ref)) continue;
    auto o = edit.object(*ref);
    auto* s = o ? o->as_stream() : nullptr;
    if (!s || s->dict.get_name("Subtype") != "Form") {
      handled.insert(*ref);
      continue;
    }
    wrote |= thin_stream(edit, *ref, handled, true);
    if (auto* res = s->dict.get("Resources")) wrote |= thin_resources(edit, *res, handled, depth + 1);
  }
  return wrote;
}

}  // namespace

bool thin_stream(edit::Edit& edit, ObjRef ref, Handled& handled, bool prefix) {
  if (!handled.insert(ref).second) return false;
  auto data = edit.document().stream_data(ref);
  if (!data) return false;
  auto o = edit.object(ref);
  auto* s = o ? o->as_stream() : nullptr;
  if (!s) return false;

  Dict dict = std::move(s->dict);
  for (auto key : {"Filter", "DecodeParms", "Length", "DL"}) dict.remove(key);

  auto ops = content::parse(*data);
  for (auto& op : ops) {
    if (op.op == "w") op.operands = {Object(std::int64_t{0})};
  }
  obj::Bytes out;
  // Sets the initial line width too, which a stream that never says "w" inherits as 1.
  if (prefix) out = {'0', ' ', 'w', '\n'};
  auto body = content::serialize(ops);
  out.insert(out.end(), body.begin(), body.end());

  edit.update().set(ref, Object(obj::Stream::deflated(std::move(dict), out)));
  return true;
}

bool thin_resources(edit::Edit& edit, const Object& resources, Handled& handled, int depth) {
  if (depth > kMaxResourceDepth) return false;
  auto res = resolve_dict(edit, &resources);
  if (!res) return false;
  bool wrote = false;
  if (auto ext = resolve_dict(edit, res->get("ExtGState"))) wrote |= thin_graphics_states(edit, *ext, handled);
  if (auto xobj = resolve_dict(edit, res->get("XObject"))) wrote |= thin_forms(edit, *xobj, handled, depth);
  return wrote;
}

std::expected<std::optional<std::vector<std::uint8_t>>, Error> hairlines(const document::Document& doc) {
  auto edit = edit::Edit::create(doc);
  if (!edit) return std::unexpected(std::move(edit).error());

  Handled handled;
  bool wrote = false;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    auto ref = doc.page_ref(i);
    if (!ref) continue;
    auto page = organize::flattened_page(doc, *ref);
    if (!page) continue;
    if (auto* contents = page->get("Contents")) {
      if (auto* r = contents->as_ref()) {
        wrote |= thin_stream(*edit, *r, handled, true);
      } else if (auto* arr = contents->as_array()) {
        bool first = true;
        for (const auto& item : *arr) {
          auto* r = item.as_ref();
          if (!r) continue;
          wrote |= thin_stream(*edit, *r, handled, first);
          first = false;
        }
      }
    }
    if (auto* res = page->get("Resources")) wrote |= thin_resources(*edit, *res, handled, 0);
  }
  if (!wrote) return std::nullopt;
  auto bytes = std::move(*edit).finish();
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return std::optional(std::move(*bytes));
}

}  // namespace quorsel_core::display
