#pragma once
// How the form writers add an appearance stream to the update: as a new object of its own.

#include <utility>

#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::forms::detail {

inline obj::ObjRef store(edit::Edit& edit, obj::Stream stream) {
  const obj::ObjRef ref = edit.update().alloc();
  edit.update().set(ref, obj::Object(std::move(stream)));
  return ref;
}

}  // namespace quorsel_core::forms::detail
