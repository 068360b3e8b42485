// tirven-bench trustlist FILE: one trusted list read and its signature checked, as the EU import
// reads each list; prints its scheme, its granted CA/QC services and their certificates, and the
// signer, or the message.
// tirven-bench trustlist-import LOTL: the whole EU import from a local list of lists (first use),
// its national lists read through their file:// pointers.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/trustlist/trustlist.h"
#include "rows.h"

namespace tirven::bench_trustlist {

namespace {

using TlBenchClock = std::chrono::steady_clock;
double tl_bench_ms(TlBenchClock::time_point t) {
  return std::chrono::duration<double, std::milli>(TlBenchClock::now() - t).count();
}

std::string tl_bench_url(const std::string& path) {
  return "file://" + std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

int cmd_trustlist(std::span<const std::string> args) {
  namespace tl = quorsel_sign::trustlist;
  const auto bytes = tl::fetch_url(tl_bench_url(args[0]));
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  const auto start = TlBenchClock::now();
  const auto r = tl::read_signed(*bytes);
  const double ms = tl_bench_ms(start);
  if (!r) {
    std::printf("trustlist %s ms=%.3f\n", r.error().c_str(), ms);
    return 1;
  }
  std::size_t granted = 0, certs = 0;
  for (const auto& s : r->list.services) {
    if (s.service_type == tl::kCaQc && s.status == tl::kGranted) {
      ++granted;
      certs += s.certificates.size();
    }
  }
  std::printf("trustlist type=\"%s\" territory=\"%s\" sequence=%llu services=%zu granted_ca_qc=%zu certificates=%zu "
              "signer=\"%s\" bytes=%zu ms=%.3f\n",
              r->list.tsl_type.c_str(), r->list.territory.c_str(), static_cast<unsigned long long>(r->list.sequence),
              r->list.services.size(), granted, certs, quorsel_sign::cert_info(r->signature.signer).subject.c_str(),
              bytes->size(), ms);
  return 0;
}

int cmd_trustlist_import(std::span<const std::string> args) {
  namespace tl = quorsel_sign::trustlist;
  tl::Options options;
  options.lotl_url = tl_bench_url(args[0]);
  const auto start = TlBenchClock::now();
  const auto r = tl::import_eu(
      options, [](const std::string& a) { return tl::fetch_url(a); }, [](std::size_t, std::size_t, const std::string&) {},
      [] { return false; });
  const double ms = tl_bench_ms(start);
  if (!r) {
    std::printf("trustlist-import %s ms=%.3f\n", r.error().c_str(), ms);
    return 1;
  }
  std::size_t failed = 0;
  for (const auto& l : r->lists) failed += l.error ? 1 : 0;
  std::printf("trustlist-import sequence=%llu lists=%zu failed=%zu anchors=%zu ms=%.3f\n",
              static_cast<unsigned long long>(r->sequence), r->lists.size(), failed, r->anchors.size(), ms);
  for (const auto& l : r->lists) {
    if (l.error) std::printf("  %s: %s\n", l.territory.c_str(), l.error->c_str());
  }
  return 0;
}

}  // namespace tirven::bench_trustlist

namespace tirven::bench {

std::span<const Row> trustlist_rows() {
  static constexpr Row kRows[] = {
      {"trustlist", "FILE.xml (one trusted list read and its signature checked)", 1, tirven::bench_trustlist::cmd_trustlist},
      {"trustlist-import", "LOTL.xml (the EU import over file:// pointers, first use)", 1,
       tirven::bench_trustlist::cmd_trustlist_import},
  };
  return kRows;
}

}  // namespace tirven::bench
