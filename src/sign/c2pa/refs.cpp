#include "sign/c2pa/refs.h"

#include "sign/c2pa/cose.h"
#include "sign/certs/certs.h"

namespace quorsel_sign::c2pa {

namespace {

constexpr std::string_view kSelf = "self#jumbf=";
constexpr std::string_view kClaimV1 = "c2pa.claim";  // a 2.x claim box is labelled "c2pa.claim.v2"

const cbor::Value& refs_untag(const cbor::Value& v) {
  const cbor::Value* p = &v;
  while (const auto* t = p->get<cbor::Tag>()) {
    if (!t->inner) break;
    p = t->inner.get();
  }
  return *p;
}

bool refs_digest_matches(const HashedUri& ref, rawsig::Hash h, std::span<const std::uint8_t> data) {
  return rawsig::digest(h, data) == ref.hash;
}

// The parent's verified list, or the text of the first reference that fails.
std::expected<std::vector<const Assertion*>, std::string> refs_parent_list(std::span<const Manifest> store,
                                                                           const Manifest& parent) {
  std::vector<const Assertion*> out;
  const auto alg = text_value(parent.claim, "alg");
  for (const auto* element : assertion_refs(parent.claim)) {
    const auto ref = read_hashed_uri(*element, alg);
    const auto found = resolve(store, parent, ref.url);
    const auto h = hash_named(ref.alg);
    if (!found || found->kind != Found::Kind::Assertion || !h || !refs_digest_matches(ref, *h, found->assertion->data)) {
      return std::unexpected("the assertion " + ref.url + " of manifest " + parent.label + " is missing or changed");
    }
    out.push_back(found->assertion);
  }
  return out;
}

}  // namespace

const cbor::Value* lookup(const cbor::Value& v, std::string_view key) { return refs_untag(v).find(key); }

std::optional<std::string> text_value(const cbor::Value& v, std::string_view key) {
  const auto* found = lookup(v, key);
  if (!found) return std::nullopt;
  if (const auto* t = found->get<cbor::Text>()) return *t;
  return std::nullopt;
}

std::optional<rawsig::Hash> hash_named(std::string_view name) {
  if (name == "sha256") return rawsig::Hash::Sha256;
  if (name == "sha384") return rawsig::Hash::Sha384;
  if (name == "sha512") return rawsig::Hash::Sha512;
  return std::nullopt;
}

HashedUri read_hashed_uri(const cbor::Value& v, const std::optional<std::string>& default_alg) {
  HashedUri out;
  out.url = text_value(v, "url").value_or("");
  out.alg = text_value(v, "alg").value_or(default_alg.value_or("sha256"));
  if (const auto* h = lookup(v, "hash")) {
    if (const auto* b = h->get<cbor::ByteString>()) out.hash = *b;
  }
  return out;
}

std::vector<const cbor::Value*> assertion_refs(const cbor::Value& claim) {
  std::vector<const cbor::Value*> out;
  for (const char* key : {"assertions", "created_assertions", "gathered_assertions"}) {
    const auto* list = lookup(claim, key);
    const auto* arr = list ? list->get<cbor::Array>() : nullptr;
    if (!arr) continue;
    for (const auto& e : *arr) out.push_back(&e);
  }
  return out;
}

std::optional<Found> resolve(std::span<const Manifest> store, const Manifest& current, std::string_view uri) {
  if (!uri.starts_with(kSelf)) return std::nullopt;
  std::string_view path = uri.substr(kSelf.size());
  const Manifest* target = &current;
  std::string_view rest;
  constexpr std::string_view kByLabel = "/c2pa/";
  if (path.starts_with(kByLabel)) {
    const auto after = path.substr(kByLabel.size());
    const auto slash = after.find('/');
    const auto label = after.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : after.substr(slash + 1);
    target = nullptr;
    for (const auto& m : store) {
      if (m.label == label) {
        target = &m;
        break;
      }
    }
    if (!target) return std::nullopt;
  } else {
    const auto first = path.find_first_not_of('/');
    rest = first == std::string_view::npos ? std::string_view{} : path.substr(first);
  }
  Found f;
  f.manifest = target;
  constexpr std::string_view kAssertions = "c2pa.assertions/";
  if (rest.empty()) {
    f.kind = Found::Kind::Manifest;
  } else if (rest.starts_with(kAssertions)) {
    const auto label = rest.substr(kAssertions.size());
    for (const auto& a : target->assertions) {
      if (a.label == label) {
        f.kind = Found::Kind::Assertion;
        f.assertion = &a;
        return f;
      }
    }
    return std::nullopt;
  } else if (rest == "c2pa.claim" || rest == "c2pa.claim.v2") {
    f.kind = Found::Kind::Claim;
  } else if (rest == "c2pa.signature") {
    f.kind = Found::Kind::Signature;
  } else {
    return std::nullopt;
  }
  return f;
}

std::expected<const Manifest*, std::string> ingredient_manifest(std::span<const Manifest> store,
                                                                const Manifest& current,
                                                                const cbor::Value& ingredient,
                                                                const std::optional<std::string>& default_alg) {
  const cbor::Value* uri = lookup(ingredient, "c2pa_manifest");
  if (!uri) uri = lookup(ingredient, "activeManifest");
  if (!uri) return std::unexpected(std::string("no manifest"));
  const auto ref = read_hashed_uri(*uri, default_alg);
  const auto found = resolve(store, current, ref.url);
  if (!found || (found->kind != Found::Kind::Manifest && found->kind != Found::Kind::Claim)) {
    return std::unexpected(std::string("its manifest is not in this file"));
  }
  const auto h = hash_named(ref.alg);
  if (!h) return std::unexpected("the hash algorithm " + ref.alg + " is not supported");
  if (refs_digest_matches(ref, *h, found->manifest->data)) return found->manifest;
  if (refs_digest_matches(ref, *h, found->manifest->claim_data)) return found->manifest;
  // Writers of the 1.x form recorded the hash of the claim's cbor box content, the encoded
  // claim alone; other verifiers accept it for such claims, and so do we.
  if (found->manifest->claim_label == kClaimV1 && refs_digest_matches(ref, *h, found->manifest->claim_bytes))
    return found->manifest;
  return std::unexpected(std::string("its manifest does not match the recorded hash"));
}

IngredientStatus ingredient_status(std::span<const Manifest> store, const Manifest& active,
                                   const cbor::Value& ingredient, const std::optional<std::string>& default_alg) {
  IngredientStatus out;
  if (!lookup(ingredient, "c2pa_manifest") && !lookup(ingredient, "activeManifest")) return out;
  const auto m = ingredient_manifest(store, active, ingredient, default_alg);
  if (!m) {
    out.status = m.error();
    return out;
  }
  out.manifest = (*m)->label;
  const auto sig = check_signature(**m);
  if (!sig) {
    out.status = sig.error();
  } else if (sig->matches) {
    out.status = "signed by " + cert_info(sig->cose.certificates.front()).name;
  } else {
    out.status = "its claim signature does not match";
  }
  return out;
}

UpdateChain follow_updates(std::span<const Manifest> store, const Manifest& active,
                           std::vector<const Assertion*> verified, std::optional<std::string> alg) {
  UpdateChain out;
  out.verified = std::move(verified);
  out.alg = std::move(alg);
  const Manifest* current = &active;
  for (int step = 0; step < kMaxUpdateSteps && current->update; ++step) {
    const Assertion* parent_ref = nullptr;
    for (const auto* a : out.verified) {
      const auto* content = std::get_if<cbor::Value>(&a->content);
      if (a->kind().starts_with("c2pa.ingredient") && content && text_value(*content, "relationship") == "parentOf") {
        parent_ref = a;
        break;
      }
    }
    const auto fail = [&out](std::string problem) {
      out.problem = std::move(problem);
      out.verified.clear();
      return out;
    };
    if (!parent_ref) return fail("the update manifest has no parent ingredient");
    const auto parent = ingredient_manifest(store, *current, std::get<cbor::Value>(parent_ref->content),
                                            text_value(current->claim, "alg"));
    if (!parent) return fail("the update manifest's parent cannot be used: " + parent.error());
    const auto sig = check_signature(**parent);
    const auto list = refs_parent_list(store, **parent);
    if (!sig) return fail("the parent manifest cannot be checked: " + sig.error());
    if (!sig->matches) return fail("the parent manifest's claim signature does not match");
    if (!list) return fail("the parent manifest cannot be checked: " + list.error());
    out.checks.emplace_back(true, "Update manifest: the content binding comes from manifest " + (*parent)->label);
    current = *parent;
    out.verified = *list;
    out.alg = text_value(current->claim, "alg");
  }
  return out;
}

}  // namespace quorsel_sign::c2pa
