#pragma once
// A byte buffer of fixed capacity on memory pages of its own, taken from the system when it is
// made and given back when it goes. A heap block of the same size may sit among smaller ones
// and stay resident after it is freed; these never do, so a file written in such pieces and
// then gathered into one buffer is not held twice over.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tirven::platform::os {

class PageBuffer {
 public:
  PageBuffer() noexcept = default;
  // Room for `capacity` bytes; pages the buffer never writes cost nothing. Throws
  // std::bad_alloc when the system has no memory to give, as a vector would.
  explicit PageBuffer(std::size_t capacity);
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  // The bytes go after those already in; false (nothing written) when they do not fit.
  bool append(std::span<const std::uint8_t> bytes) noexcept;
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t room() const noexcept { return capacity_ - size_; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace tirven::platform::os
