#include "platform/os/page_buffer.h"

#include <cstring>
#include <new>
#include <utility>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define TIRVEN_HAS_MMAP 1
#endif

namespace tirven::platform::os {

PageBuffer::PageBuffer(std::size_t capacity) : capacity_(capacity) {
  if (capacity == 0) return;
#ifdef TIRVEN_HAS_MMAP
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) {
    data_ = static_cast<std::uint8_t*>(p);
    mapped_ = true;
    return;
  }
#endif
  // Without pages of its own (or when the system refuses them) the heap will do.
  data_ = new std::uint8_t[capacity];
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

PageBuffer::~PageBuffer() { release(); }

void PageBuffer::release() noexcept {
  if (!data_) return;
#ifdef TIRVEN_HAS_MMAP
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    delete[] data_;
  }
#else
  delete[] data_;
#endif
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

bool PageBuffer::append(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() > room()) return false;
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

}  // namespace tirven::platform::os
