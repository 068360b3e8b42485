#include "core/write/persist.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::persist {
namespace fs = std::filesystem;

namespace {

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "persist"; }
  std::string message(int ev) const override {
    switch (static_cast<PersistErrc>(ev)) {
      case PersistErrc::Other: return "other error";
      case PersistErrc::WriteZero: return "write zero";
    }
    return "unknown";
  }
};

IoError own_error(PersistErrc kind, std::string text) { return IoError{make_error_code(kind), std::move(text)}; }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int close() {
    int r = 0;
    if (fd >= 0) r = ::close(fd);
    fd = -1;
    return r;
  }
};

struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

std::optional<FileTime> file_time(const struct stat& st) {
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1000000000) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::optional<FileTime> modified_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_time(st);
}

// Follows symbolic links so that the file they point to is replaced, not the link.
fs::path resolve_links(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::os(errno);
    }
    if (n == 0) return own_error(PersistErrc::WriteZero, "failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

thread_local StepTimes* t_times = nullptr;

// Adds the time from its start to one field of this thread's StepTimes, when there is one.
class Lap {
 public:
  explicit Lap(double StepTimes::*field) noexcept : field_(field) {
    if (t_times) start_ = std::chrono::steady_clock::now();
  }
  ~Lap() {
    if (t_times)
      t_times->*field_ +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }
  Lap(const Lap&) = delete;
  Lap& operator=(const Lap&) = delete;

 private:
  double StepTimes::*field_;
  std::chrono::steady_clock::time_point start_{};
};

// Some block of the file differs from the bytes meant for it, or the lengths differ.
struct Differs {};

// Reads the file back in one pass, comparing each block with the bytes it should hold and
// hashing what was read; the fingerprint is of the file's content, as of_file gives it.
std::expected<Fingerprint, std::variant<IoError, Differs>> read_back(const fs::path& path,
                                                                      std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(IoError::os(errno));
  Fingerprint fp;
  MdCtx md;
  EVP_DigestInit_ex(md.ctx, EVP_sha256(), nullptr);
  std::vector<std::uint8_t> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(errno));
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (fp.len + got > bytes.size() || std::memcmp(block.data(), bytes.data() + fp.len, got) != 0)
      return std::unexpected(Differs{});
    EVP_DigestUpdate(md.ctx, block.data(), got);
    fp.len += got;
  }
  if (fp.len != bytes.size()) return std::unexpected(Differs{});
  unsigned int out_len = 0;
  EVP_DigestFinal_ex(md.ctx, fp.sha256.data(), &out_len);
  return fp;
}

}  // namespace

StepTimer::StepTimer(StepTimes& times) noexcept : previous_(t_times) { t_times = &times; }
StepTimer::~StepTimer() { t_times = previous_; }

const std::error_category& persist_category() noexcept {
  static const Category category;
  return category;
}

std::error_code make_error_code(PersistErrc e) noexcept { return {static_cast<int>(e), persist_category()}; }

const char* step_name(Step step) noexcept {
  switch (step) {
    case Step::CreateTemp: return "CreateTemp";
    case Step::Write: return "Write";
    case Step::Sync: return "Sync";
    case Step::Verify: return "Verify";
    case Step::Rename: return "Rename";
  }
  return "?";
}

// --- Fingerprint ---------------------------------------------------------------------

std::expected<Fingerprint, IoError> Fingerprint::of_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(IoError::os(errno));
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(IoError::os(errno));
  Fingerprint fp;
  fp.modified = file_time(st);
  MdCtx md;
  EVP_DigestInit_ex(md.ctx, EVP_sha256(), nullptr);
  std::vector<std::uint8_t> block(1 << 20);
  while (true) {
    const ssize_t n = ::read(fd.fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.ctx, block.data(), static_cast<std::size_t>(n));
    fp.len += static_cast<std::uint64_t>(n);
  }
  unsigned int out_len = 0;
  EVP_DigestFinal_ex(md.ctx, fp.sha256.data(), &out_len);
  return fp;
}

Fingerprint Fingerprint::of_bytes(std::span<const std::uint8_t> bytes, std::optional<FileTime> modified) {
  Fingerprint fp;
  fp.len = bytes.size();
  fp.modified = modified;
  unsigned int out_len = 0;
  EVP_Digest(bytes.data(), bytes.size(), fp.sha256.data(), &out_len, EVP_sha256(), nullptr);
  return fp;
}

Fingerprint Fingerprint::of_bytes(const tirven::platform::pdf::FileBytes& bytes, std::optional<FileTime> modified) {
  if (bytes.maps_file()) {
    Fingerprint fp;
    fp.len = bytes.size();
    fp.modified = modified;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int out_len = 0;
    if (md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1 &&
        bytes.read_mapped_file([&](std::span<const std::uint8_t> piece) {
          return EVP_DigestUpdate(md.get(), piece.data(), piece.size()) == 1;
        }) &&
        EVP_DigestFinal_ex(md.get(), fp.sha256.data(), &out_len) == 1)
      return fp;
  }
  return of_bytes(bytes.span(), modified);
}

// --- SaveError ---------------------------------------------------------------------------

SaveError SaveError::exists(fs::path path) {
  SaveError e;
  e.kind_ = Kind::Exists;
  e.path_ = std::move(path);
  return e;
}

SaveError SaveError::conflict(fs::path path, std::optional<Fingerprint> current) {
  SaveError e;
  e.kind_ = Kind::Conflict;
  e.path_ = std::move(path);
  e.current_ = std::move(current);
  return e;
}

SaveError SaveError::invalid(std::string text) {
  SaveError e;
  e.kind_ = Kind::Invalid;
  e.text_ = std::move(text);
  return e;
}

SaveError SaveError::io(Step step, IoError source) {
  SaveError e;
  e.kind_ = Kind::Io;
  e.step_ = step;
  e.source_ = std::move(source);
  return e;
}

SaveError SaveError::locked(fs::path path, bool read_only, IoError source) {
  SaveError e;
  e.kind_ = Kind::Locked;
  e.path_ = std::move(path);
  e.read_only_ = read_only;
  e.source_ = std::move(source);
  return e;
}

SaveError SaveError::source_lost() {
  SaveError e;
  e.kind_ = Kind::SourceLost;
  return e;
}

std::optional<IoError> SaveError::source() const { return source_; }

std::string SaveError::message() const {
  switch (kind_) {
    case Kind::Exists: return path_.string() + " already exists";
    case Kind::Conflict: return path_.string() + " was changed by another program since it was opened";
    case Kind::Invalid: return "the output did not pass validation: " + text_;
    case Kind::Io:
      return std::string("the file could not be written (") + step_name(step_) + "): " + source_->message();
    case Kind::Locked:
      return path_.string() + " could not be replaced" +
             (read_only_ ? " because it is read-only" : "; another program may have it open") + ": " +
             source_->message();
    case Kind::SourceLost: return std::string(kSourceLostText);
  }
  return {};
}

std::string SaveError::debug() const {
  const auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  const auto io_debug = [&](const IoError& e) {
    return std::string("IoError { category: ") + e.code.category().name() + ", code: " +
           std::to_string(e.code.value()) + ", message: " + quoted(e.message()) + " }";
  };
  switch (kind_) {
    case Kind::Exists: return "Exists(" + quoted(path_.string()) + ")";
    case Kind::Invalid: return "Invalid(" + quoted(text_) + ")";
    case Kind::Conflict:
      return "Conflict { path: " + quoted(path_.string()) + ", current: " +
             (current_ ? "Some(len " + std::to_string(current_->len) + ")" : std::string("None")) + " }";
    case Kind::Io: return std::string("Io { step: ") + step_name(step_) + ", source: " + io_debug(*source_) + " }";
    case Kind::Locked:
      return "Locked { path: " + quoted(path_.string()) + ", read_only: " + (read_only_ ? "true" : "false") +
             ", source: " + io_debug(*source_) + " }";
    case Kind::SourceLost: return "SourceLost";
  }
  return {};
}

IoError SaveError::to_io_error() const {
  switch (kind_) {
    case Kind::Exists: return IoError{std::make_error_code(std::errc::file_exists), message()};
    case Kind::Io:
    case Kind::Locked: return IoError{source_->code, message()};
    default: return own_error(PersistErrc::Other, message());
  }
}

// --- pieces of a save --------------------------------------------------------------------

std::optional<IoError> inject(std::optional<Step> requested, Step current) {
  if (!requested || *requested != current) return std::nullopt;
  return own_error(PersistErrc::Other, std::string("injected failure at ") + step_name(current));
}

std::optional<IoError> replace(const fs::path& temp, const fs::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) return IoError::os(errno);
  return std::nullopt;
}

// Moves the temporary file to a target that must not exist; EEXIST when one appeared. File
// systems without RENAME_NOREPLACE get a hard link (which never replaces) and an unlink.
std::optional<IoError> place_new(const fs::path& temp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return IoError::os(errno);
  if (::link(temp.c_str(), target.c_str()) != 0) return IoError::os(errno);
  (void)::unlink(temp.c_str());
  return std::nullopt;
}

SaveError rename_error(const fs::path& target, const IoError& error) {
  if (error.code == std::errc::permission_denied) {
    struct stat st;
    const bool read_only = ::stat(target.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    return SaveError::locked(target, read_only, error);
  }
  return SaveError::io(Step::Rename, error);
}

void sync_dir(const fs::path& folder) noexcept {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

TempGuard::~TempGuard() {
  if (path_) ::unlink(path_->c_str());
}

fs::path temp_path(const fs::path& target, std::span<const std::uint8_t, 6> random) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path last = target.filename();
  std::string name = "output";
  if (!last.empty() && last != "." && last != "..") name = utf8::decode_lossy(last.native());
  return folder / ("." + name + "." + hex(random) + ".partial");
}

namespace {

// Header and trailer marker: what a test open would not look at.
std::expected<void, SaveError> validate_markers(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() < 5) return std::unexpected(SaveError::invalid("missing %PDF header"));
  const bool header = text.starts_with("%PDF-") ||
                      (text.size() >= 1024 && text.substr(0, 1024).find("%PDF-") != std::string_view::npos);
  if (!header) return std::unexpected(SaveError::invalid("missing %PDF header"));
  const std::size_t tail = std::min<std::size_t>(text.size(), 2048);
  if (text.substr(text.size() - tail).find("%%EOF") == std::string_view::npos) {
    return std::unexpected(SaveError::invalid("missing %%EOF marker"));
  }
  return {};
}

std::expected<void, SaveError> refuse_if_repaired(const document::Document& doc, bool refuse_repaired) {
  if (refuse_repaired && doc.was_repaired()) {
    return std::unexpected(SaveError::invalid("the output could only be opened by repairing it"));
  }
  return {};
}

}  // namespace

std::expected<void, SaveError> validate_pdf(std::span<const std::uint8_t> bytes,
                                            const std::optional<std::string>& password, bool refuse_repaired) {
  if (auto marked = validate_markers(bytes); !marked) return marked;
  auto doc = document::Document::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), password);
  if (!doc) return std::unexpected(SaveError::invalid(doc.error().message()));
  return refuse_if_repaired(*doc, refuse_repaired);
}

// --- save --------------------------------------------------------------------------------

std::expected<Saved, SaveError> save(const fs::path& path, std::span<const std::uint8_t> bytes,
                                     const SaveOptions& options) {
  const fs::path target = options.no_follow ? path : resolve_links(path);

  // 1. The target as it is now (with no_follow, a link counts as an existing target).
  struct stat target_st;
  const bool target_exists =
      (options.no_follow ? ::lstat(target.c_str(), &target_st) : ::stat(target.c_str(), &target_st)) == 0;
  if (target_exists && options.create_new) return std::unexpected(SaveError::exists(path));
  if (options.expected) {
    if (!target_exists) return std::unexpected(SaveError::conflict(path, std::nullopt));
    const Lap lap(&StepTimes::check);
    auto current = Fingerprint::of_file(target);
    if (!current) return std::unexpected(SaveError::conflict(path, std::nullopt));
    if (!current->matches(*options.expected)) return std::unexpected(SaveError::conflict(path, *current));
  }

  // 2. Validation before anything is created.
  if (options.validate) {
    const Lap lap(&StepTimes::validate);
    const document::Document* opened = options.opened;
    const bool same = opened && opened->data() && opened->data()->data() == bytes.data() &&
                      opened->data()->size() == bytes.size() && opened->password() == *options.validate;
    auto valid = same ? validate_markers(bytes) : validate_pdf(bytes, *options.validate, options.source_sound);
    if (valid && same) valid = refuse_if_repaired(*opened, options.source_sound);
    if (!valid) return std::unexpected(valid.error());
  }

  const auto source_gone = [&] { return options.source && options.source->lost(); };

  // 4-5. A fresh temporary file beside the target.
  if (auto e = inject(options.inject, Step::CreateTemp)) return std::unexpected(SaveError::io(Step::CreateTemp, *e));
  fs::path temp;
  int raw_fd = -1;
  // The kernel takes the umask (and a default ACL) off a new user document; a file being
  // replaced is written private and given its own bits before the rename.
  const ::mode_t create_mode = options.user_document && !target_exists && !options.mode ? 0666 : 0600;
  for (int attempt = 0; attempt < 16 && raw_fd < 0; ++attempt) {
    std::array<std::uint8_t, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) random.fill(0);
    temp = temp_path(target, random);
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (raw_fd < 0 && errno != EEXIST) {
      return std::unexpected(SaveError::io(Step::CreateTemp, IoError::os(errno)));
    }
  }
  if (raw_fd < 0) {
    return std::unexpected(
        SaveError::io(Step::CreateTemp, own_error(PersistErrc::Other, "could not create a temporary file")));
  }
  Fd fd(raw_fd);
  TempGuard guard(temp);
  if (options.mode && ::fchmod(fd.fd, *options.mode & 07777) != 0)
    return std::unexpected(SaveError::io(Step::CreateTemp, IoError::os(errno)));

  // 6. Write everything.
  if (auto e = inject(options.inject, Step::Write)) return std::unexpected(SaveError::io(Step::Write, *e));
  {
    const Lap lap(&StepTimes::write);
    if (auto e = write_all(fd.fd, bytes)) {
      // The kernel cannot read pages the file lost under mapped content: that is the reason.
      if (source_gone()) return std::unexpected(SaveError::source_lost());
      return std::unexpected(SaveError::io(Step::Write, *e));
    }
  }

  // 7. Flush data and metadata to the device.
  if (auto e = inject(options.inject, Step::Sync)) return std::unexpected(SaveError::io(Step::Sync, *e));
  {
    const Lap lap(&StepTimes::sync);
    if (::fsync(fd.fd) != 0) return std::unexpected(SaveError::io(Step::Sync, IoError::os(errno)));
    if (fd.close() != 0) return std::unexpected(SaveError::io(Step::Sync, IoError::os(errno)));
  }

  // 8. Read back and compare with what was meant: one pass compares every byte and hashes
  // the file for its new fingerprint.
  if (auto e = inject(options.inject, Step::Verify)) return std::unexpected(SaveError::io(Step::Verify, *e));
  std::optional<Fingerprint> written;
  {
    const Lap lap(&StepTimes::verify);
    auto back = read_back(temp, bytes);
    if (!back) {
      if (auto* io = std::get_if<IoError>(&back.error())) return std::unexpected(SaveError::io(Step::Verify, *io));
      return std::unexpected(SaveError::invalid("the bytes read back differ from the bytes written"));
    }
    written = *back;
  }

  // 9. Keep the target's permission bits; a new file keeps those it was made with.
  if (target_exists && !options.mode && S_ISREG(target_st.st_mode)) (void)::chmod(temp.c_str(), target_st.st_mode & 07777);

  // 10. The one moment the target changes. Writing may have read pages the file lost meanwhile.
  if (source_gone()) return std::unexpected(SaveError::source_lost());
  if (auto e = inject(options.inject, Step::Rename)) return std::unexpected(SaveError::io(Step::Rename, *e));
  const Lap lap(&StepTimes::rename);
  if (options.create_new) {
    if (auto e = place_new(temp, target)) {
      if (e->code == std::errc::file_exists) return std::unexpected(SaveError::exists(path));
      return std::unexpected(rename_error(target, *e));
    }
  } else if (auto e = replace(temp, target)) {
    return std::unexpected(rename_error(target, *e));
  }

  // 11-12.
  guard.disarm();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  sync_dir(folder);
  Fingerprint fp = *written;
  fp.modified = modified_of(target);
  return Saved{path, fp};
}

}  // namespace quorsel_core::persist
