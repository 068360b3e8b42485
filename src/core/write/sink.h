#pragma once
// The page sink: where the object copier puts what it copies. Implemented by the incremental
// update and by the new-file builder.

#include "core/syntax/obj.h"

namespace quorsel_core::organize {

// Where copied objects go: a new file being built or a pending incremental update.
class Sink {
 public:
  virtual ~Sink() = default;
  // Reserves a fresh object number in the target; the generation is always 0.
  virtual obj::ObjRef alloc() = 0;
  // Stores the object under a reference that alloc() of this same sink returned.
  virtual void put(obj::ObjRef ref, obj::Object value) = 0;
};

}  // namespace quorsel_core::organize
