// The trust-list store changed as the window changes it, and how long the window's thread
// waits for it:
//   tirven-bench trust-store ANCHORS DIR [save]   (the store, of ANCHORS certificates, goes to DIR)
// By default trustlists::store, which the window calls (the writer's thread writes the file,
// waited for after the timing); with save, the write on the caller's thread, as the window
// wrote it before.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "app/sign/trust_lists/trustlists.h"
#include "core/syntax/base64.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace tirven::bench;
namespace tl = tirven::sign::trustlists;

double trust_store_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A store shaped as an EU import leaves it: one source of `anchors` certificates of about the
// size the national lists hold (1,400 bytes of DER each), with their names.
tl::Stored eu_like(std::size_t anchors) {
  tl::Stored stored;
  tl::Source eu;
  eu.id = "eu";
  eu.name = "EU Trusted Lists";
  eu.location = tl::kOfficialLotl;
  eu.sequence = 340;
  eu.imported = "2026-12-31 10:00";
  eu.verification = "List of Trusted Lists (sequence 340) signature intact, accepted on first use";
  eu.enabled = true;
  std::vector<std::uint8_t> der(1400);
  for (std::size_t i = 0; i < anchors; ++i) {
    for (std::size_t j = 0; j < der.size(); ++j) der[j] = static_cast<std::uint8_t>((i * 131 + j * 7) & 0xff);
    const std::string n = std::to_string(i);
    eu.anchors.push_back(tl::StoredAnchor{quorsel_core::base64::encode(der),
                                          "CN=Qualified CA " + n + ",O=Trust Service Provider " + n + ",C=EU",
                                          "EU", "Trust Service Provider " + n,
                                          "Qualified certificate for electronic signature " + n});
  }
  stored.sources.push_back(std::move(eu));
  return stored;
}

int cmd_trust_store(std::span<const std::string> args) {
  const long anchors = std::strtol(args[0].c_str(), nullptr, 10);
  if (anchors < 0) return usage();
  const std::filesystem::path dir = args[1];
  const std::string prefs = (dir / "prefs.json").string();
  ::setenv("QUORSEL_PREFS", prefs.c_str(), 1);
  tl::Stored stored = eu_like(static_cast<std::size_t>(anchors));
  // As the preferences' checkbox changes it: the whole store goes to the file.
  stored.settings.auto_update = true;
  const auto start = Clock::now();
  const double cpu = trust_store_cpu_ms();
  const bool here = args.size() > 2;
  if (here && args[2] != "save") return usage();
  // As the window's callers hand it over: the store they changed is theirs no more.
  auto saved = here ? tl::save(stored) : tl::store(std::move(stored));
  const double window_ms = ms_since(start);
  const double window_cpu_ms = trust_store_cpu_ms() - cpu;
  if (!tl::wait_written(std::chrono::minutes(5))) {
    std::fprintf(stderr, "trust-store: the writer did not end\n");
    return 1;
  }
  if (auto failed = tl::take_write_failure()) saved = std::unexpected(std::move(*failed));
  if (!saved) {
    std::fprintf(stderr, "trust-store: %s\n", saved.error().c_str());
    return 1;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(*tl::path(), ec);
  std::printf("trust-store anchors=%ld bytes=%llu window_ms=%.3f window_cpu_ms=%.3f peak_mib=%.1f\n", anchors,
              static_cast<unsigned long long>(ec ? 0 : size), window_ms, window_cpu_ms, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> trust_store_rows() {
  static constexpr Row kRows[] = {
      {"trust-store", "ANCHORS DIR [save] (the store, of ANCHORS certificates, is written to DIR)", 2,
       cmd_trust_store, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
