#include "platform/os/speech.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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
  EXPECT_EQ(speech_argv("/usr/bin/espeak-ng", "", 120, "/tmp/x/paragraph.wav"),
            (std::vector<std::string>{"/usr/bin/espeak-ng", "-s", "120", "-w", "/tmp/x/paragraph.wav", "--stdin"}));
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

TEST(SpeechProcess, KeepsTheBeginningOfAFloodOnStandardErrorAndItsExitStatus) {
  // 1 MiB on standard error: a reader that stopped at what it keeps would leave the program
  // stuck on a full pipe, and ended() would never answer true.
  auto p = SpeechProcess::start(
      {"/bin/sh", "-c", "printf 'first line\\n' >&2; head -c 1048576 /dev/zero | tr '\\0' x >&2; exit 3"}, "");
  ASSERT_TRUE(p.has_value()) << p.error();
  ASSERT_TRUE(wait_for([&] { return p->ended(); }));
  const std::string& err = p->error_output();
  ASSERT_EQ(err.size(), SpeechProcess::kErrorCapture);
  EXPECT_TRUE(err.starts_with("first line\n"));
  EXPECT_EQ(err.find_first_not_of('x', 11), std::string::npos);
  ASSERT_TRUE(p->status().has_value());
  EXPECT_FALSE(p->status()->signaled);
  EXPECT_EQ(p->status()->code, 3);
  EXPECT_FALSE(p->killed());
}

TEST(SpeechProcess, TellsItsOwnKillFromAnOutsideOne) {
  struct Case {
    bool outside;
    const char* name;
  };
  for (const Case c : {Case{true, "killed by someone else"}, Case{false, "killed by kill()"}}) {
    SCOPED_TRACE(c.name);
    auto p = SpeechProcess::start({"/bin/sleep", "30"}, "");
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_FALSE(p->status().has_value());
    if (c.outside) {
      ASSERT_EQ(::kill(p->pid(), SIGKILL), 0);
      ASSERT_TRUE(wait_for([&] { return p->ended(); }));
    } else {
      p->kill();
      EXPECT_TRUE(p->ended());
    }
    ASSERT_TRUE(p->status().has_value());
    EXPECT_TRUE(p->status()->signaled);
    EXPECT_EQ(p->status()->signal, SIGKILL);
    EXPECT_EQ(p->killed(), !c.outside);
  }
}

TEST(SpeechProcess, ARealSpeechProgramSaysWhyItRefusesAVoice) {
  const auto program = tirven::platform::os::speech_program();
  if (!program) GTEST_SKIP() << "espeak-ng is not installed";
  auto p = SpeechProcess::start(tirven::platform::os::speech_argv(*program, "nosuchvoice", 180), "Hello.");
  ASSERT_TRUE(p.has_value()) << p.error();
  ASSERT_TRUE(wait_for([&] { return p->ended(); }));
  ASSERT_TRUE(p->status().has_value());
  EXPECT_FALSE(p->status()->signaled);
  EXPECT_EQ(p->status()->code, 1);
  EXPECT_FALSE(p->killed());
  EXPECT_NE(p->error_output().find("Error: The specified espeak-ng voice does not exist."), std::string::npos)
      << p->error_output();
}

TEST(SpeechVoices, ReadsTheRowsOfTheListing) {
  using tirven::platform::os::parse_speech_voices;
  using V = tirven::platform::os::SpeechVoice;
  const std::string heading =
      "Pty Language       Age/Gender VoiceName          File                 Other Languages\n";
  struct Case {
    const char* name;
    std::string listing;
    bool with_mbrola;
    std::vector<V> want;
  };
  const Case cases[] = {
      {"names with underscores and a code that pushes the columns right",
       heading + " 5  af              --/M      Afrikaans          gmw/af               \n"
                 " 5  chr-US-Qaaa-x-west --/M      Cherokee_          iro/chr              \n"
                 " 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n",
       false,
       {{"af", "Afrikaans"}, {"chr-US-Qaaa-x-west", "Cherokee_"}, {"en-us", "English_(America)"}}},
      {"other languages with spaces inside them",
       heading + " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              "
                 "(zh-cmn 5)(zh 5)\n",
       false,
       {{"cmn", "Chinese_(Mandarin,_latin_as_English)"}}},
      {"MBROLA rows without mbrola",
       heading + " 7  af              --/M      afrikaans-mbrola-1 mb/mb-af1            \n"
                 " 5  de              --/M      German             gmw/de               \n",
       false,
       {{"de", "German"}}},
      {"MBROLA rows with mbrola",
       heading + " 7  af              --/M      afrikaans-mbrola-1 mb/mb-af1            \n"
                 " 5  de              --/M      German             gmw/de               \n",
       true,
       {{"mb-af1", "afrikaans-mbrola-1"}, {"de", "German"}}},
      {"a duplicate code keeps the first",
       heading + " 5  yue             --/M      Chinese_(Cantonese) sit/yue              (zh-yue 5)(zh 8)\n"
                 " 5  yue             --/M      Chinese_(Cantonese_latin_as_Jyutping) sit/yue-Latn-jyutping "
                 "(zh-yue 5)(zh 8)\n",
       false,
       {{"yue", "Chinese_(Cantonese)"}}},
      {"a skipped MBROLA row does not hide a later voice of its code",
       heading + " 7  af              --/M      afrikaans-mbrola-1 mb/mb-af1            \n"
                 " 5  af              --/M      Afrikaans          gmw/af               \n",
       false,
       {{"af", "Afrikaans"}}},
      {"the heading alone", heading, false, {}},
      {"nothing at all", "", false, {}},
      {"an MBROLA row whose file is a bare mb/ is no voice",
       heading + " 7  af              --/M      afrikaans-mbrola-1 mb/                  \n"
                 " 5  af              --/M      Afrikaans          gmw/af               \n",
       true,
       {{"af", "Afrikaans"}}},
      {"no line ending and a short garbled row",
       heading + " 5  af --/M\n 5  eo              --/M      Esperanto          art/eo", false, {{"eo", "Esperanto"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_speech_voices(c.listing, c.with_mbrola), c.want);
  }
}

// The MBROLA listing names every voice espeak-ng has a definition for; only those whose
// database is installed are offered, under the name "-v" takes.
TEST(SpeechVoices, MbrolaVoicesAreThoseWhoseDatabaseIsInstalled) {
  namespace os = tirven::platform::os;
  namespace fs = std::filesystem;
  const std::string listing =
      "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
      " 7  af              --/M      afrikaans-mbrola-1 mb/mb-af1            \n"
      " 6  pt-br           --/M      brazil-mbrola-1    mb/mb-br1            (pt 8)\n"
      " 5  en-us           --/F      en-us-mbrola-1     mb/mb-us1            (en 8)\n"
      " 5  de              --/M      German             gmw/de               \n";
  const auto root = fs::temp_directory_path() / ("mbrola-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // The three places the program looks, and a folder where a file should be.
  fs::create_directories(root / "af1");
  std::ofstream(root / "af1" / "af1") << "db";
  std::ofstream(root / "br1") << "db";
  fs::create_directories(root / "voices");
  std::ofstream(root / "voices" / "us1") << "db";
  fs::create_directories(root / "de2" / "de2");
  struct Case {
    std::string name;
    bool found;
  };
  for (const Case& c : std::vector<Case>{{"af1", true}, {"br1", true}, {"us1", true}, {"de2", false}, {"fr1", false},
                                         {"..", false}, {"voices/us1", false}, {"", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::mbrola_database(root, c.name), c.found);
  }
  using V = os::SpeechVoice;
  EXPECT_EQ(os::parse_mbrola_voices(listing, [&](std::string_view n) { return os::mbrola_database(root, n); }),
            (std::vector<V>{{"mb-af1", "afrikaans-mbrola-1"}, {"mb-br1", "brazil-mbrola-1"}, {"mb-us1", "en-us-mbrola-1"}}));
  EXPECT_EQ(os::parse_mbrola_voices(listing, [](std::string_view n) { return n == "us1"; }),
            (std::vector<V>{{"mb-us1", "en-us-mbrola-1"}}));
  EXPECT_TRUE(os::parse_mbrola_voices(listing, [](std::string_view) { return false; }).empty());
  fs::remove_all(root);
}

TEST(SpeechVoices, TheInstalledProgramSpeaksInTheVoicesItLists) {
  const auto program = tirven::platform::os::speech_program();
  if (!program) GTEST_SKIP() << "espeak-ng is not installed";
  const auto voices = tirven::platform::os::speech_voices();
  ASSERT_FALSE(voices.empty());
  EXPECT_TRUE(std::ranges::any_of(voices, [](const auto& v) { return v.code == "en-us"; }));
  const auto dir = std::filesystem::temp_directory_path() / ("speech-voices-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto wav = (dir / "test.wav").string();
  for (std::size_t i = 0; i < std::min<std::size_t>(10, voices.size()); ++i) {
    SCOPED_TRACE(voices[i].code);
    tirven::platform::os::SpawnOptions options;
    options.argv = {*program, "-v", voices[i].code, "-w", wav, "test"};
    auto spoken = tirven::platform::os::run(options, {});
    ASSERT_TRUE(spoken.has_value()) << spoken.error();
    EXPECT_EQ(spoken->outcome, tirven::platform::os::RunResult::Outcome::Exited);
    EXPECT_FALSE(spoken->status.signaled);
    EXPECT_EQ(spoken->status.code, 0) << spoken->err;
    EXPECT_GT(std::filesystem::file_size(wav), 44u);  // more than a WAV heading
    std::filesystem::remove(wav);
  }
  std::filesystem::remove_all(dir);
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
