// Review copies: making one from a PDF, and reading the record back (only the catalog read);
// publishing one's comments into a review folder; merging every comment file of a folder.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include <optional>
#include <set>

#include "app/cloud/mail.h"
#include "app/cloud/review_mail.h"
#include "core/document/document.h"
#include "share/review/comments.h"
#include "share/review/folder.h"
#include "share/review/merge.h"
#include "share/review/meta.h"
#include "share/util/util.h"

namespace tirven::bench_review {

namespace {

using ReviewBenchClock = std::chrono::steady_clock;

double review_bench_ms(ReviewBenchClock::time_point since) {
  return std::chrono::duration<double, std::milli>(ReviewBenchClock::now() - since).count();
}

std::optional<quorsel_core::document::Document> review_bench_open(const std::string& path) {
  auto doc = quorsel_core::document::Document::open_with_password(path);
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*doc);
}

}  // namespace

int cmd_review_publish(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  auto doc = review_bench_open(args[0]);
  if (!doc) return 1;
  const auto meta = review::read_meta(*doc);
  if (!meta) {
    std::fprintf(stderr, "%s is not a review copy\n", args[0].c_str());
    return 1;
  }
  const auto user = review::Person::make(args[2], args[3]);
  auto start = ReviewBenchClock::now();
  auto mine = review::my_comments(*doc, *meta, user);
  // Publishing names the comments first and goes on with the named document.
  if (auto named = review::ensure_names(*doc, mine); named && *named) {
    auto again = quorsel_core::document::Document::from_bytes(std::move(**named));
    if (!again) {
      std::fprintf(stderr, "the named copy does not open\n");
      return 1;
    }
    doc = std::move(*again);
    mine = review::my_comments(*doc, *meta, user);
  }
  std::set<std::string> names;
  for (const auto& a : mine)
    if (a.unique_name) names.insert(*a.unique_name);
  const double own_ms = review_bench_ms(start);
  start = ReviewBenchClock::now();
  const auto text = review::comments_xfdf(*doc, names, {meta->id, user.name, user.email, quorsel_share::util::now_rfc3339()});
  const double xfdf_ms = review_bench_ms(start);
  const review::SharedFolder folder{args[1], meta->id};
  const auto path = folder.file_of(user);
  start = ReviewBenchClock::now();
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  if (auto w = quorsel_share::util::write_atomic(path, bytes, folder.mode_for(false)); !w) {
    std::fprintf(stderr, "%s\n", w.error().message().c_str());
    return 1;
  }
  folder.share_mode(path, false);
  const double write_ms = review_bench_ms(start);
  std::printf("%s: %zu comments, %zu bytes; own comments %.1f ms, file text %.1f ms, written %.1f ms\n", path.c_str(),
              names.size(), text.size(), own_ms, xfdf_ms, write_ms);
  return 0;
}

int cmd_review_merge(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  auto doc = review_bench_open(args[0]);
  if (!doc) return 1;
  const auto meta = review::read_meta(*doc);
  if (!meta) {
    std::fprintf(stderr, "%s is not a review copy\n", args[0].c_str());
    return 1;
  }
  const review::SharedFolder folder{args[1], meta->id};
  auto start = ReviewBenchClock::now();
  const auto read = folder.read_published();
  if (!read) {
    std::fprintf(stderr, "%s\n", read.error().message().c_str());
    return 1;
  }
  const double read_ms = review_bench_ms(start);
  std::size_t comments = 0;
  for (const auto& r : read->records) comments += r.comments.size();
  start = ReviewBenchClock::now();
  // The reader is nobody of the review: every file counts.
  const auto merged = review::merge(*doc, *meta, review::Person::make("tirven-bench", ""), read->records);
  if (!merged) {
    std::fprintf(stderr, "%s\n", merged.error().message().c_str());
    return 1;
  }
  const double merge_ms = review_bench_ms(start);
  for (const auto& p : read->problems) std::printf("problem: %s\n", p.c_str());
  std::printf("%zu files, %zu comments; read_published %.1f ms, merge %.1f ms: %s\n", read->records.size(), comments,
              read_ms, merge_ms, merged->report.summary().c_str());
  if (!merged->bytes) {
    std::printf("no bytes: %s left as it was\n", args[2].c_str());
    return 0;
  }
  if (auto w = quorsel_share::util::write_atomic(args[2], *merged->bytes); !w) {
    std::fprintf(stderr, "%s\n", w.error().message().c_str());
    return 1;
  }
  std::printf("%zu bytes written to %s\n", merged->bytes->size(), args[2].c_str());
  return 0;
}

int cmd_review_copy(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  auto start = ReviewBenchClock::now();
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().message().c_str());
    return 1;
  }
  const double open_ms = review_bench_ms(start);
  auto meta = review::ReviewMeta::make(review::Kind::Shared, "Benchmark", review::Person::make("Bench", "bench@example.org"),
                                       {}, std::nullopt);
  meta.document = std::filesystem::path(args[1]).filename().string();
  start = ReviewBenchClock::now();
  const auto bytes = review::make_review_copy(*doc, meta);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  const double copy_ms = review_bench_ms(start);
  if (auto w = quorsel_share::util::write_atomic(args[1], *bytes); !w) {
    std::fprintf(stderr, "%s\n", w.error().message().c_str());
    return 1;
  }
  auto copy = quorsel_core::document::Document::from_bytes(*bytes);
  if (!copy) {
    std::fprintf(stderr, "the copy does not open: %s\n", copy.error().message().c_str());
    return 1;
  }
  start = ReviewBenchClock::now();
  const auto back = review::read_meta(*copy);
  const double read_ms = review_bench_ms(start);
  if (!back || !(*back == meta)) {
    std::fprintf(stderr, "the copy's record does not read back\n");
    return 1;
  }
  std::printf("pages %zu, comments named %zu, open %.1f ms, review copy %.1f ms, read_meta %.3f ms\n", copy->page_count(),
              meta.base.size(), open_ms, copy_ms, read_ms);
  return 0;
}

int cmd_review_mail(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  namespace ui = tirven::share_ui::review;
  auto doc = review_bench_open(args[0]);
  if (!doc) return 1;
  const auto meta = review::read_meta(*doc);
  if (!meta) {
    std::fprintf(stderr, "%s is not a review copy\n", args[0].c_str());
    return 1;
  }
  share_ui::mail::Message message;
  if (args[1] == "invite") {
    message = ui::invitation(*meta, meta->participants, std::filesystem::absolute(args[0]), true,
                             "Please review this document.");
  } else if (args[1] == "participants") {
    message.to = ui::others_of(meta->participants, meta->initiator, review::Person{});
    message.subject = "Review of " + meta->title;
  } else {
    std::fprintf(stderr, "the second argument is invite or participants\n");
    return 2;
  }
  const auto start = ReviewBenchClock::now();
  const auto composed = share_ui::mail::compose(message);
  const double ms = review_bench_ms(start);
  if (!composed) {
    std::printf("error: %s (%.1f ms)\n", composed.error().c_str(), ms);
    return 1;
  }
  std::printf("%s (%zu recipients, %.1f ms)\n", composed->c_str(), share_ui::mail::usable_recipients(message).size(), ms);
  return 0;
}

}  // namespace tirven::bench_review
