#pragma once
// Bytes that must not outlive their use in memory (seeds, file keys, content keys, invented
// passwords): cleansed with OPENSSL_cleanse when dropped or overwritten. Copies are secrets of
// their own. Never grows after it is made, so no stale copy of the bytes is left behind by a
// reallocation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quorsel_core::crypt {

class SecretBytes {
 public:
  SecretBytes() = default;
  // Takes the buffer over; the caller's vector is left empty.
  explicit SecretBytes(std::vector<std::uint8_t>&& bytes) noexcept : bytes_(std::move(bytes)) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  std::span<const std::uint8_t> view() const noexcept { return bytes_; }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  // Cleanses and empties.
  void wipe() noexcept;

  friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept { return a.bytes_ == b.bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorsel_core::crypt
