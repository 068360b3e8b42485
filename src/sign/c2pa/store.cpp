#include "sign/c2pa/store.h"

#include <algorithm>

#include "core/syntax/try.h"
#include "core/syntax/utf8.h"

namespace quorsel_sign::c2pa {

jumbf::Uuid box_type(std::string_view letters) {
  jumbf::Uuid out{0, 0, 0, 0, 0x00, 0x11, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  for (std::size_t i = 0; i < 4 && i < letters.size(); ++i) out[i] = static_cast<std::uint8_t>(letters[i]);
  return out;
}

bool is_type(const jumbf::SuperBox& box, std::string_view letters) { return box.uuid == box_type(letters); }

namespace {

std::vector<std::uint8_t> store_copy(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

const jumbf::SuperBox* store_first_super(const jumbf::SuperBox& box, std::string_view letters) {
  for (const auto* s : box.supers()) {
    if (is_type(*s, letters)) return s;
  }
  return nullptr;
}

// UTF-8 with every maximal broken subpart replaced by U+FFFD.
std::string store_lossy_utf8(std::span<const std::uint8_t> s) {
  return quorsel_core::utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

std::expected<Manifest, std::string> store_read_manifest(const jumbf::SuperBox& box) {
  Manifest m;
  m.label = box.label.value_or("");
  m.update = is_type(box, "c2um");
  const auto* claim = store_first_super(box, "c2cl");
  if (!claim) return std::unexpected("manifest " + m.label + " has no claim");
  const auto* claim_cbor = claim->first_plain("cbor");
  if (!claim_cbor) return std::unexpected("the claim is not CBOR");
  auto decoded = cbor::decode(claim_cbor->data);
  if (!decoded) return std::unexpected("the claim cannot be read: " + decoded.error().display());
  m.claim = std::move(*decoded);
  m.claim_bytes = store_copy(claim_cbor->data);
  if (const auto* store = store_first_super(box, "c2as")) {
    for (const auto* a : store->supers()) {
      m.assertions.push_back(Assertion{a->label.value_or(""), store_copy(a->data), content_of(*a)});
    }
  }
  if (const auto* sig = store_first_super(box, "c2cs")) {
    if (const auto* cose = sig->first_plain("cbor")) m.signature = store_copy(cose->data);
  }
  m.data = store_copy(box.data);
  m.claim_label = claim->label.value_or("");
  m.claim_data = store_copy(claim->data);
  return m;
}

}  // namespace

std::expected<std::vector<Manifest>, std::string> parse_store(std::span<const std::uint8_t> bytes) {
  auto top = jumbf::parse_superbox(bytes);
  if (!top) return std::unexpected("JUMBF: " + top.error());
  if (!is_type(*top, "c2pa")) return std::unexpected("this is not a C2PA manifest store");
  std::vector<Manifest> out;
  for (const auto* child : top->supers()) {
    if (!is_type(*child, "c2ma") && !is_type(*child, "c2um")) continue;
    out.push_back(TRY(store_read_manifest(*child)));
  }
  if (out.empty()) return std::unexpected("the manifest store has no manifests");
  return out;
}

AssertionContent content_of(const jumbf::SuperBox& assertion) {
  if (is_type(assertion, "json")) {
    if (const auto* j = assertion.first_plain("json")) return JsonContent{store_lossy_utf8(j->data)};
    return Opaque{};
  }
  if (is_type(assertion, "cbor")) {
    const auto* c = assertion.first_plain("cbor");
    if (!c) return Opaque{};
    auto v = cbor::decode(c->data);
    if (!v) return Opaque{};
    return std::move(*v);
  }
  return Opaque{};
}

std::string_view Assertion::kind() const {
  const std::string_view l = label;
  const auto at = l.rfind("__");
  if (at == std::string_view::npos) return l;
  const auto tail = l.substr(at + 2);
  if (tail.empty()) return l;
  for (const char c : tail) {
    if (c < '0' || c > '9') return l;
  }
  return l.substr(0, at);
}

}  // namespace quorsel_sign::c2pa
