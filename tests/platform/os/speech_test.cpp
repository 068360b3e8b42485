#include "platform/os/speech.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"

namespace {

using tirven::platform::os::SpeechProcess;
namespace fixture = quorsel_core::testing;

// The process's state letter from /proc (R, S, T, Z ...); none once it is gone.
std::optional<char> state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

bool wait_for(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SpeechArgv, NamesTheVoiceOnlyWhenThereIsOne) {
  using tirven::platform::os::speech_argv;
  EXPECT_EQ(speech_argv("/usr/bin/espeak-ng", "", 180),
            (std::vector<std::string>{"/usr/bin/espeak-ng", "-s", "180", "--stdin"}));
  EXPECT_EQ(speech_argv("/usr/bin/espeak-ng", "en-gb", 95),
            (std::vector<std::string>{"/usr/bin/espeak-ng", "-v", "en-gb", "-s", "95", "--stdin"}));
}

TEST(SpeechProcess, TheWholeTextReachesTheProgramOnItsStandardInput) {
  // tee copies its input into a file: a stand-in that shows what the program was given. More
  // than a pipe holds, so the writer must wait for the reader; it starts with a dash.
  const auto dir = std::filesystem::temp_directory_path() / ("speech-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "heard.txt";
  std::string text = "- starts with a dash\n";
  while (text.size() < 300000) text += "The quick brown fox jumps over the lazy dog. ";
  auto p = SpeechProcess::start({"/usr/bin/tee", out.string()}, text);
  ASSERT_TRUE(p.has_value()) << p.error();
  ASSERT_TRUE(wait_for([&] { return p->ended(); }));
  EXPECT_EQ(fixture::read_text(out), text);
  std::filesystem::remove_all(dir);
}

TEST(SpeechProcess, AProgramThatCannotStartSaysWhy) {
  auto p = SpeechProcess::start({"/nonexistent/espeak-ng", "--stdin"}, "text");
  ASSERT_FALSE(p.has_value());
  EXPECT_NE(p.error().find("No such file"), std::string::npos) << p.error();
}

TEST(SpeechProcess, ARealSpeechProgramPausesAndIsKilledAndReapedOnStop) {
  const auto program = tirven::platform::os::speech_program();
  if (!program) GTEST_SKIP() << "espeak-ng is not installed";
  // A text long enough that the program is still reading it when it is stopped.
  std::string text;
  while (text.size() < (4u << 20)) text += "Reading aloud goes on for a long while. ";
  auto p = SpeechProcess::start(tirven::platform::os::speech_argv(*program, "", 180), text);
  ASSERT_TRUE(p.has_value()) << p.error();
  const pid_t pid = p->pid();
  ASSERT_GT(pid, 0);
  p->pause();
  ASSERT_TRUE(wait_for([&] { return state_of(pid) == 'T'; })) << "state " << state_of(pid).value_or('?');
  EXPECT_FALSE(p->ended());
  p->resume();
  ASSERT_TRUE(wait_for([&] { return state_of(pid) != 'T'; }));
  p->pause();
  p->kill();  // continued, killed, reaped and its writer ended, all before this returns
  EXPECT_TRUE(p->ended());
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);  // no zombie left: the number is free
  EXPECT_EQ(errno, ESRCH);
}

TEST(SpeechProcess, DroppingARunningProgramKillsIt) {
  auto p = SpeechProcess::start({"/bin/sleep", "30"}, "");
  ASSERT_TRUE(p.has_value()) << p.error();
  const pid_t pid = p->pid();
  EXPECT_FALSE(p->ended());
  { SpeechProcess gone = std::move(*p); }
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
