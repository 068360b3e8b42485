// tirven-bench print FILE [QUEUE]: the print job of each comments choice and layout, and a
// whole Print until lp returns beside `lp FILE`, both to the queue of the scheduler that
// CUPS_SERVER names (tests/tools/cups-sandbox.sh starts one; no other server is used).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "app/print/printing/dialog.h"
#include "app/print/printing/job.h"
#include "app/print/printing/send.h"
#include "app/print/printing/settings.h"
#include "core/document/document.h"
#include "platform/os/printing.h"
#include "rows.h"

namespace tirven::bench_print {

namespace {

using PrintClock = std::chrono::steady_clock;
double elapsed_ms(PrintClock::time_point t) { return std::chrono::duration<double, std::milli>(PrintClock::now() - t).count(); }

}  // namespace

int cmd_print(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  print::PrintDialog d = print::PrintDialog::defaults(*doc, 0, {});
  const struct {
    const char* name;
    void (*set)(print::PrintDialog&);
  } cases[] = {
      {"markups", [](print::PrintDialog&) {}},
      {"document", [](print::PrintDialog& p) { p.markups = print::Markups::Document; }},
      {"stamps", [](print::PrintDialog& p) { p.markups = print::Markups::DocumentAndStamps; }},
      {"fields", [](print::PrintDialog& p) { p.markups = print::Markups::FormFieldsOnly; }},
      {"custom", [](print::PrintDialog& p) { p.sizing = print::Sizing::Custom; p.scale = 50; }},
      {"4-up", [](print::PrintDialog& p) { p.sizing = print::Sizing::Multiple; p.per_sheet = 4; }},
      {"booklet", [](print::PrintDialog& p) { p.sizing = print::Sizing::Booklet; }},
  };
  for (const auto& c : cases) {
    print::PrintDialog e = d;
    c.set(e);
    const auto start = PrintClock::now();
    const auto job = print::job_bytes(*doc, e);
    const double ms = elapsed_ms(start);
    if (!job) {
      std::fprintf(stderr, "job %s: %s\n", c.name, job.error().message().c_str());
      return 1;
    }
    std::printf("job %s pages=%zu bytes=%zu ms=%.3f\n", c.name, doc->page_count(), job->bytes.size(), ms);
  }
  // The preview's time to its image, per layout (what the window's worker does).
  for (const auto& c : cases) {
    if (c.name != std::string_view("markups") && c.name != std::string_view("custom") &&
        c.name != std::string_view("4-up") && c.name != std::string_view("booklet"))
      continue;
    print::PrintDialog e = d;
    c.set(e);
    const auto start = PrintClock::now();
    const auto image = print::make_preview(*doc, e, "bench");
    std::printf("preview %s count=%zu pixels=%ux%u ms=%.3f\n", c.name, image.count, image.width, image.height,
                elapsed_ms(start));
  }
  const char* server = std::getenv("CUPS_SERVER");
  if (!server || !*server || server[0] != '/') {
    std::printf("print skipped: CUPS_SERVER does not name a test scheduler's socket\n");
    return 0;
  }
  d.printer = args.size() > 1 ? args[1] : "Office";
  auto start = PrintClock::now();
  const auto sent = print::send_to_printer(*doc, d);
  const double print_ms = elapsed_ms(start);
  if (!sent.printed) {
    std::fprintf(stderr, "print: %s\n", sent.status.c_str());
    return 1;
  }
  start = PrintClock::now();
  const auto lp = platform::os::printing::run_tool("lp", {"-d", d.printer, args[0]}, std::chrono::seconds(120));
  const double lp_ms = elapsed_ms(start);
  if (!lp || lp->status.code != 0) {
    std::fprintf(stderr, "lp failed\n");
    return 1;
  }
  std::printf("print defaults_ms=%.3f lp_file_ms=%.3f ratio=%.2f\n", print_ms, lp_ms, lp_ms > 0 ? print_ms / lp_ms : 0.0);
  return 0;
}

}  // namespace tirven::bench_print

namespace tirven::bench {

std::span<const Row> print_rows() {
  static constexpr Row kRows[] = {
      {"print", "FILE.pdf [QUEUE] (with CUPS_SERVER: Print and lp FILE to the queue)", 1, tirven::bench_print::cmd_print, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
