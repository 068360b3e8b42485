#pragma once
// A speech program speaking one text: espeak-ng started from an argument vector (never a
// shell), the text fed to its standard input by a thread of its own, so that no other local
// user can read it from the process's arguments and a long text never blocks the caller.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tirven::platform::os {

// espeak-ng from its fixed places; none when it is not installed. A program found through
// PATH could be anything.
std::optional<std::string> speech_program();

// The arguments that speak standard input: the program, "-v" and the voice unless it is
// empty, "-s" and the rate in words per minute, "--stdin".
std::vector<std::string> speech_argv(const std::string& program, const std::string& voice, std::uint32_t rate);

// One running speech program. Every call returns at once except kill, which waits for the
// end of a program it has just killed. UI thread only.
class SpeechProcess {
 public:
  // Starts `argv` (argv[0] an absolute path) with the user's environment and its output
  // discarded, and hands `text` to its standard input, which is closed after the text. Fails
  // with the system's reason when the program cannot be started.
  static std::expected<SpeechProcess, std::string> start(const std::vector<std::string>& argv, std::string text);

  SpeechProcess(SpeechProcess&&) noexcept;
  SpeechProcess& operator=(SpeechProcess&&) noexcept;
  SpeechProcess(const SpeechProcess&) = delete;
  SpeechProcess& operator=(const SpeechProcess&) = delete;
  // Kills and reaps a program still running.
  ~SpeechProcess();

  pid_t pid() const noexcept;
  // Without waiting: true once the program has ended (and has been reaped), or when it can
  // no longer be polled.
  bool ended();
  // Stops and continues the program and whatever it started (SIGSTOP, SIGCONT).
  void pause();
  void resume();
  // Continues it if paused, kills it with its process group, reaps it and ends the writer.
  void kill();

  struct State;

 private:
  explicit SpeechProcess(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace tirven::platform::os
