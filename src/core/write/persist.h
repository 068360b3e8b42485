#pragma once
// The atomic writer behind every file the system writes: the content goes to a temporary
// file beside the target, is flushed, read back and compared, and only then renamed over the
// target, so the target holds either the old content or the complete new one.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "platform/pdf/file_bytes.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::persist {

struct FileTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;  // below 1,000,000,000
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// An I/O failure: an error code (errno category, or persist_category() for errors of our own
// making) and, for the latter, our own text.
struct IoError {
  std::error_code code;
  std::string text;  // empty: the code's own message

  std::string message() const { return text.empty() ? code.message() : text; }
  static IoError os(int errnum) { return IoError{std::error_code(errnum, std::generic_category()), {}}; }
};

// Error kinds with no errno equivalent.
enum class PersistErrc { Other = 1, WriteZero = 2 };
const std::error_category& persist_category() noexcept;
std::error_code make_error_code(PersistErrc e) noexcept;

// A file's content as seen at one moment. Two fingerprints match when len and sha256 agree;
// the modification time never takes part.
struct Fingerprint {
  std::uint64_t len = 0;
  std::optional<FileTime> modified;
  std::array<std::uint8_t, 32> sha256{};

  // Reads the whole file in 64 KiB blocks; len counts what was read.
  static std::expected<Fingerprint, IoError> of_file(const std::filesystem::path& path);
  static Fingerprint of_bytes(std::span<const std::uint8_t> bytes,
                              std::optional<FileTime> modified = std::nullopt);
  // The same; a mapped file's part is read from the file, leaving its pages out of memory.
  static Fingerprint of_bytes(const tirven::platform::pdf::FileBytes& bytes,
                              std::optional<FileTime> modified = std::nullopt);
  bool matches(const Fingerprint& other) const noexcept {
    return len == other.len && sha256 == other.sha256;
  }
};

// Why content made from bytes that lost some of theirs under them (FileBytes::lost) is never
// written: it holds zeros or another program's bytes.
inline constexpr std::string_view kSourceLostText =
    "Another program changed this file while it was open, and part of it could not be kept. Close it and open it "
    "again.";

// The stage of a save named in errors.
enum class Step { CreateTemp, Write, Sync, Verify, Rename };
const char* step_name(Step step) noexcept;

class SaveError {
 public:
  enum class Kind { Exists, Conflict, Invalid, Io, Locked, SourceLost };

  static SaveError exists(std::filesystem::path path);
  static SaveError conflict(std::filesystem::path path, std::optional<Fingerprint> current);
  static SaveError invalid(std::string text);
  static SaveError io(Step step, IoError source);
  static SaveError locked(std::filesystem::path path, bool read_only, IoError source);
  // SaveOptions::source lost bytes; the message is kSourceLostText.
  static SaveError source_lost();

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  const std::optional<Fingerprint>& current() const noexcept { return current_; }
  const std::string& text() const noexcept { return text_; }
  Step step() const noexcept { return step_; }
  bool read_only() const noexcept { return read_only_; }
  // The underlying I/O error of Io and Locked.
  std::optional<IoError> source() const;

  std::string message() const;
  std::string debug() const;
  // For callers that deal only in I/O errors: the message is message(); the kind is
  // file_exists for Exists, the carried error's for Io and Locked, Other otherwise.
  IoError to_io_error() const;

 private:
  Kind kind_ = Kind::Invalid;
  std::filesystem::path path_;
  std::optional<Fingerprint> current_;
  std::string text_;
  Step step_ = Step::CreateTemp;
  bool read_only_ = false;
  std::optional<IoError> source_;
};

struct SaveOptions {
  // Present: the output must pass validate_pdf, opened with the password when one is given.
  std::optional<std::optional<std::string>> validate{};
  // Present: the target must still hold this content (conflict check).
  std::optional<Fingerprint> expected{};
  // Never overwrite an existing target: the final rename refuses to replace one, so of two
  // concurrent saves only one succeeds and the other gets Exists.
  bool create_new = false;
  // A symbolic link at the target is replaced by the file instead of being followed (for
  // folders others can write, where a planted link would send the write elsewhere).
  bool no_follow = false;
  // Present: the permission bits of the new file, set on the temporary file before anything
  // is written, so the file never has other bits; else a new file is 0600 (0666 less the
  // umask with user_document) and a replaced one keeps its bits.
  std::optional<unsigned> mode{};
  // A document the user asked for (a save, an export, a print to file, a conversion, a saved
  // attachment): made as other programs make theirs, so it can be shared like them. Secrets,
  // keys, settings and recovery copies leave it false.
  bool user_document = false;
  // With validate: the document the output was made from opened without repair, so output
  // that opens only by repairing it is refused (a save must not break a sound file).
  bool source_sound = false;
  // The bytes the content was read from or made of (a document's own, mapped from its file):
  // when they lost some of theirs (FileBytes::lost) by the time the target would be replaced
  // (while the content was written from them, say), the save fails with SourceLost and the
  // target stays as it was.
  const tirven::platform::pdf::FileBytes* source = nullptr;
  // Test hook: that step fails. Every caller in the system leaves it empty.
  std::optional<Step> inject{};
  // With validate: a document the caller opened from these very bytes (the same buffer) with
  // the validation password. Its open stands for the test open, which would parse the same
  // bytes a second time; any other buffer is opened afresh.
  const document::Document* opened = nullptr;
};

// The options of a plain user document: user_document set, nothing else.
inline SaveOptions user_document() {
  SaveOptions options;
  options.user_document = true;
  return options;
}

// Where the time of saves on this thread went, in milliseconds, while a StepTimer lives
// (for benchmarks; nothing else reads it).
struct StepTimes {
  double check = 0;     // conflict check: reading and hashing the target
  double validate = 0;  // header, trailer marker and test open
  double write = 0;     // writing the temporary file
  double sync = 0;      // flushing it to the device
  double verify = 0;    // reading it back, comparing and hashing
  double rename = 0;    // replacing the target and flushing its folder
};
class StepTimer {
 public:
  explicit StepTimer(StepTimes& times) noexcept;
  ~StepTimer();
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  StepTimes* previous_;
};

struct Saved {
  std::filesystem::path path;  // as passed to save
  Fingerprint fingerprint;     // of the content read back, with the target's new mtime
};

// Writes bytes atomically to path. A path that is a symbolic link writes the file it points
// to (the link stays a link). Takes no lock; may run on any thread.
std::expected<Saved, SaveError> save(const std::filesystem::path& path,
                                     std::span<const std::uint8_t> bytes,
                                     const SaveOptions& options = {});

// Header, trailer marker and a test open; fails with Invalid.
std::expected<void, SaveError> validate_pdf(std::span<const std::uint8_t> bytes,
                                            const std::optional<std::string>& password,
                                            bool refuse_repaired = false);

// Locked for permission-denied (read_only when no write bit is set on the target), else Io
// with step Rename.
SaveError rename_error(const std::filesystem::path& target, const IoError& error);
// Flushes a folder's entries; failures are ignored.
void sync_dir(const std::filesystem::path& folder) noexcept;
// The injected I/O error when `requested` is `current`.
std::optional<IoError> inject(std::optional<Step> requested, Step current);
// The temporary file for a target: "." + name + "." + 12 hex digits + ".partial" in the
// target's folder ("." when it has none; name "output" when the path ends in no normal name).
std::filesystem::path temp_path(const std::filesystem::path& target, std::span<const std::uint8_t, 6> random);
// One rename attempt.
std::optional<IoError> replace(const std::filesystem::path& temp, const std::filesystem::path& target);

// Removes the temporary file it holds when it ends, unless disarmed.
class TempGuard {
 public:
  explicit TempGuard(std::optional<std::filesystem::path> path = std::nullopt) : path_(std::move(path)) {}
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  ~TempGuard();
  void disarm() noexcept { path_.reset(); }
  const std::optional<std::filesystem::path>& path() const noexcept { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace quorsel_core::persist

template <>
struct std::is_error_code_enum<quorsel_core::persist::PersistErrc> : std::true_type {};
