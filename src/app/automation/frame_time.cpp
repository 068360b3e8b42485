#include "app/automation/frame_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

namespace tirven::automation {

std::chrono::steady_clock::duration FrameTime::judged() const {
  return std::max(wall - queued, std::chrono::steady_clock::duration::zero());
}

std::optional<std::chrono::nanoseconds> run_queue_wait(std::string_view schedstat) {
  // Three decimal fields separated by single spaces; the second is the one wanted.
  std::array<std::uint64_t, 3> fields{};
  const char* at = schedstat.data();
  const char* end = at + schedstat.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != ' ') return std::nullopt;
      ++at;
    }
    const auto [next, ec] = std::from_chars(at, end, fields[i]);
    if (ec != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end && !(*at == '\n' && at + 1 == end)) return std::nullopt;
  if (fields[1] > static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count())) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(fields[1]));
}

namespace {

// The statistics file of the thread that opened it; the descriptor keeps naming that thread.
struct SchedstatFile {
  int fd = -1;
  SchedstatFile() : fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  SchedstatFile(const SchedstatFile&) = delete;
  SchedstatFile& operator=(const SchedstatFile&) = delete;
  ~SchedstatFile() {
    if (fd >= 0) ::close(fd);
  }

  std::optional<std::chrono::nanoseconds> read() const {
    if (fd < 0) return std::nullopt;
    std::array<char, 128> buf;
    ssize_t n;
    do {
      n = ::pread(fd, buf.data(), buf.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || static_cast<std::size_t>(n) == buf.size()) return std::nullopt;
    return run_queue_wait(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
};

}  // namespace

FrameClock FrameClock::of_this_thread() {
  // Without the file (a kernel without scheduler statistics) `queued` stays unknown and the
  // frames are judged by their wall time alone.
  auto file = std::make_shared<const SchedstatFile>();
  return FrameClock(ClockSource{[] { return std::chrono::steady_clock::now(); },
                                [file] { return file->read(); }});
}

FrameMark FrameClock::mark() const { return FrameMark{source_.now(), source_.queued()}; }

FrameTime FrameClock::since(const FrameMark& start) const {
  const auto queued_now = source_.queued();
  const auto wall = source_.now() - start.wall;
  std::chrono::steady_clock::duration queued{};
  if (start.queued && queued_now && *queued_now > *start.queued)
    queued = std::chrono::duration_cast<std::chrono::steady_clock::duration>(*queued_now - *start.queued);
  return FrameTime(wall, queued);
}

}  // namespace tirven::automation
