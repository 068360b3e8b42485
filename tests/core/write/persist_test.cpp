#include "core/write/persist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ci_need.h"
#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace persist = quorsel_core::persist;
using quorsel_core::persist::Fingerprint;
using quorsel_core::persist::IoError;
using quorsel_core::persist::rename_error;
using quorsel_core::persist::SaveError;
using quorsel_core::persist::SaveOptions;
using quorsel_core::persist::Step;
using quorsel_core::persist::step_name;
using quorsel_core::persist::temp_path;
using quorsel_core::persist::validate_pdf;

class Persist : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("persist-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Files other than the ones a test made itself: leftovers of a save.
  std::vector<std::string> partials() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().ends_with(".partial")) out.push_back(e.path().filename());
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(Persist, NewFileIsWrittenWithOwnerOnlyMode) {
  const fs::path target = dir_ / "new.bin";
  const auto content = fixture::bytes_of("hello");
  auto saved = persist::save(target, content);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(fixture::read_text(target), "hello");
  EXPECT_EQ(fixture::mode_of(target), 0600u);
  EXPECT_EQ(saved->path, target);
  auto on_disk = Fingerprint::of_file(target);
  ASSERT_TRUE(on_disk);
  EXPECT_TRUE(saved->fingerprint.matches(*on_disk));
  EXPECT_EQ(saved->fingerprint.modified, on_disk->modified);
  EXPECT_TRUE(partials().empty());
}

TEST_F(Persist, OverwriteKeepsModeAndEmptyContentIsWritten) {
  const fs::path target = dir_ / "doc.pdf";
  fixture::write_text(target, "old content", 0644);
  ASSERT_TRUE(persist::save(target, {}));
  EXPECT_EQ(fixture::read_text(target), "");
  EXPECT_EQ(fixture::mode_of(target), 0644u);
}

// A user document is made as other programs make theirs (0666 less the umask); anything else
// new stays the owner's, and a replaced file keeps its bits either way.
TEST_F(Persist, NewUserDocumentsTakeTheUmaskOtherFilesStayPrivate) {
  struct Case {
    ::mode_t umask;
    bool user_document;
    std::optional<unsigned> existing;  // the bits of a target already there
    unsigned want;
  };
  const Case cases[] = {
      {022, true, std::nullopt, 0644},  {002, true, std::nullopt, 0664}, {077, true, std::nullopt, 0600},
      {022, false, std::nullopt, 0600}, {000, false, std::nullopt, 0600}, {022, true, 0600u, 0600},
      {000, true, 0640u, 0640},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "umask " << c.umask << " document " << c.user_document);
    const fs::path target = dir_ / ("file-" + std::to_string(n++) + ".pdf");
    if (c.existing) fixture::write_text(target, "old", *c.existing);
    SaveOptions options;
    options.user_document = c.user_document;
    const ::mode_t old_mask = ::umask(c.umask);
    const auto saved = persist::save(target, fixture::bytes_of("new"), options);
    ::umask(old_mask);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(fixture::mode_of(target), c.want);
    EXPECT_EQ(fixture::read_text(target), "new");
  }
  // An explicit mode still wins.
  const ::mode_t old_mask = ::umask(0);
  SaveOptions exact = persist::user_document();
  exact.mode = 0640;
  ASSERT_TRUE(persist::save(dir_ / "exact.pdf", fixture::bytes_of("x"), exact));
  ::umask(old_mask);
  EXPECT_EQ(fixture::mode_of(dir_ / "exact.pdf"), 0640u);
  EXPECT_TRUE(partials().empty());
}

TEST_F(Persist, CreateNewRefusesExistingTarget) {
  const fs::path target = dir_ / "x";
  fixture::write_text(target, "keep");
  auto r = persist::save(target, fixture::bytes_of("new"), SaveOptions{.create_new = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SaveError::Kind::Exists);
  EXPECT_EQ(r.error().message(), target.string() + " already exists");
  EXPECT_EQ(r.error().to_io_error().code, std::errc::file_exists);
  EXPECT_EQ(fixture::read_text(target), "keep");
}

TEST_F(Persist, LinksAtTheTargetAreFollowedUnlessNoFollow) {
  const fs::path outside = dir_ / "outside.txt";
  fixture::write_text(outside, "theirs", 0644);
  const fs::path link = dir_ / "planted";
  fs::create_symlink(outside, link);
  // A user's own save writes where the link points, the link stays.
  ASSERT_TRUE(persist::save(link, fixture::bytes_of("followed")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fixture::read_text(outside), "followed");

  // With no_follow the link gives way to a file of its own; the outside file keeps its bytes
  // and its bits, and the new file does not take the link's 0777.
  ASSERT_TRUE(persist::save(link, fixture::bytes_of("mine"), SaveOptions{.no_follow = true}));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_regular_file(link));
  EXPECT_EQ(fixture::read_text(link), "mine");
  EXPECT_EQ(fixture::mode_of(link), 0600u);
  EXPECT_EQ(fixture::read_text(outside), "followed");
  EXPECT_EQ(fixture::mode_of(outside), 0644u);

  // A link to a folder, dangling or not, is replaced the same way.
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "to-folder");
  ASSERT_TRUE(persist::save(dir_ / "to-folder", fixture::bytes_of("x"), SaveOptions{.no_follow = true}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "to-folder")));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  // create_new counts a link as an existing target.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  auto r = persist::save(dir_ / "dangling", fixture::bytes_of("x"), SaveOptions{.create_new = true, .no_follow = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SaveError::Kind::Exists);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(Persist, ModeIsTheFilesFromTheStart) {
  const fs::path target = dir_ / "shared.json";
  ASSERT_TRUE(persist::save(target, fixture::bytes_of("a"), SaveOptions{.mode = 0640}));
  EXPECT_EQ(fixture::mode_of(target), 0640u);
  fixture::write_text(target, "b", 0600);
  ASSERT_TRUE(persist::save(target, fixture::bytes_of("c"), SaveOptions{.mode = 0644}));
  EXPECT_EQ(fixture::mode_of(target), 0644u);
  EXPECT_EQ(fixture::read_text(target), "c");
  EXPECT_TRUE(partials().empty());
}

// Sixteen processes save one new path at once: the rename that refuses to replace lets one
// win, the others get Exists, and the file holds the winner's bytes.
TEST_F(Persist, CreateNewRaceHasOneWinner) {
  const fs::path target = dir_ / "copy.pdf";
  constexpr int kProcesses = 16;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const auto r = persist::save(target, fixture::bytes_of("writer " + std::to_string(i)), SaveOptions{.create_new = true});
      ::_exit(r ? 10 + i : (r.error().kind() == SaveError::Kind::Exists ? 1 : 2));
    }
    pids.push_back(pid);
  }
  int winners = 0, exists = 0;
  std::string winner;
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code >= 10) {
      ++winners;
      winner = "writer " + std::to_string(code - 10);
    } else if (code == 1) {
      ++exists;
    }
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(exists, kProcesses - 1);
  EXPECT_EQ(fixture::read_text(target), winner);
  EXPECT_TRUE(partials().empty());
}

TEST_F(Persist, ConflictCheckComparesContentOnly) {
  const fs::path target = dir_ / "c.pdf";
  fixture::write_text(target, "original");
  const auto fp = *Fingerprint::of_file(target);

  // Touching the file changes its time, not its content: the save goes through.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  auto ok = persist::save(target, fixture::bytes_of("second"), SaveOptions{.expected = fp});
  ASSERT_TRUE(ok) << ok.error().message();

  // Now the disk holds "second", so the old fingerprint is a conflict.
  auto r = persist::save(target, fixture::bytes_of("third"), SaveOptions{.expected = fp});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SaveError::Kind::Conflict);
  ASSERT_TRUE(r.error().current());
  EXPECT_EQ(r.error().current()->len, 6u);
  EXPECT_EQ(r.error().message(), target.string() + " was changed by another program since it was opened");
  EXPECT_EQ(fixture::read_text(target), "second");

  // A target that does not exist is a conflict too, and nothing is created.
  const fs::path gone = dir_ / "gone.pdf";
  auto missing = persist::save(gone, fixture::bytes_of("x"), SaveOptions{.expected = fp});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), SaveError::Kind::Conflict);
  EXPECT_FALSE(missing.error().current());
  EXPECT_FALSE(fs::exists(gone));
}

class PersistInjected : public Persist, public ::testing::WithParamInterface<Step> {};

TEST_P(PersistInjected, FailureLeavesTargetAndNoTemporaryFile) {
  const fs::path target = dir_ / "t.pdf";
  fixture::write_text(target, "intact");
  const Step step = GetParam();
  auto r = persist::save(target, fixture::bytes_of("replacement"), SaveOptions{.inject = step});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SaveError::Kind::Io);
  EXPECT_EQ(r.error().step(), step);
  EXPECT_EQ(r.error().message(), std::string("the file could not be written (") + step_name(step) +
                                     "): injected failure at " + step_name(step));
  EXPECT_EQ(fixture::read_text(target), "intact");
  EXPECT_TRUE(partials().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, PersistInjected,
                         ::testing::Values(Step::CreateTemp, Step::Write, Step::Sync, Step::Verify, Step::Rename),
                         [](const auto& info) { return std::string(step_name(info.param)); });

TEST_F(Persist, SymbolicLinkIsFollowedNotReplaced) {
  const fs::path real = dir_ / "real.pdf";
  const fs::path link = dir_ / "link.pdf";
  fixture::write_text(real, "v1", 0640);
  fs::create_symlink("real.pdf", link);
  const auto fp = *Fingerprint::of_file(real);
  auto r = persist::save(link, fixture::bytes_of("v2"), SaveOptions{.expected = fp});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fixture::read_text(real), "v2");
  EXPECT_EQ(fixture::mode_of(real), 0640u);
  EXPECT_EQ(r->path, link);
}

TEST_F(Persist, RenameRefusalGivesLockedWithReadOnlyFlag) {
  const fs::path target = dir_ / "locked.pdf";
  const IoError denied = IoError::os(EACCES);
  fixture::write_text(target, "x", 0444);
  SaveError ro = rename_error(target, denied);
  EXPECT_EQ(ro.kind(), SaveError::Kind::Locked);
  EXPECT_TRUE(ro.read_only());
  EXPECT_EQ(ro.message(), target.string() + " could not be replaced because it is read-only: " + denied.message());
  ::chmod(target.c_str(), 0644);
  SaveError busy = rename_error(target, denied);
  EXPECT_FALSE(busy.read_only());
  EXPECT_EQ(busy.message(),
            target.string() + " could not be replaced; another program may have it open: " + denied.message());
  SaveError other = rename_error(target, IoError::os(EXDEV));
  EXPECT_EQ(other.kind(), SaveError::Kind::Io);
  EXPECT_EQ(other.step(), Step::Rename);
}

TEST(PersistNames, TemporaryFileSitsBesideTarget) {
  const std::array<std::uint8_t, 6> r{0x3f, 0xa9, 0x1c, 0x07, 0xb2, 0xe4};
  EXPECT_EQ(temp_path("report.pdf", r), fs::path("./.report.pdf.3fa91c07b2e4.partial"));
  EXPECT_EQ(temp_path("/docs/report.pdf", r), fs::path("/docs/.report.pdf.3fa91c07b2e4.partial"));
  EXPECT_EQ(temp_path("/docs/..", r), fs::path("/docs/.output.3fa91c07b2e4.partial"));
}

struct ValidateCase {
  const char* name;
  std::string bytes;
  const char* error;
};

class PersistValidate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(PersistValidate, RefusesWithTheStepsText) {
  const auto& c = GetParam();
  auto r = validate_pdf(fixture::bytes_of(c.bytes), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SaveError::Kind::Invalid);
  EXPECT_EQ(r.error().text(), c.error);
  EXPECT_EQ(r.error().message(), std::string("the output did not pass validation: ") + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PersistValidate,
    ::testing::Values(
        ValidateCase{"TooShort", "%PDF", "missing %PDF header"},
        ValidateCase{"ShortWithLeadingSpace", " %PDF-" + std::string(494, 'x'), "missing %PDF header"},
        ValidateCase{"NoEofMarker", "%PDF-1.7\n" + std::string(3000, 'x'), "missing %%EOF marker"},
        ValidateCase{"EofTooEarly", "%PDF-1.7\n%%EOF" + std::string(2100, 'x'), "missing %%EOF marker"},
        // Header at offset 10 of a long output and a trailer marker pass; the open fails.
        ValidateCase{"HeaderLateButLong", std::string(10, ' ') + "%PDF-" + std::string(1980, 'x') + "%%EOF",
                     "the file is not a valid PDF document"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using quorsel_core::persist::SaveError;
using quorsel_core::persist::SaveOptions;

TEST(PersistValidatePdf, SoundOutputPassesAndRepairedOutputIsRefusedForSoundSources) {
  const auto good = quorsel_core::fixture::page_document(2).bytes();
  EXPECT_TRUE(quorsel_core::persist::validate_pdf(good, std::nullopt, true));

  // The same file with its cross-reference offset broken opens only through repair.
  std::string text(good.begin(), good.end());
  const auto at = text.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 10, text.find('\n', at + 10) - (at + 10), "17");
  const std::vector<std::uint8_t> broken(text.begin(), text.end());
  EXPECT_TRUE(quorsel_core::persist::validate_pdf(broken, std::nullopt, false));
  auto refused = quorsel_core::persist::validate_pdf(broken, std::nullopt, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the output could only be opened by repairing it");

  quorsel_core::fixture::TempFile file("out.pdf");
  auto saved = persist::save(file.path(), broken, SaveOptions{.validate = std::optional<std::string>{}, .source_sound = true});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  EXPECT_TRUE(persist::save(file.path(), good, SaveOptions{.validate = std::optional<std::string>{}, .source_sound = true}));
}

}  // namespace

namespace {

using quorsel_core::document::Document;
using quorsel_core::persist::Fingerprint;
using quorsel_core::persist::SaveOptions;
using Shared = quorsel_core::document::SharedBytes;

std::vector<std::uint8_t> seeded_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// The save reads the file back once, comparing and hashing in the same pass: the fingerprint
// it gives is the file's, at every size around its block boundaries.
TEST(PersistFingerprint, SavedFingerprintIsTheFilesAtEverySize) {
  quorsel_core::fixture::TempFile file("out.bin");
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{(1 << 20) - 1},
                                 std::size_t{1} << 20, std::size_t{(1 << 20) + 1}, std::size_t{3 << 20}}) {
    const auto bytes = seeded_bytes(size, static_cast<unsigned>(size));
    auto saved = persist::save(file.path(), bytes);
    ASSERT_TRUE(saved) << size;
    auto on_disk = Fingerprint::of_file(file.path());
    ASSERT_TRUE(on_disk) << size;
    const Fingerprint meant = Fingerprint::of_bytes(bytes);
    EXPECT_EQ(saved->fingerprint.len, size);
    EXPECT_EQ(saved->fingerprint.sha256, meant.sha256) << size;
    EXPECT_EQ(on_disk->sha256, meant.sha256) << size;
    EXPECT_EQ(saved->fingerprint.modified, on_disk->modified) << size;
  }
}

// A document opened from the very buffer being saved stands for the test open; anything
// else is opened afresh, and the markers are checked either way.
TEST(PersistValidateOpened, OnlyTheSameBufferSkipsTheTestOpen) {
  const auto good = quorsel_core::fixture::page_document(2).bytes();
  std::string text(good.begin(), good.end());
  const auto at = text.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  std::string broken_text = text;
  broken_text.replace(at + 10, broken_text.find('\n', at + 10) - (at + 10), "17");
  std::string no_marker = text;
  no_marker.erase(no_marker.rfind("%%EOF"));
  const std::string junk = "%PDF-1.7\nnot a document at all\n%%EOF\n";
  auto shared = [](const std::string& s) { return quorsel_core::document::share_bytes({s.begin(), s.end()}); };
  const Shared good_bytes = shared(text), broken_bytes = shared(broken_text), marker_bytes = shared(no_marker);

  auto good_doc = Document::from_bytes(good_bytes);
  auto broken_doc = Document::from_bytes(broken_bytes);
  auto marker_doc = Document::from_bytes(marker_bytes);
  ASSERT_TRUE(good_doc && broken_doc && marker_doc);
  ASSERT_TRUE(broken_doc->was_repaired());

  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;  // empty: the opened document's own buffer
    const Document* opened;
    std::string refusal;  // empty: saved
  };
  const std::vector<Row> rows{
      {"SameSoundBuffer", {}, &*good_doc, ""},
      {"SameRepairedBuffer", {}, &*broken_doc, "the output could only be opened by repairing it"},
      {"CopyOfARepairedBuffer", {broken_bytes->begin(), broken_bytes->end()}, &*good_doc,
       "the output could only be opened by repairing it"},
      {"OtherBufferThatDoesNotOpen", {junk.begin(), junk.end()}, &*good_doc, "*"},
      {"SameBufferWithoutTrailerMarker", {}, &*marker_doc, "missing %%EOF marker"},
  };
  quorsel_core::fixture::TempFile file("out.pdf");
  for (const Row& row : rows) {
    std::filesystem::remove(file.path());
    const std::span<const std::uint8_t> bytes = row.bytes.empty() ? row.opened->data()->span() : std::span<const std::uint8_t>(row.bytes);
    auto saved = persist::save(file.path(), bytes,
                               SaveOptions{.validate = std::optional<std::string>{}, .source_sound = true, .opened = row.opened});
    if (row.refusal.empty()) {
      EXPECT_TRUE(saved) << row.name << ": " << saved.error().message();
      continue;
    }
    ASSERT_FALSE(saved) << row.name;
    EXPECT_EQ(saved.error().kind(), quorsel_core::persist::SaveError::Kind::Invalid) << row.name;
    if (row.refusal != "*") {
      EXPECT_EQ(saved.error().text(), row.refusal) << row.name;
    }
    EXPECT_FALSE(std::filesystem::exists(file.path())) << row.name;
  }
}

}  // namespace

namespace {

// A file another program cuts short while the break of its lease goes unanswered: the pages it
// lost read as zeros from the bytes mapped from it, and the kernel will not write them from
// the mapping at all. A save of them, or of content made from them, must leave its target as
// it was and say why.
TEST(PersistSource, ContentFromBytesTheFileLostIsNeverPublished) {
  namespace pdf = tirven::platform::pdf;
  constexpr std::size_t kSize = (std::size_t{1} << 20) + 123, kKept = 5000;
  std::vector<std::uint8_t> original(kSize);
  for (std::size_t i = 0; i < kSize; ++i) original[i] = static_cast<std::uint8_t>('A' + i % 23);
  const std::vector<std::uint8_t> tail(8192, 'x');
  struct Row {
    const char* what;
    bool cut;          // the file is cut to its first kKept bytes before the save
    bool copy;         // the content is a copy made from the bytes (an appended update), not they
    bool name_source;  // the save is told what the content was made from
    bool published;
  };
  const Row rows[] = {
      {"whole", false, false, true, true},
      {"whole, a copy", false, true, true, true},
      {"cut short", true, false, true, false},
      {"cut short, a copy made after", true, true, true, false},
      // The same write without the check: it publishes the zeros.
      {"cut short, a copy, source unnamed", true, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fixture::TempFile source("source.bin");
    source.write(original);
    const fs::path target = source.folder() / "target.bin";
    const auto before = fixture::bytes_of("the target as it was");
    ASSERT_TRUE(persist::save(target, before));
    const int fd = ::open(source.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto bytes = pdf::FileBytes::leased(fd, kSize, kSize + 4096);
    ::close(fd);
    TIRVEN_NEED(bytes.has_value(), "no read leases on " + source.folder().string());
    ASSERT_TRUE(bytes->maps_file());
    if (row.cut) {
      ASSERT_EQ(fixture::cut_under_unanswered_breaks(source.path(), kKept), 0);
    }
    // Larger than the room: a buffer of its own, read from the mapping.
    const std::optional<pdf::FileBytes> copy = row.copy ? std::optional(bytes->appended(tail)) : std::nullopt;
    const std::span<const std::uint8_t> content = copy ? copy->span() : bytes->span();
    SaveOptions options;
    if (row.name_source) options.source = &*bytes;
    auto saved = persist::save(target, content, options);
    const auto on_disk = fixture::read_file(target);
    if (row.published) {
      ASSERT_TRUE(saved) << saved.error().message();
      std::vector<std::uint8_t> whole = original;
      if (row.copy) whole.insert(whole.end(), tail.begin(), tail.end());
      EXPECT_EQ(on_disk.size(), whole.size());
      EXPECT_EQ(on_disk != whole, row.cut) << "what was written is what the mapping read";
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind(), SaveError::Kind::SourceLost) << saved.error().message();
      EXPECT_EQ(saved.error().message(), persist::kSourceLostText);
      EXPECT_EQ(on_disk, before);
    }
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(source.folder()))
      if (e.path().filename().string().ends_with(".partial")) left.push_back(e.path());
    EXPECT_TRUE(left.empty());
  }
}

}  // namespace
