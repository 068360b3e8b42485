#include "export/zipw/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace zw = quorsel_export::zipw;
using zip_testing::libzip_read;
using zip_testing::unzip_test;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t le16(const Bytes& b, std::size_t at) { return b.at(at) | (std::uint32_t{b.at(at + 1)} << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

Bytes zip_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes finished(zw::ZipWriter& w) {
  auto out = std::move(w).finish();
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : Bytes{};
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  zw::ZipWriter w;
  const Bytes out = finished(w);
  Bytes expected = {0x50, 0x4B, 0x05, 0x06};
  expected.resize(22, 0);
  EXPECT_EQ(out, expected);
  const auto read = libzip_read(out);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->empty());
}

// One stored entry, every byte of the archive written out by hand.
TEST(ZipWriter, StoredEntryByteForByte) {
  zw::ZipWriter w;
  w.add("a.txt", std::string_view("hello"));
  const Bytes out = finished(w);
  const Bytes expected = {
      // local header
      0x50, 0x4B, 0x03, 0x04, 20, 0, 0x00, 0x08, 0, 0, 0, 0, 0x21, 0x00, 0x86, 0xA6, 0x10, 0x36, 5, 0, 0, 0, 5, 0, 0,
      0, 5, 0, 0, 0, 'a', '.', 't', 'x', 't', 'h', 'e', 'l', 'l', 'o',
      // central directory header
      0x50, 0x4B, 0x01, 0x02, 20, 0, 20, 0, 0x00, 0x08, 0, 0, 0, 0, 0x21, 0x00, 0x86, 0xA6, 0x10, 0x36, 5, 0, 0, 0, 5,
      0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', '.', 't', 'x', 't',
      // end record: 1 entry, directory of 51 bytes at 40
      0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 51, 0, 0, 0, 40, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
}

TEST(ZipWriter, StoredOrDeflatedByNameAndSize) {
  struct Case {
    std::string name;
    std::size_t size;
    std::uint16_t method;
  };
  const std::vector<Case> cases = {
      {"media/image1.png", 5000, 0}, {"a.jpg", 5000, 0},     {"b.jpeg", 5000, 0}, {"c.PNG", 64, 8},
      {"d.xml", 63, 0},              {"e.xml", 64, 8},       {"f.xml", 0, 0},     {"g.png.xml", 200, 8},
      {"h.jpeg", 3, 0},              {"word/document.xml", 100000, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.size));
    Bytes data(c.size);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 7);
    zw::ZipWriter w;
    w.add(c.name, data);
    ASSERT_EQ(w.entries().size(), 1u);
    const zw::Entry e = w.entries()[0];
    const Bytes out = finished(w);
    EXPECT_EQ(le16(out, 8), c.method);
    EXPECT_EQ(e.method, c.method);
    EXPECT_EQ(le32(out, 22), c.size);
    if (c.method == 0) {
      EXPECT_EQ(le32(out, 18), c.size);
    }
    if (c.method == 8 && c.size > 1000) {
      EXPECT_LT(le32(out, 18), c.size / 10);
    }
    if (c.size == 0) {
      EXPECT_EQ(le32(out, 14), 0u);
    }
    const std::size_t data_at = 30 + c.name.size();
    if (c.method == 0) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(data_at)));
    } else {
      // Raw DEFLATE: no zlib header (0x78 would be one).
      EXPECT_NE(out.at(data_at), 0x78);
    }
    const auto read = libzip_read(out);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].name, c.name);
    EXPECT_EQ((*read)[0].method, c.method);
    EXPECT_EQ((*read)[0].data, data);
  }
}

TEST(ZipWriter, OffsetsAndDirectoryOfTwoEntries) {
  const Bytes first(300, 'x');
  const Bytes second = zip_bytes("short");
  zw::ZipWriter w;
  w.add("one.xml", first);
  w.add("dir/two.txt", second);
  const std::uint32_t first_packed = w.entries()[0].compressed_size;
  const Bytes out = finished(w);
  const std::size_t second_at = 30 + 7 + first_packed;
  EXPECT_EQ(le32(out, second_at), 0x04034B50u);
  const std::size_t dir_at = second_at + 30 + 11 + 5;
  ASSERT_EQ(out.size(), dir_at + (46 + 7) + (46 + 11) + 22);
  EXPECT_EQ(le32(out, dir_at), 0x02014B50u);
  EXPECT_EQ(le32(out, dir_at + 42), 0u);
  EXPECT_EQ(le32(out, dir_at + 46 + 7), 0x02014B50u);
  EXPECT_EQ(le32(out, dir_at + 46 + 7 + 42), second_at);
  const std::size_t end = out.size() - 22;
  EXPECT_EQ(le32(out, end), 0x06054B50u);
  EXPECT_EQ(le16(out, end + 8), 2u);
  EXPECT_EQ(le16(out, end + 10), 2u);
  EXPECT_EQ(le32(out, end + 12), (46u + 7) + (46u + 11));
  EXPECT_EQ(le32(out, end + 16), dir_at);
  EXPECT_TRUE(unzip_test(out));
}

// Random entry sets read back byte for byte by two independent readers.
TEST(ZipWriter, RandomEntrySetsRoundTrip) {
  std::mt19937 rng(20261228);
  const std::vector<std::string> suffixes = {".xml", ".png", ".jpeg", ".bin", ".PNG", ""};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    zw::ZipWriter w;
    std::vector<std::pair<std::string, Bytes>> want;
    // unzip calls an empty archive a warning; the empty one has its own test.
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < count; ++k) {
      const std::size_t size = rng() % 3 == 0 ? rng() % 70 : rng() % 6000;
      Bytes data(size);
      const bool noisy = rng() % 2 == 0;
      for (auto& b : data) b = static_cast<std::uint8_t>(noisy ? rng() : 'A' + rng() % 4);
      const std::string name = "d" + std::to_string(round) + "/\xc3\xa9ntry" + std::to_string(k) +
                               suffixes[rng() % suffixes.size()];
      w.add(name, data);
      want.emplace_back(name, std::move(data));
    }
    const Bytes out = finished(w);
    const auto read = libzip_read(out);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ((*read)[k].name, want[k].first);
      EXPECT_EQ((*read)[k].data, want[k].second);
    }
    EXPECT_TRUE(unzip_test(out));
  }
}

// Past the format's limits the archive is refused, never written with a wrapped count.
TEST(ZipWriter, RefusesWhatNeedsZip64) {
  zw::ZipWriter full;
  for (int i = 0; i < 65535; ++i) full.add("e" + std::to_string(i), std::string_view());
  auto ok = std::move(full).finish();
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(le16(*ok, ok->size() - 22 + 10), 65535u);

  zw::ZipWriter over;
  for (int i = 0; i < 65536; ++i) over.add("e" + std::to_string(i), std::string_view());
  EXPECT_FALSE(std::move(over).finish().has_value());

  zw::ZipWriter long_name;
  long_name.add(std::string(65535, 'n'), std::string_view("x"));
  EXPECT_TRUE(std::move(long_name).finish().has_value());
  zw::ZipWriter too_long;
  too_long.add(std::string(65536, 'n'), std::string_view("x"));
  EXPECT_FALSE(std::move(too_long).finish().has_value());
}

}  // namespace
