#pragma once
// The one note the save benchmarks add, so that every save command times the same edit.

#include <expected>
#include <utility>

#include "core/syntax/obj.h"
#include "core/annot/annot_edit.h"
#include "core/write/edit.h"

namespace tirven::bench {

// A Text annotation on the first page, as a user's comment tool adds it.
inline std::expected<void, quorsel_core::Error> add_timed_note(quorsel_core::edit::Edit& e) {
  using namespace quorsel_core;
  obj::Dict note = obj::Dict()
                       .with("Subtype", obj::Object::name("Text"))
                       .with("Rect", obj::Object::rect({72, 72, 96, 96}))
                       .with("Contents", obj::Object::string("timed note"));
  auto added = edit::add_annotation(e, 0, std::move(note));
  if (!added) return std::unexpected(added.error());
  return {};
}

}  // namespace tirven::bench
