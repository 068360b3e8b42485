#pragma once
// Runs a test on some of the processors it was given, then gives the thread all of them back:
// the work spread over threads takes as many as the calling thread may run on.

#include <sched.h>

#include <cstddef>
#include <vector>

namespace quorsel_core::testing {

class Affinity {
 public:
  Affinity() { ok_ = sched_getaffinity(0, sizeof given_, &given_) == 0; }
  ~Affinity() {
    if (ok_) sched_setaffinity(0, sizeof given_, &given_);
  }
  Affinity(const Affinity&) = delete;
  Affinity& operator=(const Affinity&) = delete;

  std::vector<int> given() const {
    std::vector<int> out;
    for (int cpu = 0; ok_ && cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &given_)) out.push_back(cpu);
    return out;
  }
  bool keep(const std::vector<int>& cpus) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }
  // The first `count` processors given (all of them when fewer were given).
  bool keep_first(std::size_t count) const {
    std::vector<int> cpus = given();
    if (cpus.size() > count) cpus.resize(count);
    return !cpus.empty() && keep(cpus);
  }

 private:
  cpu_set_t given_;
  bool ok_ = false;
};

}  // namespace quorsel_core::testing
