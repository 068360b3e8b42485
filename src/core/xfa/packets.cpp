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

const fdf::Element* xfa_top_or_found(const fdf::Element& top, std::string_view name) {
  return find(top, name);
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
  auto top = parse_packet_text(joined);
  if (!top) return std::unexpected(std::move(top.error()));
  std::optional<fdf::Element> joined_datasets;
  if (*top) {
    if (const fdf::Element* t = xfa_top_or_found(**top, "template")) out.template_ = t->clone();
    if (const fdf::Element* d = xfa_top_or_found(**top, "datasets")) joined_datasets = d->clone();
  }

  for (const XfaPacketEntry& p : list) {
    if (p.name == "datasets") out.datasets_ref = p.ref;
    if (p.name == "template" && !out.template_) {
      auto t = text_of(p.ref);
      if (!t) return std::unexpected(std::move(t.error()));
      if (!**t) continue;
      auto alone = parse_packet_text(***t);
      if (!alone) return std::unexpected(std::move(alone.error()));
      if (*alone)
        if (const fdf::Element* e = find(**alone, "template")) out.template_ = e->clone();
    }
  }
  // The datasets packet that write-back writes into wins over older datasets in the joined text.
  if (out.datasets_ref) {
    auto t = text_of(*out.datasets_ref);
    if (!t) return std::unexpected(std::move(t.error()));
    if (**t) {
      auto alone = parse_packet_text(***t);
      if (!alone) return std::unexpected(std::move(alone.error()));
      if (*alone)
        if (const fdf::Element* e = find(**alone, "datasets")) out.datasets = e->clone();
    }
  }
  if (!out.datasets) out.datasets = std::move(joined_datasets);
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
