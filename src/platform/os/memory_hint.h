#pragma once
// Asks the kernel for huge pages under a large buffer that is about to be filled: a 200 MB
// buffer touched page by page costs a quarter of a second in page faults, a tenth of that on
// 2 MiB pages. Only a hint; nothing happens where the system offers none.

#include <cstddef>

namespace tirven::platform::os {

// For the whole 2 MiB blocks inside [data, data + bytes). Call before the first write.
void prefer_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace tirven::platform::os
