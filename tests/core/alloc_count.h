#pragma once
// Counts this thread's allocations through the replaced global operator new while alive
// (alloc_count.cpp in the test binary replaces it).

#include <cstddef>

namespace tirven::testing {

class AllocCount {
 public:
  AllocCount();
  AllocCount(const AllocCount&) = delete;
  AllocCount& operator=(const AllocCount&) = delete;
  ~AllocCount();
  std::size_t count() const;
};

}  // namespace tirven::testing
