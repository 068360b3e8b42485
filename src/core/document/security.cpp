#include "core/document/security.h"

#include <openssl/crypto.h>

#include <cmath>
#include <limits>

#include "core/document/crypt.h"
#include "core/document/lookup.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "platform/pdf/outline.h"

namespace quorsel_core::document {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

using detail::catalog_of;
using detail::entry;

// An integer, or a real truncated toward zero (saturating; NaN gives 0).
std::optional<std::int64_t> truncated(const Object& o) noexcept {
  if (const std::int64_t* i = o.as_int()) return *i;
  if (const double* r = o.as_real()) {
    if (std::isnan(*r)) return 0;
    constexpr double kMax = 9223372036854775807.0;  // rounds to 2^63
    if (*r >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (*r <= -kMax) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*r);  // conversion truncates toward zero
  }
  return std::nullopt;
}

std::optional<Dict> dict_of(Object o) {
  if (Dict* d = o.as_dict()) return std::move(*d);
  if (obj::Stream* s = o.as_stream()) return std::move(s->dict);
  return std::nullopt;
}

std::string method_of(const SecurityInfo& info, const Dict& encrypt, const Resolver& resolve) {
  if (info.v == 5 || info.r == 6) return "AES-256";
  if (info.v == 2) return "RC4 " + std::to_string(info.key_length.value_or(40)) + "-bit";
  if (info.v == 4) {
    // Only the filter named StdCF counts, whatever StmF and StrF name.
    Object cf = entry(encrypt, "CF", resolve);
    const Dict* cf_d = cf.as_dict();
    Object std_cf = cf_d ? entry(*cf_d, "StdCF", resolve) : Object();
    const Dict* std_d = std_cf.as_dict();
    Object cfm = std_d ? entry(*std_d, "CFM", resolve) : Object();
    const std::string* name = cfm.as_name();
    if (name && *name == "V2") return "RC4 128-bit";
    if (name && *name == "AESV2") return "AES-128";
    return "Crypt filters";
  }
  return "RC4 40-bit";
}

}  // namespace

Permissions permissions_from_p(std::optional<std::int64_t> p) noexcept {
  const std::uint64_t bits = p ? static_cast<std::uint64_t>(*p) & 0xFFFF : 0xFFFF;
  auto bit = [bits](int n) { return (bits >> (n - 1)) & 1; };
  Permissions out;
  out.print = bit(3);
  out.modify = bit(4);
  out.copy = bit(5);
  out.annotate = bit(6);
  out.fill_forms = bit(9) || bit(6);
  out.accessibility = bit(10) || bit(5);
  out.assemble = bit(11) || bit(4);
  out.print_high = bit(3) && bit(12);
  return out;
}

SecurityInfo describe_encrypt(const Dict& encrypt, const Resolver& resolve) {
  SecurityInfo out;
  out.encrypted = true;
  Object filter = entry(encrypt, "Filter", resolve);
  if (const std::string* n = filter.as_name()) out.filter = *n;
  out.v = truncated(entry(encrypt, "V", resolve));
  out.r = truncated(entry(encrypt, "R", resolve));
  out.key_length = truncated(entry(encrypt, "Length", resolve));
  if (!out.key_length) {
    if (out.v == 5) out.key_length = 256;
    if (out.v == 1) out.key_length = 40;
  }
  out.method = method_of(out, encrypt, resolve);
  Object em = entry(encrypt, "EncryptMetadata", resolve);
  const bool* b = em.as_bool();
  out.encrypt_metadata = b ? *b : true;
  out.permissions = permissions_from_p(truncated(entry(encrypt, "P", resolve)));
  return out;
}

namespace {

// References inside the Encrypt dictionary and the trailer are read raw, never decrypted.
Resolver raw_resolver(const SharedBytes& data) {
  if (!data) return [](const Object&) { return Object(); };
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  return [bytes](const Object& o) {
    Object cur = o;
    for (int hops = 0; hops < 32; ++hops) {
      const ObjRef* ref = cur.as_ref();
      if (!ref) return cur;
      auto next = lexer::raw_indirect(bytes, *ref);
      if (!next) return Object();
      cur = std::move(*next);
    }
    return Object();
  };
}

// The description of the Encrypt entry `trailer` names, read from `data`.
SecurityInfo security_of(const SharedBytes& data, const incremental::TrailerInfo& trailer) {
  const auto& found = trailer.encrypt;
  if (!found) return {};
  SecurityInfo unreadable;
  unreadable.encrypted = true;
  if (!data) return unreadable;
  const Resolver raw = raw_resolver(data);
  std::optional<Dict> encrypt = found->as_ref() ? dict_of(raw(*found)) : dict_of(*found);
  if (!encrypt) return unreadable;
  return describe_encrypt(*encrypt, raw);
}

}  // namespace

SecurityInfo security(const Document& doc) { return security_of(doc.data(), doc.trailer()); }

std::optional<int> docmdp_level_of(const Dict& catalog, const Resolver& resolve) {
  Object perms = entry(catalog, "Perms", resolve);
  const Dict* perms_d = perms.as_dict();
  if (!perms_d) return std::nullopt;
  Object sig = entry(*perms_d, "DocMDP", resolve);
  const Dict* sig_d = sig.as_dict();
  if (!sig_d) return std::nullopt;
  Object reference = entry(*sig_d, "Reference", resolve);
  const Array* refs = reference.as_array();
  if (!refs) return std::nullopt;
  for (const Object& e : *refs) {
    Object item = e.as_ref() ? resolve(e) : e;
    const Dict* d = item.as_dict();
    if (!d) break;
    Object method = entry(*d, "TransformMethod", resolve);
    if (const std::string* m = method.as_name(); !m || *m != "DocMDP") continue;
    Object params = entry(*d, "TransformParams", resolve);
    const Dict* params_d = params.as_dict();
    Object p = params_d ? entry(*params_d, "P", resolve) : Object();
    const std::int64_t* level = p.as_int();
    if (!level) return 2;
    return *level < 1 ? 1 : (*level > 3 ? 3 : static_cast<int>(*level));
  }
  return std::nullopt;
}

std::optional<int> docmdp_level(const Document& doc) {
  auto catalog = catalog_of(doc);
  if (!catalog) return std::nullopt;
  return docmdp_level_of(*catalog, resolver_of(doc));
}

Permissions restrict_by_docmdp(Permissions p, std::optional<int> level) noexcept {
  if (!level) return p;
  p.modify = false;
  p.assemble = false;
  if (*level <= 2) p.annotate = false;
  if (*level <= 1) p.fill_forms = false;
  return p;
}

Permissions permissions(const Document& doc) {
  return restrict_by_docmdp(security(doc).permissions, docmdp_level(doc));
}

std::int32_t p_value(const Document& doc) {
  const auto& enc = doc.trailer().encrypt;
  if (!enc) return -4;
  const auto value = doc.resolve(*enc);
  if (const auto* dict = value.as_dict())
    if (const auto* p = dict->get("P"))
      if (const auto* v = p->as_int()) return static_cast<std::int32_t>(*v);
  return -4;
}

std::optional<std::expected<bool, Error>> print_allowed_quick(const SharedBytes& bytes) {
  auto outline = tirven::platform::pdf::outline(bytes, nullptr);
  if (!outline) {
    if (outline.error().kind == tirven::platform::pdf::OpenError::Kind::PasswordRejected)
      return std::unexpected(Error::password_required());
    return std::nullopt;
  }
  if (outline->repaired || !outline->page_count || !outline->first_page) return std::nullopt;
  const auto trailer = incremental::TrailerInfo::read(bytes ? std::span<const std::uint8_t>(*bytes)
                                                            : std::span<const std::uint8_t>());
  if (trailer.encrypt.has_value() != outline->encrypted) return std::nullopt;
  // A certification level never takes printing away, so the Encrypt entry alone decides.
  return security_of(bytes, trailer).permissions.print;
}

}  // namespace quorsel_core::document

namespace quorsel_core::document {

bool opened_as_owner(const Document& doc) {
  const auto& found = doc.trailer().encrypt;
  if (!found || !doc.data()) return false;
  const Resolver raw = raw_resolver(doc.data());
  const std::optional<Dict> encrypt = dict_of(raw(*found));
  if (!encrypt) return false;
  std::string first_id;
  if (doc.trailer().id) {
    const Object ids = raw(*doc.trailer().id);
    if (const Array* a = ids.as_array(); a && !a->empty()) {
      const Object first = raw((*a)[0]);
      if (const std::string* s = first.as_string()) first_id = *s;
    }
  }
  const std::optional<std::int64_t> revision = truncated(encrypt->get("R") ? *encrypt->get("R") : Object());
  bool owner = false;
  for (std::string& form : password_forms(doc.password().value_or(""), revision.value_or(0))) {
    if (!owner) {
      const auto found = crypt::is_owner_password(*encrypt, crypt::bytes_view(first_id), crypt::bytes_view(form));
      owner = found && *found;
    }
    OPENSSL_cleanse(form.data(), form.size());
  }
  return owner;
}

std::vector<std::string> password_forms(std::string_view typed, std::int64_t revision) {
  std::vector<std::string> forms;
  if (revision <= 4) {
    std::string pdfdoc;
    bool every = true;
    for (std::size_t pos = 0; pos < typed.size();) {
      const auto byte = textstr::char_to_pdfdoc(utf8::next(typed, pos));
      if (!byte) {
        every = false;
        break;
      }
      pdfdoc.push_back(static_cast<char>(*byte));
    }
    if (every && pdfdoc != typed) forms.push_back(std::move(pdfdoc));
    else OPENSSL_cleanse(pdfdoc.data(), pdfdoc.size());
  }
  forms.emplace_back(typed);
  return forms;
}

}  // namespace quorsel_core::document
