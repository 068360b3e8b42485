#include "export/zipw/esc.h"

#include "core/structure/xmp.h"

namespace quorsel_export::zipw {

// The metadata writer's escaping is the same rule.
std::string esc(std::string_view text) { return quorsel_core::xmp::escape(text); }

}  // namespace quorsel_export::zipw
