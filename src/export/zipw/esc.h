#pragma once
// The one XML escaping every export writer uses for text and attribute values.

#include <string>
#include <string_view>

namespace quorsel_export::zipw {

// & < > " ' as entity references; control characters other than tab, line feed and carriage
// return, and U+FFFE and U+FFFF, are dropped (XML 1.0 cannot hold them). Other bytes pass unchanged.
std::string esc(std::string_view text);

}  // namespace quorsel_export::zipw
