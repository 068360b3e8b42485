#include "export/zipw/esc.h"

#include "core/structure/xmp.h"

namespace quorsel_export::zipw {

// The metadata writer's escaping, less the two non-characters XML cannot hold (U+FFFE, U+FFFF).
std::string esc(std::string_view text) {
  std::string out = quorsel_core::xmp::escape(text);
  std::size_t at = out.find("\xEF\xBF");
  if (at == std::string::npos) return out;
  std::string kept;
  kept.reserve(out.size());
  std::size_t from = 0;
  while (at != std::string::npos) {
    if (at + 2 < out.size() && (out[at + 2] == '\xBE' || out[at + 2] == '\xBF')) {
      kept.append(out, from, at - from);
      from = at + 3;
      at = out.find("\xEF\xBF", from);
    } else {
      at = out.find("\xEF\xBF", at + 1);
    }
  }
  kept.append(out, from, std::string::npos);
  return kept;
}

}  // namespace quorsel_export::zipw
