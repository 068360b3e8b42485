#pragma once
// Recovery sessions: the id that names a tab's recovery checkpoints.

#include <string>

namespace tirven::recovery {

// 12 random bytes as 24 lower-case hexadecimal digits.
std::string new_session_id();

}  // namespace tirven::recovery
