#include "export/zipw/zip_writer.h"

#include <zlib.h>


namespace quorsel_export::zipw {

namespace {

// 0xFFFFFFFF and 0xFFFF mean "see the ZIP64 record" to readers, so they count as too large.
constexpr std::uint64_t kZipMax32 = 0xFFFFFFFEu;
constexpr std::size_t kZipMaxEntries = 65535;
constexpr std::size_t kZipMaxName = 65535;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

bool zip_stored_by_name(std::string_view name) {
  return name.ends_with(".png") || name.ends_with(".jpg") || name.ends_with(".jpeg");
}

// Raw DEFLATE (no zlib wrapper) at level 6; empty on a zlib failure, which only memory causes.
std::vector<std::uint8_t> zip_deflate(std::span<const std::uint8_t> data, bool& ok) {
  z_stream s{};
  ok = false;
  if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<std::uint8_t> out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&s, Z_FINISH);
  const std::size_t produced = out.size() - s.avail_out;
  deflateEnd(&s);
  if (rc != Z_STREAM_END) return {};
  out.resize(produced);
  ok = true;
  return out;
}

}  // namespace

void ZipWriter::add(std::string_view name, std::string_view data) {
  add(name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data) {
  if (too_large_) return;
  if (name.size() > kZipMaxName || data.size() > kZipMax32 || buffer_.size() > kZipMax32 ||
      entries_.size() >= kZipMaxEntries) {
    too_large_ = true;
    return;
  }
  Entry e;
  e.name = std::string(name);
  e.crc = static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
  e.size = static_cast<std::uint32_t>(data.size());
  e.offset = static_cast<std::uint32_t>(buffer_.size());
  std::vector<std::uint8_t> packed;
  const bool store = zip_stored_by_name(name) || data.size() < 64;
  if (!store) {
    bool ok = false;
    packed = zip_deflate(data, ok);
    if (!ok) {
      too_large_ = true;
      return;
    }
    e.method = 8;
  }
  const std::span<const std::uint8_t> body = store ? data : std::span<const std::uint8_t>(packed);
  e.compressed_size = static_cast<std::uint32_t>(body.size());
  if (body.size() > kZipMax32 || buffer_.size() + 30 + name.size() + body.size() > kZipMax32) {
    too_large_ = true;
    return;
  }
  put32(buffer_, 0x04034B50);
  put16(buffer_, 20);
  put16(buffer_, 0x0800);
  put16(buffer_, e.method);
  put16(buffer_, 0);
  put16(buffer_, 0x0021);
  put32(buffer_, e.crc);
  put32(buffer_, e.compressed_size);
  put32(buffer_, e.size);
  put16(buffer_, static_cast<std::uint32_t>(name.size()));
  put16(buffer_, 0);
  buffer_.insert(buffer_.end(), name.begin(), name.end());
  buffer_.insert(buffer_.end(), body.begin(), body.end());
  entries_.push_back(std::move(e));
}

std::expected<std::vector<std::uint8_t>, TooLarge> ZipWriter::finish() && {
  if (too_large_) return std::unexpected(TooLarge{});
  const std::uint64_t directory_at = buffer_.size();
  for (const Entry& e : entries_) {
    put32(buffer_, 0x02014B50);
    put16(buffer_, 20);
    put16(buffer_, 20);
    put16(buffer_, 0x0800);
    put16(buffer_, e.method);
    put16(buffer_, 0);
    put16(buffer_, 0x0021);
    put32(buffer_, e.crc);
    put32(buffer_, e.compressed_size);
    put32(buffer_, e.size);
    put16(buffer_, static_cast<std::uint32_t>(e.name.size()));
    put16(buffer_, 0);
    put16(buffer_, 0);
    put16(buffer_, 0);
    put16(buffer_, 0);
    put32(buffer_, 0);
    put32(buffer_, e.offset);
    buffer_.insert(buffer_.end(), e.name.begin(), e.name.end());
    if (buffer_.size() > kZipMax32) return std::unexpected(TooLarge{});
  }
  const std::uint64_t directory_size = buffer_.size() - directory_at;
  put32(buffer_, 0x06054B50);
  put16(buffer_, 0);
  put16(buffer_, 0);
  put16(buffer_, static_cast<std::uint32_t>(entries_.size()));
  put16(buffer_, static_cast<std::uint32_t>(entries_.size()));
  put32(buffer_, static_cast<std::uint32_t>(directory_size));
  put32(buffer_, static_cast<std::uint32_t>(directory_at));
  put16(buffer_, 0);
  return std::move(buffer_);
}

}  // namespace quorsel_export::zipw
