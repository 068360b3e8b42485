#include "share/util/util.h"

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <system_error>
#include <vector>

#include "core/syntax/base64.h"
#include "core/syntax/utf8.h"

namespace quorsel_share::util {

namespace {

std::span<const std::uint8_t> util_bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::array<std::uint8_t, 32> util_sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

int util_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string hex(std::string_view bytes) { return hex(util_bytes_of(bytes)); }

std::string base64(std::span<const std::uint8_t> bytes) { return quorsel_core::base64::encode(bytes); }

std::string base64(std::string_view bytes) { return base64(util_bytes_of(bytes)); }

std::string random_hex(std::size_t n) {
  if (n == 0) return {};
  std::vector<std::uint8_t> buf(n, 0);
  bool ok = true;
  for (std::size_t at = 0; at < n && ok; at += 256) {
    const std::size_t take = std::min<std::size_t>(256, n - at);
    ok = RAND_bytes(buf.data() + at, static_cast<int>(take)) == 1;
  }
  if (!ok) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const std::string seed = std::to_string(nanos) + "-" + std::to_string(static_cast<std::uint32_t>(getpid()));
    const auto digest = util_sha256(util_bytes_of(seed));
    for (std::size_t i = 0; i < n; ++i) buf[i] = digest[i % digest.size()];
  }
  return hex(buf);
}

std::string short_hash(std::string_view bytes, std::size_t n) {
  return hex(util_sha256(util_bytes_of(bytes))).substr(0, std::min<std::size_t>(n, 64));
}

std::string encode_segment(std::string_view text) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kUpper[c >> 4]);
      out.push_back(kUpper[c & 15]);
    }
  }
  return out;
}

std::string encode_path(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    out += encode_segment(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = util_hex_value(text[i + 1]);
      const int lo = util_hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return quorsel_core::utf8::decode_lossy(bytes);
}

void cleanse(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

std::expected<void, quorsel_core::persist::IoError> write_atomic(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 std::optional<unsigned> mode) {
  namespace persist = quorsel_core::persist;
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(persist::IoError{ec, {}});
  }
  persist::SaveOptions options;
  options.no_follow = true;
  options.mode = mode;
  auto saved = persist::save(path, bytes, options);
  if (!saved) return std::unexpected(saved.error().to_io_error());
  return {};
}

}  // namespace quorsel_share::util
