#include "platform/pdf/file_bytes.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tirven::platform::pdf {

// One buffer behind views of many lengths. The vector only grows, within the capacity it
// had when the buffer was made, so its data never moves; its size is the end of the longest
// view handed out, and nothing below it is ever written again. Appending takes the mutex;
// readers of views never touch the vector.
struct FileBytes::Buffer {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
};

FileBytes::FileBytes() = default;

FileBytes::FileBytes(std::vector<std::uint8_t> bytes) : buffer_(std::make_shared<Buffer>()) {
  buffer_->bytes = std::move(bytes);
  data_ = buffer_->bytes.data();
  size_ = buffer_->bytes.size();
}

FileBytes::FileBytes(std::shared_ptr<Buffer> buffer, const std::uint8_t* data, std::size_t size)
    : buffer_(std::move(buffer)), data_(data), size_(size) {}

FileBytes FileBytes::prefix(std::size_t n) const { return FileBytes(buffer_, data_, std::min(n, size_)); }

bool FileBytes::extended_by(const FileBytes& longer) const noexcept {
  return buffer_ && buffer_ == longer.buffer_ && data_ == longer.data_ && longer.size_ >= size_;
}

bool FileBytes::room_for(std::size_t extra) const noexcept {
  if (!buffer_) return false;
  std::lock_guard lock(buffer_->mutex);
  const auto& v = buffer_->bytes;
  return v.size() == size_ && v.capacity() - v.size() >= extra;
}

FileBytes FileBytes::appended(std::span<const std::uint8_t> tail) const {
  if (buffer_) {
    std::lock_guard lock(buffer_->mutex);
    auto& v = buffer_->bytes;
    // In place only at the end of the longest version: bytes past this view that another
    // version holds must stay as they are. A version dropped keeps what it took, so the next
    // append after a shorter one copies; `tail` is never a view of this buffer (a section is
    // written apart first).
    if (v.size() == size_ && v.capacity() - v.size() >= tail.size()) {
      v.insert(v.end(), tail.begin(), tail.end());  // within capacity: nothing moves
      return FileBytes(buffer_, data_, size_ + tail.size());
    }
  }
  const std::size_t need = size_ + tail.size();
  std::vector<std::uint8_t> v;
  reserve_file_buffer(v, need);
  v.insert(v.end(), begin(), end());
  v.insert(v.end(), tail.begin(), tail.end());
  return FileBytes(std::move(v));
}

bool FileBytes::equal(std::span<const std::uint8_t> other) const noexcept {
  return size_ == other.size() && (size_ == 0 || std::memcmp(data_, other.data(), size_) == 0);
}

SharedBytes share_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const FileBytes>(std::move(bytes));
}

std::size_t file_buffer_room(std::size_t n) noexcept { return n / 8 + (std::size_t{1} << 20); }

void reserve_file_buffer(std::vector<std::uint8_t>& v, std::size_t n) {
  // Ordinary pages: a file buffer in large pages reads faster, but writing it out (a save)
  // stalls for hundreds of milliseconds now and then while the kernel compacts or moves them.
  v.reserve(n + file_buffer_room(n));
}

}  // namespace tirven::platform::pdf
