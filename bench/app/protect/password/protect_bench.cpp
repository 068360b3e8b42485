// Password protection and its removal as whole processes, for timing against qpdf:
//   tirven-bench make-noise N OUT.pdf      N pages, each drawing 50 KB of incompressible data
//   tirven-bench protect IN OUT U O        AES-256 under user password U, owner password O
//   tirven-bench unprotect IN OUT PW       opened with owner password PW, rewritten plain
// bench/compare-protect runs them beside `qpdf --encrypt` and `qpdf --decrypt`.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "input_bytes.h"
#include "app/protect/password/password.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/write/builder.h"
#include "core/write/save.h"
#include "noise_figure.h"
#include "rows.h"

namespace tirven::bench_protect {

namespace {

namespace core = quorsel_core;
namespace obj = quorsel_core::obj;
using ProtectClock = std::chrono::steady_clock;

bool write_all(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return static_cast<bool>(f);
}

}  // namespace

int cmd_make_noise(std::span<const std::string> args) {
  const std::size_t pages = std::stoul(args[0]);
  auto bytes = tirven::bench::noise_document(pages, 50 * 1024);
  if (!bytes || !write_all(args[1], *bytes)) return 1;
  std::printf("make-noise pages=%zu bytes=%zu\n", pages, bytes->size());
  return 0;
}

int cmd_protect(std::span<const std::string> args) {
  const auto start = ProtectClock::now();
  auto doc = core::document::Document::from_bytes(bench::read_input_bytes(args[0]));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  auto bytes = core::save::protect(*doc, core::crypt::bytes_view(args[2]), core::crypt::bytes_view(args[3]), -4);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  if (!write_all(args[1], *bytes)) return 1;
  std::printf("protect pages=%zu bytes=%zu ms=%.0f\n", doc->page_count(), bytes->size(), bench::ms_since(start));
  return 0;
}

// Removal as the prompt does it: the password must be the owner's.
int cmd_unprotect(std::span<const std::string> args) {
  const auto start = ProtectClock::now();
  auto owned = core::document::Document::from_bytes(bench::read_input_bytes(args[0]), args[2]);
  if (!owned || !core::document::opened_as_owner(*owned)) {
    std::fprintf(stderr, "%s\n", std::string(password::kWrongOwner).c_str());
    return 1;
  }
  auto bytes = core::save::rewrite(*owned);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  if (!write_all(args[1], *bytes)) return 1;
  std::printf("unprotect pages=%zu bytes=%zu ms=%.0f\n", owned->page_count(), bytes->size(), bench::ms_since(start));
  return 0;
}

}  // namespace tirven::bench_protect

namespace tirven::bench {

std::span<const Row> protect_rows() {
  static constexpr Row kRows[] = {
      {"make-noise", "N OUT.pdf (N pages of 50 KB of incompressible data each)", 2, tirven::bench_protect::cmd_make_noise},
      {"protect", "IN.pdf OUT.pdf USER OWNER (AES-256)", 4, tirven::bench_protect::cmd_protect},
      {"unprotect", "IN.pdf OUT.pdf OWNER", 3, tirven::bench_protect::cmd_unprotect},
  };
  return kRows;
}

}  // namespace tirven::bench
