#pragma once
// Watches this thread's allocations through the replaced global operator new: the largest
// single request and the count while a probe is alive.

#include <cstddef>

namespace quorsel_sign::testing {

class AllocProbe {
 public:
  AllocProbe();
  AllocProbe(const AllocProbe&) = delete;
  AllocProbe& operator=(const AllocProbe&) = delete;
  ~AllocProbe();
  std::size_t largest() const;
  std::size_t count() const;
};

}  // namespace quorsel_sign::testing
