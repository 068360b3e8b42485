#pragma once
// The ZIP container of the office packages, built in memory in one fixed layout: version 2.0,
// UTF-8 names, the 1980 date, no extra fields, comments, data descriptors or ZIP64 records.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_export::zipw {

struct Entry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // of the local header
  std::uint16_t method = 0;  // 0 stored, 8 deflated
};

// The archive would need ZIP64 records: more than 65,535 entries, a name over 65,535 bytes,
// or a size or offset of 4 GiB.
struct TooLarge {};

class ZipWriter {
 public:
  // Entries go into the archive in the order of the calls; names are not checked for repeats.
  // Images (".png" ".jpg" ".jpeg") and entries under 64 bytes are stored, the rest deflated.
  void add(std::string_view name, std::span<const std::uint8_t> data);
  void add(std::string_view name, std::string_view data);

  // The central directory and end record appended; refused past the format's limits rather
  // than writing a wrapped count or offset.
  std::expected<std::vector<std::uint8_t>, TooLarge> finish() &&;

  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::vector<Entry> entries_;
  bool too_large_ = false;
};

}  // namespace quorsel_export::zipw
