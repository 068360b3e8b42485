// Review copies: making one from a PDF, and reading the record back (only the catalog read);
// publishing one's comments into a review folder; merging every comment file of a folder.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include <optional>
#include <set>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/share/mail/mail.h"
#include "app/share/review/review_ops.h"
#include "app/share/review/review_state.h"
#include "app/document/tabs/app.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "core/annot/annot_edit.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "quiet_toolkit.h"
#include "app/share/review/review_mail.h"
#include "core/document/document.h"
#include "share/review/comments.h"
#include "share/review/folder.h"
#include "share/review/merge.h"
#include "share/review/meta.h"
#include "share/util/util.h"
#include "rows.h"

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

// The review record of the copy opened from `path`; a word on standard error when it is not one.
std::optional<quorsel_share::review::ReviewMeta> review_bench_meta(const quorsel_core::document::Document& doc,
                                                                   const std::string& path) {
  auto meta = quorsel_share::review::read_meta(doc);
  if (!meta) std::fprintf(stderr, "%s is not a review copy\n", path.c_str());
  return meta;
}

}  // namespace

int cmd_review_publish(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  auto doc = review_bench_open(args[0]);
  if (!doc) return 1;
  const auto meta = review_bench_meta(*doc, args[0]);
  if (!meta) return 1;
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
  const auto meta = review_bench_meta(*doc, args[0]);
  if (!meta) return 1;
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
  namespace ui = tirven::share::review;
  auto doc = review_bench_open(args[0]);
  if (!doc) return 1;
  const auto meta = review_bench_meta(*doc, args[0]);
  if (!meta) return 1;
  share::mail::Message message;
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
  const auto composed = share::mail::compose(message);
  const double ms = review_bench_ms(start);
  if (!composed) {
    std::printf("error: %s (%.1f ms)\n", composed.error().c_str(), ms);
    return 1;
  }
  std::printf("%s (%zu recipients, %.1f ms)\n", composed->c_str(), share::mail::usable_recipients(message).size(), ms);
  return 0;
}

}  // namespace tirven::bench_review

namespace tirven::bench_review {

namespace {

// A 50-page document with a line of text on each page.
std::vector<std::uint8_t> review_check_pages(std::size_t count) {
  namespace obj = quorsel_core::obj;
  quorsel_core::builder::PdfBuilder builder;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    const std::vector<std::uint8_t> content(text.begin(), text.end());
    builder.add_page(content, quorsel_core::builder::helvetica_resources(), 612, 792);
  }
  auto bytes = std::move(builder).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// The copy with `count` squares of one reviewer, one on each page in turn.
std::expected<std::vector<std::uint8_t>, quorsel_core::Error> review_check_commented(
    const quorsel_core::document::Document& copy, std::size_t count, std::size_t who) {
  namespace obj = quorsel_core::obj;
  return quorsel_core::edit::apply(copy, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (std::size_t i = 0; i < count; ++i) {
      const double x = 20 + static_cast<double>(who) * 25, y = 40 + static_cast<double>(i % 25) * 28;
      auto annot = obj::Dict::typed("Annot")
                       .with("Subtype", obj::Object::name("Square"))
                       .with("Rect", obj::Object::rect({x, y, x + 20, y + 20}));
      auto added = quorsel_core::edit::add_annotation(e, i % copy.page_count(), std::move(annot));
      if (!added) return std::unexpected(added.error());
    }
    return {};
  });
}

}  // namespace

int cmd_review_check(std::span<const std::string> args) {
  namespace review = quorsel_share::review;
  namespace ui = tirven::share::review;
  const std::size_t files = 20, per_file = 50, pages = 50;
  const std::filesystem::path base =
      args.empty() ? std::filesystem::temp_directory_path() / ("review-check-" + quorsel_share::util::random_hex(4))
                   : std::filesystem::path(args[0]);
  const auto share = base / "share";
  ::setenv("QUORSEL_SHARE_DIR", share.c_str(), 1);
  const auto initiator = review::Person::make("Bench Initiator", "initiator@example.org");
  std::vector<review::Person> people;
  for (std::size_t i = 0; i < files; ++i)
    people.push_back(review::Person::make("Reviewer " + std::to_string(i + 1), "r" + std::to_string(i + 1) + "@example.org"));
  auto meta = review::ReviewMeta::make(review::Kind::Shared, "Bench", initiator, people, std::nullopt);
  meta.document = "bench_review.pdf";
  auto source = quorsel_core::document::Document::from_bytes(review_check_pages(pages));
  if (!source) {
    std::fprintf(stderr, "the pages do not open\n");
    return 1;
  }
  auto copy_bytes = review::make_review_copy(*source, meta);
  if (!copy_bytes) {
    std::fprintf(stderr, "%s\n", copy_bytes.error().message().c_str());
    return 1;
  }
  const review::SharedFolder folder{base / "shared", meta.id};
  if (auto made = folder.create(review::FolderInfo::from_meta(meta), *copy_bytes); !made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  auto copy = quorsel_core::document::Document::from_bytes(*copy_bytes);
  if (!copy) return 1;
  for (std::size_t who = 0; who < files; ++who) {
    auto commented = review_check_commented(*copy, per_file, who);
    if (!commented) {
      std::fprintf(stderr, "%s\n", commented.error().message().c_str());
      return 1;
    }
    auto doc = quorsel_core::document::Document::from_bytes(std::move(*commented));
    if (!doc) return 1;
    std::set<std::string> names;
    for (const auto& a : review::my_comments(*doc, meta, people[who]))
      if (a.unique_name) names.insert(*a.unique_name);
    const auto text = review::comments_xfdf(*doc, names, {meta.id, people[who].name, people[who].email,
                                                          quorsel_share::util::now_rfc3339()});
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    if (auto w = quorsel_share::util::write_atomic(folder.file_of(people[who]), bytes); !w) return 1;
  }
  const auto own = share / "reviews" / meta.id / meta.document;
  if (auto w = quorsel_share::util::write_atomic(own, *copy_bytes); !w) return 1;

  std::vector<double> merges;
  for (int run = 0; run < 9; ++run) {
    // What the check's task reads, off the UI thread.
    auto start = ReviewBenchClock::now();
    auto read = folder.read_published();
    const double read_ms = review_bench_ms(start);
    if (!read) return 1;
    ui::CheckResult result;
    result.info = folder.read_info().value_or(review::FolderInfo{});
    result.published = std::move(read->records);

    tirven::bench::QuietToolkit kit;
    app::ScriptedDialogs dialogs;
    app::QuorselApp app(kit, dialogs, dialogs);
    app.pre_check = [](const std::filesystem::path&, const quorsel_core::document::SharedBytes&) { return true; };
    app.prefs.author = initiator.name;
    app.prefs.email = initiator.email;
    // A fresh copy each run: the first merge brings everything.
    if (auto w = quorsel_share::util::write_atomic(own, *copy_bytes); !w) return 1;
    app.open_path(own);
    if (app.tabs.empty()) return 1;
    const auto id = app.tabs.back().id;
    ui::ReviewTab rt;
    rt.meta = meta;
    rt.folder = folder;
    tirven::share::state(app).review.tabs.emplace(id, std::move(rt));
    const bool changed_meanwhile = run % 2 == 1;
    double apply_ms = 0;
    if (changed_meanwhile) {
      // The document changed while the check ran: the UI thread merges again itself.
      start = ReviewBenchClock::now();
      ui::apply_check(app, id, std::move(result));
      apply_ms = review_bench_ms(start);
    } else {
      // As the frames see it: the check runs on its task, and the frame in which its answer
      // arrives applies it.
      ui::start_check(app, id, false);
      for (int frame = 0; frame < 100000; ++frame) {
        start = ReviewBenchClock::now();
        ui::collect(app, id);
        const double frame_ms = review_bench_ms(start);
        if (!tirven::share::state(app).review.tabs.at(id).check) {
          apply_ms = frame_ms;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      merges.push_back(apply_ms);
    }
    std::printf("run %d: task read %.1f ms; %s %.1f ms on the UI thread (install, save, tracker): %.60s%s\n", run + 1,
                read_ms, changed_meanwhile ? "apply_check merging itself" : "the frame taking the answer", apply_ms,
                app.status.text.value_or("").c_str(), app.dialogs.error ? (" error: " + *app.dialogs.error).c_str() : "");
  }
  // The same steps one by one: where the UI thread's time goes.
  {
    auto read = folder.read_published();
    if (!read) return 1;
    tirven::bench::QuietToolkit kit;
    app::ScriptedDialogs dialogs;
    app::QuorselApp app(kit, dialogs, dialogs);
    app.pre_check = [](const std::filesystem::path&, const quorsel_core::document::SharedBytes&) { return true; };
    if (auto w = quorsel_share::util::write_atomic(own, *copy_bytes); !w) return 1;
    app.open_path(own);
    if (app.tabs.empty()) return 1;
    auto& t = app.tabs.back();
    auto start = ReviewBenchClock::now();
    auto merged = review::merge(*t.doc, meta, initiator, read->records);
    const double merge_ms = review_bench_ms(start);
    if (!merged || !merged->bytes) return 1;
    start = ReviewBenchClock::now();
    if (!t.apply_edit(std::move(*merged->bytes))) return 1;
    const double install_ms = review_bench_ms(start);
    start = ReviewBenchClock::now();
    quorsel_core::persist::StepTimes steps;
    {
      quorsel_core::persist::StepTimer timer(steps);
      if (!t.save_checked(std::nullopt, false)) return 1;
    }
    const double save_ms = review_bench_ms(start);
    std::printf("steps: merge %.1f ms, install %.1f ms, save %.1f ms (check %.1f, validate %.1f, write %.1f, sync %.1f, "
                "verify %.1f, rename %.1f)\n",
                merge_ms, install_ms, save_ms, steps.check, steps.validate, steps.write, steps.sync, steps.verify,
                steps.rename);
  }
  std::sort(merges.begin(), merges.end());
  std::printf("%zu files x %zu comments into %zu pages: the frame taking a check's answer: median %.1f ms, best %.1f ms\n", files, per_file,
              pages, merges[merges.size() / 2], merges.front());
  if (args.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
  return 0;
}

}  // namespace tirven::bench_review

namespace tirven::bench {

std::span<const Row> review_rows() {
  static constexpr Row kRows[] = {
      {"review-copy", "IN OUT (the review copy made and written, its record read back)", 2,
       tirven::bench_review::cmd_review_copy},
      {"review-publish", "COPY FOLDER NAME EMAIL (my comments written into FOLDER's review as publishing does)", 4,
       tirven::bench_review::cmd_review_publish},
      {"review-merge", "COPY FOLDER OUT (every comment file of FOLDER's review read and merged; OUT when changed)", 3,
       tirven::bench_review::cmd_review_merge},
      {"review-mail", "COPY invite|participants (the invitation, copy attached, or the note to its people, composed)", 2,
       tirven::bench_review::cmd_review_mail},
      {"review-check", "[FOLDER] (20 comment files x 50 comments merged into a 50-page copy by apply_check)", 0,
       tirven::bench_review::cmd_review_check, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
