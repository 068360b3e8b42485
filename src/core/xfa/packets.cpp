#include "core/xfa/packets.h"

#include <map>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/forms/acroform.h"
#include "core/syntax/utf8.h"
#include "core/write/limits.h"

namespace quorsel_core::xfa {

namespace {

struct XfaPacketEntry {
  std::string name;
  obj::ObjRef ref;
};

std::size_t packet_stream_limit() {
  const std::uint64_t limit = limits::application_limits().max_stream_bytes;
  return limit > static_cast<std::uint64_t>(static_cast<std::size_t>(-1)) ? static_cast<std::size_t>(-1)
                                                                          : static_cast<std::size_t>(limit);
}

// A parse of one text; a refusal for a bound fails, any other refusal is just no element.
std::expected<std::optional<fdf::Element>, Error> parse_packet_text(std::string_view text) {
  auto parsed = fdf::parse_xml(text);
  if (parsed) return std::optional<fdf::Element>(std::move(*parsed));
  if (!parsed.error().reason.empty()) return std::unexpected(too_large(parsed.error().reason));
  return std::optional<fdf::Element>();
}

// The packet `name` of a parsed text: its root when that is the packet, else the root's first
// child of that name (the root being <xdp:xdp>).
const fdf::Element* packet_named(const fdf::Element& top, std::string_view name) {
  if (top.local_name() == name) return &top;
  for (const fdf::Element& child : top.children) {
    if (child.local_name() == name) return &child;
  }
  return nullptr;
}

}  // namespace

Error too_large(std::string_view bound) {
  return Error::malformed("XFA form too large: " + std::string(bound));
}

std::optional<obj::Dict> acroform(const document::Document& doc) { return forms::acroform(doc); }

std::expected<std::optional<std::string>, Error> stream_text(const document::Document& doc, obj::ObjRef ref) {
  const std::size_t limit = packet_stream_limit();
  auto data = doc.stream_data(ref, limit);
  if (!data) {
    // The platform's message for a stream cut off at the limit; every other failure is an
    // unreadable stream, which a reader just skips.
    const std::string* message = data.error().text();
    if (message && message->find("exceeds the limit") != std::string::npos)
      return std::unexpected(too_large("a packet decodes past the stream limit of " + std::to_string(limit) + " bytes"));
    return std::optional<std::string>();
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  return std::optional<std::string>(utf8::decode_lossy(bytes));
}

std::expected<std::optional<Packets>, Error> packets(const document::Document& doc) {
  const std::optional<obj::Dict> form = acroform(doc);
  if (!form) return std::optional<Packets>();
  const obj::Object* entry = form->get("XFA");
  if (!entry) return std::optional<Packets>();

  std::vector<XfaPacketEntry> list;
  obj::Object followed;
  const obj::Array* array = entry->as_array();
  if (!array) {
    const obj::ObjRef* ref = entry->as_ref();
    if (!ref) return std::optional<Packets>();
    followed = doc.resolve(*entry);
    array = followed.as_array();
    if (!array) list.push_back({"xdp", *ref});
  }
  if (array) {
    for (std::size_t i = 0; i + 1 < array->size(); i += 2) {
      const std::string* name = (*array)[i].as_string();
      const obj::ObjRef* ref = (*array)[i + 1].as_ref();
      if (name && ref) list.push_back({utf8::decode_lossy(*name), *ref});
    }
  }

  // One decode per stream, however often the array names it.
  std::map<obj::ObjRef, std::optional<std::string>> texts;
  auto text_of = [&](obj::ObjRef ref) -> std::expected<const std::optional<std::string>*, Error> {
    auto it = texts.find(ref);
    if (it == texts.end()) {
      auto t = stream_text(doc, ref);
      if (!t) return std::unexpected(std::move(t.error()));
      it = texts.emplace(ref, std::move(*t)).first;
    }
    return &it->second;
  };

  const std::size_t limit = packet_stream_limit();
  std::string joined;
  for (const XfaPacketEntry& p : list) {
    auto t = text_of(p.ref);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!**t) continue;
    if ((**t)->size() > limit - joined.size())
      return std::unexpected(too_large("the packets join past the stream limit of " + std::to_string(limit) + " bytes"));
    joined += ***t;
  }

  Packets out;
  out.text_size = joined.size();
  // A packet is the one the XFA entry lists under its name (the last such for datasets, which
  // write-back writes into), never an element of that name inside another packet: a
  // designer's config packet holds a <template> of its own.
  const auto listed = [&](std::string_view name) -> std::expected<std::optional<fdf::Element>, Error> {
    const XfaPacketEntry* chosen = nullptr;
    for (const XfaPacketEntry& p : list) {
      if (p.name == name && (!chosen || name == "datasets")) chosen = &p;
    }
    if (!chosen) return std::optional<fdf::Element>();
    auto t = text_of(chosen->ref);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!**t) return std::optional<fdf::Element>();
    auto alone = parse_packet_text(***t);
    if (!alone) return std::unexpected(std::move(alone.error()));
    if (!*alone) return std::optional<fdf::Element>();
    if (const fdf::Element* e = packet_named(**alone, name)) return std::optional<fdf::Element>(e->clone());
    return std::optional<fdf::Element>();
  };
  for (const XfaPacketEntry& p : list) {
    if (p.name == "datasets") out.datasets_ref = p.ref;
  }
  auto listed_template = listed("template");
  if (!listed_template) return std::unexpected(std::move(listed_template.error()));
  out.template_ = std::move(*listed_template);
  auto listed_datasets = listed("datasets");
  if (!listed_datasets) return std::unexpected(std::move(listed_datasets.error()));
  out.datasets = std::move(*listed_datasets);
  if (!out.template_ || !out.datasets) {
    // One stream holding the whole XDP, or packets the array does not name: the packets are
    // the children of the joined document's root.
    auto top = parse_packet_text(joined);
    if (!top) return std::unexpected(std::move(top.error()));
    if (*top) {
      if (!out.template_)
        if (const fdf::Element* t = packet_named(**top, "template")) out.template_ = t->clone();
      if (!out.datasets)
        if (const fdf::Element* d = packet_named(**top, "datasets")) out.datasets = d->clone();
    }
  }
  return std::optional<Packets>(std::move(out));
}

const fdf::Element* find(const fdf::Element& element, std::string_view name) {
  // Iterative pre-order: hand-built trees may be deeper than the reader allows.
  std::vector<const fdf::Element*> stack{&element};
  while (!stack.empty()) {
    const fdf::Element* e = stack.back();
    stack.pop_back();
    if (e->local_name() == name) return e;
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

const fdf::Element* find_global(const fdf::Element& element, std::string_view name) {
  // Each level of a subtree is searched before going deeper: a child named `name` wins over
  // anything below its earlier siblings.
  std::vector<const fdf::Element*> stack{&element};
  while (!stack.empty()) {
    const fdf::Element* e = stack.back();
    stack.pop_back();
    if (const fdf::Element* c = e->child(name)) return c;
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

bool is_dynamic(const document::Document& doc) {
  const auto read = packets(doc);
  if (read) {
    if (!*read || !(*read)->template_) return false;
  } else {
    // Past a bound: decided as if a template had been read, but only for a form with XFA.
    const std::optional<obj::Dict> f = acroform(doc);
    if (!f || !f->get("XFA")) return false;
  }
  if (const auto root = doc.parser_root()) {
    if (const auto catalog = doc.dict_entries(*root, {"NeedsRendering"}))
      if (const obj::Object* nr = catalog->get("NeedsRendering")) {
        const obj::Object v = doc.resolve(*nr);
        if (const bool* b = v.as_bool(); b && *b) return true;
      }
  }
  const std::optional<obj::Dict> form = acroform(doc);
  if (!form) return false;
  const obj::Object* fields = form->get("Fields");
  if (!fields) return true;
  obj::Object value = *fields;
  if (const obj::ObjRef* r = fields->as_ref()) value = doc.resolve(obj::Object(*r));
  const obj::Array* a = value.as_array();
  return !a || a->empty();
}

}  // namespace quorsel_core::xfa
