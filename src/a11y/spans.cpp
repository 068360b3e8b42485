#include "a11y/spans.h"

#include "core/content/content.h"

namespace quorsel_a11y::spans {

std::vector<SpanOp> parse(std::string_view bytes) {
  std::vector<quorsel_core::content::Span> ranges;
  std::vector<quorsel_core::content::Op> ops = quorsel_core::content::parse(bytes, ranges);
  std::vector<SpanOp> out;
  out.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size() && i < ranges.size(); ++i) {
    SpanOp s;
    s.op = std::move(ops[i].op);
    s.operands = std::move(ops[i].operands);
    s.data = std::move(ops[i].inline_data);
    s.start = ranges[i].begin;
    s.end = ranges[i].end;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace quorsel_a11y::spans
