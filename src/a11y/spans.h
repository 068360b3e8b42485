#pragma once
// Content-stream operations with the exact byte range each one covers, so that a stream can be
// rewritten operation by operation: ranges left alone are copied, the others replaced.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_a11y::spans {

struct SpanOp {
  std::string op;
  // For "BI" the inline image dictionary as alternating keys and values.
  std::vector<quorsel_core::obj::Object> operands;
  // "BI" only: the image bytes between ID's white-space byte and EI.
  std::optional<quorsel_core::obj::Bytes> data;
  // From the first operand (or the operator) to just after the operator, or after EI.
  std::size_t start = 0;
  std::size_t end = 0;
};

// Never fails: unreadable bytes are skipped, trailing operands dropped.
std::vector<SpanOp> parse(std::string_view bytes);

}  // namespace quorsel_a11y::spans
