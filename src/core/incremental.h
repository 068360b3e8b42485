#pragma once
// Appending changes to a file as an incremental update section, and the facts of a file's
// last trailer that such an update needs.

#include <cstdint>
#include <optional>
#include <span>

#include "core/obj.h"

namespace quorsel_core::incremental {

// The facts of the file's last trailer, read with the system's own lexer (never decrypted,
// independent of the parser). Every fact stays absent until found.
struct TrailerInfo {
  // The number after the last "startxref"; present only when a trailer was found through it.
  std::optional<std::uint64_t> last_xref_offset;
  std::optional<obj::Object> encrypt;  // /Encrypt as found: a Ref or a direct Dict
  std::optional<obj::Object> id;       // /ID as found
  std::optional<obj::ObjRef> root;     // only when /Root is a reference
  std::optional<obj::ObjRef> info;     // only when /Info is a reference
  std::uint32_t size = 0;              // the largest /Size seen
  bool xref_stream = false;            // the last section is a cross-reference stream

  // Never fails: from the last "startxref" (classic table or cross-reference stream), and
  // when that gives no Root, from the last "trailer" keyword.
  static TrailerInfo read(std::span<const std::uint8_t> data);

  // Merges one trailer dictionary: facts already known stay (the first dictionary applied
  // wins); /Size keeps the larger value.
  void apply(const obj::Dict& trailer);
};

}  // namespace quorsel_core::incremental
