// Finding converters, running them, their private folders and the check of what they wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <string>

#include "convert/convert.h"
#include "../core/ci_need.h"
#include "convert_support.h"
#include "platform/os/program_finder.h"

namespace fs = std::filesystem;
namespace cv = quorsel_convert;
namespace ct = convert_testing;
namespace pos = tirven::platform::os;

namespace {

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Cwd {
 public:
  explicit Cwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~Cwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

}  // namespace

TEST(ProgramFinder, SearchFoldersKeepOnlyAbsolutePieces) {
  EXPECT_EQ(pos::search_folders("/a::b/c:./d:/e/f:"), (std::vector<fs::path>{"/a", "/e/f"}));
  EXPECT_TRUE(pos::search_folders("").empty());
  EXPECT_TRUE(pos::search_folders(":::").empty());
}

TEST(ProgramFinder, PlantedProgramInTheWorkingFolderIsNeverRun) {
  ct::Scratch s;
  ct::write_script(s.path() / "soffice", "exit 0");
  fs::create_directories(s.path() / "bin");
  Cwd cwd(s.path());
  // An empty piece, "." and a relative one all mean the working folder to a shell.
  EnvVar path("PATH", std::string(":.:bin:/nonexistent-folder"));
  EXPECT_EQ(cv::in_path("soffice"), std::nullopt);
  EXPECT_EQ(pos::find_program("soffice"), std::nullopt);
}

TEST(ProgramFinder, OnlyExecutableRegularFilesQualify) {
  ct::Scratch s;
  const auto a = s.path() / "a", b = s.path() / "b", c = s.path() / "c";
  fs::create_directories(a / "tool");                 // a folder of that name
  fs::create_directories(b);
  ct::write_file(b / "tool", "not a program");        // a plain data file
  fs::create_directories(c);
  ct::write_script(c / "tool", "exit 0");
  const std::vector<fs::path> folders{a, b, c};
  EXPECT_EQ(pos::find_in("tool", folders), c / "tool");
  EXPECT_EQ(pos::find_in("../c/tool", folders), std::nullopt);
  EXPECT_EQ(pos::find_in("", folders), std::nullopt);
  EnvVar path("PATH", a.string() + ":" + b.string() + ":" + c.string());
  EXPECT_EQ(cv::in_path("tool"), c / "tool");
  EnvVar none("PATH", std::nullopt);
  EXPECT_EQ(cv::in_path("tool"), std::nullopt);
  const std::vector<fs::path> candidates{"relative/tool", b / "tool", c / "tool"};
  EXPECT_EQ(cv::first_existing(candidates), c / "tool");
}

TEST(ConverterDetect, SofficeOverrideNamesTheProgramAndAFolderIsIgnored) {
  ct::Scratch s;
  ct::write_script(s.path() / "my-soffice", "exit 0");
  {
    EnvVar env("QUORSEL_SOFFICE", (s.path() / "my-soffice").string());
    const auto tools = cv::detect();
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools[0], (cv::Tool{cv::Tool::LibreOffice, s.path() / "my-soffice"}));
  }
  EnvVar env("QUORSEL_SOFFICE", s.path().string());
  EnvVar path("PATH", std::string("/nonexistent-folder"));
  for (const auto& t : cv::detect()) {
    EXPECT_NE(t.program, s.path());
    if (t.kind == cv::Tool::LibreOffice) {
      EXPECT_TRUE(t.program.string().starts_with("/usr/")) << t.program;
    }
  }
}

TEST(ConverterDetect, ListIsInPreferenceOrderWithoutTextutil) {
  const auto tools = cv::detect();
  for (std::size_t i = 1; i < tools.size(); ++i) EXPECT_LT(tools[i - 1].kind, tools[i].kind);
  for (const auto& t : tools) EXPECT_NE(t.kind, cv::Tool::Textutil);
}

TEST(ConverterTool, Labels) {
  struct Case {
    cv::Tool tool;
    const char* label;
  };
  const Case cases[] = {
      {{cv::Tool::LibreOffice, "/usr/bin/soffice"}, "LibreOffice"},
      {{cv::Tool::Browser, "/usr/local/bin/chromium"}, "chromium"},
      {{cv::Tool::Browser, "/usr/bin/google-chrome"}, "google-chrome"},
      {{cv::Tool::Browser, "/usr/bin/"}, "Browser"},
      {{cv::Tool::Wkhtmltopdf, "/usr/bin/wkhtmltopdf"}, "wkhtmltopdf"},
      {{cv::Tool::Textutil, "/usr/bin/textutil"}, "macOS textutil"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tool.label(), c.label) << c.tool.program;
}

TEST(ConvertError, Messages) {
  using K = cv::ConvertError::Kind;
  struct Case {
    cv::ConvertError error;
    const char* message;
  };
  const Case cases[] = {
      {{K::NoConverter, ".pages files", 0},
       "no converter for .pages files is installed; install LibreOffice (www.libreoffice.org) or a Chromium-based browser"},
      {{K::Unsupported, "addresses other than http and https", 0},
       "addresses other than http and https is not a supported input"},
      {{K::Failed, "exit status", 0}, "the converter failed: exit status"},
      {{K::TimedOut, "", 120}, "the converter did not finish within 120 seconds"},
      {{K::Io, "No such file or directory", 0}, "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(ConvertTempDir, PrivateFreshAndRemoved) {
  // A folder under the old predictable name, planted by someone else, is never used.
  const fs::path tmp = fs::temp_directory_path();
  const fs::path planted = tmp / ("quorsel-convert-" + std::to_string(getpid()) + "-0");
  fs::create_directories(planted);
  ct::write_file(planted / "input.rtf", "planted");
  fs::path seen;
  {
    auto dir = cv::TempDir::create();
    ASSERT_TRUE(dir.has_value());
    seen = dir->path();
    EXPECT_EQ(seen.parent_path(), tmp);
    EXPECT_TRUE(seen.filename().string().starts_with("quorsel-convert-"));
    EXPECT_NE(seen, planted);
    EXPECT_TRUE(fs::is_empty(seen));
    struct stat st {};
    ASSERT_EQ(stat(seen.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ct::write_file(seen / "out.pdf", "x");
  }
  EXPECT_FALSE(fs::exists(seen));
  std::ifstream kept(planted / "input.rtf");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "planted");
  fs::remove_all(planted);
}

TEST(ConvertReadPdf, Outcomes) {
  ct::Scratch s;
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"none.pdf", std::nullopt, "no PDF was produced"},
      {"short.pdf", "%PD", "the output is not a PDF"},
      {"html.pdf", "<html>%PDF-1.4", "the output is not a PDF"},
      {"ok.pdf", "%PDF-1.7\n%%EOF\n", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.content) ct::write_file(s.path() / c.name, *c.content);
    auto r = cv::read_pdf(s.path() / c.name);
    if (c.failure) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), (cv::ConvertError{cv::ConvertError::Kind::Failed, *c.failure, 0})) << c.name;
    } else {
      ASSERT_TRUE(r.has_value()) << c.name;
      EXPECT_EQ(std::string(r->begin(), r->end()), *c.content);
    }
  }
  fs::create_directories(s.path() / "dir.pdf");
  EXPECT_FALSE(cv::read_pdf(s.path() / "dir.pdf").has_value());
  // Past the cap it is refused unread (a sparse file takes no room).
  ct::write_file(s.path() / "huge.pdf", "%PDF-1.7\n");
  fs::resize_file(s.path() / "huge.pdf", cv::kMaxOutputBytes + 1);
  auto huge = cv::read_pdf(s.path() / "huge.pdf");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message(), "the converter failed: the output is too large");
}

TEST(ConverterLastLine, Table) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"", ""},
      {"one\n", "one"},
      {"first\n  Error: bad input  \n\n \t \r\n", "Error: bad input"},
      {"a\r\nb\r\n", "b"},
      {"\n\n\n", ""},
      {"only", "only"},
      {"good\n\xff\xfe\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::last_line(c.text), c.line) << c.text;
}

// run's outcomes from small scripts standing in for a converter.
TEST(ConverterRun, Outcomes) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  using K = cv::ConvertError::Kind;
  struct Case {
    const char* name;
    const char* body;
    std::optional<cv::ConvertError> error;
  };
  const Case cases[] = {
      {"ok", "exit 0", std::nullopt},
      {"one-line", "echo 'Error: source file could not be loaded' >&2; printf '\\n  \\n\\t\\n' >&2; exit 1",
       cv::ConvertError{K::Failed, "Error: source file could not be loaded", 0}},
      {"silent", "exit 3", cv::ConvertError{K::Failed, "exit status", 0}},
      {"signal", "kill -9 $$", cv::ConvertError{K::Failed, "exit status", 0}},
  };
  for (const auto& c : cases) {
    ct::write_script(s.path() / c.name, c.body);
    auto r = cv::run(cv::Command{s.path() / c.name, {}}, 30, s.path());
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r.has_value()) << c.name;
    }
  }
  auto missing = cv::run(cv::Command{s.path() / "missing", {}}, 30, s.path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, K::Io);
}

TEST(ConverterRun, EnvironmentIsBuiltAndHomeIsTheFolder) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  EnvVar path("PATH", std::string(".:relative:/usr/bin::/bin"));
  ct::write_script(s.path() / "env", "env > \"$HOME/env.txt\"");
  setenv("QUORSEL_CONVERT_SECRET", "do-not-pass", 1);
  ASSERT_TRUE(cv::run(cv::Command{s.path() / "env", {}}, 30, s.path()).has_value());
  unsetenv("QUORSEL_CONVERT_SECRET");
  std::ifstream in(s.path() / "env.txt");
  const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(env.find("do-not-pass"), std::string::npos);
  EXPECT_NE(("\n" + env).find("\nPATH=/usr/bin:/bin\n"), std::string::npos) << env;
  for (const char* name : {"HOME=", "TMPDIR=", "XDG_RUNTIME_DIR="})
    EXPECT_NE(env.find(std::string(name) + s.path().string() + "\n"), std::string::npos) << name << env;
}

TEST(ConverterRun, HungConverterIsKilledWithItsWholeGroup) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  // A child of the converter that would outlive it, as soffice.bin does; the marker finds
  // them from outside the sandbox's own process numbers.
  const std::string marker = "hung-" + s.path().filename().string();
  ct::write_script(s.path() / "hang",
                   "echo started > \"$HOME/pid\"; sh -c 'sleep 300' " + marker + " & sh -c 'sleep 300' " + marker);
  const auto start = std::chrono::steady_clock::now();
  auto r = cv::run(cv::Command{s.path() / "hang", {}}, 2, s.path());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the converter did not finish within 2 seconds");
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(30));
  ASSERT_TRUE(fs::exists(s.path() / "pid"));
  // pgrep exits 1 when no process of the converter is left.
  int left = 0;
  for (int i = 0; i < 40 && (left = ct::status_of({"pgrep", "-f", marker})) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(left, 1);
}

TEST(ConverterRun, ChattyConverterFailsAtOnceWithItsLastLine) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  ct::write_script(s.path() / "chatty",
                   "{ head -c 10000000 /dev/zero | tr '\\0' x; echo; echo 'disk full while writing'; } >&2; exit 1");
  const auto start = std::chrono::steady_clock::now();
  auto r = cv::run(cv::Command{s.path() / "chatty", {}}, 60, s.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the converter failed: disk full while writing");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A stand-in LibreOffice named through QUORSEL_SOFFICE: what it writes decides the outcome.
TEST(FileToPdf, StandInOfficeOutputs) {
  TIRVEN_NEED(ct::converters_can_run(), "the converters run only inside bubblewrap");
  ct::Scratch s;
  ct::write_file(s.path() / "report.DOCX", "not really a document");
  struct Case {
    const char* writes;  // into $7/input.pdf; nullptr: nothing
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"abc", "the converter failed: the output is not a PDF"},
      {"<html>not a pdf</html>", "the converter failed: the output is not a PDF"},
      {nullptr, "the converter failed: no PDF was produced"},
      {"%PDF-1.4 stand-in", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string body = "test \"$8\" = \"$7/input.docx\" || { echo \"bad input $8\" >&2; exit 1; }\n"
                       "test -f \"$7/input.docx\" || exit 1\n"
                       "case \"$1\" in -env:UserInstallation=file://*/lo-profile) ;; *) echo \"bad $1\" >&2; exit 1;; esac\n";
    if (c.writes) body += std::string("printf '%s' '") + c.writes + "' > \"$7/input.pdf\"\n";
    ct::write_script(s.path() / "fake-soffice", body);
    EnvVar env("QUORSEL_SOFFICE", (s.path() / "fake-soffice").string());
    auto r = cv::file_to_pdf(s.path() / "report.DOCX");
    if (c.failure) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), *c.failure);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), c.writes);
      EXPECT_EQ(r->label, "LibreOffice");
    }
  }
}
