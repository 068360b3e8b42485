#include "platform/os/speech.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace tirven::platform::os {

namespace {

// Standard output to the null device; standard error stays on the pipe spawn made.
int discard_speech_stdout(const void*) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return errno;
  if (::dup2(null, 1) < 0) return errno;
  return 0;
}

// After the program's end, what is still in its error pipe is read up to this much; a
// descendant that escaped the kill could otherwise keep writing for ever.
constexpr std::size_t kLastDrain = 1u << 20;

void close_speech_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there without waiting, at most `limit` bytes; false at the end of the stream
// or on an error.
bool take_error_output(int fd, std::string& kept, std::size_t limit) {
  char buffer[4096];
  for (std::size_t total = 0; total < limit;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    const auto got = static_cast<std::size_t>(n);
    total += got;
    if (kept.size() < SpeechProcess::kErrorCapture)
      kept.append(buffer, std::min(got, SpeechProcess::kErrorCapture - kept.size()));
  }
  return true;
}

// Writes the text to the program's standard input, then closes it, and reads its standard
// error to the end, keeping its beginning. Both descriptors do not block, so the thread looks
// at `stop` at least every 100 ms however full the pipes are; a program that ended makes the
// write fail (SIGPIPE is blocked in this thread). Once `stop` is set, what is left in the
// error pipe is read and the thread ends.
void speech_io(int in_fd, int err_fd, std::string text, const std::atomic<bool>& stop, std::atomic<bool>& done,
               std::string& err_kept) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::string_view rest = text;
  if (rest.empty()) close_speech_fd(in_fd);
  while (in_fd >= 0 || err_fd >= 0) {
    if (stop.load()) {
      close_speech_fd(in_fd);
      if (err_fd >= 0) {
        take_error_output(err_fd, err_kept, kLastDrain);
        close_speech_fd(err_fd);
      }
      break;
    }
    pollfd p[2];
    nfds_t count = 0;
    if (in_fd >= 0) p[count++] = {in_fd, POLLOUT, 0};
    if (err_fd >= 0) p[count++] = {err_fd, POLLIN, 0};
    const int ready = ::poll(p, count, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (p[i].revents == 0) continue;
      if (p[i].fd == in_fd) {
        const ssize_t n = ::write(in_fd, rest.data(), rest.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
        if (n <= 0 || rest.empty()) close_speech_fd(in_fd);
      } else if (!take_error_output(err_fd, err_kept, 1u << 16)) {
        close_speech_fd(err_fd);
      }
    }
  }
  close_speech_fd(in_fd);
  close_speech_fd(err_fd);
  done.store(true);
}

}  // namespace

struct SpeechProcess::State {
  Child child;
  std::thread io;
  std::atomic<bool> stop{false};
  std::atomic<bool> io_done{false};
  std::string err;  // the io thread's until it has been joined
  std::optional<ExitStatus> status;
  bool paused = false;
  bool killed = false;

  explicit State(Child c) : child(std::move(c)) {}
  ~State() {
    finish();
  }
  void finish() {
    if (!status) {
      // A reaped program's number may belong to another process by now.
      if (!child.try_wait()) {
        killed = true;
        if (paused) ::kill(-child.pid(), SIGCONT);
      }
      status = child.kill_and_wait();
    }
    paused = false;
    stop.store(true);
    if (io.joinable()) io.join();
  }
};

std::optional<std::string> speech_program() {
  for (const char* candidate : {"/usr/bin/espeak-ng", "/usr/local/bin/espeak-ng", "/bin/espeak-ng"})
    if (::access(candidate, X_OK) == 0) return std::string(candidate);
  return std::nullopt;
}

std::vector<std::string> speech_argv(const std::string& program, const std::string& voice, std::uint32_t rate,
                                     const std::string& wav) {
  std::vector<std::string> argv{program};
  if (!voice.empty()) {
    argv.emplace_back("-v");
    argv.push_back(voice);
  }
  argv.emplace_back("-s");
  argv.push_back(std::to_string(rate));
  if (!wav.empty()) {
    argv.emplace_back("-w");
    argv.push_back(wav);
  }
  argv.emplace_back("--stdin");
  return argv;
}

std::vector<SpeechVoice> speech_voices() {
  const auto program = speech_program();
  if (!program) return {};
  const auto listing = [&](const char* option) -> std::optional<std::string> {
    SpawnOptions options;
    options.argv = {*program, option};
    for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
    Watch watch;
    watch.timeout = std::chrono::seconds(2);
    auto listed = run(options, watch);
    if (!listed || listed->outcome != RunResult::Outcome::Exited || listed->status.signaled || listed->status.code != 0)
      return std::nullopt;
    return std::move(listed->out);
  };
  const auto plain = listing("--voices");
  if (!plain) return {};
  // The plain listing leaves MBROLA voices out; its own listing names them all, installed or not.
  std::vector<SpeechVoice> voices = parse_speech_voices(*plain, false);
  if (::access("/usr/bin/mbrola", X_OK) != 0) return voices;
  if (const auto mb = listing("--voices=mb")) {
    for (auto& v : parse_mbrola_voices(*mb, [](std::string_view name) {
           return mbrola_database("/usr/share/mbrola", name);
         }))
      voices.push_back(std::move(v));
  }
  return voices;
}

std::expected<SpeechProcess, std::string> SpeechProcess::start(const std::vector<std::string>& argv, std::string text) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  SpawnOptions options;
  options.argv = argv;
  // The user's speech settings (audio server, locale) come with the environment.
  for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
  options.stdin_fd = in[0];
  options.pre_exec = discard_speech_stdout;
  auto spawned = spawn(options);
  ::close(in[0]);
  if (!spawned) {
    ::close(in[1]);
    return std::unexpected(std::move(spawned).error());
  }
  if (const int out = spawned->take_stdout(); out >= 0) ::close(out);
  const int err = spawned->take_stderr();
  for (int fd : {in[1], err})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto state = std::make_unique<State>(std::move(*spawned));
  try {
    state->io = std::thread(speech_io, in[1], err, std::move(text), std::cref(state->stop), std::ref(state->io_done),
                            std::ref(state->err));
  } catch (const std::system_error& e) {
    ::close(in[1]);
    if (err >= 0) ::close(err);
    return std::unexpected(std::string(e.what()));  // the state's end kills the program
  }
  return SpeechProcess(std::move(state));
}

SpeechProcess::SpeechProcess(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
SpeechProcess::SpeechProcess(SpeechProcess&&) noexcept = default;
SpeechProcess& SpeechProcess::operator=(SpeechProcess&&) noexcept = default;
SpeechProcess::~SpeechProcess() = default;

pid_t SpeechProcess::pid() const noexcept { return state_ ? state_->child.pid() : -1; }

bool SpeechProcess::ended() {
  if (!state_) return true;
  if (!state_->status) {
    state_->status = state_->child.try_wait();
    if (!state_->status) return false;
  }
  // The program is gone: its input is no longer read and its error output has all arrived
  // but for what a descendant still writes. The thread ends within one of its polls.
  state_->stop.store(true);
  if (!state_->io_done.load()) return false;
  if (state_->io.joinable()) state_->io.join();
  return true;
}

void SpeechProcess::pause() {
  if (!state_ || state_->paused || state_->status || state_->child.try_wait()) return;
  ::kill(-state_->child.pid(), SIGSTOP);
  state_->paused = true;
}

void SpeechProcess::resume() {
  if (!state_ || !state_->paused) return;
  if (!state_->status && !state_->child.try_wait()) ::kill(-state_->child.pid(), SIGCONT);
  state_->paused = false;
}

void SpeechProcess::kill() {
  if (state_) state_->finish();
}

std::optional<ExitStatus> SpeechProcess::status() const { return state_ ? state_->status : std::nullopt; }

bool SpeechProcess::killed() const noexcept { return state_ && state_->killed; }

const std::string& SpeechProcess::error_output() const {
  static const std::string kNone;
  // Until the thread is joined the text is still its own.
  return state_ && !state_->io.joinable() ? state_->err : kNone;
}

}  // namespace tirven::platform::os
