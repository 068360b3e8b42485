// tirven-bench tags FILE.pdf: the structure tree read, then the area of every element with one
// shared cache; each element's role written to standard output, indented two spaces a level as
// pdfinfo -struct nests them, the timing to standard error. Peer: pdfinfo -struct-text FILE.pdf.
// tirven-bench artifacts IN.pdf OUT.pdf: every Figure made an artifact in one edit.
// tirven-bench a11y-check FILE.pdf: the accessibility check over every page and category, a line a
// rule (id, status, message, finding count) to standard output, the timing to standard error.
// Peer: pdftotext FILE.pdf -, since the check extracts and walks each page once.
// tirven-bench autotag IN.pdf OUT.pdf [--replace]: the document tagged automatically; the
// Summary to standard output, the passes' times and peak memory to standard error.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>

#include "a11y/autotag/autotag.h"
#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "rows.h"

namespace tirven::bench_tags {

namespace {

using Clock = std::chrono::steady_clock;
namespace tags = quorsel_a11y::tags;

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int cmd_tags(std::span<const std::string> args) {
  const auto open_start = Clock::now();
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const double open_ms = elapsed_ms(open_start);
  const auto start = Clock::now();
  const auto tree = tags::read(*doc);
  const double read_ms = elapsed_ms(start);
  std::string out;
  std::size_t areas = 0;
  if (tree) {
    tags::BoxCache cache;
    for (std::size_t i : tree->preorder()) {
      std::size_t depth = 0;
      for (auto p = tree->nodes[i].parent; p; p = tree->nodes[*p].parent) ++depth;
      out.append(2 * depth, ' ');
      out += tree->nodes[i].role;
      out += '\n';
      areas += tree->area(*doc, i, cache).has_value();
    }
  }
  const double ms = elapsed_ms(start);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "tags elements=%zu with_area=%zu read_ms=%.3f ms=%.3f open_ms=%.3f\n",
               tree ? tree->nodes.size() : 0, areas, read_ms, ms, open_ms);
  return tree ? 0 : 1;
}

int cmd_autotag(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  quorsel_a11y::autotag::Settings settings;
  settings.replace = args.size() > 2 && args[2] == "--replace";
  quorsel_a11y::autotag::Timing t;
  const auto start = Clock::now();
  auto got = quorsel_a11y::autotag::autotag(*doc, settings, {}, &t);
  const double ms = elapsed_ms(start);
  if (!got) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), got.error().message().c_str());
    return 1;
  }
  std::ofstream(args[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(got->first.data()), static_cast<std::streamsize>(got->first.size()));
  const auto& s = got->second;
  std::printf("pages=%u elements=%u headings=%u paragraphs=%u lists=%u tables=%u figures=%u annotations=%u "
              "form_fields=%u artifacts=%u\n",
              s.pages, s.elements, s.headings, s.paragraphs, s.lists, s.tables, s.figures, s.annotations, s.form_fields,
              s.artifacts);
  for (const auto& note : s.notes) std::printf("note: %s\n", note.c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double pages = s.pages ? static_cast<double>(s.pages) : 1.0;
  std::fprintf(stderr,
               "autotag ms=%.1f ms_per_page=%.2f prepare_ms=%.1f probe_ms=%.1f layout_ms=%.1f plan_ms=%.1f "
               "write_ms=%.1f peak_kb=%ld\n",
               ms, ms / pages, t.prepare_ms, t.probe_ms, t.layout_ms, t.plan_ms, t.write_ms, usage.ru_maxrss);
  return 0;
}

int cmd_artifacts(std::span<const std::string> args) {
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const auto tree = tags::read(*doc);
  if (!tree) {
    std::fprintf(stderr, "%s: no tags\n", args[0].c_str());
    return 1;
  }
  const auto start = Clock::now();
  auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
    return tags::make_artifacts(e, *tree, tree->figures());
  });
  if (!bytes) {
    std::fprintf(stderr, "artifacts: %s\n", bytes.error().message().c_str());
    return 1;
  }
  const double ms = elapsed_ms(start);
  std::ofstream(args[1], std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
  std::fprintf(stderr, "artifacts figures=%zu ms=%.3f\n", tree->figures().size(), ms);
  return 0;
}

int cmd_a11y_check(std::span<const std::string> args) {
  namespace check = quorsel_a11y::check;
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  const auto start = Clock::now();
  const check::Report report = check::run(*doc, {});
  const double ms = elapsed_ms(start);
  for (const auto& r : report.results)
    std::printf("%s\t%s\t%s\t%zu\n", std::string(r.rule->id).c_str(), std::string(check::status_label(r.status)).c_str(),
                r.message.c_str(), r.findings.size());
  const double pages = static_cast<double>(report.pages_checked ? report.pages_checked : 1);
  std::fprintf(stderr, "a11y-check pages=%zu ms=%.3f ms_per_page=%.3f\n", report.pages_checked, ms, ms / pages);
  return 0;
}

}  // namespace tirven::bench_tags

namespace tirven::bench {

std::span<const Row> tags_rows() {
  static constexpr Row kRows[] = {
      {"tags", "FILE.pdf (the structure tree read and every element's area; roles to standard output)", 1,
       tirven::bench_tags::cmd_tags},
      {"artifacts", "IN.pdf OUT.pdf (every Figure made an artifact in one edit)", 2, tirven::bench_tags::cmd_artifacts},
      {"autotag", "IN.pdf OUT.pdf [--replace] (tagged automatically; the summary, the passes' times)", 2,
       tirven::bench_tags::cmd_autotag, 1},
      {"a11y-check", "FILE.pdf (the accessibility check, every category and page; a line a rule to standard output)", 1,
       tirven::bench_tags::cmd_a11y_check},
  };
  return kRows;
}

}  // namespace tirven::bench
