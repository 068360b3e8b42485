#include "core/write/limits.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace quorsel_core::limits {
[[maybe_unused]] static void PrintTo(const Finding& f, std::ostream* os) {
  *os << display(f);
}
}  // namespace quorsel_core::limits

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace limits = quorsel_core::limits;
namespace obj = quorsel_core::obj;
using document::Document;
using fixture::bytes_of;
using fixture::PdfFixture;
using fixture::text_of;
using limits::Finding;
using limits::Limits;
using obj::Array;
using obj::Bytes;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

constexpr std::uint64_t kMiB = limits::kMiB;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

bool all_zero(const Bytes& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

// ---- building hostile data --------------------------------------------------------------

Bytes deflate_bytes(const Bytes& in, int window_bits = 15) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Deflate data for `mib` MiB of zeros without ever holding them: after a full flush the
// compressor starts afresh, so each MiB compresses to the same bytes, which are repeated.
// zlib form (header and the correct Adler-32) or raw Deflate.
Bytes deflated_zeros(std::uint64_t mib, bool raw = false) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes zeros(kMiB);
  auto chunk = [&] {
    Bytes out(deflateBound(&z, zeros.size()) + 64);
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const Bytes one = chunk();
  EXPECT_EQ(chunk(), one);  // the repetition really is exact
  deflateEnd(&z);
  Bytes out;
  if (!raw) out = {0x78, 0xDA};
  out.reserve(out.size() + one.size() * mib + 8);
  for (std::uint64_t i = 0; i < mib; ++i) out.insert(out.end(), one.begin(), one.end());
  out.insert(out.end(), {0x03, 0x00});  // an empty final block
  if (!raw) {
    // Adler-32 of n zeros: A = 1, B = n mod 65521.
    const std::uint64_t b = (mib * kMiB) % 65521;
    out.insert(out.end(),
               {static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b), 0x00, 0x01});
  }
  return out;
}

class BitWriter {
 public:
  void put(std::uint32_t code, int width) {
    acc_ = (acc_ << width) | code;
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
    }
    acc_ &= (1u << bits_) - 1;
  }
  Bytes finish() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

// The code width a PDF LZW reader (early change) uses, mirrored on the writing side: the
// reader's table lags one entry behind, so the writer follows the reader's count.
class LzwCodeWriter {
 public:
  void put(std::uint32_t code) {
    out_.put(code, width_);
    if (code == 256) {
      next_ = 258;
      have_prev_ = false;
    } else if (code != 257) {
      if (have_prev_ && next_ < 4096) ++next_;
      have_prev_ = true;
    }
    width_ = 9;
    while (width_ < 12 && next_ + 1 >= (1u << width_)) ++width_;
  }
  Bytes finish() { return out_.finish(); }

 private:
  BitWriter out_;
  std::uint32_t next_ = 258;
  bool have_prev_ = false;
  int width_ = 9;
};

// A plain LZW encoder that clears its table before it fills.
Bytes lzw_encode(const Bytes& in) {
  LzwCodeWriter w;
  w.put(256);
  std::unordered_map<std::uint32_t, std::uint32_t> table;
  std::uint32_t next = 258;
  if (!in.empty()) {
    std::uint32_t cur = in[0];
    for (std::size_t i = 1; i < in.size(); ++i) {
      const std::uint32_t key = cur << 8 | in[i];
      if (auto it = table.find(key); it != table.end()) {
        cur = it->second;
        continue;
      }
      w.put(cur);
      table[key] = next++;
      if (next == 4094) {
        w.put(256);
        table.clear();
        next = 258;
      }
      cur = in[i];
    }
    w.put(cur);
  }
  w.put(257);
  return w.finish();
}

// LZW codes for a run of zeros: the literal 0, then each newest entry (258 up to 4095, runs of
// 2 to 3839 zeros), then the full table's longest entry `repeats` more times.
constexpr std::uint64_t kLzwRampBytes = 1 + (3839ull * 3840 / 2 - 1);
Bytes lzw_zeros(std::uint64_t repeats) {
  LzwCodeWriter w;
  w.put(256);
  w.put(0);
  for (std::uint32_t code = 258; code < 4096; ++code) w.put(code);
  for (std::uint64_t i = 0; i < repeats; ++i) w.put(4095);
  w.put(257);
  return w.finish();
}

// Run-length data: each pair repeats one zero 128 times.
Bytes run_length_zeros(std::size_t pairs) {
  Bytes out;
  for (std::size_t i = 0; i < pairs; ++i) out.insert(out.end(), {129, 0});
  out.push_back(128);
  return out;
}

std::string hex_of(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

Object names(std::initializer_list<const char*> list) {
  Array a;
  for (const char* n : list) a.push_back(Object::name(n));
  return Object(std::move(a));
}

obj::Stream filtered_stream(Object filter, Bytes data, Dict dict = {}) {
  if (!filter.is_null()) dict.set("Filter", std::move(filter));
  return obj::Stream{std::move(dict), std::move(data)};
}

Limits small_stream_limit() {
  Limits l;
  l.max_stream_bytes = kMiB;
  return l;
}

Document open_fixture(const PdfFixture& f) {
  auto doc = Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc) << doc.error().debug();
  return std::move(*doc);
}

// One page (objects 1 to 5: catalog, pages, page, content, font) and `xobject` as object 6,
// named X0 in the page's resources.
PdfFixture page_with_xobject(obj::Stream xobject) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef x = f.add(Object(std::move(xobject)));
  Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.set("Resources", Object(Dict()
                                   .with("Font", Object(Dict().with("F1", Object(ObjRef{5, 0}))))
                                   .with("XObject", Object(Dict().with("X0", Object(x))))));
  f.set(ObjRef{3, 0}, Object(std::move(page)));
  return f;
}

Dict rgb_image_dict(Object width, Object height) {
  return Dict::typed("XObject")
      .with("Subtype", Object::name("Image"))
      .with("Width", std::move(width))
      .with("Height", std::move(height))
      .with("ColorSpace", Object::name("DeviceRGB"))
      .with("BitsPerComponent", 8);
}

// ---- byte counts ------------------------------------------------------------------------

TEST(LimitsHuman, FormatsByteCountsWithTiesToEven) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1536, "2 KB"},  // 1.5: tie, to even
      {2560, "2 KB"},  // 2.5: tie, to even
      {2561, "3 KB"},
      {300'000, "293 KB"},
      {1'048'575, "1024 KB"},
      {1'048'576, "1 MB"},
      {2'621'440, "2 MB"},  // 2.5 MB
      {10'000'000, "10 MB"},
      {268'435'456, "256 MB"},
      {1'073'741'823, "1024 MB"},
      {1'073'741'824, "1.0 GB"},
      {1'342'177'280, "1.2 GB"},  // 1.25: tie, to even
      {1'610'612'736, "1.5 GB"},
      {1'879'048'192, "1.8 GB"},  // 1.75: tie, to even
      {kMax64, "17179869184.0 GB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(limits::human(n), text) << n;
}

// ---- finding texts ----------------------------------------------------------------------

TEST(LimitsDisplay, EachKindHasItsSentence) {
  const std::pair<Finding, const char*> cases[] = {
      {Finding::stream_expansion(300'000, 268'435'456, {7, 0}),
       "A compressed stream of 293 KB expands beyond 256 MB (object 7)"},
      {Finding::stream_expansion(500, 1'610'612'736, {12, 3}),
       "A compressed stream of 500 bytes expands beyond 1.5 GB (object 12)"},
      {Finding::image_size(20'000, 20'000, {9, 0}),
       "An image declares 20000 \u00D7 20000 pixels (object 9)"},
      {Finding::object_count(2'000'000),
       "The file has more than 2000000 objects; the rest were not checked"},
      {Finding::nesting_depth(64, {3, 0}),
       "Objects are nested more than 64 levels deep (object 3)"},
      // Without an object, no object part.
      {Finding{limits::FindingKind::ImageSize, 1, 2, std::nullopt},
       "An image declares 1 \u00D7 2 pixels"},
  };
  for (const auto& [finding, text] : cases) EXPECT_EQ(limits::display(finding), text);
}

// ---- limits and the environment ---------------------------------------------------------

TEST(LimitsDefaults, AreTheApplicationLimits) {
  const Limits l;
  EXPECT_EQ(l.max_stream_bytes, 268'435'456u);
  EXPECT_EQ(l.max_image_pixels, 268'435'456u);
  EXPECT_EQ(l.max_objects, 2'000'000u);
  EXPECT_EQ(l.max_depth, 64u);
}

TEST(LimitsEnvironment, AcceptsOnlyAnOptionalPlusAndDigitsAndSaturates) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"1", kMiB},
      {"+5", 5 * kMiB},
      {"0", 0},
      {"0010", 10 * kMiB},
      {"17592186044415", kMax64 - kMiB + 1},  // (2^44 - 1) MiB still fits
      {"17592186044416", kMax64},             // 2^44 MiB does not: saturates
      {"99999999999999999999999999999", kMax64},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5MB", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(limits::stream_limit_from_env_value(value), expected) << '"' << value << '"';
  }
}

class LimitsEnvVar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = ::getenv(kName)) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv(kName, saved_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  static constexpr const char* kName = "QUORSEL_MAX_STREAM_MB";
  std::optional<std::string> saved_;
};

TEST_F(LimitsEnvVar, ApplicationLimitsTakeTheStreamLimitFromTheVariable) {
  ::unsetenv(kName);
  EXPECT_EQ(limits::application_limits(), Limits{});
  ::setenv(kName, "64", 1);
  Limits expected;
  expected.max_stream_bytes = 64 * kMiB;
  EXPECT_EQ(limits::application_limits(), expected);
  ::setenv(kName, "64 MB", 1);
  EXPECT_EQ(limits::application_limits(), Limits{});
}

// ---- attachment names -------------------------------------------------------------------

TEST(LimitsSafeAttachmentName, FollowsTheRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"../reports/con.txt", "_con.txt"},
      {"archive.tar.GZ", "archive.tar.gz"},
      {"notes.verylongextension", "notes.verylongextension"},
      {".profile", "profile"},
      {"C:\\Users\\me\\Report.PDF", "Report.pdf"},
      {"a/b\\c/d.txt", "d.txt"},
      {"con", "_con"},
      {"Com1.txt", "_Com1.txt"},
      {"lpt9", "_lpt9"},
      {"PRN.doc", "_PRN.doc"},
      {"aux", "_aux"},
      {"NUL", "_NUL"},
      {"CON .txt", "_CON.txt"},  // the stem is made safe first, then compared
      {"COM0.txt", "COM0.txt"},
      {"LPT10", "LPT10"},
      {"console.txt", "console.txt"},
      {"nul.tar.gz", "nul.tar.gz"},  // the stem is "nul.tar"
      {"x.1234567890", "x.1234567890"},
      {"x.12345678901", "x.12345678901"},
      {"a.b-c", "a.b-c"},
      {"aux.\u00E9", "aux.\u00E9"},
      {"r\u00E9sum\u00E9.DOCX", "r\u00E9sum\u00E9.docx"},
      {"what?.txt", "what_.txt"},
      {"report.pdf ", "report.pdf"},
      {"a.", "a"},
      {" .txt", "Untitled.txt"},
      {"", "Untitled"},
      {"folder/", "Untitled"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(limits::safe_attachment_name(in), out) << '"' << in << '"';
}

// ---- references and nesting inside one object -------------------------------------------

// `levels` arrays nested in a dictionary, the innermost (empty) at depth `levels`.
Object nested_arrays(std::size_t levels) {
  Object o{Array{}};
  for (std::size_t i = 1; i < levels; ++i) {
    Array a;
    a.push_back(std::move(o));
    o = Object(std::move(a));
  }
  return Object(Dict().with("Deep", std::move(o)));
}

TEST(LimitsRefsIn, PushesReferencesInOrderAtEveryDepth) {
  const Object o(Dict()
                     .with("A", Object(ObjRef{1, 0}))
                     .with("B", Object(Array{Object(ObjRef{2, 0}),
                                             Object(Dict().with("C", Object(ObjRef{3, 2})))}))
                     .with("D", 5)
                     .with("E", Object(ObjRef{4, 0})));
  std::vector<ObjRef> stack{{99, 0}};
  EXPECT_TRUE(limits::refs_in(o, stack, 0, 64));
  EXPECT_EQ(stack, (std::vector<ObjRef>{{99, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 0}}));

  std::vector<ObjRef> from_stream;
  const Object s(obj::Stream{Dict().with("Resources", Object(ObjRef{7, 0})), bytes_of("7 0 R")});
  EXPECT_TRUE(limits::refs_in(s, from_stream, 0, 1));
  EXPECT_EQ(from_stream, (std::vector<ObjRef>{{7, 0}}));  // the data is not searched
  from_stream.clear();
  EXPECT_FALSE(
      limits::refs_in(s, from_stream, 0, 0));  // the dictionary's values are one level down
  EXPECT_TRUE(from_stream.empty());
}

TEST(LimitsRefsIn, DepthLimitCountsFromTheGivenDepth) {
  struct Case {
    std::size_t levels;
    std::uint64_t start, max;
    bool ok;
  } const cases[] = {
      {64, 0, 64, true}, {65, 0, 64, false}, {1, 0, 1, true},    {1, 0, 0, false},
      {3, 61, 64, true}, {3, 62, 64, false}, {0, 65, 64, false},
  };
  for (const Case& c : cases) {
    const Object o = c.levels == 0 ? Object(1) : nested_arrays(c.levels);
    std::vector<ObjRef> stack;
    EXPECT_EQ(limits::refs_in(o, stack, c.start, c.max), c.ok)
        << c.levels << " levels from " << c.start;
  }
}

TEST(LimitsRefsIn, StopsAtTheFirstValueTooDeep) {
  // [1 0 R [[2 0 R]] 3 0 R] with depth limit 1: the inner array at depth 2 ends the search.
  Array inner;
  inner.push_back(Object(Array{Object(ObjRef{2, 0})}));
  const Object o(Array{Object(ObjRef{1, 0}), Object(std::move(inner)), Object(ObjRef{3, 0})});
  std::vector<ObjRef> stack;
  EXPECT_FALSE(limits::refs_in(o, stack, 0, 1));
  EXPECT_EQ(stack, (std::vector<ObjRef>{{1, 0}}));
}

TEST(LimitsRefsIn, VeryDeepObjectNeedsNoRecursion) {
  constexpr std::size_t kLevels = 300'000;  // far beyond what a recursive walk survives
  Object o{Array{Object(ObjRef{42, 0})}};
  for (std::size_t i = 1; i < kLevels; ++i) {
    Array a;
    a.push_back(std::move(o));
    o = Object(std::move(a));
  }
  std::vector<ObjRef> stack;
  EXPECT_TRUE(limits::refs_in(o, stack, 0, kMax64));
  EXPECT_EQ(stack, (std::vector<ObjRef>{{42, 0}}));
  EXPECT_FALSE(limits::refs_in(o, stack, 0, 64));
  // Take it apart from the outside in; the recursive destructor would not survive it either.
  while (Array* a = o.as_array()) {
    if (a->empty()) break;
    Object inner = std::move(a->front());
    o = std::move(inner);
  }
}

// ---- the capped decoders ----------------------------------------------------------------

Bytes sample_text(std::size_t n) {
  Bytes out;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    out.push_back(static_cast<std::uint8_t>("abcdefgh \n"[(x >> 16) % 10]));
  }
  return out;
}

TEST(LimitsFlate, DecodesZlibAndRawDeflateUpToTheCap) {
  const Bytes text = sample_text(300'000);
  EXPECT_EQ(limits::flate_decode(deflate_bytes(text), kMax64), text);
  EXPECT_EQ(limits::flate_decode(deflate_bytes(text, -15), kMax64), text);  // no header: raw
  const Bytes head = limits::flate_decode(deflate_bytes(text), 1000);
  EXPECT_EQ(head, Bytes(text.begin(), text.begin() + 1000));
  EXPECT_TRUE(limits::flate_decode(bytes_of("not deflate data at all"), kMax64).empty());
  EXPECT_TRUE(limits::flate_decode({}, kMax64).empty());
}

TEST(LimitsFlate, BytesBeforeAnErrorCount) {
  const Bytes text = sample_text(300'000);
  Bytes z = deflate_bytes(text);
  z.resize(z.size() / 2);  // truncated
  const Bytes part = limits::flate_decode(z, kMax64);
  ASSERT_GT(part.size(), 1000u);
  ASSERT_LT(part.size(), text.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), text.begin()));

  Bytes bad_checksum = deflate_bytes(text);
  bad_checksum.back() ^= 0xFF;
  EXPECT_EQ(limits::flate_decode(bad_checksum, kMax64), text);
}

TEST(LimitsLzw, DecodesTheExampleOfThePdfStandard) {
  const Bytes coded{0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  EXPECT_EQ(text_of(limits::lzw_decode(coded, kMax64)), "-----A---B");
  EXPECT_EQ(text_of(limits::lzw_decode(coded, 4)), "----");
}

// The platform parser decodes LZW independently: our decoder must agree with it on data that
// takes the code width through 9 to 12 bits, clears the table, and fills it up without a clear.
TEST(LimitsLzw, AgreesWithTheParsersDecoder) {
  const Bytes text = sample_text(200'000);
  const Bytes coded = lzw_encode(text);
  const Bytes full_table = lzw_zeros(1);
  PdfFixture f = fixture::page_document(1);
  const ObjRef a = f.add(Object(filtered_stream(Object::name("LZWDecode"), coded)));
  const ObjRef b = f.add(Object(filtered_stream(Object::name("LZWDecode"), full_table)));
  f.set(1, Object(Dict::typed("Catalog")
                      .with("Pages", Object(ObjRef{2, 0}))
                      .with("X", Object(Array{a, b}))));
  const Document doc = open_fixture(f);

  const Bytes ours = limits::lzw_decode(coded, kMax64);
  EXPECT_EQ(ours, text);
  auto theirs = doc.stream_data(a);
  ASSERT_TRUE(theirs) << theirs.error().debug();
  EXPECT_EQ(*theirs, ours);

  const Bytes zeros = limits::lzw_decode(full_table, kMax64);
  EXPECT_EQ(zeros.size(), kLzwRampBytes + 3839);
  EXPECT_TRUE(all_zero(zeros));
  auto theirs_zeros = doc.stream_data(b);
  ASSERT_TRUE(theirs_zeros) << theirs_zeros.error().debug();
  EXPECT_EQ(*theirs_zeros, zeros);
}

TEST(LimitsLzw, StopsAtBadCodesWithWhatCameBefore) {
  // Clear, "A", then code 300 while the next free code is 258: an error.
  LzwCodeWriter w;
  w.put(256);
  w.put('A');
  w.put(300);
  w.put('B');
  EXPECT_EQ(text_of(limits::lzw_decode(w.finish(), kMax64)), "A");
  LzwCodeWriter after_clear;  // only a literal may follow a clear
  after_clear.put(256);
  after_clear.put(258);
  EXPECT_TRUE(limits::lzw_decode(after_clear.finish(), kMax64).empty());
}

TEST(LimitsRunLength, DecodesRunsAndLiterals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {std::string_view("\x02"
                        "abc"
                        "\x80",
                        5),
       "abc"},
      {"\xFEx", "xxx"},
      {"\xFFy", "yy"},
      {std::string_view("\x00"
                        "a"
                        "\x80"
                        "\x00"
                        "b",
                        5),
       "a"},  // 128 ends the data
      {std::string_view("\x00"
                        "a"
                        "\xFE"
                        "b",
                        4),
       "abbb"},  // no end marker: the data's end
      {"\x05"
       "ab",
       "ab"},        // a short literal
      {"\xFF", ""},  // a run without its byte
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(text_of(limits::run_length_decode(bytes_of(in), kMax64)), out);
  EXPECT_EQ(limits::run_length_decode(bytes_of("\x81z"), kMax64), Bytes(128, 'z'));
}

TEST(LimitsAscii85, DecodesGroupsAndEdgeCases) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<~87cURD_*#TDfTZ)+T~>", "Hello, world!"},
      {"87cURD_*#TDfTZ)+T~>", "Hello, world!"},  // without "<~"
      {"9jqo^Bla~>", "Man is"},
      {"<~9jq o^\nB\tla~>", "Man is"},  // white space and other characters are skipped
      {"9jqo^{|}Bla~", "Man is"},       // characters above "u" are skipped too
      {"9jqo^Bla~>garbage", "Man is"},  // "~" ends the data
      {"<~s8W-!~>", "\xFF\xFF\xFF\xFF"},
      {"9jqo^", "Man "},
      {"9jqo^B", "Man "},     // a single final digit is dropped
      {"9jqo^Bl", "Man i"},   // two digits give one byte
      {"9jz9o^", "M[A\xA8"},  // "z" inside a group is ignored
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(text_of(limits::ascii85_decode(bytes_of(in), kMax64)), out) << in;
  EXPECT_EQ(limits::ascii85_decode(bytes_of("<~z@:E^~>"), kMax64),
            bytes_of(std::string_view("\0\0\0\0abc", 7)));
  EXPECT_EQ(limits::ascii85_decode(bytes_of("zz!!!!!"), kMax64), Bytes(12, 0));
}

TEST(LimitsAsciiHex, DecodesPairsUpToTheEnd) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"48656c6C6f>", "Hello"},
      {"4 8\n6 5>", "He"},
      {"4g1>", "A"},   // non-digits are skipped
      {"414>", "A@"},  // an odd final digit is the high half
      {"41>42", "A"},
      {"4142", "AB"},  // no ">": the data's end
      {">41", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(text_of(limits::ascii_hex_decode(bytes_of(in), kMax64)), out) << in;
}

// Data that expands to gigabytes stops at a 1 MiB cap, fast, and the output buffer never
// holds more than the cap.
TEST(LimitsDecoders, BombsStopAtTheCapWithoutOverAllocating) {
  struct Case {
    const char* name;
    std::function<Bytes(std::span<const std::uint8_t>, std::uint64_t)> decode;
    Bytes data;
  };
  const Case cases[] = {
      {"flate 8 GiB", limits::flate_decode, deflated_zeros(8 * 1024)},
      {"raw deflate 8 GiB", limits::flate_decode, deflated_zeros(8 * 1024, true)},
      {"lzw 4 GiB", limits::lzw_decode, lzw_zeros(4 * kGiB / 3839)},
      {"run length 256 MiB", limits::run_length_decode, run_length_zeros(256 * kMiB / 128)},
      {"ascii85 z", limits::ascii85_decode, Bytes(kMiB, 'z')},
  };
  for (const Case& c : cases) {
    for (std::uint64_t cap : {kMiB, kMiB + 1, std::uint64_t{3}}) {
      const Bytes out = c.decode(c.data, cap);
      EXPECT_EQ(out.size(), cap) << c.name;
      EXPECT_LE(out.capacity(), cap) << c.name;
      EXPECT_TRUE(all_zero(out)) << c.name;
    }
  }
  const Bytes hex = limits::ascii_hex_decode(bytes_of(hex_of(Bytes(4096, 7))), 100);
  EXPECT_EQ(hex, Bytes(100, 7));
  EXPECT_LE(hex.capacity(), 100u);
}

// Arbitrary bytes, as a hostile file may hold them: every decoder stays within the cap (run
// under the sanitizers, also within its input).
TEST(LimitsDecoders, ArbitraryInputStaysWithinTheCap) {
  const std::function<Bytes(std::span<const std::uint8_t>, std::uint64_t)> decoders[] = {
      limits::flate_decode, limits::lzw_decode, limits::run_length_decode, limits::ascii85_decode,
      limits::ascii_hex_decode};
  std::uint32_t x = 7;
  for (int round = 0; round < 3000; ++round) {
    Bytes in(round % 97);
    for (auto& b : in) {
      x = x * 1664525 + 1013904223;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    for (const auto& decode : decoders) {
      const Bytes out = decode(in, 300);
      ASSERT_LE(out.size(), 300u);
      ASSERT_LE(out.capacity(), 300u);
    }
  }
}

// ---- the filter chain -------------------------------------------------------------------

TEST(LimitsDecodeChain, ReportsWhenAStageExpandsBeyondTheLimit) {
  const Bytes two_mib = deflated_zeros(2);
  const Bytes inner = deflated_zeros(64);  // about 64 KiB, expanding to 64 MiB
  const Bytes two_stage = deflate_bytes(inner);
  Bytes broken_outer = two_stage;
  broken_outer.back() ^= 0xFF;  // a wrong checksum still yields every byte of the first stage
  const Bytes exactly_limit = deflate_bytes(Bytes(kMiB, 0));
  const Bytes limit_plus_one = deflate_bytes(Bytes(kMiB + 1, 0));
  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::string> filters;
    bool exceeds;
  } const cases[] = {
      {"one flate stage", two_mib, {"FlateDecode"}, true},
      {"abbreviated", two_mib, {"Fl"}, true},
      {"at the limit", exactly_limit, {"FlateDecode"}, false},
      {"one byte over", limit_plus_one, {"FlateDecode"}, true},
      {"two stages", two_stage, {"FlateDecode", "FlateDecode"}, true},
      {"first stage only", two_stage, {"FlateDecode"}, false},
      {"broken first stage", broken_outer, {"FlateDecode", "FlateDecode"}, true},
      {"hex then flate", bytes_of(hex_of(two_mib)), {"ASCIIHexDecode", "FlateDecode"}, true},
      {"AHx then Fl", bytes_of(hex_of(two_mib)), {"AHx", "Fl"}, true},
      {"lzw", lzw_zeros(1000), {"LZWDecode"}, true},
      {"LZW", lzw_zeros(1000), {"LZW"}, true},
      {"run length", run_length_zeros(10'000), {"RunLengthDecode"}, true},
      {"RL", run_length_zeros(10'000), {"RL"}, true},
      {"ascii85 of zeros", Bytes(300'000, 'z'), {"ASCII85Decode"}, true},
      {"A85", Bytes(300'000, 'z'), {"A85"}, true},
      {"small", deflate_bytes(Bytes(1000, 0)), {"FlateDecode"}, false},
      {"unknown filter first", two_mib, {"DCTDecode", "FlateDecode"}, false},
      {"unknown filter after a passing stage",
       two_stage,
       {"FlateDecode", "JPXDecode", "FlateDecode"},
       false},
      {"unknown filter after a failing stage", two_mib, {"FlateDecode", "DCTDecode"}, true},
      {"no filters", two_mib, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(limits::decode_uncapped_tail(c.data, c.filters, kMiB), c.exceeds) << c.name;
  }
  // No limit at all: the cap does not overflow.
  EXPECT_FALSE(
      limits::decode_uncapped_tail(two_mib, std::vector<std::string>{"FlateDecode"}, kMax64));
}

// ---- assessing documents ----------------------------------------------------------------

TEST(LimitsAssess, DocumentWithinAllLimitsHasNoFindings) {
  PdfFixture f =
      page_with_xobject(filtered_stream(Object::name("FlateDecode"), deflate_bytes(Bytes(1000, 0)),
                                        rgb_image_dict(Object(10), Object(10))));
  f.info = f.add(Object(Dict().with("Title", Object::string("T"))));
  // A stream without a filter is never reported, whatever its size.
  f.set(4, Object(filtered_stream(Object(), Bytes(3 * kMiB, ' '))));
  const Document doc = open_fixture(f);
  EXPECT_TRUE(limits::assess(doc, small_stream_limit()).empty());
  EXPECT_TRUE(limits::assess(doc, Limits{}).empty());
}

// The stored 300,000 bytes give an estimate of 309,600,000 bytes, above 256 MiB, so the
// stream is inflated with the application's limits.
TEST(LimitsAssess, StoredLengthOfThreeHundredThousandBytesIsInflated) {
  auto padded = [](Bytes z) {
    EXPECT_LT(z.size(), 300'000u);
    z.resize(300'000, 0xA5);  // after the end of the Deflate data: never read
    return z;
  };
  struct Case {
    std::uint64_t mib;
    bool found;
  } const cases[] = {{10, false}, {257, true}};
  for (const Case& c : cases) {
    const Document doc = open_fixture(page_with_xobject(filtered_stream(
        Object::name("FlateDecode"), padded(deflated_zeros(c.mib)), Dict::typed("XObject"))));
    const auto findings = limits::assess(doc, Limits{});
    if (!c.found) {
      EXPECT_TRUE(findings.empty()) << c.mib;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], Finding::stream_expansion(300'000, 268'435'456, {6, 0}));
    EXPECT_EQ(limits::display(findings[0]),
              "A compressed stream of 293 KB expands beyond 256 MB (object 6)");
  }
}

TEST(LimitsAssess, FindsStreamBombsThroughEveryFilter) {
  const Bytes two_stage = deflate_bytes(deflated_zeros(64));
  ASSERT_LT(two_stage.size() * 1032, kMiB);  // one Flate stage alone would pass the estimate
  struct Case {
    const char* name;
    Object filter;
    Bytes data;
    bool found;
  } const cases[] = {
      {"flate", Object::name("FlateDecode"), deflated_zeros(4), true},
      {"two flate stages", names({"FlateDecode", "FlateDecode"}), two_stage, true},
      {"lzw", Object::name("LZWDecode"), lzw_zeros(1000), true},
      {"run length", Object::name("RunLengthDecode"), run_length_zeros(10'000), true},
      {"hex of flate", names({"AHx", "Fl"}), bytes_of(hex_of(deflated_zeros(4))), true},
      {"flate within the limit", Object::name("FlateDecode"), deflate_bytes(sample_text(900'000)),
       false},
      {"dct", Object::name("DCTDecode"), Bytes(4 * kMiB, 0xFF), false},
      {"flate then dct within the limit", names({"FlateDecode", "DCTDecode"}),
       deflate_bytes(sample_text(900'000)), false},
      {"no names in the filter array", Object(Array{Object(3)}), deflated_zeros(4), false},
  };
  for (const Case& c : cases) {
    const Document doc = open_fixture(page_with_xobject(filtered_stream(c.filter, c.data, Dict::typed("XObject"))));
    const auto findings = limits::assess(doc, small_stream_limit());
    if (c.found) {
      EXPECT_EQ(findings, (std::vector{Finding::stream_expansion(c.data.size(), kMiB, {6, 0})}))
          << c.name;
    } else {
      EXPECT_TRUE(findings.empty()) << c.name;
    }
  }
}

// Streams that must be decoded are decoded in parallel batches; across several batches every
// bomb is still found, once, and the findings stay in object order.
TEST(LimitsAssess, ManyStreamsAcrossBatchesAreEachFoundOnce) {
  PdfFixture f = fixture::page_document(1);
  Dict xobjects;
  std::vector<Finding> expected;
  const Bytes bomb = deflated_zeros(4);
  const Bytes fine = deflate_bytes(sample_text(500));  // decodes within the limit
  for (int i = 0; i < 700; ++i) {
    const bool is_bomb = i % 3 == 0;
    const Bytes& data = is_bomb ? bomb : fine;
    const ObjRef x = f.add(Object(filtered_stream(Object::name("FlateDecode"), data, Dict::typed("XObject"))));
    xobjects.set("X" + std::to_string(i), Object(x));
    if (is_bomb) expected.push_back(Finding::stream_expansion(data.size(), 1024, x));
  }
  Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.set("Resources", Object(Dict().with("XObject", Object(std::move(xobjects)))));
  f.set(ObjRef{3, 0}, Object(std::move(page)));
  Limits limits;
  limits.max_stream_bytes = 1024;  // every stream's estimate is over it, so all are decoded
  EXPECT_EQ(limits::assess(open_fixture(f), limits), expected);
}

TEST(LimitsAssess, ImageSizeCountsDeclaredPixels) {
  struct Case {
    const char* name;
    Dict dict;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
  } const cases[] = {
      {"20000 x 20000", rgb_image_dict(Object(20000), Object(20000)), std::pair{20000ull, 20000ull}},
      {"exactly the limit", rgb_image_dict(Object(16384), Object(16384)), std::nullopt},
      {"one row more", rgb_image_dict(Object(16384), Object(16385)), std::pair{16384ull, 16385ull}},
      {"reals truncate", rgb_image_dict(Object(20000.9), Object(16384.99)),
       std::pair{20000ull, 16384ull}},
      {"negative width", rgb_image_dict(Object(-20000), Object(1'000'000'000)), std::nullopt},
      {"width as text", rgb_image_dict(Object::string("20000"), Object(20000)), std::nullopt},
      {"missing height", Dict().with("Subtype", Object::name("Image")).with("Width", 1'000'000'000),
       std::nullopt},
      // The parser reads numbers in 32 bits, so this is the largest size a file can declare.
      {"largest sides", rgb_image_dict(Object(2147483647), Object(2147483647)),
       std::pair{2147483647ull, 2147483647ull}},
      {"XObject with a Width but no Subtype",
       Dict::typed("XObject").with("Width", 20000).with("Height", 20000),
       std::pair{20000ull, 20000ull}},
      {"XObject form without a Width",
       Dict::typed("XObject").with("Subtype", Object::name("Form")).with("Height", 1'000'000'000),
       std::nullopt},
      {"no image at all", Dict().with("Width", 20000).with("Height", 20000), std::nullopt},
  };
  for (const Case& c : cases) {
    // DCT data is never decoded, but the declared size still counts.
    const Document doc =
        open_fixture(page_with_xobject(filtered_stream(Object::name("DCTDecode"), Bytes(100, 0xFF), c.dict)));
    const auto findings = limits::assess(doc, Limits{});
    if (c.found) {
      EXPECT_EQ(findings,
                (std::vector{Finding::image_size(c.found->first, c.found->second, {6, 0})}))
          << c.name;
    } else {
      EXPECT_TRUE(findings.empty()) << c.name;
    }
  }
  const Finding f = Finding::image_size(20000, 20000, {6, 0});
  EXPECT_EQ(limits::display(f), "An image declares 20000 \u00D7 20000 pixels (object 6)");
}

TEST(LimitsAssess, ImageTooLargeIsNotCheckedAsAStream) {
  // Both a huge size and a Flate bomb: the image finding alone.
  const Document doc = open_fixture(page_with_xobject(filtered_stream(Object::name("FlateDecode"), deflated_zeros(4),
                                                                      rgb_image_dict(Object(20000), Object(20000)))));
  EXPECT_EQ(limits::assess(doc, small_stream_limit()),
            (std::vector{Finding::image_size(20000, 20000, {6, 0})}));
  // Within the pixel limit, the same image's data is checked.
  const Document small = open_fixture(page_with_xobject(filtered_stream(
      Object::name("FlateDecode"), deflated_zeros(4), rgb_image_dict(Object(100), Object(100)))));
  EXPECT_EQ(limits::assess(small, small_stream_limit()),
            (std::vector{Finding::stream_expansion(deflated_zeros(4).size(), kMiB, {6, 0})}));
}

TEST(LimitsAssess, NestingDeeperThanTheLimitIsFound) {
  for (const auto& [levels, found] :
       {std::pair{std::size_t{64}, false}, std::pair{std::size_t{65}, true}}) {
    PdfFixture f = fixture::page_document(1);
    const ObjRef deep = f.add(nested_arrays(levels));
    f.set(
        1,
        Object(
            Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0})).with("Deep", Object(deep))));
    const Document doc = open_fixture(f);
    const auto findings = limits::assess(doc, Limits{});
    if (found) {
      EXPECT_EQ(findings, (std::vector{Finding::nesting_depth(64, deep)}));
    } else {
      EXPECT_TRUE(findings.empty()) << levels;
    }
  }
}

// One page (objects 1 to 5) and an information dictionary 6 that starts a chain 6 -> 7 -> ...
// -> n through /Next, the last one a stream bomb. The information dictionary is taken from the
// walk's stack first, so the chain is visited before the page tree.
PdfFixture chain_to_bomb(std::uint32_t n, std::optional<Object> deep = std::nullopt) {
  PdfFixture f = fixture::page_document(1);
  f.info = ObjRef{6, 0};
  // A value too deep ends the search of its object: it comes after /Next in any key order.
  Dict info = Dict().with("Next", Object(ObjRef{7, 0}));
  if (deep) info.set("Zdeep", std::move(*deep));
  f.set(6, Object(std::move(info)));
  for (std::uint32_t i = 7; i < n; ++i)
    f.set(i, Object(Dict().with("Next", Object(ObjRef{i + 1, 0}))));
  f.set(n, Object(filtered_stream(Object::name("FlateDecode"), deflated_zeros(2))));
  return f;
}

Object too_deep_for_three() {
  return Object(Array{Object(Array{Object(Array{Object(Array{})})})});
}

TEST(LimitsAssess, ObjectLimitEndsTheWalkAndIsListedFirst) {
  // Object 6 is nested too deep: found before the walk ends, listed after the count.
  const Document doc = open_fixture(chain_to_bomb(12, too_deep_for_three()));
  const Finding deep = Finding::nesting_depth(3, {6, 0});
  const Finding bomb = Finding::stream_expansion(deflated_zeros(2).size(), kMiB, {12, 0});
  struct Case {
    std::uint64_t max_objects;
    std::vector<Finding> expected;
  } const cases[] = {
      {6, {Finding::object_count(6), deep}},        // ends just before the bomb
      {7, {Finding::object_count(7), deep, bomb}},  // ends just after it
      {11, {Finding::object_count(11), deep, bomb}},
      {12, {deep, bomb}},  // every reachable object
  };
  for (const Case& c : cases) {
    Limits l = small_stream_limit();
    l.max_depth = 3;
    l.max_objects = c.max_objects;
    EXPECT_EQ(limits::assess(doc, l), c.expected) << c.max_objects;
  }
}

TEST(LimitsAssess, FindingsAreSortedByObjectKeepingTheOrderFound) {
  // Visited 6, 9, 7: the image 9 (too deep, then too large) is found before the bomb 7.
  PdfFixture f = fixture::page_document(1);
  f.info = ObjRef{6, 0};
  f.set(6, Object(Dict().with("Kids", Object(Array{Object(ObjRef{7, 0}), Object(ObjRef{9, 0})}))));
  Dict image = rgb_image_dict(Object(20000), Object(20000));
  image.set("Decode", too_deep_for_three());
  f.set(9, Object(filtered_stream(Object::name("DCTDecode"), Bytes(10, 0xFF), image)));
  f.set(7, Object(filtered_stream(Object::name("FlateDecode"), deflated_zeros(2))));
  const Document doc = open_fixture(f);
  Limits l = small_stream_limit();
  l.max_depth = 3;
  l.max_objects = 3;
  EXPECT_EQ(
      limits::assess(doc, l),
      (std::vector{Finding::object_count(3),
                   Finding::stream_expansion(deflated_zeros(2).size(), kMiB, {7, 0}),
                   Finding::nesting_depth(3, {9, 0}), Finding::image_size(20000, 20000, {9, 0})}));
}

TEST(LimitsAssess, HostileGraphsAreWalkedOnce) {
  PdfFixture f = fixture::page_document(1);
  const Bytes bomb = deflated_zeros(2);
  // A bomb reachable through a cycle, a self-reference, several generations of one number,
  // and references to nothing.
  f.set(6, Object(Dict().with("Self", Object(ObjRef{6, 0})).with("Peer", Object(ObjRef{7, 0}))));
  f.set(7, Object(Dict()
                      .with("Back", Object(ObjRef{6, 0}))
                      .with("Bomb", Object(Array{Object(ObjRef{8, 0}), Object(ObjRef{8, 1}),
                                                 Object(ObjRef{8, 7})}))
                      .with("Nothing", Object(ObjRef{999, 0}))));
  f.set(8, Object(filtered_stream(Object::name("FlateDecode"), bomb)));
  f.set(1, Object(Dict::typed("Catalog")
                      .with("Pages", Object(ObjRef{2, 0}))
                      .with("Loop", Object(ObjRef{6, 0}))));
  const Document doc = open_fixture(f);
  const auto findings = limits::assess(doc, small_stream_limit());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, limits::FindingKind::StreamExpansion);
  EXPECT_EQ(findings[0].object->num, 8u);
}

TEST(LimitsAssess, LongChainOfObjectsNeedsNoRecursion) {
  const Document doc = open_fixture(chain_to_bomb(50'000));
  EXPECT_EQ(limits::assess(doc, small_stream_limit()),
            (std::vector{Finding::stream_expansion(deflated_zeros(2).size(), kMiB, {50'000, 0})}));
}

TEST(LimitsAssess, InfoDictionaryIsWalkedToo) {
  PdfFixture f = fixture::page_document(1);
  f.info = f.add(Object(Dict().with("Hidden", Object(ObjRef{7, 0}))));
  f.set(7, Object(filtered_stream(Object::name("FlateDecode"), deflated_zeros(2))));
  const Document doc = open_fixture(f);
  EXPECT_EQ(limits::assess(doc, small_stream_limit()),
            (std::vector{Finding::stream_expansion(deflated_zeros(2).size(), kMiB, {7, 0})}));
}

// Three pages: the first draws a stream bomb; the second has no resources of its own, so it
// inherits those of the page tree's root, which name an image too large, and carries a link
// to the first page; the third only has its font. A bomb hangs off the catalog as well.
struct ThreePages {
  PdfFixture f = fixture::page_document(3);
  ObjRef first_bomb, inherited_image, catalog_bomb;
  ThreePages() {
    first_bomb = f.add(Object(filtered_stream(Object::name("FlateDecode"), deflated_zeros(2), Dict::typed("XObject"))));
    inherited_image = f.add(Object(filtered_stream(Object(), Bytes(4, 0), rgb_image_dict(Object(20000), Object(20000)))));
    catalog_bomb = f.add(Object(filtered_stream(Object::name("FlateDecode"), deflated_zeros(3))));
    Dict first = *f.objects.at(fixture::page_obj(0)).as_dict();
    first.set("Resources", Object(Dict().with("XObject", Object(Dict().with("B", Object(first_bomb))))));
    f.set(fixture::page_obj(0), Object(std::move(first)));
    Dict second = *f.objects.at(fixture::page_obj(1)).as_dict();
    second.remove("Resources");
    const ObjRef link = f.add(Object(Dict::typed("Annot")
                                         .with("Subtype", Object::name("Link"))
                                         .with("Rect", Object::rect({0, 0, 10, 10}))
                                         .with("P", Object(fixture::page_obj(1)))
                                         .with("Dest", Object(Array{Object(fixture::page_obj(0)), Object::name("Fit")}))));
    second.set("Annots", Object(Array{Object(link)}));
    f.set(fixture::page_obj(1), Object(std::move(second)));
    Dict tree = *f.objects.at(ObjRef{2, 0}).as_dict();
    tree.set("Resources", Object(Dict().with("XObject", Object(Dict().with("Im", Object(inherited_image))))));
    f.set(ObjRef{2, 0}, Object(std::move(tree)));
    fixture::catalog_of(f).set("Hidden", Object(catalog_bomb));
  }
};

// Each page reaches its own parts and what it inherits, never another page's (through a
// link, or through the tree) nor the catalog's; the whole walk finds them all.
TEST(LimitsAssessPage, FindsWhatThePageReachesAndNothingElse) {
  const ThreePages t;
  const Document doc = open_fixture(t.f);
  const Finding bomb = Finding::stream_expansion(deflated_zeros(2).size(), kMiB, t.first_bomb);
  const Finding image = Finding::image_size(20000, 20000, t.inherited_image);
  const Finding hidden = Finding::stream_expansion(deflated_zeros(3).size(), kMiB, t.catalog_bomb);
  struct Case {
    std::size_t page;
    std::vector<Finding> found;
  };
  for (const Case& c : {Case{0, {bomb}}, Case{1, {image}}, Case{2, {}}, Case{3, {}}}) {
    EXPECT_EQ(limits::assess_page(doc, c.page, small_stream_limit()), c.found) << "page " << c.page;
  }
  EXPECT_EQ(limits::assess(doc, small_stream_limit()), (std::vector{bomb, image, hidden}));
}

TEST(LimitsAssessPage, NestingOnThePageIsFound) {
  PdfFixture f = fixture::page_document(2);
  // One level below the page: the arrays reach one deeper than three.
  const ObjRef deep = fixture::page_obj(1);
  Dict page = *f.objects.at(deep).as_dict();
  page.set("Deep", too_deep_for_three());
  f.set(fixture::page_obj(1), Object(std::move(page)));
  Limits l;
  l.max_depth = 3;
  const Document doc = open_fixture(f);
  EXPECT_TRUE(limits::assess_page(doc, 0, l).empty());
  EXPECT_EQ(limits::assess_page(doc, 1, l), (std::vector{Finding::nesting_depth(3, deep)}));
}

// A walk told to stop gives up at once with what it has.
TEST(LimitsAssess, StopsWhenAsked) {
  const ThreePages t;
  const Document doc = open_fixture(t.f);
  const std::atomic<bool> stop{true};
  EXPECT_TRUE(limits::assess(doc, small_stream_limit(), &stop).empty());
  const std::atomic<bool> go{false};
  EXPECT_EQ(limits::assess(doc, small_stream_limit(), &go).size(), 3u);
}

TEST(LimitsAssess, FilterAndSizeBehindReferencesStillCount) {
  PdfFixture f = page_with_xobject(filtered_stream(Object(ObjRef{7, 0}), deflated_zeros(2)));
  f.set(7, Object(Array{Object(ObjRef{8, 0})}));
  f.set(8, Object::name("FlateDecode"));
  const ObjRef image = f.add(Object(filtered_stream(Object::name("DCTDecode"), Bytes(10, 0xFF),
                                                    rgb_image_dict(Object(ObjRef{10, 0}), Object(20000)))));
  f.set(10, Object(20000));
  f.set(
      1,
      Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0})).with("I", Object(image))));
  const Document doc = open_fixture(f);
  EXPECT_EQ(limits::assess(doc, small_stream_limit()),
            (std::vector{Finding::stream_expansion(deflated_zeros(2).size(), kMiB, {6, 0}),
                         Finding::image_size(20000, 20000, image)}));
}

// Files without a trailer /Root: when the parser repaired the file it has a catalog of its
// own; when it did not, it still lists the page it found by a scan. Neither hides the bomb,
// and either is defused into a whole file that names its catalog.
TEST(LimitsAssess, FileWithoutTrailerRootIsStillWalked) {
  const PdfFixture f = page_with_xobject(filtered_stream(Object::name("FlateDecode"), deflated_zeros(2)));
  const Bytes original = f.bytes();
  const std::string text = text_of(original);
  const std::size_t root = text.find("/Root 1 0 R", text.rfind("trailer"));
  ASSERT_NE(root, std::string::npos);
  const std::size_t startxref = text.rfind("startxref");
  ASSERT_NE(startxref, std::string::npos);
  for (const bool repaired : {true, false}) {
    Bytes bytes = original;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(root), 11, ' ');
    if (repaired)
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(startxref) + 10, 2,
                  '9');  // a bad offset
    auto doc = Document::from_bytes(bytes);
    ASSERT_TRUE(doc) << doc.error().debug();
    ASSERT_EQ(doc->was_repaired(), repaired);
    ASSERT_FALSE(doc->trailer().root);
    ASSERT_EQ(doc->parser_root().has_value(), repaired);
    ASSERT_EQ(doc->page_count(), 1u);
    EXPECT_EQ(limits::assess(*doc, small_stream_limit()),
              (std::vector{Finding::stream_expansion(deflated_zeros(2).size(), kMiB, {6, 0})}))
        << "repaired " << repaired;
    // No section can be appended without a trailer to chain to: the file is written whole.
    auto defused = limits::defuse(*doc, limits::assess(*doc, small_stream_limit()));
    ASSERT_TRUE(defused) << defused.error().debug();
    auto written = Document::from_bytes(*defused);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->was_repaired());
    EXPECT_EQ(written->trailer().root, (ObjRef{1, 0}));
    EXPECT_EQ(written->page_count(), 1u);
    EXPECT_TRUE(limits::assess(*written, small_stream_limit()).empty());
  }
}

// ---- defusing ---------------------------------------------------------------------------

// qpdf is installed by the setup script, so its check is never skipped.
int qpdf_check(const Bytes& bytes) {
  fixture::TempFile file("defused.pdf");
  file.write(bytes);
  return fixture::run_program({"qpdf", "--check", file.path().string()});
}

struct Hostile {
  const char* name;
  std::function<PdfFixture()> make;
  ObjRef target;
  Dict expected_dict;  // of the placeholder, as read back
  Bytes expected_data;
};

TEST(LimitsDefuse, HostileStreamsBecomeTinyPlaceholdersInAValidFile) {
  const Array bbox{0, 0, 100, 100};
  const Array matrix{1, 0, 0, 1, 0, 0};
  const Dict form_resources = Dict().with("ProcSet", names({"PDF"}));
  const Dict form = Dict::typed("XObject")
                        .with("Subtype", Object::name("Form"))
                        .with("BBox", Object(bbox))
                        .with("Matrix", Object(matrix))
                        .with("Resources", Object(form_resources))
                        .with("Group", Object(Dict().with("S", Object::name("Transparency"))));
  const Dict form_kept = Dict::typed("XObject")
                             .with("Subtype", Object::name("Form"))
                             .with("BBox", Object(bbox))
                             .with("Matrix", Object(matrix))
                             .with("Resources", Object(form_resources))
                             .with("Length", 0);
  const Dict grey = Dict::typed("XObject")
                        .with("Subtype", Object::name("Image"))
                        .with("Width", 1)
                        .with("Height", 1)
                        .with("BitsPerComponent", 8)
                        .with("ColorSpace", Object::name("DeviceGray"))
                        .with("Length", 1);
  auto content_bomb = [](Object filter, Bytes data) {
    return [filter, data] {
      PdfFixture f = fixture::page_document(1);
      f.set(4, Object(filtered_stream(filter, data)));
      return f;
    };
  };
  const Hostile cases[] = {
      {"flate content",
       content_bomb(Object::name("FlateDecode"), deflated_zeros(4)),
       {4, 0},
       Dict().with("Length", 0),
       {}},
      {"two-stage flate content",
       content_bomb(names({"FlateDecode", "FlateDecode"}), deflate_bytes(deflated_zeros(64))),
       {4, 0},
       Dict().with("Length", 0),
       {}},
      {"lzw content",
       content_bomb(Object::name("LZWDecode"), lzw_zeros(1000)),
       {4, 0},
       Dict().with("Length", 0),
       {}},
      {"run-length content",
       content_bomb(Object::name("RunLengthDecode"), run_length_zeros(10'000)),
       {4, 0},
       Dict().with("Length", 0),
       {}},
      {"form bomb",
       [&] {
         return page_with_xobject(filtered_stream(Object::name("FlateDecode"), deflated_zeros(4), form));
       },
       {6, 0},
       form_kept,
       {}},
      {"huge image",
       [] {
         Dict d = rgb_image_dict(Object(100'000), Object(100'000));
         d.set("DecodeParms", Object(Dict().with("Predictor", 15)));
         return page_with_xobject(
             filtered_stream(Object::name("FlateDecode"), deflate_bytes(Bytes(1000, 1)), d));
       },
       {6, 0},
       grey,
       {128}},
      {"image typed through a reference",
       [] {
         Dict d = rgb_image_dict(Object(100'000), Object(100'000));
         d.set("Subtype", Object(ObjRef{7, 0}));
         PdfFixture f = page_with_xobject(filtered_stream(Object::name("DCTDecode"), Bytes(10, 0xFF), d));
         f.set(7, Object::name("Image"));
         return f;
       },
       {6, 0},
       Dict(grey).with("Subtype", Object(ObjRef{7, 0})),
       {128}},
      {"image bomb",
       [] {
         return page_with_xobject(filtered_stream(Object::name("FlateDecode"), deflated_zeros(4),
                                                  rgb_image_dict(Object(64), Object(64))));
       },
       {6, 0},
       grey,
       {128}},
  };
  const Limits limits = small_stream_limit();
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const Document doc = open_fixture(c.make());
    const auto findings = limits::assess(doc, limits);
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_EQ(findings[0].object, c.target);

    auto out = limits::defuse(doc, findings);
    ASSERT_TRUE(out) << out.error().debug();
    const document::FileBytes& original = *doc.data();
    ASSERT_GT(out->size(), original.size());
    EXPECT_TRUE(
        std::equal(original.begin(), original.end(), out->begin()));  // appended, not rewritten
    EXPECT_EQ(qpdf_check(*out), 0);

    auto again = doc.reload(*out);
    ASSERT_TRUE(again) << again.error().debug();
    EXPECT_FALSE(again->was_repaired());
    EXPECT_TRUE(limits::assess(*again, limits).empty());
    const auto placeholder = again->owned(c.target);
    ASSERT_TRUE(placeholder && placeholder->as_stream());
    EXPECT_EQ(placeholder->as_stream()->dict, c.expected_dict);
    EXPECT_EQ(placeholder->as_stream()->data, c.expected_data);
    EXPECT_EQ(again->page_count(), 1u);
  }
}

TEST(LimitsDefuse, OtherFindingsAndVanishedObjectsChangeNothing) {
  PdfFixture f = fixture::page_document(1);
  f.set(6, Object(Dict::typed("Stuff")));
  f.set(1, Object(Dict::typed("Catalog")
                      .with("Pages", Object(ObjRef{2, 0}))
                      .with("S", Object(ObjRef{6, 0}))));
  const Document doc = open_fixture(f);
  const std::vector<Finding> findings{
      Finding::object_count(2),
      Finding::nesting_depth(64, {4, 0}),            // a stream, but not a stream finding
      Finding::stream_expansion(100, kMiB, {6, 0}),  // not a stream
      Finding::image_size(20000, 20000, {999, 0}),   // gone
      Finding{limits::FindingKind::StreamExpansion, 1, 1, std::nullopt},  // no object
  };
  auto out = limits::defuse(doc, findings);
  ASSERT_TRUE(out) << out.error().debug();
  auto again = doc.reload(*out);
  ASSERT_TRUE(again) << again.error().debug();
  for (std::uint32_t num = 1; num <= 6; ++num)
    EXPECT_EQ(again->owned({num, 0}), doc.owned({num, 0})) << num;
  EXPECT_FALSE(again->owned({999, 0}));
  EXPECT_EQ(qpdf_check(*out), 0);
}

// ---- the checked decode ------------------------------------------------------------------

struct DecodeCheckedCase {
  const char* name;
  Bytes data;
  std::vector<std::string> filters;
  std::optional<bool> clean;  // nothing: a filter we do not decode
  std::string decoded;        // checked when clean
};

void PrintTo(const DecodeCheckedCase& c, std::ostream* os) { *os << c.name; }

class LimitsChecked : public ::testing::TestWithParam<DecodeCheckedCase> {};

TEST_P(LimitsChecked, SaysWhetherTheDataEndedCleanly) {
  const DecodeCheckedCase& c = GetParam();
  const auto got = limits::decode_checked(c.data, c.filters, kMax64);
  ASSERT_EQ(got.has_value(), c.clean.has_value());
  if (!got) return;
  EXPECT_EQ(got->clean, *c.clean);
  if (*c.clean) {
    EXPECT_EQ(text_of(got->bytes), c.decoded);
  }
}

Bytes cut(Bytes b, std::size_t drop) {
  b.resize(b.size() - drop);
  return b;
}

Bytes flipped_last(Bytes b) {
  b.back() ^= 0xFF;
  return b;
}

const Bytes kLineContent = bytes_of("0 0 m 100 100 l S\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitsChecked,
    ::testing::Values(
        DecodeCheckedCase{"NoFilter", kLineContent, {}, true, text_of(kLineContent)},
        DecodeCheckedCase{"Flate", deflate_bytes(kLineContent), {"FlateDecode"}, true, text_of(kLineContent)},
        DecodeCheckedCase{"FlateTruncated", cut(deflate_bytes(sample_text(5000)), 20), {"Fl"}, false, ""},
        DecodeCheckedCase{"FlateBadChecksum", flipped_last(deflate_bytes(kLineContent)), {"FlateDecode"}, false, ""},
        DecodeCheckedCase{"AsciiHexThenFlate", bytes_of(hex_of(deflate_bytes(kLineContent)) + ">"),
                          {"AHx", "FlateDecode"}, true, text_of(kLineContent)},
        DecodeCheckedCase{"AsciiHexWithoutEnd", bytes_of("616263"), {"ASCIIHexDecode"}, false, ""},
        DecodeCheckedCase{"Ascii85", bytes_of("9jqo^~>"), {"A85"}, true, "Man "},
        DecodeCheckedCase{"Ascii85WithoutEnd", bytes_of("9jqo^"), {"A85"}, false, ""},
        DecodeCheckedCase{"Lzw", lzw_encode(kLineContent), {"LZWDecode"}, true, text_of(kLineContent)},
        DecodeCheckedCase{"LzwWithoutEndCode", cut(lzw_encode(sample_text(400)), 3), {"LZW"}, false, ""},
        DecodeCheckedCase{"RunLength", Bytes{2, 'a', 'b', 'c', 253, 'x', 128}, {"RL"}, true, "abcxxxx"},
        DecodeCheckedCase{"RunLengthCutInARun", Bytes{5, 'a', 'b'}, {"RL"}, false, ""},
        DecodeCheckedCase{"OtherFilter", kLineContent, {"DCTDecode"}, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LimitsChecked, OutputPastTheCapIsNotClean) {
  const Bytes text = sample_text(10'000);
  const auto got = limits::decode_checked(deflate_bytes(text), std::vector<std::string>{"Fl"}, 100);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->clean);
  EXPECT_EQ(got->bytes, Bytes(text.begin(), text.begin() + 100));
}

}  // namespace
