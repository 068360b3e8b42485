#include "core/text/text.h"

#include <fribidi.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/text/fold.h"

namespace quorsel_core::text {
namespace {

constexpr char32_t kFoldFirst = 0x00C0;
constexpr char32_t kFoldLast = 0x017E;

// Base letters for U+00C0..U+017E; 0 where the character is not folded.
constexpr std::array<char, kFoldLast - kFoldFirst + 1> make_fold_table() {
  std::array<char, kFoldLast - kFoldFirst + 1> t{};
  const auto range = [&t](char32_t from, char32_t to, char base) {
    for (char32_t c = from; c <= to; ++c) t[c - kFoldFirst] = base;
  };
  const auto one = [&t](char32_t c, char base) { t[c - kFoldFirst] = base; };
  range(0x00C0, 0x00C5, 'A'), one(0x0104, 'A');
  range(0x00E0, 0x00E5, 'a'), one(0x0105, 'a');
  one(0x00C7, 'C'), one(0x0106, 'C'), one(0x010C, 'C');
  one(0x00E7, 'c'), one(0x0107, 'c'), one(0x010D, 'c');
  one(0x010E, 'D');
  one(0x010F, 'd');
  range(0x00C8, 0x00CB, 'E'), one(0x0118, 'E'), one(0x011A, 'E');
  range(0x00E8, 0x00EB, 'e'), one(0x0119, 'e'), one(0x011B, 'e');
  range(0x00CC, 0x00CF, 'I');
  range(0x00EC, 0x00EF, 'i');
  one(0x0141, 'L');
  one(0x0142, 'l');
  one(0x00D1, 'N'), one(0x0143, 'N'), one(0x0147, 'N');
  one(0x00F1, 'n'), one(0x0144, 'n'), one(0x0148, 'n');
  range(0x00D2, 0x00D6, 'O'), one(0x00D8, 'O'), one(0x0150, 'O');
  range(0x00F2, 0x00F6, 'o'), one(0x00F8, 'o'), one(0x0151, 'o');
  one(0x0158, 'R');
  one(0x0159, 'r');
  one(0x015A, 'S'), one(0x0160, 'S');
  one(0x015B, 's'), one(0x0161, 's');
  one(0x0164, 'T');
  one(0x0165, 't');
  range(0x00D9, 0x00DC, 'U'), one(0x016E, 'U'), one(0x0170, 'U');
  range(0x00F9, 0x00FC, 'u'), one(0x016F, 'u'), one(0x0171, 'u');
  one(0x00DD, 'Y');
  one(0x00FD, 'y'), one(0x00FF, 'y');
  one(0x0179, 'Z'), one(0x017B, 'Z'), one(0x017D, 'Z');
  one(0x017A, 'z'), one(0x017C, 'z'), one(0x017E, 'z');
  return t;
}
constexpr auto kFold = make_fold_table();

bool needs_normalizing(char32_t c) noexcept {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Appends the NFKC form of one character; the character itself if utf8proc refuses it.
void append_nfkc(std::string& out, std::string_view utf8_char) {
  constexpr auto kOptions =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE);
  // The longest compatibility decomposition (U+FDFA) has 18 code points.
  std::array<utf8proc_int32_t, 32> small{};
  std::vector<utf8proc_int32_t> large;
  utf8proc_int32_t* buf = small.data();
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8_char.data());
  const auto size = static_cast<utf8proc_ssize_t>(utf8_char.size());
  utf8proc_ssize_t n = utf8proc_decompose(bytes, size, buf, small.size(), kOptions);
  if (n > static_cast<utf8proc_ssize_t>(small.size())) {
    large.resize(static_cast<std::size_t>(n));
    buf = large.data();
    n = utf8proc_decompose(bytes, size, buf, n, kOptions);
  }
  if (n >= 0) n = utf8proc_normalize_utf32(buf, n, kOptions);
  if (n < 0) {
    out.append(utf8_char);
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) utf8::append(out, static_cast<char32_t>(buf[i]));
}

// Lead bytes of the UTF-8 forms of the ranges above: E2 (U+2xxx), EF (U+Fxxx), F0 (U+2Fxxx).
inline bool may_start_range(unsigned char b) noexcept { return b == 0xE2 || b == 0xEF || b == 0xF0; }

}  // namespace

char32_t fold_diacritic(char32_t c) noexcept {
  if (c < kFoldFirst || c > kFoldLast) return c;
  const char base = kFold[c - kFoldFirst];
  return base ? static_cast<char32_t>(base) : c;
}

std::string normalize_text(std::string_view text) {
  std::size_t first = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    if (!may_start_range(static_cast<unsigned char>(text[pos]))) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (needs_normalizing(utf8::next(text, pos))) {
      first = start;
      break;
    }
  }
  if (first == text.size()) return std::string(text);

  std::string out(text.substr(0, first));
  out.reserve(text.size() + 8);
  for (std::size_t pos = first; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    const std::string_view raw = text.substr(start, pos - start);
    if (needs_normalizing(c)) {
      append_nfkc(out, raw);
    } else {
      out.append(raw);
    }
  }
  return out;
}

// ---- Unicode properties -------------------------------------------------------------------------

namespace {

struct CodeRange {
  char32_t first, last;
};

// Other_Alphabetic: Alphabetic characters outside the letter categories and Nl.
constexpr CodeRange kOtherAlphabetic[] = {
    {0x0345, 0x0345}, {0x05B0, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x0657},
    {0x0659, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06E1, 0x06E4},
    {0x06E7, 0x06E8}, {0x06ED, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x073F},
    {0x07A6, 0x07B0}, {0x0816, 0x0817}, {0x081B, 0x0823}, {0x0825, 0x0827},
    {0x0829, 0x082C}, {0x08D4, 0x08DF}, {0x08E3, 0x08E9}, {0x08F0, 0x0903},
    {0x093A, 0x093B}, {0x093E, 0x094C}, {0x094E, 0x094F}, {0x0955, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8},
    {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x09E2, 0x09E3}, {0x0A01, 0x0A03},
    {0x0A3E, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4C}, {0x0A51, 0x0A51},
    {0x0A70, 0x0A71}, {0x0A75, 0x0A75}, {0x0A81, 0x0A83}, {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0AE2, 0x0AE3}, {0x0AFA, 0x0AFC},
    {0x0B01, 0x0B03}, {0x0B3E, 0x0B44}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C},
    {0x0B56, 0x0B57}, {0x0B62, 0x0B63}, {0x0B82, 0x0B82}, {0x0BBE, 0x0BC2},
    {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7}, {0x0C00, 0x0C03},
    {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4C}, {0x0C55, 0x0C56},
    {0x0C62, 0x0C63}, {0x0C81, 0x0C83}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8},
    {0x0CCA, 0x0CCC}, {0x0CD5, 0x0CD6}, {0x0CE2, 0x0CE3}, {0x0D00, 0x0D03},
    {0x0D3E, 0x0D44}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57},
    {0x0D62, 0x0D63}, {0x0D81, 0x0D83}, {0x0DCF, 0x0DD4}, {0x0DD6, 0x0DD6},
    {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E4D, 0x0E4D}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC},
    {0x0ECD, 0x0ECD}, {0x0F71, 0x0F81}, {0x0F8D, 0x0F97}, {0x0F99, 0x0FBC},
    {0x102B, 0x1036}, {0x1038, 0x1038}, {0x103B, 0x103E}, {0x1056, 0x1059},
    {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1071, 0x1074},
    {0x1082, 0x108D}, {0x108F, 0x108F}, {0x109A, 0x109D}, {0x1712, 0x1713},
    {0x1732, 0x1733}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B6, 0x17C8},
    {0x1885, 0x1886}, {0x18A9, 0x18A9}, {0x1920, 0x192B}, {0x1930, 0x1938},
    {0x1A17, 0x1A1B}, {0x1A55, 0x1A5E}, {0x1A61, 0x1A74}, {0x1ABF, 0x1AC0},
    {0x1ACC, 0x1ACE}, {0x1B00, 0x1B04}, {0x1B35, 0x1B43}, {0x1B80, 0x1B82},
    {0x1BA1, 0x1BA9}, {0x1BAC, 0x1BAD}, {0x1BE7, 0x1BF1}, {0x1C24, 0x1C36},
    {0x1DE7, 0x1DF4}, {0x24B6, 0x24E9}, {0x2DE0, 0x2DFF}, {0xA674, 0xA67B},
    {0xA69E, 0xA69F}, {0xA802, 0xA802}, {0xA80B, 0xA80B}, {0xA823, 0xA827},
    {0xA880, 0xA881}, {0xA8B4, 0xA8C3}, {0xA8C5, 0xA8C5}, {0xA8FF, 0xA8FF},
    {0xA926, 0xA92A}, {0xA947, 0xA952}, {0xA980, 0xA983}, {0xA9B4, 0xA9BF},
    {0xA9E5, 0xA9E5}, {0xAA29, 0xAA36}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4D},
    {0xAA7B, 0xAA7D}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABE}, {0xAAEB, 0xAAEF}, {0xAAF5, 0xAAF5}, {0xABE3, 0xABEA},
    {0xFB1E, 0xFB1E}, {0x10376, 0x1037A}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06},
    {0x10A0C, 0x10A0F}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC}, {0x11000, 0x11002},
    {0x11038, 0x11045}, {0x11073, 0x11074}, {0x11082, 0x11082}, {0x110B0, 0x110B8},
    {0x110C2, 0x110C2}, {0x11100, 0x11102}, {0x11127, 0x11132}, {0x11145, 0x11146},
    {0x11180, 0x11182}, {0x111B3, 0x111BF}, {0x111CE, 0x111CF}, {0x1122C, 0x11234},
    {0x11237, 0x11237}, {0x1123E, 0x1123E}, {0x112DF, 0x112E8}, {0x11300, 0x11303},
    {0x1133E, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134C}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11435, 0x11441}, {0x11443, 0x11445}, {0x114B0, 0x114C1},
    {0x115AF, 0x115B5}, {0x115B8, 0x115BE}, {0x115DC, 0x115DD}, {0x11630, 0x1163E},
    {0x11640, 0x11640}, {0x116AB, 0x116B5}, {0x1171D, 0x1172A}, {0x1182C, 0x11838},
    {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193B, 0x1193C}, {0x11940, 0x11940},
    {0x11942, 0x11942}, {0x119D1, 0x119D7}, {0x119DA, 0x119DF}, {0x119E4, 0x119E4},
    {0x11A01, 0x11A0A}, {0x11A35, 0x11A39}, {0x11A3B, 0x11A3E}, {0x11A51, 0x11A5B},
    {0x11A8A, 0x11A97}, {0x11C2F, 0x11C36}, {0x11C38, 0x11C3E}, {0x11C92, 0x11CA7},
    {0x11CA9, 0x11CB6}, {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D},
    {0x11D3F, 0x11D41}, {0x11D43, 0x11D43}, {0x11D47, 0x11D47}, {0x11D8A, 0x11D8E},
    {0x11D90, 0x11D91}, {0x11D93, 0x11D96}, {0x11EF3, 0x11EF6}, {0x16F4F, 0x16F4F},
    {0x16F51, 0x16F87}, {0x16F8F, 0x16F92}, {0x16FF0, 0x16FF1}, {0x1BC9E, 0x1BC9E},
    {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024},
    {0x1E026, 0x1E02A}, {0x1E947, 0x1E947}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
    {0x1F170, 0x1F189},
};
// Other_Lowercase: Lowercase characters outside Ll.
constexpr CodeRange kOtherLowercase[] = {
    {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x02B0, 0x02B8}, {0x02C0, 0x02C1},
    {0x02E0, 0x02E4}, {0x0345, 0x0345}, {0x037A, 0x037A}, {0x1D2C, 0x1D6A},
    {0x1D78, 0x1D78}, {0x1D9B, 0x1DBF}, {0x2071, 0x2071}, {0x207F, 0x207F},
    {0x2090, 0x209C}, {0x2170, 0x217F}, {0x24D0, 0x24E9}, {0x2C7C, 0x2C7D},
    {0xA69C, 0xA69D}, {0xA770, 0xA770}, {0xA7F8, 0xA7F9}, {0xAB5C, 0xAB5F},
    {0x10780, 0x10780}, {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA},
};

bool in_ranges(std::span<const CodeRange> ranges, char32_t c) noexcept {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

bool ascii_letter(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }

utf8proc_category_t category(char32_t c) noexcept {
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

}  // namespace

bool is_white_space(char32_t c) noexcept { return utf8::is_white_space(c); }

bool is_alphabetic(char32_t c) noexcept {
  if (c < 0x80) return ascii_letter(c);
  switch (category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
      return true;
    default:
      return in_ranges(kOtherAlphabetic, c);
  }
}

bool is_lowercase(char32_t c) noexcept {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return category(c) == UTF8PROC_CATEGORY_LL || in_ranges(kOtherLowercase, c);
}

bool is_numeric(char32_t c) noexcept {
  if (c < 0x80) return ascii_digit(c);
  const auto cat = category(c);
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool is_word_char(char32_t c) noexcept {
  return is_alphabetic(c) || is_numeric(c) || c == 0x27 || c == 0x2019 || c == 0x5F;
}

bool is_combining_mark(char32_t c) noexcept {
  if (c < 0x300) return false;
  const auto cat = category(c);
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

bool is_right_to_left(char32_t c) noexcept {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_unspaced_script(char32_t c) noexcept {
  return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE1F) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool is_cjk_full_stop(char32_t c) noexcept {
  return c == U'\u3002' || c == U'\uFE12' || c == U'\uFF01' || c == U'\uFF1F' || c == U'\uFE15' ||
         c == U'\uFE16' || c == U'\uFF0E';
}

char32_t mirror_char(char32_t c) noexcept {
  FriBidiChar m = 0;
  return fribidi_get_mirror_char(static_cast<FriBidiChar>(c), &m) ? static_cast<char32_t>(m) : c;
}

int bracket_order_vote(std::u32string_view text) {
  // Guillemets are no bidi brackets but pair and mirror alike.
  const auto opening = [](char32_t c) {
    if (c == 0x00AB || c == 0x2039) return true;
    const FriBidiBracketType t = fribidi_get_bracket(static_cast<FriBidiChar>(c));
    return t != FRIBIDI_NO_BRACKET && FRIBIDI_IS_BRACKET_OPEN(t);
  };
  const auto closing = [](char32_t c) {
    if (c == 0x00BB || c == 0x203A) return true;
    const FriBidiBracketType t = fribidi_get_bracket(static_cast<FriBidiChar>(c));
    return t != FRIBIDI_NO_BRACKET && !FRIBIDI_IS_BRACKET_OPEN(t);
  };
  std::u32string seen;  // the opening bracket of each pair already counted
  int vote = 0;
  for (char32_t c : text) {
    const bool open = opening(c), close = !open && closing(c);
    if (!open && !close) continue;
    const char32_t key = open ? c : mirror_char(c);
    if (seen.find(key) != std::u32string::npos) continue;
    seen.push_back(key);
    vote += close ? 1 : -1;
  }
  return vote;
}

// ---- geometry ---------------------------------------------------------------------------------

namespace {

using tirven::platform::pdf::Matrix;
namespace pdf = tirven::platform::pdf;

// First a, then b.
Matrix concat(const Matrix& a, const Matrix& b) noexcept {
  return Matrix{a.a * b.a + a.b * b.c,       a.a * b.b + a.b * b.d,
                a.c * b.a + a.d * b.c,       a.c * b.b + a.d * b.d,
                a.e * b.a + a.f * b.c + b.e, a.e * b.b + a.f * b.d + b.f};
}

Point apply(const Matrix& m, double x, double y) noexcept {
  return Point{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

void widen(Box& b, const Box& o) noexcept {
  // fmin and fmax pass over NaN.
  b.x0 = std::fmin(b.x0, o.x0);
  b.y0 = std::fmin(b.y0, o.y0);
  b.x1 = std::fmax(b.x1, o.x1);
  b.y1 = std::fmax(b.y1, o.y1);
}

}  // namespace

PageGeometry page_geometry(const pdf::Box& media, const pdf::Box& crop, int rotation) {
  const double left = std::max(media.x0, crop.x0);
  const double right = std::min(media.x1, crop.x1);
  const double bottom = std::max(media.y0, crop.y0);
  const double top = std::min(media.y1, crop.y1);
  double w = std::max(right, left) - left;
  double h = std::max(top, bottom) - bottom;
  constexpr float kTiny = 1.0f / 4096;  // 2^-12
  if (std::fabs(static_cast<float>(w)) <= kTiny || std::fabs(static_cast<float>(h)) <= kTiny) {
    w = 595.2756;
    h = 841.8898;
  } else {
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
  }
  // Flip y about the top of the visible area, then turn clockwise by the rotation.
  const Matrix flip{1, 0, 0, -1, -left, top};
  Matrix turn;
  switch (rotation) {
    case 90: turn = Matrix{0, 1, -1, 0, h, 0}; break;
    case 180: turn = Matrix{-1, 0, 0, -1, w, h}; break;
    case 270: turn = Matrix{0, -1, 1, 0, 0, w}; break;
    default: break;
  }
  PageGeometry g;
  g.ctm = concat(flip, turn);
  g.width = (rotation == 90 || rotation == 270) ? h : w;
  g.height = (rotation == 90 || rotation == 270) ? w : h;
  return g;
}

// ---- font programs ----------------------------------------------------------------------------

namespace {

struct Reader {
  std::span<const std::uint8_t> d;
  bool has(std::size_t at, std::size_t n) const noexcept { return at <= d.size() && n <= d.size() - at; }
  std::uint32_t u16(std::size_t at) const noexcept {
    return has(at, 2) ? (std::uint32_t{d[at]} << 8 | d[at + 1]) : 0;
  }
  std::uint32_t u32(std::size_t at) const noexcept {
    return has(at, 4) ? (u16(at) << 16 | u16(at + 2)) : 0;
  }
};

// Bounds the work on hostile tables: a real cmap has far fewer mappings.
constexpr std::size_t kMaxMappings = 1 << 22;
constexpr std::size_t kMaxGlyphs = 65536;

struct ReverseBuilder {
  std::vector<char32_t> map;
  std::size_t work = 0;
  void add(std::uint32_t code, std::uint32_t gid) {
    ++work;
    if (gid == 0 || gid >= kMaxGlyphs || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    if (map.size() <= gid) map.resize(gid + 1, 0);
    char32_t& slot = map[gid];
    if (slot == 0 || code < slot) slot = static_cast<char32_t>(code);
  }
  bool tired() const { return work >= kMaxMappings; }
};

void walk_subtable(const Reader& r, std::size_t at, ReverseBuilder& out) {
  const std::uint32_t format = r.u16(at);
  if (format == 0) {
    for (std::uint32_t c = 0; c < 256 && r.has(at + 6 + c, 1); ++c) out.add(c, r.d[at + 6 + c]);
  } else if (format == 4) {
    const std::uint32_t seg2 = r.u16(at + 6);
    const std::size_t ends = at + 14, starts = ends + seg2 + 2, deltas = starts + seg2,
                      offsets = deltas + seg2;
    for (std::uint32_t i = 0; i < seg2 / 2 && !out.tired(); ++i) {
      const std::uint32_t end = r.u16(ends + 2 * i), start = r.u16(starts + 2 * i);
      const std::uint32_t delta = r.u16(deltas + 2 * i), range = r.u16(offsets + 2 * i);
      for (std::uint32_t c = start; c <= end && c != 0xFFFF && !out.tired(); ++c) {
        std::uint32_t gid;
        if (range == 0) {
          gid = (c + delta) & 0xFFFF;
        } else {
          const std::size_t pos = offsets + 2 * i + range + 2 * (c - start);
          if (!r.has(pos, 2)) break;
          gid = r.u16(pos);
          if (gid != 0) gid = (gid + delta) & 0xFFFF;
        }
        out.add(c, gid);
      }
    }
  } else if (format == 6) {
    const std::uint32_t first = r.u16(at + 6), count = r.u16(at + 8);
    for (std::uint32_t i = 0; i < count && r.has(at + 10 + 2 * i, 2); ++i)
      out.add(first + i, r.u16(at + 10 + 2 * i));
  } else if (format == 12) {
    const std::uint32_t groups = r.u32(at + 12);
    for (std::uint32_t g = 0; g < groups && r.has(at + 16 + 12 * std::size_t{g}, 12) && !out.tired(); ++g) {
      const std::size_t p = at + 16 + 12 * std::size_t{g};
      const std::uint32_t start = r.u32(p), end = std::min<std::uint32_t>(r.u32(p + 4), 0x10FFFF);
      const std::uint32_t glyph = r.u32(p + 8);
      for (std::uint32_t c = start; c <= end && glyph + (c - start) < kMaxGlyphs && !out.tired(); ++c)
        out.add(c, glyph + (c - start));
    }
  }
}

}  // namespace

std::vector<char32_t> reverse_cmap(std::span<const std::uint8_t> program) {
  const Reader r{program};
  std::size_t sfnt = 0;
  if (r.has(0, 4) && std::memcmp(program.data(), "ttcf", 4) == 0) sfnt = r.u32(12);
  const std::uint32_t tables = r.u16(sfnt + 4);
  std::size_t cmap = 0, cmap_len = 0;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t rec = sfnt + 12 + 16 * std::size_t{i};
    if (!r.has(rec, 16)) break;
    if (std::memcmp(program.data() + rec, "cmap", 4) == 0) {
      cmap = r.u32(rec + 8);
      cmap_len = r.u32(rec + 12);
      break;
    }
  }
  if (cmap_len < 4 || !r.has(cmap, 4)) return {};
  // Unicode subtables when there are any; otherwise the others (symbol, Macintosh) as they are.
  const std::uint32_t count = r.u16(cmap + 2);
  std::vector<std::size_t> unicode, other;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t rec = cmap + 4 + 8 * std::size_t{i};
    if (!r.has(rec, 8)) break;
    const std::uint32_t platform = r.u16(rec), encoding = r.u16(rec + 2);
    const std::size_t at = cmap + r.u32(rec + 4);
    const bool is_unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    (is_unicode ? unicode : other).push_back(at);
  }
  ReverseBuilder out;
  for (std::size_t at : unicode.empty() ? other : unicode) walk_subtable(r, at, out);
  return std::move(out.map);
}

// ---- the collector ----------------------------------------------------------------------------

namespace {

bool is_control(char32_t c) noexcept {
  return (c <= 0x1F && c != 0x09) || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

double word_gap(const pdf::GlyphFont* font) noexcept {
  if (!font) return kWordGap;
  if (font->fixed_pitch || !(font->space > 0)) return kWordGap;
  return std::clamp(kSpaceShare * font->space / 1000.0, kWordGapMin, kWordGapMax);
}

const std::vector<char32_t>& Collector::reverse_cmap(std::span<const std::uint8_t> program) {
  auto [it, fresh] = reverse_.try_emplace(program.data());
  if (fresh) it->second = text::reverse_cmap(program);
  return it->second;
}

void Collector::glyph_run(const pdf::GlyphRun& run) {
  const pdf::GlyphFont* font = run.font;
  const bool type3 = font && font->kind == pdf::FontKind::Type3;
  const float gap = static_cast<float>(word_gap(font));
  for (const pdf::Glyph& g : run.glyphs) {
    std::u32string_view text = g.text;
    char32_t fallback = 0;
    // Without ToUnicode the engine's text of a Type 3 code comes from its encoding's glyph names.
    if (type3) {
      if (text.empty()) continue;
    } else if (text.empty()) {
      if (!font || font->program.empty() || g.gid < 0) continue;
      const auto& map = reverse_cmap(font->program);
      if (static_cast<std::size_t>(g.gid) >= map.size() || map[g.gid] == 0) continue;
      fallback = map[g.gid];
      text = std::u32string_view(&fallback, 1);
    }

    // Most glyphs are one character that needs no normalising: no string work for them.
    // A glyph whose text is only control characters reads as nothing but keeps its place, so
    // that the words around it are not parted (a ligature or quote coded below the space).
    static constexpr char32_t kHolder = 0;
    std::u32string_view chars;
    if (text.size() == 1 && !needs_normalizing(text[0])) {
      chars = is_control(text[0]) ? std::u32string_view(&kHolder, 1) : text;
    } else {
      scratch_.clear();
      if (std::any_of(text.begin(), text.end(), needs_normalizing)) {
        std::string utf;
        for (char32_t c : text) utf8::append(utf, c);
        const std::string norm = normalize_text(utf);
        for (std::size_t pos = 0; pos < norm.size();) scratch_.push_back(utf8::next(norm, pos));
      } else {
        scratch_.assign(text);
      }
      std::erase_if(scratch_, is_control);
      chars = scratch_.empty() ? std::u32string_view(&kHolder, 1) : std::u32string_view(scratch_);
    }

    double w = g.advance;
    // A mark the font gives no advance of its own (a vowel sign, an accent) sits on its base and
    // takes no room on the line; any other glyph without an advance is taken as half an em (a
    // vertical one as a whole em).
    const bool mark_only = !run.vertical && w == 0 && std::all_of(chars.begin(), chars.end(), is_combining_mark);
    if (!mark_only && (!(w > 0) || !std::isfinite(w))) w = run.vertical ? 1000.0 : 500.0;
    const Matrix m = concat(g.transform, run.transform);
    const double size = 1000.0 * std::sqrt(m.c * m.c + m.d * m.d);
    if (!std::isfinite(size) || size < 0.01) continue;
    // A vertical glyph's cell hangs from its pen down the column by its advance.
    const double cell_w = run.vertical && g.width > 0 && std::isfinite(g.width) ? g.width : 1000.0;
    const double px = run.vertical ? g.pen_x : 0, py = run.vertical ? g.pen_y : 0;
    const Point o = apply(m, px, py);
    // The writing direction, also of a mark that takes no room.
    const Point e = run.vertical ? apply(m, px, py - w) : apply(m, mark_only ? 1000.0 : w, 0);
    const double len = std::sqrt((e.x - o.x) * (e.x - o.x) + (e.y - o.y) * (e.y - o.y));
    const double dx = len > 1e-6 ? (e.x - o.x) / len : 1.0;
    const double dy = len > 1e-6 ? (e.y - o.y) / len : 0.0;

    const bool holder = chars.size() == 1 && chars[0] == kHolder;
    const std::int32_t number = holder ? -1 : static_cast<std::int32_t>(++glyphs_);
    std::optional<std::uint32_t> mcid;
    for (auto it = marked_.rbegin(); it != marked_.rend(); ++it) {
      if (*it) {
        mcid = *it;
        break;
      }
    }
    const std::size_t n = chars.size();
    for (std::size_t k = 0; k < n; ++k) {
      const double t0 = w * static_cast<double>(k) / static_cast<double>(n);
      const double t1 = w * static_cast<double>(k + 1) / static_cast<double>(n);
      Point p[4];
      if (run.vertical) {
        p[0] = apply(m, 0, py - t0), p[1] = apply(m, cell_w, py - t0);
        p[2] = apply(m, 0, py - t1), p[3] = apply(m, cell_w, py - t1);
      } else {
        p[0] = apply(m, t0, -220), p[1] = apply(m, t1, -220), p[2] = apply(m, t0, 780), p[3] = apply(m, t1, 780);
      }
      TextChar& c = chars_.emplace_back();
      c.mcid = mcid;
      c.box = Box{std::min({p[0].x, p[1].x, p[2].x, p[3].x}), std::min({p[0].y, p[1].y, p[2].y, p[3].y}),
                  std::max({p[0].x, p[1].x, p[2].x, p[3].x}), std::max({p[0].y, p[1].y, p[2].y, p[3].y})};
      c.origin = run.vertical ? apply(m, px, py - t0) : apply(m, t0, 0);
      c.vertical = run.vertical;
      c.dx = dx;
      c.dy = dy;
      c.size = size;
      c.ch = chars[k];
      c.glyph = number;
      c.inserted = false;
      c.index_in_glyph = static_cast<std::uint8_t>(std::min<std::size_t>(k, 255));
      c.word_gap = gap;
    }
  }
}

void Collector::begin_marked_content(std::string_view, std::optional<std::uint32_t> mcid) {
  marked_.push_back(mcid);
}

void Collector::end_marked_content() {
  if (actual_ && marked_.size() <= actual_->depth) {
    const ActualSpan span = std::move(*actual_);
    actual_.reset();
    replace_with_actual(span);
  }
  if (!marked_.empty()) marked_.pop_back();
}

void Collector::actual_text(std::string_view text) {
  // Readers take the outermost span's text; one nested in it stands inside that text.
  if (actual_ || marked_.empty()) return;
  ActualSpan span;
  span.start = chars_.size();
  span.depth = marked_.size();
  const std::string norm = normalize_text(text);
  for (std::size_t pos = 0; pos < norm.size();) {
    const char32_t c = utf8::next(norm, pos);
    if (!is_control(c)) span.text.push_back(c);
  }
  actual_ = std::move(span);
}

std::vector<std::u32string> share_actual_text(std::span<const std::u32string> drawn, std::u32string_view actual) {
  std::vector<std::u32string> out(drawn.size());
  if (drawn.empty()) return out;
  std::size_t pos = 0, k = 0;
  for (; k < drawn.size(); ++k) {
    const std::u32string& d = drawn[k];
    if (d.empty() || actual.substr(pos, d.size()) != d) break;
    out[k] = d;
    pos += d.size();
  }
  if (pos < actual.size()) {
    std::size_t to = k < drawn.size() ? k : drawn.size() - 1;
    while (k == drawn.size() && to > 0 && out[to].empty()) --to;
    out[to].append(actual.substr(pos));
  }
  return out;
}

BoxShare share_of_box(const Box& b, double dx, double dy, std::size_t k, std::size_t n) {
  BoxShare out;
  out.box = b;
  out.along_x = std::fabs(dx) >= std::fabs(dy);
  const double sign = (out.along_x ? dx : dy) >= 0 ? 1 : -1;
  const double from = out.along_x ? (sign > 0 ? b.x0 : b.x1) : (sign > 0 ? b.y0 : b.y1);
  const double length = out.along_x ? b.x1 - b.x0 : b.y1 - b.y0;
  const double parts = static_cast<double>(std::max<std::size_t>(n, 1));
  const double a = from + sign * length * static_cast<double>(k) / parts;
  const double z = from + sign * length * static_cast<double>(k + 1) / parts;
  (out.along_x ? out.box.x0 : out.box.y0) = std::min(a, z);
  (out.along_x ? out.box.x1 : out.box.y1) = std::max(a, z);
  out.start = a;
  return out;
}

// The span's characters give way to its text, shared out among its glyphs
// (share_actual_text); a glyph left without text lends its place to its neighbour, so that a
// hit in the text still covers the glyphs that draw it. Each glyph's characters share its
// place evenly along its direction. A span that drew nothing reads as nothing, as it does for
// other readers.
void Collector::replace_with_actual(const ActualSpan& span) {
  if (span.start >= chars_.size()) return;
  struct Part {
    TextChar first;
    Box box;
    std::u32string drawn, text;
  };
  std::vector<Part> parts;
  for (std::size_t i = span.start; i < chars_.size(); ++i) {
    const TextChar& c = chars_[i];
    if (parts.empty() || c.glyph < 0 || c.glyph != parts.back().first.glyph) {
      parts.push_back(Part{c, c.box, {}, {}});
    } else {
      widen(parts.back().box, c.box);
    }
    if (c.ch != 0) parts.back().drawn.push_back(c.ch);
  }
  chars_.resize(span.start);
  std::vector<std::u32string> drawn;
  for (const Part& part : parts) drawn.push_back(part.drawn);
  std::vector<std::u32string> shared = share_actual_text(drawn, span.text);
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i].text = std::move(shared[i]);
  // Places of glyphs without text join the nearest earlier one with text, or the first later one.
  std::size_t keeper = 0;
  while (keeper < parts.size() && parts[keeper].text.empty()) ++keeper;
  for (std::size_t i = 0; i < parts.size() && keeper < parts.size(); ++i) {
    if (!parts[i].text.empty()) keeper = i;
    else widen(parts[keeper].box, parts[i].box);
  }
  for (Part& part : parts) {
    const TextChar& first = part.first;
    const Box& b = part.box;
    const std::size_t n = part.text.size();
    const std::int32_t number = first.glyph >= 0 ? first.glyph : static_cast<std::int32_t>(++glyphs_);
    for (std::size_t j = 0; j < n; ++j) {
      const BoxShare share = share_of_box(b, first.dx, first.dy, j, n);
      TextChar c = first;
      c.ch = part.text[j];
      c.glyph = number;
      c.index_in_glyph = static_cast<std::uint8_t>(std::min<std::size_t>(j, 255));
      c.box = share.box;
      if (j > 0) (share.along_x ? c.origin.x : c.origin.y) = share.start;
      chars_.push_back(c);
    }
  }
}

// ---- upright columns ---------------------------------------------------------------------------

namespace {

// Only ideographs and kana count towards a column: full-width digits, Latin letters and
// punctuation one per line are a narrow table column or a list as often.
constexpr std::size_t kMinStackedCjk = 3;

bool stands_upright(const StackCell& c) noexcept { return !c.vertical && c.dx > 0.99 && std::fabs(c.dy) < 0.01; }
bool runs_down(const StackCell& c) noexcept { return !c.vertical && c.dy > 0.99; }
bool ideograph_or_kana(char32_t c) noexcept {
  return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}
double cell_centre_x(const StackCell& c) noexcept { return (c.box.x0 + c.box.x1) / 2; }
bool stackable(const StackCell& c) noexcept { return stands_upright(c) && c.whole && is_unspaced_script(c.ch); }

}  // namespace

std::vector<bool> stacked_in_columns(std::span<const StackCell> cells) {
  const std::size_t n = cells.size();
  std::vector<bool> turn(n, false);
  // The column last turned: a short last column of its paragraph follows it, with nothing but
  // a turned word between them.
  struct Column {
    bool set = false;
    double x = 0, top = 0, size = 0;
  } before;
  for (std::size_t i = 0; i < n;) {
    const StackCell& a = cells[i];
    if (!stackable(a)) {
      if (!runs_down(a)) before.set = false;
      ++i;
      continue;
    }
    // The column goes on while each character stands under the one before, from about where
    // that one ends, centred within a quarter of an em of the column's first; a word turned to
    // run down the column goes in it too.
    const double em = a.size, x = cell_centre_x(a);
    double bottom = a.box.y1;
    std::size_t counted = ideograph_or_kana(a.ch) ? 1 : 0, j = i + 1;
    for (; j < n; ++j) {
      const StackCell& c = cells[j];
      const double step = c.box.y0 - bottom;
      if (step < -0.15 * em || step > 0.5 * em) break;
      if (stackable(c) && std::fabs(c.size - em) <= 0.1 * em && std::fabs(cell_centre_x(c) - x) <= 0.25 * em) {
        if (ideograph_or_kana(c.ch)) ++counted;
      } else if (!(runs_down(c) && std::fabs(cell_centre_x(c) - x) <= 0.5 * em)) {
        break;
      }
      bottom = c.box.y1;
    }
    // A short column after a turned one, not the first character of a horizontal line.
    const bool goes_on_across = j < n && stands_upright(cells[j]) &&
                                std::fabs(cells[j].box.y1 - cells[j - 1].box.y1) < 0.25 * em &&
                                cells[j].box.x0 > cells[j - 1].box.x0;
    const bool follows = before.set && !goes_on_across && std::fabs(before.size - em) <= 0.1 * em &&
                         before.x - x > 0.5 * em && before.x - x < 3 * em && a.box.y0 > before.top - 0.25 * em;
    if (counted >= kMinStackedCjk || (counted > 0 && follows)) {
      for (std::size_t k = i; k < j; ++k)
        if (stands_upright(cells[k])) turn[k] = true;
      before = Column{true, x, a.box.y0, em};
    } else {
      before.set = false;
    }
    i = j;
  }
  return turn;
}

StackedCell stacked_cell(const Box& box, double baseline, double size) noexcept {
  // The cell of vertical writing stands 880 thousandths of an em above the baseline (where a
  // vertical font's origin is by default), so that each glyph's ink keeps to its own.
  StackedCell out;
  out.box = Box{box.x0, baseline - 0.88 * size, box.x1, baseline + 0.12 * size};
  out.top = Point{(box.x0 + box.x1) / 2, out.box.y0};
  return out;
}

// ---- layout -----------------------------------------------------------------------------------

namespace {

TextChar separator(const TextChar& p, char32_t ch, Point at) {
  TextChar s;
  s.mcid = p.mcid;
  if (p.vertical) {
    const double y = p.dy < 0 ? p.box.y0 : p.box.y1;
    s.box = Box{p.box.x0, y, p.box.x1, y};
  } else {
    const double x = p.dx < 0 ? p.box.x0 : p.box.x1;
    s.box = Box{x, p.box.y0, x, p.box.y1};
  }
  s.vertical = p.vertical;
  s.origin = at;
  s.dx = p.dx;
  s.dy = p.dy;
  s.size = p.size;
  s.ch = ch;
  s.glyph = -1;
  s.inserted = true;
  s.index_in_glyph = 0;
  s.word_gap = p.word_gap;
  return s;
}

double extent(const TextChar& c) noexcept {
  return std::fabs(c.dx) >= std::fabs(c.dy) ? c.box.x1 - c.box.x0 : c.box.y1 - c.box.y0;
}

Point drawn_end(const TextChar& c) noexcept {
  const double ext = extent(c);
  return Point{c.origin.x + ext * c.dx, c.origin.y + ext * c.dy};
}

// Where the cluster of the last character of `out` ends: a mark without an advance of its own
// ends where its base does, unless it is drawn beyond it.
Point cluster_end(const std::vector<TextChar>& out) {
  const TextChar& p = out.back();
  Point end = drawn_end(p);
  if (extent(p) > 0 || p.inserted) return end;
  for (std::size_t k = out.size() - 1, steps = 0; k-- > 0 && steps < 8; ++steps) {
    const TextChar& b = out[k];
    if (b.inserted || b.dx * p.dx + b.dy * p.dy < 0.9) break;
    if (extent(b) == 0) continue;
    const Point be = drawn_end(b);
    if ((be.x - end.x) * p.dx + (be.y - end.y) * p.dy > 0 &&
        std::fabs((be.y - end.y) * p.dx - (be.x - end.x) * p.dy) <= 0.5 * p.size)
      end = be;
    break;
  }
  return end;
}

bool holds_rtl_letter(std::span<const TextChar> chars) {
  return std::any_of(chars.begin(), chars.end(), [](const TextChar& c) {
    return is_right_to_left(c.ch) && !(c.ch >= 0x0660 && c.ch <= 0x066C) && !(c.ch >= 0x06F0 && c.ch <= 0x06F9);
  });
}

// Whether the piece drawn from in[i] on along the line ends where one of the line's earlier
// pieces (`pieces`, indices into `out`) begins, with right-to-left letters in the line: a run of
// such text drawn after the one to its right, as producers that draw runs in the order typed do.
bool continues_to_the_left(const std::vector<TextChar>& in, std::size_t i, const std::vector<TextChar>& out,
                           std::span<const std::size_t> pieces) {
  const TextChar& c = in[i];
  const double m = c.size;
  std::size_t j = i;
  // Bounded: a piece longer than this is no run of a line.
  for (std::size_t steps = 0; j + 1 < in.size() && steps < 512; ++steps) {
    const TextChar& a = in[j];
    const TextChar& b = in[j + 1];
    const double along = (b.origin.x - a.origin.x) * c.dx + (b.origin.y - a.origin.y) * c.dy;
    const double across = std::fabs((b.origin.y - c.origin.y) * c.dx - (b.origin.x - c.origin.x) * c.dy);
    if (b.dx * c.dx + b.dy * c.dy < 0.9 || across > 0.5 * m || along < -0.5 * m || along > 1.5 * m) break;
    ++j;
  }
  const Point end = drawn_end(in[j]);
  const bool meets = std::any_of(pieces.begin(), pieces.end(), [&](std::size_t k) {
    const TextChar& start = out[k];
    return std::fabs((start.origin.x - end.x) * c.dx + (start.origin.y - end.y) * c.dy) <= 0.6 * m;
  });
  if (!meets) return false;
  const std::size_t from = std::max(pieces.front(), out.size() > 512 ? out.size() - 512 : std::size_t{0});
  return holds_rtl_letter(std::span(out).subspan(from)) || holds_rtl_letter(std::span(in).subspan(i, j + 1 - i));
}

// Turns the characters of columns of upright Chinese and Japanese to run down the page.
void stand_stacked_columns(std::vector<TextChar>& chars) {
  const bool any = std::any_of(chars.begin(), chars.end(), [](const TextChar& c) {
    return !c.vertical && c.dx > 0.99 && is_unspaced_script(c.ch);
  });
  if (!any) return;
  std::vector<StackCell> cells(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const TextChar& c = chars[i];
    const bool whole = c.glyph < 0 || ((i == 0 || chars[i - 1].glyph != c.glyph) &&
                                       (i + 1 == chars.size() || chars[i + 1].glyph != c.glyph));
    cells[i] = StackCell{c.box, c.dx, c.dy, c.size, c.ch, c.vertical || c.inserted, whole};
  }
  const std::vector<bool> turn = stacked_in_columns(cells);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!turn[i]) continue;
    TextChar& c = chars[i];
    const StackedCell cell = stacked_cell(c.box, c.origin.y, c.size);
    c.box = cell.box;
    c.origin = cell.top;
    c.dx = 0;
    c.dy = 1;
    c.vertical = true;
  }
}

void insert_separators(const std::vector<TextChar>& in, std::vector<TextChar>& out) {
  // Where the line's pieces drawn in one go (parted by a gap or a jump back) begin in `out`;
  // bounded, as the pieces of one line are few.
  std::vector<std::size_t> pieces;
  constexpr std::size_t kMaxPieces = 64;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const TextChar& c = in[i];
    if (out.empty()) {
      pieces.assign(1, 0);
      out.push_back(c);
      continue;
    }
    const TextChar p = out.back();
    const double dot = c.dx * p.dx + c.dy * p.dy;
    const double perp = std::fabs((c.origin.y - p.origin.y) * p.dx - (c.origin.x - p.origin.x) * p.dy);
    const double m = std::max(c.size, p.size);
    const Point expected = cluster_end(out);
    bool new_piece = false;
    if (!(dot > 0.9 && perp <= 0.5 * m)) {
      out.push_back(separator(p, U'\n', expected));
      pieces.assign(1, out.size());
    } else {
      const double gap = (c.origin.x - expected.x) * p.dx + (c.origin.y - expected.y) * p.dy;
      if (gap < -1.5 * m && !c.vertical && continues_to_the_left(in, i, out, pieces)) {
        if (pieces.size() < kMaxPieces) pieces.push_back(out.size());
        out.push_back(c);
        out.back().rejoined = true;
        continue;
      }
      new_piece = gap > 0.25 * m;
      if (gap < -1.5 * m) {
        out.push_back(separator(p, U'\n', expected));
        pieces.assign(1, out.size());
      } else if (gap > std::max(p.word_gap * p.size, c.word_gap * c.size) && !is_white_space(p.ch) &&
               !is_white_space(c.ch))
        out.push_back(separator(p, U' ', expected));
    }
    if (new_piece && pieces.size() < kMaxPieces) pieces.push_back(out.size());
    out.push_back(c);
  }
}

// A glyph drawn again over itself (overprinting for weight, a line repeated) reads once: each
// drawn character is dropped when an earlier one with the same value, size, direction and
// extent has its origin within 0.05 of the size (at most kRedrawCell) of it, wherever it came
// in order. A zero-width character beside a wide one of the same value is no redraw (the
// second lam of a ligature, carried by an empty glyph at its edge).
constexpr double kRedrawCell = 2.0;
// Characters remembered per cell and character: a redraw meets one of the first few, and a
// hostile page of one character in many sizes at one place costs no more than this each.
constexpr std::size_t kRedrawPerCell = 32;

struct RedrawKey {
  std::int64_t x, y;
  char32_t ch;
  friend bool operator==(const RedrawKey&, const RedrawKey&) = default;
};
struct RedrawHash {
  std::size_t operator()(const RedrawKey& k) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<std::uint64_t>(k.ch) * 0x165667B19E3779F9ull + (h >> 31);
    return static_cast<std::size_t>(h);
  }
};

bool same_extent(const TextChar& a, const TextChar& b) {
  const double reach = 0.05 * std::max(a.size, b.size);
  return std::fabs((a.box.x1 - a.box.x0) - (b.box.x1 - b.box.x0)) <= reach &&
         std::fabs((a.box.y1 - a.box.y0) - (b.box.y1 - b.box.y0)) <= reach;
}

void remove_redrawn(std::vector<TextChar>& chars) {
  std::unordered_map<RedrawKey, std::vector<std::size_t>, RedrawHash> cells;
  cells.reserve(chars.size());
  const auto cell = [](double v) {
    return static_cast<std::int64_t>(std::floor(std::clamp(v, -1e12, 1e12) / kRedrawCell));
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const TextChar c = chars[i];
    const bool placed = std::isfinite(c.origin.x) && std::isfinite(c.origin.y);
    if (placed && !c.inserted) {
      const double reach = std::min(0.05 * c.size, kRedrawCell);
      const std::int64_t cx = cell(c.origin.x), cy = cell(c.origin.y);
      bool again = false;
      for (std::int64_t gx = cx - 1; gx <= cx + 1 && !again; ++gx)
        for (std::int64_t gy = cy - 1; gy <= cy + 1 && !again; ++gy) {
          const auto it = cells.find(RedrawKey{gx, gy, c.ch});
          if (it == cells.end()) continue;
          for (std::size_t k : it->second) {
            const TextChar& o = chars[k];
            if (o.index_in_glyph == c.index_in_glyph && std::fabs(o.size - c.size) <= 0.05 * c.size &&
                o.dx * c.dx + o.dy * c.dy > 0.99 && same_extent(o, c) &&
                std::hypot(o.origin.x - c.origin.x, o.origin.y - c.origin.y) < reach) {
              again = true;
              break;
            }
          }
        }
      if (again) continue;
      std::vector<std::size_t>& here = cells[RedrawKey{cx, cy, c.ch}];
      if (here.size() < kRedrawPerCell) here.push_back(kept);
    }
    chars[kept++] = c;
  }
  chars.resize(kept);
}

// Drops the place holders of glyphs without text once the separators are in; a space on
// each side of one reads as one.
void remove_holders(std::vector<TextChar>& chars) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const TextChar& c = chars[i];
    if (c.ch == 0 && !c.inserted) continue;
    if (c.inserted && c.ch == U' ' && kept > 0 && chars[kept - 1].inserted && chars[kept - 1].ch == U' ' &&
        i > 0 && chars[i - 1].ch == 0 && !chars[i - 1].inserted)
      continue;
    if (kept != i) chars[kept] = chars[i];
    ++kept;
  }
  chars.resize(kept);
}

void remove_overprints(std::vector<TextChar>& chars) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (kept > 0) {
      const TextChar& k = chars[kept - 1];
      const TextChar& c = chars[i];
      if (!k.inserted && !c.inserted && k.ch == c.ch && same_extent(k, c) &&
          std::sqrt((c.origin.x - k.origin.x) * (c.origin.x - k.origin.x) +
                    (c.origin.y - k.origin.y) * (c.origin.y - k.origin.y)) < 0.05 * k.size)
        continue;
    }
    if (kept != i) chars[kept] = chars[i];
    ++kept;
  }
  chars.resize(kept);
}

bool letter(char32_t c) { return is_alphabetic(c) && !is_right_to_left(c); }

// Arabic-Indic digits sit in the Arabic block but read left to right like European ones.
bool number_char(char32_t c) {
  return ascii_digit(c) || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}
bool number_separator(char32_t c) {
  return c == U'.' || c == U',' || c == U'/' || c == U':' || c == 0x066B || c == 0x066C;
}
bool rtl_letter(char32_t c) {
  return is_right_to_left(c) && !number_char(c) && c != 0x066B && c != 0x066C;
}
bool letter_or_digit(char32_t c) { return letter(c) || number_char(c); }

// Puts back the digits of each number in a span that was reversed as a whole.
void restore_numbers(std::span<TextChar> s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    if (!number_char(s[i].ch)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < n && (number_char(s[end].ch) ||
                       (number_separator(s[end].ch) && end + 1 < n && number_char(s[end + 1].ch))))
      ++end;
    std::reverse(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
}

// Puts the pieces of a line drawn run by run (each begun by a rejoined character) left to
// right along it, as the page shows them.
void place_pieces(std::span<TextChar> line) {
  if (std::none_of(line.begin(), line.end(), [](const TextChar& c) { return c.rejoined; })) return;
  const double dx = line.front().dx, dy = line.front().dy;
  // Pieces part where a character was drawn after a jump back or a gap along the line.
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // [begin, end)
  for (std::size_t k = 0; k < line.size(); ++k) {
    bool starts = k == 0 || line[k].rejoined;
    if (!starts && !line[k].inserted) {
      const Point e = drawn_end(line[k - 1]);
      starts = (line[k].origin.x - e.x) * dx + (line[k].origin.y - e.y) * dy > 0.25 * line[k].size;
    }
    if (starts) pieces.emplace_back(k, k);
  }
  for (std::size_t p = 0; p < pieces.size(); ++p) pieces[p].second = p + 1 < pieces.size() ? pieces[p + 1].first : line.size();
  const auto left = [&](const std::pair<std::size_t, std::size_t>& piece) {
    double at = INFINITY;
    for (std::size_t k = piece.first; k < piece.second; ++k)
      if (!line[k].inserted) at = std::min(at, line[k].origin.x * dx + line[k].origin.y * dy);
    return at;
  };
  std::stable_sort(pieces.begin(), pieces.end(), [&](const auto& a, const auto& b) { return left(a) < left(b); });
  std::vector<TextChar> placed;
  placed.reserve(line.size());
  for (const auto& [b, e] : pieces) placed.insert(placed.end(), line.begin() + static_cast<std::ptrdiff_t>(b), line.begin() + static_cast<std::ptrdiff_t>(e));
  std::copy(placed.begin(), placed.end(), line.begin());
}

// A number typed after a right-to-left word in a left-to-right line sits left of it, where one
// typed before it sits too; drawn after the word's run (runs drawn in the order typed), it was
// typed after it. `run` is the turned run [at, last]; returns where the run now begins.
std::size_t number_after_run(std::span<TextChar> line, std::size_t at, std::size_t last) {
  std::size_t p = at;
  while (p > 0 && is_white_space(line[p - 1].ch)) --p;
  std::size_t q = p;
  while (q > 0 && (number_char(line[q - 1].ch) ||
                   (q >= 2 && number_separator(line[q - 1].ch) && number_char(line[q - 2].ch) && q < p)))
    --q;
  if (q == p || !number_char(line[q].ch) || (q > 0 && letter(line[q - 1].ch))) return at;
  std::int32_t first_number = INT32_MAX, last_run = -1;
  for (std::size_t k = q; k < p; ++k)
    if (line[k].glyph >= 0) first_number = std::min(first_number, line[k].glyph);
  for (std::size_t k = at; k <= last; ++k) last_run = std::max(last_run, line[k].glyph);
  if (last_run < 0 || first_number <= last_run) return at;
  // The run, the spaces, then the number.
  std::vector<TextChar> moved(line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(last + 1));
  moved.insert(moved.end(), line.begin() + static_cast<std::ptrdiff_t>(p), line.begin() + static_cast<std::ptrdiff_t>(at));
  moved.insert(moved.end(), line.begin() + static_cast<std::ptrdiff_t>(q), line.begin() + static_cast<std::ptrdiff_t>(p));
  std::copy(moved.begin(), moved.end(), line.begin() + static_cast<std::ptrdiff_t>(q));
  return q;
}

// Puts a line drawn left to right into reading order; `turned` gets the characters (counted
// from the line's start) that now read right to left.
void order_line(std::span<TextChar> line, std::vector<std::size_t>& turned) {
  const std::size_t n = line.size();
  std::size_t r = 0, l = 0;
  for (const TextChar& c : line) {
    if (rtl_letter(c.ch)) ++r;
    else if (letter(c.ch)) ++l;
  }
  if (r == 0) return;
  long s = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (line[i].inserted || line[i + 1].inserted) continue;
    s += line[i + 1].origin.x - line[i].origin.x < 0 ? -1 : 1;
  }
  const bool drawn_rtl = n >= 2 && s < 0;
  if (drawn_rtl) return;
  if (r > l) {
    std::reverse(line.begin(), line.end());
    std::size_t from = 0;  // the first character not yet known to read either way
    for (std::size_t i = 0; i < n;) {
      if (!letter_or_digit(line[i].ch)) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;  // exclusive
      while (end < n && !rtl_letter(line[end].ch)) ++end;
      // Punctuation after the run belongs to the right-to-left text around it.
      while (end - 1 > i && !letter_or_digit(line[end - 1].ch)) --end;
      std::reverse(line.begin() + static_cast<std::ptrdiff_t>(i), line.begin() + static_cast<std::ptrdiff_t>(end));
      for (std::size_t k = from; k < i; ++k) turned.push_back(k);
      from = end;
      i = end;
    }
    for (std::size_t k = from; k < n; ++k) turned.push_back(k);
  } else {
    for (std::size_t i = 0; i < n;) {
      if (!rtl_letter(line[i].ch)) {
        ++i;
        continue;
      }
      std::size_t stop = i + 1;
      while (stop < n && !letter(line[stop].ch)) ++stop;
      std::size_t last = i;
      for (std::size_t k = i; k < stop; ++k)
        if (rtl_letter(line[k].ch)) last = k;
      const auto run = line.subspan(i, last + 1 - i);
      std::reverse(run.begin(), run.end());
      restore_numbers(run);
      const std::size_t from = number_after_run(line, i, last);
      for (std::size_t k = from; k <= from + (last - i); ++k) turned.push_back(k);
      i = last + 1;
    }
  }
  restore_glyph_order(line);
}

}  // namespace

void restore_glyph_order(std::span<TextChar> chars) {
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t j = i + 1;
    if (chars[i].glyph != -1)
      while (j < chars.size() && chars[j].glyph == chars[i].glyph) ++j;
    if (j - i > 1)
      std::stable_sort(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.begin() + static_cast<std::ptrdiff_t>(j),
                       [](const TextChar& a, const TextChar& b) { return a.index_in_glyph < b.index_in_glyph; });
    i = j;
  }
}

std::vector<TextChar> layout(std::vector<TextChar> chars) {
  remove_redrawn(chars);
  stand_stacked_columns(chars);
  std::vector<TextChar> out;
  out.reserve(chars.size() + chars.size() / 5);
  insert_separators(chars, out);
  remove_holders(out);
  remove_overprints(out);
  std::span<TextChar> all(out);
  std::vector<std::size_t> turned, line_turned;
  std::vector<std::size_t> line_starts;  // into `turned`, one per line with turned characters
  std::size_t start = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i].ch == U'\n') {
      line_turned.clear();
      place_pieces(all.subspan(start, i - start));
      order_line(all.subspan(start, i - start), line_turned);
      if (!line_turned.empty()) line_starts.push_back(turned.size());
      for (std::size_t k : line_turned) turned.push_back(start + k);
      start = i + 1;
    }
  }
  // The page's producer named its mirrored glyphs one way throughout: the pairs of all its
  // lines decide whether the turned text holds the drawn shapes or the characters meant.
  int vote = 0;
  std::u32string run;
  for (std::size_t l = 0; l < line_starts.size(); ++l) {
    const std::size_t end = l + 1 < line_starts.size() ? line_starts[l + 1] : turned.size();
    run.clear();
    for (std::size_t k = line_starts[l]; k < end; ++k) run.push_back(out[turned[k]].ch);
    vote += bracket_order_vote(run);
  }
  if (vote > 0)
    for (std::size_t k : turned) out[k].ch = mirror_char(out[k].ch);
  return out;
}

std::expected<TextPage, Error> extract(const document::Document& doc, std::size_t page) {
  return extract(*doc.pdf(), page);
}

std::expected<TextPage, Error> extract(const pdf::View& view, std::size_t page) {
  const auto& pages = view.pages();
  if (page >= pages.size()) return std::unexpected(Error::no_such_page(page));
  const pdf::Page& p = pages[page];
  const PageGeometry geo = page_geometry(p.media_box, p.crop_box, p.rotation);
  Collector collector;
  // Interpreter errors keep what was drawn before them.
  (void)pdf::run_page(view, page, geo.ctm, collector);
  TextPage out;
  out.width = geo.width;
  out.height = geo.height;
  std::vector<TextChar> chars = collector.take();
  // What is drawn wholly outside the visible area is no text of this page (a page that shows
  // one part of a larger drawing).
  std::erase_if(chars, [&](const TextChar& c) {
    return c.box.x1 < 0 || c.box.y1 < 0 || c.box.x0 > geo.width || c.box.y0 > geo.height;
  });
  out.chars = layout(std::move(chars));
  return out;
}

// ---- queries ----------------------------------------------------------------------------------

namespace {

void append_chars(std::string& out, std::span<const TextChar> chars) {
  for (const TextChar& c : chars) utf8::append(out, c.ch);
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

}  // namespace

std::string TextPage::text() const {
  std::u32string all;
  all.reserve(chars.size());
  for (const TextChar& c : chars) all.push_back(c.ch);
  std::vector<std::u32string_view> lines;
  std::u32string_view rest(all);
  while (!rest.empty()) {
    const std::size_t br = rest.find(U'\n');
    std::u32string_view line = rest.substr(0, br);
    if (br != std::u32string_view::npos && !line.empty() && line.back() == U'\r') line.remove_suffix(1);
    while (!line.empty() && is_white_space(line.back())) line.remove_suffix(1);
    lines.push_back(line);
    if (br == std::u32string_view::npos) break;
    rest.remove_prefix(br + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  out.reserve(all.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    for (char32_t c : lines[i]) utf8::append(out, c);
  }
  return out;
}

std::string TextPage::text_in(std::size_t start, std::size_t end) const {
  start = std::min(start, chars.size());
  end = std::min(end, chars.size());
  std::string out;
  if (start < end) append_chars(out, std::span(chars).subspan(start, end - start));
  return out;
}

std::vector<Line> TextPage::lines() const {
  std::vector<Line> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].ch != U'\n') continue;
    out.push_back(Line{start, i, text_in(start, i)});
    start = i + 1;
  }
  if (start < chars.size()) out.push_back(Line{start, chars.size(), text_in(start, chars.size())});
  return out;
}

std::vector<std::string> TextPage::paragraphs() const {
  std::vector<std::string> out;
  std::u32string current;
  bool have_prev = false;
  double prev_size = 0, prev_bottom = 0;
  // Vertical columns: where the previous one stands and starts, the pitch from the one before
  // it (0 for a paragraph's first column), and how far the paragraph's columns reach down.
  bool prev_vertical = false;
  double prev_x = 0, prev_top = 0, prev_pitch = 0, reach = -INFINITY;
  for (const Line& line : lines()) {
    std::size_t first = line.start;
    while (first < line.end && chars[first].inserted) ++first;
    if (first == line.end) continue;
    const double size = chars[first].size;
    const bool vertical = chars[first].vertical;
    double top = chars[first].box.y0;
    double bottom = -INFINITY, left = INFINITY, right = -INFINITY;
    for (std::size_t i = line.start; i < line.end; ++i)
      if (!chars[i].inserted) {
        bottom = std::max(bottom, chars[i].box.y1);
        if (vertical) top = std::min(top, chars[i].box.y0);
        left = std::min(left, chars[i].box.x0);
        right = std::max(right, chars[i].box.x1);
      }
    const double x = (left + right) / 2;
    std::u32string_view raw;
    std::u32string buf;
    for (std::size_t i = line.start; i < line.end; ++i) buf.push_back(chars[i].ch);
    raw = trim(buf);
    if (!have_prev) {
      current.assign(raw);
    } else {
      const double em = std::max(size, prev_size);
      bool gap = false;
      if (vertical && prev_vertical) {
        // A column continues the one before it only when it follows at the same pitch, starts
        // no lower (a paragraph's first column may be indented) and the one before was full.
        const double pitch = prev_x - x;
        // A full column that ends a sentence gives no sign either way; a new paragraph is likelier.
        const bool sentence_end = !current.empty() && is_cjk_full_stop(current.back());
        gap = pitch < 0 || pitch > 2.0 * em || (prev_pitch > 0 && std::fabs(pitch - prev_pitch) > 0.25 * em) ||
              top > prev_top + 0.5 * em || prev_bottom < std::max(reach, bottom) - 0.5 * em || sentence_end;
        prev_pitch = gap ? 0 : pitch;
      } else {
        gap = vertical != prev_vertical || top - prev_bottom > 0.9 * em;
        prev_pitch = 0;
      }
      const bool resized = std::fabs(size - prev_size) > 1.5;
      if ((gap || resized) && !trim(current).empty()) {
        out.push_back(to_utf8(trim(current)));
        current.assign(raw);
        reach = -INFINITY;
        prev_pitch = 0;
      } else if (!current.empty() && current.back() == U'-' && !raw.empty() && is_lowercase(raw.front())) {
        current.pop_back();
        current.append(raw);
      } else if (vertical && prev_vertical && !current.empty() && !raw.empty() && is_unspaced_script(current.back()) &&
                 is_unspaced_script(raw.front())) {
        current.append(raw);  // Chinese and Japanese columns read on without a space
      } else {
        current.push_back(U' ');
        current.append(raw);
      }
    }
    have_prev = true;
    prev_size = size;
    prev_bottom = bottom;
    prev_vertical = vertical;
    prev_x = x;
    prev_top = top;
    reach = std::max(reach, bottom);
  }
  if (!trim(current).empty()) out.push_back(to_utf8(trim(current)));
  return out;
}

Range TextPage::line_at(std::size_t index) const {
  const std::size_t n = chars.size();
  index = std::min(index, n);
  std::size_t start = index;
  while (start > 0 && chars[start - 1].ch != U'\n') --start;
  std::size_t end = index;
  while (end < n && chars[end].ch != U'\n') ++end;
  return Range{start, end};
}

Range TextPage::word_at(std::size_t index) const {
  const std::size_t n = chars.size();
  index = std::min(index, n);
  if (index < n && is_word_char(chars[index].ch)) {
    std::size_t start = index, end = index + 1;
    while (start > 0 && is_word_char(chars[start - 1].ch)) --start;
    while (end < n && is_word_char(chars[end].ch)) ++end;
    return Range{start, end};
  }
  return Range{index, std::min(index + 1, n)};
}

std::vector<std::size_t> TextPage::chars_in(const Box& rect) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const TextChar& c = chars[i];
    if (c.inserted) continue;
    const double cx = (c.box.x0 + c.box.x1) / 2, cy = (c.box.y0 + c.box.y1) / 2;
    if (rect.x0 <= cx && cx < rect.x1 && rect.y0 <= cy && cy < rect.y1) out.push_back(i);
  }
  return out;
}

std::string TextPage::text_in_area(const Box& rect) const {
  const std::vector<std::size_t> picked = chars_in(rect);
  std::string out;
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (k > 0 && picked[k] != picked[k - 1] + 1) {
      bool line_break = false;
      for (std::size_t i = picked[k - 1] + 1; i < picked[k] && !line_break; ++i)
        line_break = chars[i].inserted && chars[i].ch == U'\n';
      out.push_back(line_break ? '\n' : ' ');
    }
    utf8::append(out, chars[picked[k]].ch);
  }
  return out;
}

std::vector<Box> TextPage::rects(std::size_t start, std::size_t end) const {
  std::vector<Box> out;
  bool line_start = true;
  end = std::min(end, chars.size());
  for (std::size_t i = start; i < end; ++i) {
    const TextChar& c = chars[i];
    if (c.inserted) {
      if (c.ch == U'\n') line_start = true;
      else if (c.ch == U' ' && !line_start && !out.empty()) widen(out.back(), c.box);
      continue;
    }
    if (line_start || out.empty()) out.push_back(c.box);
    else widen(out.back(), c.box);
    line_start = false;
  }
  return out;
}

std::optional<std::size_t> TextPage::hit_test(bool exact, double x, double y) const {
  std::optional<std::size_t> best;
  double best_d = INFINITY;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const TextChar& c = chars[i];
    if (c.inserted) continue;
    if (c.box.x0 <= x && x < c.box.x1 && c.box.y0 <= y && y < c.box.y1) return i;
    if (exact) continue;
    const double d = std::max({c.box.x0 - x, 0.0, x - c.box.x1}) + 4 * std::max({c.box.y0 - y, 0.0, y - c.box.y1});
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  if (exact || !(best_d < 400)) return std::nullopt;
  return best;
}

// ---- search -----------------------------------------------------------------------------------

namespace {

FoldOptions fold_options_for(std::string_view query, const FindOptions& o) {
  return FoldOptions{.case_sensitive = o.case_sensitive,
                     .ignore_marks = o.fold_diacritics,
                     .line_hyphens = line_hyphens_for(query)};
}

}  // namespace

std::vector<Range> find_in_chars(std::span<const TextChar> chars, std::string_view query,
                                 const FindOptions& options) {
  const FoldOptions fo = fold_options_for(query, options);
  const std::u32string needle = fold_query(query, fo);
  if (needle.empty() || needle == U" ") return {};
  return match(fold(chars, fo), needle, options.whole_words);
}

std::vector<Range> find_in_chars(std::span<const char32_t> chars, std::string_view query,
                                 const FindOptions& options) {
  const FoldOptions fo = fold_options_for(query, options);
  const std::u32string needle = fold_query(query, fo);
  if (needle.empty() || needle == U" ") return {};
  return match(fold(chars, fo), needle, options.whole_words);
}

}  // namespace quorsel_core::text
