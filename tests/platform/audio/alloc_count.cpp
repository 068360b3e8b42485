#include "alloc_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting_on = false;
thread_local std::size_t counted = 0;

void* counted_alloc(std::size_t n) {
  if (counting_on) ++counted;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tirven::testing {

AllocCount::AllocCount() {
  counted = 0;
  counting_on = true;
}
AllocCount::~AllocCount() { counting_on = false; }
std::size_t AllocCount::count() const { return counted; }

}  // namespace tirven::testing
