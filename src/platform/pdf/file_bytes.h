#pragma once
// The bytes of one whole file as a document holds them: immutable, shared, and cheap to extend
// at the end. Several versions of a file that only append to one another (an incremental
// update after another, undo states) are views of different lengths into one buffer, so that
// making the next version writes only what it appends, and keeping the older ones costs
// nothing.

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace tirven::platform::pdf {

class FileBytes {
 public:
  // No bytes.
  FileBytes();
  // Takes the vector over, with the room its capacity leaves for bytes appended in place.
  explicit FileBytes(std::vector<std::uint8_t> bytes);
  // A buffer of `capacity` bytes that `fill` writes from the start, about `expected` of them,
  // returning how many it wrote (the view's size; the rest is room for appends), or nothing
  // to give up. No byte is written before `fill` runs, so filling the buffer is the one pass
  // over it.
  using Fill = std::function<std::optional<std::size_t>(std::span<std::uint8_t>)>;
  static std::optional<FileBytes> filled(std::size_t capacity, std::size_t expected, const Fill& fill);
  // A buffer of `capacity` bytes whose first `size` bytes are read piece by piece through
  // `read(piece, offset)` by `threads` threads of their own, while the caller already reads
  // the pieces that have come through the returned Arrival (which reads a piece itself when
  // no thread has taken it yet). The caller joins the threads before it hands the bytes on;
  // the Arrival then says whether every piece came.
  // The `size` bytes of the regular file open read-only at `fd`, mapped in place rather than
  // read, in a buffer of `capacity` bytes (the rest is room for appends); nothing when the
  // file cannot be leased (see file_lease.h), and the caller reads it instead. The bytes never
  // change, whatever another program later does to the file.
  static std::optional<FileBytes> leased(int fd, std::size_t size, std::size_t capacity);
  // Whether these bytes are still the mapped file's own pages (no other program has written
  // to it since).
  bool maps_file() const noexcept;
  // Hands these bytes to `sink` piece by piece, in order, reading the mapped file's part from
  // the file rather than through the mapping, so that a pass over all of them (a hash, a copy)
  // leaves none of the file's pages resident in this process. False when they map no file,
  // when `sink` returns false, or when another program changed the file meanwhile; whatever
  // `sink` got is then to be thrown away, and the caller reads the bytes from memory instead.
  bool read_mapped_file(const std::function<bool(std::span<const std::uint8_t>)>& sink) const;
  // Whether some of these bytes are no longer the file's as it was opened: the kernel took
  // the lease back before its break was answered and the file lost pages under the mapping
  // (they read as zeros) or changed under it. Also true of bytes copied from such a buffer
  // (an append that did not fit), whenever the loss happened. Never false again once true.
  bool lost() const noexcept;
  // What says `lost` of these bytes and of every copy of them, for whoever must know after
  // the bytes themselves are gone (a rewrite parsed from them); none for bytes that map no
  // file and were never copied from one.
  std::shared_ptr<const std::atomic<bool>> lost_mark() const;
  using ReadPiece = std::function<bool(std::span<std::uint8_t> piece, std::size_t offset)>;
  struct Arriving;
  static Arriving arriving(std::size_t capacity, std::size_t size, unsigned threads, ReadPiece read);

  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint8_t* begin() const noexcept { return data_; }
  const std::uint8_t* end() const noexcept { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }
  std::uint8_t front() const noexcept { return data_[0]; }
  std::uint8_t back() const noexcept { return data_[size_ - 1]; }
  std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
  operator std::span<const std::uint8_t>() const noexcept { return span(); }
  std::vector<std::uint8_t> to_vector() const { return {begin(), end()}; }

  // The first `n` bytes (all when `n` is larger): a view into the same buffer, no copy.
  FileBytes prefix(std::size_t n) const;
  // True when `longer` is known to begin with all of these bytes without comparing them:
  // both are views into one buffer, which never changes below what it has handed out.
  bool extended_by(const FileBytes& longer) const noexcept;
  // These bytes followed by `tail`. Written in place after them when no other version has
  // been appended to them in this buffer and the buffer has room; otherwise the result has a
  // buffer of its own (with room for later appends) into which these bytes are copied once.
  // Safe while other threads read these or any other view.
  FileBytes appended(std::span<const std::uint8_t> tail) const;
  // True when `appended` of `extra` bytes would write them in place, at this moment.
  bool room_for(std::size_t extra) const noexcept;

  friend bool operator==(const FileBytes& a, const FileBytes& b) noexcept { return a.equal(b.span()); }
  friend bool operator==(const FileBytes& a, const std::vector<std::uint8_t>& b) noexcept { return a.equal(b); }

 private:
  struct Buffer;
  FileBytes(std::shared_ptr<Buffer> buffer, const std::uint8_t* data, std::size_t size);
  bool equal(std::span<const std::uint8_t> other) const noexcept;

  std::shared_ptr<Buffer> buffer_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

using SharedBytes = std::shared_ptr<const FileBytes>;

// Which pieces of bytes being read have come. A reader of the bytes that needs a piece no
// thread has taken reads it itself, and the reading threads go on from there: a parser that
// starts at the cross-reference data near the end and then follows objects from the front
// seldom waits for more than it reads.
class Arrival {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  Arrival(std::uint8_t* data, std::size_t size, bool mapped, FileBytes::ReadPiece read);
  std::size_t size() const noexcept { return size_; }
  // Until the piece holding `at` has come (true; `end` is then the end of the bytes that have
  // come from `at` on), or the reading failed first (false).
  bool wait(std::size_t at, std::size_t& end);
  // Until every piece has come (true) or the reading failed (false), reading what is left.
  bool wait_all();
  // For a reading thread: reads pieces until none is left to take or one fails.
  void read_pieces();

 private:
  enum class Piece : std::uint8_t { Free, Taken, Done };
  // The piece to read next, taken, or none; under the lock.
  std::optional<std::size_t> take_locked();
  // Reads a piece taken by this thread, without the lock.
  void read_taken(std::size_t piece);

  std::uint8_t* data_;
  std::size_t size_;
  bool mapped_;
  FileBytes::ReadPiece read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> pieces_;
  std::size_t left_;
  std::atomic<bool> all_{false};
  bool failed_ = false;
  std::size_t cursor_ = 0;
};

struct FileBytes::Arriving {
  FileBytes bytes;
  std::shared_ptr<Arrival> arrival;
  std::vector<std::thread> readers;
  void join() {
    for (auto& t : readers) t.join();
    readers.clear();
  }
};

// Shares `bytes` as a whole file.
SharedBytes share_bytes(std::vector<std::uint8_t> bytes);

// The room a file buffer of `n` bytes keeps for bytes appended in place: a save appends a few
// kilobytes, so many edits fit before the next copy. Pages never written cost no memory.
std::size_t file_buffer_room(std::size_t n) noexcept;
// Reserves `n` bytes and the room after them in `v` (which must be empty).
void reserve_file_buffer(std::vector<std::uint8_t>& v, std::size_t n);

}  // namespace tirven::platform::pdf
