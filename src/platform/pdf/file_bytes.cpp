#include "platform/pdf/file_bytes.h"

#include <fcntl.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/pdf/file_lease.h"

namespace tirven::platform::pdf {

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14's value
#endif
}  // namespace

// One buffer behind views of many lengths. The vector only grows, within the capacity it
// had when the buffer was made, so its data never moves; its size is the end of the longest
// view handed out, and nothing below it is ever written again. Appending takes the mutex;
// readers of views never touch the vector.
struct FileBytes::Buffer {
  std::mutex mutex;
  // An adopted vector, or storage of a fixed capacity that nothing wrote before it was
  // filled (a vector would first write zeros over all of it, a pass as costly as a read).
  std::vector<std::uint8_t> bytes;
  std::uint8_t* raw = nullptr;
  std::size_t raw_size = 0;
  std::size_t raw_capacity = 0;
  std::size_t mapped = 0;  // raw is a mapping of this many bytes; else from new[]
  // The file's own pages begin the mapping, guarded by a lease on this descriptor.
  int lease_fd = -1;
  int lease_slot = -1;
  std::size_t leased_size = 0;  // how many of the bytes are the file's
  // Set once bytes the file lost were read; shared with every buffer copied from this one.
  std::shared_ptr<std::atomic<bool>> lost;

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    lease::release(lease_slot);
    if (mapped) ::munmap(raw, mapped);
    else delete[] raw;
    if (lease_fd >= 0) ::close(lease_fd);
  }
  // Storage for `capacity` bytes whose first `fill` bytes are about to be written at once.
  // A large one is mapped with those pages already there: one page fault for each of
  // thousands of pages costs more than copying a file into them. The room after them gets
  // pages only when an append writes there.
  void reserve_raw(std::size_t capacity, std::size_t fill) {
    raw_capacity = capacity;
    constexpr std::size_t kMapped = std::size_t{1} << 20;
    if (capacity >= kMapped) {
      void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        raw = static_cast<std::uint8_t*>(p);
        mapped = capacity;
        const std::size_t page = 4096;
        const std::size_t head = std::min(capacity, (fill + page - 1) / page * page);
        // A kernel without it faults the pages in one by one, as before.
        if (head > 0) (void)::madvise(p, head, kPopulateWrite);
        return;
      }
    }
    // Default-initialised: no byte is written before it is filled.
    raw = new std::uint8_t[std::max<std::size_t>(capacity, 1)];
  }

  std::uint8_t* data() noexcept { return raw ? raw : bytes.data(); }
  std::size_t size() const noexcept { return raw ? raw_size : bytes.size(); }
  std::size_t capacity() const noexcept { return raw ? raw_capacity : bytes.capacity(); }
  // Within the capacity only: nothing moves.
  void append(std::span<const std::uint8_t> tail) {
    if (raw) {
      if (!tail.empty()) std::memcpy(raw + raw_size, tail.data(), tail.size());
      raw_size += tail.size();
    } else {
      bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
  }
};

FileBytes::FileBytes() = default;

FileBytes::FileBytes(std::vector<std::uint8_t> bytes) : buffer_(std::make_shared<Buffer>()) {
  buffer_->bytes = std::move(bytes);
  data_ = buffer_->bytes.data();
  size_ = buffer_->bytes.size();
}

std::optional<FileBytes> FileBytes::filled(std::size_t capacity, std::size_t expected, const Fill& fill) {
  auto buffer = std::make_shared<Buffer>();
  buffer->reserve_raw(capacity, std::min(expected, capacity));
  const std::optional<std::size_t> n = fill(std::span<std::uint8_t>(buffer->raw, capacity));
  if (!n) return std::nullopt;
  buffer->raw_size = std::min(*n, capacity);
  const std::uint8_t* data = buffer->raw;
  const std::size_t size = buffer->raw_size;
  return FileBytes(std::move(buffer), data, size);
}

std::optional<FileBytes> FileBytes::leased(int fd, std::size_t size, std::size_t capacity) {
  if (size == 0 || capacity < size) return std::nullopt;
  auto buffer = std::make_shared<Buffer>();
  buffer->reserve_raw(capacity, 0);
  if (!buffer->mapped) return std::nullopt;
  // A descriptor of the buffer's own holds the lease for as long as the pages are mapped.
  buffer->lease_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (buffer->lease_fd < 0) return std::nullopt;
  buffer->lost = std::make_shared<std::atomic<bool>>(false);
  buffer->lease_slot = lease::map_leased(buffer->lease_fd, size, buffer->raw, buffer->lost.get());
  if (buffer->lease_slot < 0) return std::nullopt;
  buffer->raw_size = size;
  buffer->leased_size = size;
  const std::uint8_t* data = buffer->raw;
  return FileBytes(std::move(buffer), data, size);
}

bool FileBytes::maps_file() const noexcept { return buffer_ && lease::still_mapped(buffer_->lease_slot); }

bool FileBytes::read_mapped_file(const std::function<bool(std::span<const std::uint8_t>)>& sink) const {
  if (!maps_file() || data_ != buffer_->raw) return false;
  const std::size_t from_file = std::min(size_, buffer_->leased_size);
  std::vector<std::uint8_t> piece(std::min<std::size_t>(from_file, std::size_t{1} << 20));
  std::size_t at = 0;
  while (at < from_file) {
    const ssize_t n = ::pread(buffer_->lease_fd, piece.data(), std::min(piece.size(), from_file - at),
                              static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!sink(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)))) return false;
    at += static_cast<std::size_t>(n);
  }
  // Bytes appended after the file's are memory of our own.
  if (size_ > from_file && !sink(std::span<const std::uint8_t>(data_ + from_file, size_ - from_file))) return false;
  // Another program's change is held back until the pages are copied, which ends the mapping:
  // still mapped, the file read as these bytes throughout.
  return maps_file() && !lost();
}

bool FileBytes::lost() const noexcept {
  if (!buffer_ || !buffer_->lost) return false;
  // Pages not read since the file lost them give no sign until they are: ask the lease.
  return buffer_->lost->load() || lease::pages_lost(buffer_->lease_slot);
}

std::shared_ptr<const std::atomic<bool>> FileBytes::lost_mark() const { return buffer_ ? buffer_->lost : nullptr; }

FileBytes::Arriving FileBytes::arriving(std::size_t capacity, std::size_t size, unsigned threads, ReadPiece read) {
  auto buffer = std::make_shared<Buffer>();
  size = std::min(size, capacity);
  // Each piece's pages are faulted in by whoever reads it.
  buffer->reserve_raw(capacity, 0);
  buffer->raw_size = size;
  auto arrival = std::make_shared<Arrival>(buffer->raw, size, buffer->mapped != 0, std::move(read));
  std::vector<std::thread> readers;
  for (unsigned i = 0; i < threads; ++i) readers.emplace_back([arrival] { arrival->read_pieces(); });
  const std::uint8_t* data = buffer->raw;
  return Arriving{FileBytes(std::move(buffer), data, size), std::move(arrival), std::move(readers)};
}

Arrival::Arrival(std::uint8_t* data, std::size_t size, bool mapped, FileBytes::ReadPiece read)
    : data_(data),
      size_(size),
      mapped_(mapped),
      read_(std::move(read)),
      pieces_((size + kPiece - 1) / kPiece, Piece::Free),
      left_(pieces_.size()) {
  all_.store(left_ == 0, std::memory_order_release);
}

std::optional<std::size_t> Arrival::take_locked() {
  if (failed_) return std::nullopt;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const std::size_t p = (cursor_ + i) % pieces_.size();
    if (pieces_[p] != Piece::Free) continue;
    pieces_[p] = Piece::Taken;
    cursor_ = p + 1;
    return p;
  }
  return std::nullopt;
}

void Arrival::read_taken(std::size_t piece) {
  const std::size_t at = piece * kPiece;
  const std::size_t n = std::min(kPiece, size_ - at);
  // One call faults in the piece's pages: a fault for each costs more than the copy.
  if (mapped_) (void)::madvise(data_ + at, (n + 4095) / 4096 * 4096, kPopulateWrite);
  const bool ok = read_(std::span<std::uint8_t>(data_ + at, n), at);
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      pieces_[piece] = Piece::Done;
      if (--left_ == 0) all_.store(true, std::memory_order_release);
    } else {
      failed_ = true;
    }
  }
  changed_.notify_all();
}

void Arrival::read_pieces() {
  for (;;) {
    std::optional<std::size_t> p;
    {
      std::lock_guard lock(mutex_);
      p = take_locked();
    }
    if (!p) return;
    read_taken(*p);
  }
}

bool Arrival::wait(std::size_t at, std::size_t& end) {
  if (all_.load(std::memory_order_acquire)) {
    end = size_;
    return at < size_;
  }
  if (at >= size_) return false;
  const std::size_t piece = at / kPiece;
  std::unique_lock lock(mutex_);
  if (pieces_[piece] == Piece::Free && !failed_) {
    // Read here rather than wait for a thread to come to it; the threads go on after it.
    pieces_[piece] = Piece::Taken;
    cursor_ = piece + 1;
    lock.unlock();
    read_taken(piece);
    lock.lock();
  }
  changed_.wait(lock, [&] { return pieces_[piece] == Piece::Done || failed_; });
  if (pieces_[piece] != Piece::Done) return false;
  std::size_t last = piece;
  while (last + 1 < pieces_.size() && pieces_[last + 1] == Piece::Done) ++last;
  end = std::min(size_, (last + 1) * kPiece);
  return true;
}

bool Arrival::wait_all() {
  read_pieces();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return left_ == 0 || failed_; });
  return left_ == 0 && !failed_;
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
  const Buffer& v = *buffer_;
  return v.size() == size_ && v.capacity() - v.size() >= extra;
}

FileBytes FileBytes::appended(std::span<const std::uint8_t> tail) const {
  if (buffer_) {
    std::lock_guard lock(buffer_->mutex);
    Buffer& v = *buffer_;
    // In place only at the end of the longest version: bytes past this view that another
    // version holds must stay as they are. A version dropped keeps what it took, so the next
    // append after a shorter one copies; `tail` is never a view of this buffer (a section is
    // written apart first).
    if (v.size() == size_ && v.capacity() - v.size() >= tail.size()) {
      v.append(tail);  // within capacity: nothing moves
      return FileBytes(buffer_, data_, size_ + tail.size());
    }
  }
  const std::size_t need = size_ + tail.size();
  std::vector<std::uint8_t> v;
  reserve_file_buffer(v, need);
  v.insert(v.end(), begin(), end());
  v.insert(v.end(), tail.begin(), tail.end());
  FileBytes copy(std::move(v));
  if (buffer_ && buffer_->lost) {
    // The copy holds whatever the mapping gave, zeros of a lost page included.
    copy.buffer_->lost = buffer_->lost;
    (void)lost();
  }
  return copy;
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
