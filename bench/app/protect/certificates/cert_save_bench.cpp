// Saving a certificate-protected tab, for timing against qpdf's AES-256 encryption:
//   tirven-bench cert-save IN OUT     IN protected for one recipient group and opened as a
//                                     readable copy (untimed); then the tab's Save to OUT,
//                                     which rewrites, unlocks and reads back (timed)
// bench/compare-cert-save runs it beside `qpdf --encrypt u o 256 -- IN OUT`.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "input_bytes.h"
#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "app/protect/certificates/cert.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "rows.h"

namespace tirven::bench_cert_save {

namespace {

}  // namespace

int cmd_cert_save(std::span<const std::string> args) {
  namespace core = quorsel_core;
  auto doc = core::document::Document::from_bytes(bench::read_input_bytes(args[0]));
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  // Envelopes of envelope size: sealing costs microseconds beside the rewrite.
  auto seed = core::crypt::random(core::pubsec::kSeedSize);
  auto envelope = core::crypt::random(600);
  if (!seed || !envelope) return 1;
  const std::vector<core::pubsec::Bytes> envelopes{*envelope};
  auto protected_bytes = core::pubsec::protect(*doc, *seed, envelopes, true);
  if (!protected_bytes) {
    std::fprintf(stderr, "%s\n", protected_bytes.error().message().c_str());
    return 1;
  }
  auto info = core::pubsec::info(*protected_bytes);
  if (!info) return 1;
  const auto key = core::pubsec::file_key(*seed, info->recipients, true);
  auto readable = protect::cert::unlock(core::document::share_bytes(std::move(*protected_bytes)), *info,
                                           key.view(), 0xFFFFFFFFu);
  if (!readable) {
    std::fprintf(stderr, "%s\n", readable.error().c_str());
    return 1;
  }
  prefs::Prefs prefs;
  tab::Tab t(std::move(readable->doc), prefs);
  const auto start = std::chrono::steady_clock::now();
  auto saved = t.save_checked(std::filesystem::path(args[1]), true);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    return 1;
  }
  std::printf("cert-save pages=%zu bytes=%zu ms=%.0f\n", t.doc->page_count(), t.doc->data()->size(), ms);
  return 0;
}

}  // namespace tirven::bench_cert_save

namespace tirven::bench {

std::span<const Row> cert_save_rows() {
  static constexpr Row kRows[] = {
      {"cert-save", "IN.pdf OUT.pdf (Save of a certificate-protected tab)", 2, tirven::bench_cert_save::cmd_cert_save},
  };
  return kRows;
}

}  // namespace tirven::bench
