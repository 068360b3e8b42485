#include "sign/c2pa/locate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c2pa/store_writer.h"
#include "pdf_fixture.h"
#include "sign/c2pa/store.h"
#include "sign_fixture.h"

namespace {

namespace c2pa = quorsel_sign::c2pa;
namespace w = quorsel_sign::testing;
using w::StoreBytes;

const StoreBytes& base_jpeg() {
  static const StoreBytes jpeg = w::cjpeg_image(24, 16);
  return jpeg;
}

// djpeg decodes the file to a picture of the size it was made at (corrupt-data warnings allowed).
void expect_djpeg_decodes(const StoreBytes& jpeg, const std::string& name) {
  quorsel_core::testing::TempFile f("c.jpg");
  f.write(jpeg);
  const auto out = f.folder() / "c.pgm";
  w::sh("djpeg -pnm -outfile " + w::quoted(out) + " " + w::quoted(f.path()));
  const auto pnm = quorsel_core::testing::read_pnm(quorsel_core::testing::read_file(out));
  ASSERT_TRUE(pnm) << name;
  EXPECT_EQ(pnm->width, 24) << name;
  EXPECT_EQ(pnm->height, 16) << name;
}

// The store behind the 16-byte header form: LBox 1 and an 8-byte XLBox.
StoreBytes extended_header(const StoreBytes& store) {
  StoreBytes out = {0, 0, 0, 1, 'j', 'u', 'm', 'b'};
  const std::uint64_t size = store.size() + 8;
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(size >> s));
  out.insert(out.end(), store.begin() + 8, store.end());
  return out;
}

// Segments sit right after the two SOI bytes, in the order written.
std::vector<c2pa::Range> ranges_of(const std::vector<StoreBytes>& segments) {
  std::vector<c2pa::Range> out;
  std::size_t at = 2;
  for (const auto& s : segments) {
    out.emplace_back(at, s.size());
    at += s.size();
  }
  return out;
}

struct JpegCase {
  const char* name;
  std::vector<StoreBytes> segments;
  bool stray_byte = false;                  // a 00 byte after the segments, before the scan
  std::optional<StoreBytes> store;          // what is found
  std::vector<std::size_t> range_order;     // indices into `segments`, in the order returned
};

TEST(JpegLocator, StoresAreJoinedFromTheirSegments) {
  ASSERT_FALSE(base_jpeg().empty()) << "cjpeg (libjpeg-turbo-progs) is needed";
  const auto one = w::sample_store("urn:uuid:one");
  const auto two = w::sample_store("urn:uuid:two");
  const auto p = w::jpeg_payloads(one, one.size() / 3 + 1);
  ASSERT_EQ(p.size(), 3u);
  const auto extended = extended_header(one);
  const auto xp = w::jpeg_payloads(extended, extended.size() / 2 + 1);
  ASSERT_EQ(xp.size(), 2u);
  // An instance whose bytes are JUMBF of another type, and one that is no JUMBF at all.
  const auto other = w::superbox("c2xx", "x", {});
  const StoreBytes junk = {0, 0, 0, 9, 'j', 'u', 'm', 'b', 0};
  const std::vector<JpegCase> cases = {
      {"three segments, sequence 3 1 2", {w::app11(1, 3, p[2]), w::app11(1, 1, p[0]), w::app11(1, 2, p[1])}, false,
       one, {1, 2, 0}},
      {"in order", {w::app11(7, 1, p[0]), w::app11(7, 2, p[1]), w::app11(7, 3, p[2])}, false, one, {0, 1, 2}},
      {"16-byte repeated headers", {w::app11(1, 2, xp[1]), w::app11(1, 1, xp[0])}, false, extended, {1, 0}},
      {"first instance is no store", {w::app11(1, 1, other), w::app11(2, 1, two)}, false, two, {1}},
      {"first instance is no JUMBF", {w::app11(1, 1, junk), w::app11(2, 1, two)}, false, two, {1}},
      {"two stores: the first", {w::app11(5, 1, one), w::app11(6, 1, two)}, false, one, {0}},
      {"stray byte before the scan", {w::app11(1, 1, one)}, true, std::nullopt, {}},
      {"no APP11", {}, false, std::nullopt, {}},
      {"APP11 of another kind", {[&] {
         auto s = w::app11(1, 1, one);
         s[5] = 'Q';
         return s;
       }()},
       false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto file = w::with_segments(base_jpeg(), c.segments);
    if (c.stray_byte) {
      std::size_t at = 2;
      for (const auto& s : c.segments) at += s.size();
      file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), 0x00);
    }
    expect_djpeg_decodes(file, c.name);
    const auto got = c2pa::find_in_jpeg(file);
    if (!c.store) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->store, *c.store) << c.name;
    const auto all = ranges_of(c.segments);
    std::vector<c2pa::Range> expected;
    for (const auto i : c.range_order) expected.push_back(all[i]);
    EXPECT_EQ(got->ranges, expected) << c.name;
    // Each range covers a whole segment, marker first.
    for (const auto& [off, len] : got->ranges) {
      EXPECT_EQ(file[off], 0xFF) << c.name;
      EXPECT_EQ(file[off + 1], 0xEB) << c.name;
      EXPECT_EQ((std::size_t{file[off + 2]} << 8 | file[off + 3]) + 2, len) << c.name;
    }
    EXPECT_TRUE(c2pa::parse_store(got->store)) << c.name;
  }
}

TEST(JpegLocator, RepeatedSequenceNumbersJoinInFileOrder) {
  ASSERT_FALSE(base_jpeg().empty());
  const auto one = w::sample_store();
  const auto p = w::jpeg_payloads(one, one.size() / 3 + 1);
  // Pieces 2 and 3 both under sequence 2: stable order keeps them as written.
  const auto file = w::with_segments(base_jpeg(), {w::app11(1, 2, p[1]), w::app11(1, 1, p[0]), w::app11(1, 2, p[2])});
  const auto got = c2pa::find_in_jpeg(file);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->store, one);
  // Written the other way round the pieces join wrongly and the store no longer reads.
  const auto swapped = w::with_segments(base_jpeg(), {w::app11(1, 2, p[2]), w::app11(1, 1, p[0]), w::app11(1, 2, p[1])});
  EXPECT_FALSE(c2pa::find_in_jpeg(swapped));
}

TEST(JpegLocator, BrokenFilesGiveNoStore) {
  ASSERT_FALSE(base_jpeg().empty());
  const auto seg = w::app11(1, 1, w::sample_store());
  const auto good = w::with_segments(base_jpeg(), {seg});
  ASSERT_TRUE(c2pa::find_in_jpeg(good));
  auto short_len = good;  // a segment length under 2 before the store's segment
  short_len.insert(short_len.begin() + 2, {0xFF, 0xE1, 0x00, 0x01});
  auto past_end = good;
  past_end.resize(40);
  auto not_jpeg = good;
  not_jpeg[1] = 0xD9;
  auto after_eoi = base_jpeg();
  after_eoi.insert(after_eoi.end(), seg.begin(), seg.end());
  for (const auto* f : {&short_len, &past_end, &not_jpeg, &after_eoi}) EXPECT_FALSE(c2pa::find_in_jpeg(*f));
  EXPECT_FALSE(c2pa::find_in_jpeg(StoreBytes{0xFF, 0xD8, 0xFF, 0xD9}));
  // Fill bytes and markers without a length are stepped over.
  auto filled = good;
  filled.insert(filled.begin() + 2, {0xFF, 0xFF, 0xD0});
  ASSERT_TRUE(c2pa::find_in_jpeg(filled));
  EXPECT_EQ(c2pa::find_in_jpeg(filled)->ranges.front().first, 5u);
}

quorsel_sign::testing::Shell pngcheck(const StoreBytes& png) {
  quorsel_core::testing::TempFile f("c.png");
  f.write(png);
  return w::sh("pngcheck " + w::quoted(f.path()));
}
bool pngcheck_accepts(const StoreBytes& png) { return pngcheck(png).status == 0; }

TEST(PngLocator, TheFirstCabxChunkBeforeIend) {
  const auto store = w::sample_store();
  const auto png = w::png_with({{"tEXt", {'a', 0, 'b'}}, {"caBX", store}, {"caBX", w::sample_store("second")}}, true);
  EXPECT_TRUE(pngcheck_accepts(png));
  const auto got = c2pa::find_in_png(png);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->store, store);
  // Signature 8, IHDR 25, tEXt 15.
  ASSERT_EQ(got->ranges.size(), 1u);
  EXPECT_EQ(got->ranges[0], (c2pa::Range{48, store.size() + 12}));
  EXPECT_EQ(std::string(png.begin() + 52, png.begin() + 56), "caBX");

  const auto after_iend = w::png_with({{"caBX", store}}, false);
  // pngcheck refuses anything after IEND; that chunk is its only complaint.
  const auto check = pngcheck(after_iend);
  EXPECT_NE(check.output.find("additional data after IEND chunk"), std::string::npos) << check.output;
  EXPECT_TRUE(pngcheck_accepts(StoreBytes(after_iend.begin(), after_iend.end() - static_cast<std::ptrdiff_t>(store.size() + 12))));
  EXPECT_FALSE(c2pa::find_in_png(after_iend));
  auto cut = png;  // the caBX chunk runs past the end
  cut.resize(48 + 20);
  EXPECT_FALSE(c2pa::find_in_png(cut));
  auto bad_sig = png;
  bad_sig[1] = 'Q';
  EXPECT_FALSE(c2pa::find_in_png(bad_sig));
  EXPECT_FALSE(c2pa::find_in_png(w::png_with({}, true)));
  // A length that would overflow the position is refused, not wrapped.
  auto huge = png;
  huge[33] = 0xFF;
  huge[34] = 0xFF;
  huge[35] = 0xFF;
  huge[36] = 0xF0;
  EXPECT_FALSE(c2pa::find_in_png(huge));
}

}  // namespace
