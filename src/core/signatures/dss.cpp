#include "core/signatures/dss.h"

#include <openssl/evp.h>

#include <array>
#include <optional>

#include "core/forms/decode.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::signatures {
namespace dss_impl {
namespace {

// One item of a store array: its decoded bytes and the reference it is listed under (none
// for a stream given directly in the array).
struct StoredItem {
  std::vector<std::uint8_t> bytes;
  std::optional<obj::ObjRef> ref;
};

struct Kind {
  const char* array_key;  // in the store
  const char* entry_key;  // in a VRI entry
};
constexpr std::array<Kind, 3> kKinds{{{"Certs", "Cert"}, {"OCSPs", "OCSP"}, {"CRLs", "CRL"}}};

// The items of one array of the store: elements in order up to the first that is not a
// readable stream.
std::vector<StoredItem> read_items(const document::Document& doc, const obj::Dict& store, std::string_view key) {
  std::vector<StoredItem> out;
  const obj::Object* v = store.get(key);
  if (!v) return out;
  const obj::Object resolved = doc.resolve(*v);
  const obj::Array* items = resolved.as_array();
  if (!items) return out;
  for (const obj::Object& element : *items) {
    if (const obj::ObjRef* r = element.as_ref()) {
      auto data = doc.stream_data(*r);
      if (!data) break;
      out.push_back(StoredItem{std::move(*data), *r});
    } else if (const obj::Stream* s = element.as_stream()) {
      auto data = forms::decode_stream(*s);
      if (!data) break;
      out.push_back(StoredItem{std::move(*data), std::nullopt});
    } else {
      break;
    }
  }
  return out;
}

std::optional<obj::Dict> store_of(const document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  const obj::Object catalog = doc.resolve(obj::Object(*root));
  const obj::Dict* c = catalog.as_dict();
  const obj::Object* d = c ? c->get("DSS") : nullptr;
  if (!d) return std::nullopt;
  obj::Object store = doc.resolve(*d);
  if (obj::Dict* s = store.as_dict()) return std::move(*s);
  return std::nullopt;
}

// An array entry of a dictionary in this edit: the array itself or the one a reference names.
obj::Array array_in(const edit::Edit& e, const obj::Dict& d, std::string_view key) {
  const obj::Object* v = d.get(key);
  if (!v) return {};
  if (const obj::Array* a = v->as_array()) return *a;
  if (const obj::ObjRef* r = v->as_ref()) {
    if (auto o = e.object(*r)) {
      if (const obj::Array* a = o->as_array()) return *a;
    }
  }
  return {};
}

obj::Dict dict_in(const edit::Edit& e, const obj::Dict& d, std::string_view key) {
  const obj::Object* v = d.get(key);
  if (!v) return {};
  if (const obj::Dict* direct = v->as_dict()) return *direct;
  if (const obj::ObjRef* r = v->as_ref()) return e.dict(*r).value_or(obj::Dict());
  return {};
}

}  // namespace
}  // namespace dss_impl

Dss dss(const document::Document& doc) {
  namespace h = dss_impl;
  Dss out;
  const auto store = h::store_of(doc);
  if (!store) return out;
  std::vector<std::vector<std::uint8_t>>* lists[] = {&out.certs, &out.ocsps, &out.crls};
  for (std::size_t k = 0; k < h::kKinds.size(); ++k) {
    for (auto& item : h::read_items(doc, *store, h::kKinds[k].array_key)) lists[k]->push_back(std::move(item.bytes));
  }
  return out;
}

std::string vri_key(std::span<const std::uint8_t> contents) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(contents.data(), contents.size(), md, &len, EVP_sha1(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0x0F]);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> add_dss(const document::Document& doc,
                                                        std::span<const std::uint8_t> contents, const Dss& items) {
  namespace h = dss_impl;
  using obj::Array;
  using obj::Dict;
  using obj::Object;
  using obj::ObjRef;

  const auto read_store = h::store_of(doc);
  auto edit = TRY(edit::Edit::create(doc));
  auto& update = edit.update();
  auto catalog = edit.dict(update.root());
  if (!catalog) return std::unexpected(Error::malformed("catalog"));

  std::optional<ObjRef> store_ref;
  Dict store;
  if (const Object* d = catalog->get("DSS")) {
    if (const Dict* direct = d->as_dict()) {
      store = *direct;
    } else if (const ObjRef* r = d->as_ref()) {
      store_ref = *r;
      store = edit.dict(*r).value_or(Dict());
    } else {
      store = Dict::typed("DSS");
    }
  } else {
    store = Dict::typed("DSS");
  }

  const std::string key = vri_key(contents);
  Dict vri = h::dict_in(edit, store, "VRI");
  // The signature's earlier entry: what it listed stays listed.
  const Dict earlier = [&] {
    const Object* e = vri.get(key);
    if (!e) return Dict();
    if (const Dict* d = e->as_dict()) return *d;
    if (const ObjRef* r = e->as_ref()) return edit.dict(*r).value_or(Dict());
    return Dict();
  }();

  const std::vector<std::vector<std::uint8_t>>* given[] = {&items.certs, &items.ocsps, &items.crls};
  Dict entry;
  for (std::size_t k = 0; k < h::kKinds.size(); ++k) {
    const auto stored = read_store ? h::read_items(doc, *read_store, h::kKinds[k].array_key)
                                   : std::vector<h::StoredItem>{};
    Array list = h::array_in(edit, store, h::kKinds[k].array_key);
    Array refs = h::array_in(edit, earlier, h::kKinds[k].entry_key);
    const auto listed = [&](ObjRef r) {
      return std::any_of(refs.begin(), refs.end(), [&](const Object& o) { return o.as_ref() && *o.as_ref() == r; });
    };
    for (const auto& item : *given[k]) {
      const auto same = std::find_if(stored.begin(), stored.end(), [&](const h::StoredItem& s) { return s.bytes == item; });
      if (same != stored.end()) {
        // Held already: the entry names the stored copy.
        if (same->ref && !listed(*same->ref)) refs.emplace_back(*same->ref);
        continue;
      }
      const ObjRef r = update.alloc();
      update.set(r, Object(obj::Stream::deflated(Dict(), item)));
      list.emplace_back(r);
      refs.emplace_back(r);
    }
    if (!list.empty()) store.set(h::kKinds[k].array_key, Object(std::move(list)));
    if (!refs.empty()) entry.set(h::kKinds[k].entry_key, Object(std::move(refs)));
  }
  if (!entry.empty()) {
    entry.set("TU", Object::string(textstr::now_pdf_date()));
    vri.set(key, Object(std::move(entry)));
    store.set("VRI", Object(std::move(vri)));
  }

  if (store_ref) {
    update.set(*store_ref, Object(std::move(store)));
  } else {
    const ObjRef r = update.alloc();
    update.set(r, Object(std::move(store)));
    catalog->set("DSS", r);
    update.set(update.root(), Object(std::move(*catalog)));
  }
  return std::move(edit).finish();
}

}  // namespace quorsel_core::signatures
