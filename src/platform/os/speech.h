#pragma once
// A speech program speaking one text: espeak-ng started from an argument vector (never a
// shell), the text fed to its standard input by a thread of its own, so that no other local
// user can read it from the process's arguments and a long text never blocks the caller. The
// same thread reads what the program says on its standard error, so that a refusal can be
// told to the user.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/process.h"

namespace tirven::platform::os {

// espeak-ng from its fixed places; none when it is not installed. A program found through
// PATH could be anything.
std::optional<std::string> speech_program();

// The arguments that speak standard input: the program, "-v" and the voice unless it is
// empty, "-s" and the rate in words per minute, "-w" and `wav` when there is one (the sound
// goes into that file, not to the sound device), "--stdin".
std::vector<std::string> speech_argv(const std::string& program, const std::string& voice, std::uint32_t rate,
                                     const std::string& wav = {});

// One voice of the speech program: its language code (what "-v" takes) and its name.
struct SpeechVoice {
  std::string code;
  std::string name;
  bool operator==(const SpeechVoice&) const = default;
};

// The voices of `espeak-ng --voices`, in its order: the first of equal codes is kept, and
// MBROLA voices (their file under "mb/") only `with_mbrola`, under their file's name ("mb-en1",
// what "-v" takes for them). Lines that are no voice rows (the heading, anything garbled) are
// passed over.
std::vector<SpeechVoice> parse_speech_voices(std::string_view listing, bool with_mbrola);

// The MBROLA voices of `espeak-ng --voices=mb` whose database `installed` finds (given the
// database's name: "en1" for mb/mb-en1); the program lists every voice it has a definition
// for, installed or not.
std::vector<SpeechVoice> parse_mbrola_voices(std::string_view listing,
                                             const std::function<bool(std::string_view)>& installed);
// Whether MBROLA's database `name` is under `root` as the speech program looks for it:
// root/name/name, root/name or root/voices/name.
bool mbrola_database(const std::filesystem::path& root, std::string_view name);

// The installed program's voices, each listing read with a 2-second limit; then, when
// /usr/bin/mbrola is installed, the MBROLA voices whose database is in /usr/share/mbrola.
// Empty without espeak-ng or when it fails. Blocks the caller for the programs' runs.
std::vector<SpeechVoice> speech_voices();

// One running speech program. Every call returns at once except kill, which waits for the
// end of a program it has just killed. UI thread only.
class SpeechProcess {
 public:
  // The most of the program's standard error that is kept; the rest is read and dropped.
  static constexpr std::size_t kErrorCapture = 4096;

  // Starts `argv` (argv[0] an absolute path) with the user's environment and its standard
  // output discarded, and hands `text` to its standard input, which is closed after the text. Fails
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

  // Once ended: how the program ended; none before.
  std::optional<ExitStatus> status() const;
  // Once ended: true when kill (or the end of this object) ended it rather than itself or
  // someone else.
  bool killed() const noexcept;
  // The first kErrorCapture bytes the program wrote to its standard error, complete once
  // ended() has answered true.
  const std::string& error_output() const;

  struct State;

 private:
  explicit SpeechProcess(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace tirven::platform::os
