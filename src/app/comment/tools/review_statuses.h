#pragma once
// The review statuses a comment can be set to, in the order the note window and the comment
// menu offer them.

namespace tirven::editors::detail {

inline constexpr const char* kStatuses[] = {"Accepted", "Rejected", "Cancelled", "Completed", "None"};

}  // namespace tirven::editors::detail
