#include "cbor/alloc_probe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool probe_on = false;
thread_local std::size_t probe_largest = 0;
thread_local std::size_t probe_count = 0;

void* probe_alloc(std::size_t n) {
  if (probe_on) {
    ++probe_count;
    if (n > probe_largest) probe_largest = n;
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return probe_alloc(n); }
void* operator new[](std::size_t n) { return probe_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quorsel_sign::testing {

AllocProbe::AllocProbe() {
  probe_on = true;
  probe_largest = 0;
  probe_count = 0;
}
AllocProbe::~AllocProbe() { probe_on = false; }
std::size_t AllocProbe::largest() const { return probe_largest; }
std::size_t AllocProbe::count() const { return probe_count; }

}  // namespace quorsel_sign::testing
