#include "platform/os/speech.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/process.h"

extern char** environ;

namespace tirven::platform::os {

namespace {

// Writes the text to the program's standard input, then closes it. The descriptor does not
// block, so the thread looks at `stop` at least every 100 ms however full the pipe is; a
// program that ended makes the write fail (SIGPIPE is blocked in this thread).
void feed(int fd, std::string text, const std::atomic<bool>& stop, std::atomic<bool>& done) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::string_view rest = text;
  while (!rest.empty() && !stop.load()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  done.store(true);
}

}  // namespace

struct SpeechProcess::State {
  Child child;
  std::thread writer;
  std::atomic<bool> stop{false};
  std::atomic<bool> written{false};
  bool paused = false;

  explicit State(Child c) : child(std::move(c)) {}
  ~State() {
    finish();
  }
  void finish() {
    // A reaped program's number may belong to another process by now.
    if (paused && !child.try_wait()) ::kill(-child.pid(), SIGCONT);
    paused = false;
    child.kill_and_wait();
    stop.store(true);
    if (writer.joinable()) writer.join();
  }
};

std::optional<std::string> speech_program() {
  for (const char* candidate : {"/usr/bin/espeak-ng", "/usr/local/bin/espeak-ng", "/bin/espeak-ng"})
    if (::access(candidate, X_OK) == 0) return std::string(candidate);
  return std::nullopt;
}

std::vector<std::string> speech_argv(const std::string& program, const std::string& voice, std::uint32_t rate) {
  std::vector<std::string> argv{program};
  if (!voice.empty()) {
    argv.emplace_back("-v");
    argv.push_back(voice);
  }
  argv.emplace_back("-s");
  argv.push_back(std::to_string(rate));
  argv.emplace_back("--stdin");
  return argv;
}

std::expected<SpeechProcess, std::string> SpeechProcess::start(const std::vector<std::string>& argv, std::string text) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  SpawnOptions options;
  options.argv = argv;
  // The user's speech settings (audio server, locale) come with the environment.
  for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
  options.stdin_fd = in[0];
  options.pre_exec = discard_output;
  auto spawned = spawn(options);
  ::close(in[0]);
  if (!spawned) {
    ::close(in[1]);
    return std::unexpected(std::move(spawned).error());
  }
  // Nothing is read from the program; its own pipes are not needed.
  for (int fd : {spawned->take_stdout(), spawned->take_stderr()})
    if (fd >= 0) ::close(fd);
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  auto state = std::make_unique<State>(std::move(*spawned));
  try {
    state->writer = std::thread(feed, in[1], std::move(text), std::cref(state->stop), std::ref(state->written));
  } catch (const std::system_error& e) {
    ::close(in[1]);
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
  if (!state_->child.try_wait()) return false;
  // The program read its input to the end or went away: either way the writer is finishing.
  if (state_->written.load() && state_->writer.joinable()) state_->writer.join();
  return true;
}

void SpeechProcess::pause() {
  if (!state_ || state_->paused || state_->child.try_wait()) return;
  ::kill(-state_->child.pid(), SIGSTOP);
  state_->paused = true;
}

void SpeechProcess::resume() {
  if (!state_ || !state_->paused) return;
  if (!state_->child.try_wait()) ::kill(-state_->child.pid(), SIGCONT);
  state_->paused = false;
}

void SpeechProcess::kill() {
  if (state_) state_->finish();
}

}  // namespace tirven::platform::os
