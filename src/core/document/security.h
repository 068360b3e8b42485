#pragma once
// How an opened Document is protected and what it allows: the raw Encrypt dictionary
// (read from the file bytes, never through the decrypting parser, whose view would decrypt
// O and U), the certification level of a DocMDP signature, and the effective permissions
// that every editing command tests first. Nothing here fails.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {

// What the document allows. Bits named as in the PDF standard, 1 for the lowest.
struct Permissions {
  bool print = true;          // bit 3
  bool modify = true;         // bit 4
  bool copy = true;           // bit 5
  bool annotate = true;       // bit 6
  bool fill_forms = true;     // bit 9 or bit 6
  bool accessibility = true;  // bit 10 or bit 5
  bool assemble = true;       // bit 11 or bit 4
  bool print_high = true;     // bit 3 and bit 12

  friend bool operator==(const Permissions&, const Permissions&) = default;
};

struct SecurityInfo {
  bool encrypted = false;  // the trailer names Encrypt, even one that cannot be read
  std::optional<std::string> filter;
  std::optional<std::int64_t> v;           // reals truncated toward zero
  std::optional<std::int64_t> r;
  std::optional<std::int64_t> key_length;  // bits: Length, else 256 for V 5, 40 for V 1
  std::optional<std::string> method;       // "AES-256", "RC4 128-bit", "AES-128", ...
  bool encrypt_metadata = false;           // true for an Encrypt without EncryptMetadata false
  Permissions permissions;

  friend bool operator==(const SecurityInfo&, const SecurityInfo&) = default;
};

// The flags of the low 16 bits of P; every flag when P is absent.
Permissions permissions_from_p(std::optional<std::int64_t> p) noexcept;
// The description of a readable Encrypt dictionary (`encrypted` is true). Values given as
// references are followed through `resolve`.
SecurityInfo describe_encrypt(const obj::Dict& encrypt, const Resolver& resolve);
// The certification level (1 to 3) from a catalog's Perms › DocMDP › Reference.
std::optional<int> docmdp_level_of(const obj::Dict& catalog, const Resolver& resolve);
// The permissions of P reduced by a certification level: any level forbids modify and
// assemble, levels 1 and 2 annotate as well, level 1 fill_forms as well.
Permissions restrict_by_docmdp(Permissions p, std::optional<int> level) noexcept;

SecurityInfo security(const Document& doc);
std::optional<int> docmdp_level(const Document& doc);
Permissions permissions(const Document& doc);
// The P entry of the document's Encrypt dictionary as a copy under new passwords keeps it;
// -4 (every permission) when the document is not encrypted or P cannot be read.
std::int32_t p_value(const Document& doc);
// Whether `bytes` opened without a password would allow printing (permissions().print), or
// the error that opening them would give, settled without reading the page tree; nothing
// when only opening them in full can tell (a file the parser cannot read or repairs, one
// whose tree claims no page or whose first branch leads to none, an Encrypt entry read
// differently by the parser and by our own lexer).
std::optional<std::expected<bool, Error>> print_allowed_quick(const SharedBytes& bytes);
// The document is encrypted and was opened with its owner password (false when its Encrypt
// dictionary cannot be read). The password is tried in each of its password_forms.
bool opened_as_owner(const Document& doc);

// The byte forms a typed (UTF-8) password is tried in for a handler of this revision: up to
// revision 4 first its PDFDocEncoding, when every character has a byte there and it differs
// from the UTF-8 (peers write such passwords so), then the UTF-8 as typed; from revision 5 only
// the UTF-8, as the standard has it.
std::vector<std::string> password_forms(std::string_view typed, std::int64_t revision);

}  // namespace quorsel_core::document
