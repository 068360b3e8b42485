// Discovery: the browser output readers on tables (with real lines of avahi-browse and
// dns-sd), run_for with fake programs, the dns-sd and avahi paths through fake browsers, and
// a real multicast DNS search on loopback when the machine allows it.

#include "scan/discover.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/run_for.h"
#include "scan_support.h"

namespace scan_discover_test {

namespace qs = quorsel_scan;
namespace dv = quorsel_scan::discover;
namespace fs = std::filesystem;
namespace ss = scan_support;
using namespace std::chrono_literals;

TEST(DiscoverReaders, Browse) {
  const std::string out =
      "Browsing for _uscan._tcp.local.\n"
      "DATE: ---Mon 01 Jan 2026---\n"
      " 9:00:00.000  ...STARTING...\n"
      "Timestamp     A/R    Flags  if Domain               Service Type         Instance Name\n"
      " 9:00:00.100  Add        3   4 local.               _uscan._tcp.         Office Scanner\r\n"
      " 9:00:00.100  Add        3   5 local.               _uscan._tcp.         Office Scanner\n"
      " 9:00:00.200  Rmv        2   4 local.               _uscan._tcp.         Gone Scanner\n"
      " 9:00:00.300  Add        2   4 local.               _uscans._tcp.        Secure One  \n"
      " 9:00:00.400  Add        2   4 local.               _uscan._tcp.         \n"
      " 9:00:00.500  Add        2   4 local.               _ipp._tcp.           Printer\n";
  EXPECT_EQ(dv::parse_browse(out), (std::vector<std::string>{"Office Scanner", "Office Scanner", "Secure One"}));
}

TEST(DiscoverReaders, Lookup) {
  struct Row {
    const char* label;
    std::string text;
    std::optional<dv::Lookup> got;
  };
  const Row rows[] = {
      {"full", "Lookup Office Scanner._uscan._tcp.local.\n 9:00:00.1  Office\\032Scanner._uscan._tcp.local. can be reached at "
               "office.local.:8080 (interface 4)\n txtvers=1 ty=Office rs=/eSCL/ pdl=image/jpeg\n",
       dv::Lookup{"office.local", 8080, "eSCL"}},
      {"no rs", "x can be reached at scan.local.:80 (interface 2)\n ty=Scan\n", dv::Lookup{"scan.local", 80, "eSCL"}},
      {"rs before the reach line", "rs=//ipp/scan// \nx can be reached at h:443\n", dv::Lookup{"h", 443, "ipp/scan"}},
      {"no colon", "x can be reached at office.local. (interface 4)\n", std::nullopt},
      {"port too large", "x can be reached at office.local.:70000\n", std::nullopt},
      {"port with a sign", "x can be reached at h:+631\n", dv::Lookup{"h", 631, "eSCL"}},
      {"port not a number", "x can be reached at h:80a\n", std::nullopt},
      {"nothing after", "x can be reached at   \n", std::nullopt},
      {"no reach line", "Lookup x\n", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(dv::parse_lookup(row.text), row.got) << row.label;
}

TEST(DiscoverReaders, Avahi) {
  const std::string out =
      "+;lo;IPv4;Loop\\032Scanner;_uscan._tcp;local\n"
      "=;lo;IPv4;Loop\\032Scanner;_uscan._tcp;local;vm.local;127.0.0.1;18765;\"ty=Loop\" \"rs=/eSCL/\"\n"
      "=;eth0;IPv4;Loop\\032Scanner;_uscan._tcp;local;vm.local;127.0.0.1;18765;\"ty=Loop\" \"rs=/eSCL/\"\n"
      "=;eth0;IPv6;Loop\\032Scanner;_uscan._tcp;local;vm.local;fe80::1;18765;\"rs=scan\"\n"
      "=;eth0;IPv4;Plain;_uscan._tcp;local;p.local;10.0.0.3;80\n"
      "=;eth0;IPv4;Bad;_uscan._tcp;local;p.local;10.0.0.3;99999;\"rs=x\"\n"
      "=;eth0;IPv4;Short;_uscan._tcp;local;p.local;10.0.0.3\n";
  const auto got = dv::parse_avahi(out);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (dv::Found{"Loop\\032Scanner", "127.0.0.1", 18765, "eSCL"}));
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[2], (dv::Found{"Loop\\032Scanner", "fe80::1", 18765, "scan"}));
  EXPECT_EQ(got[3], (dv::Found{"Plain", "10.0.0.3", 80, "eSCL"}));
  EXPECT_EQ(dv::address("fe80::1", 80, "eSCL"), "http://[fe80::1]:80/eSCL");
  EXPECT_EQ(dv::address("10.0.0.3", 8080, "eSCL"), "http://10.0.0.3:8080/eSCL");
  const std::pair<const char*, const char*> names[] = {
      {"Loop\\032Scanner", "Loop Scanner"}, {"a\\.b", "a.b"}, {"a\\\\b", "a\\b"}, {"end\\", "end\\"}, {"x\\999", "x999"}};
  for (const auto& [in, out_name] : names) EXPECT_EQ(dv::unescape_avahi(in), out_name) << in;
}

TEST(RunFor, HangsMissingAndQuick) {
  const auto dir = ss::folder("tirven-runfor-");
  const auto hang = ss::script(dir.path(), "hang", "echo first; echo second; echo noise >&2; exec sleep 600");
  const auto start = std::chrono::steady_clock::now();
  const auto got = qs::run_for({hang.string()}, 0.5);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "first\nsecond\n");
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 20s);  // a hang bound

  const auto quick = ss::script(dir.path(), "quick", "printf '%s|' \"$@\"; read x && echo \"stdin: $x\"");
  const auto q = qs::run_for({quick.string(), "a b", "c"}, 30);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, "a b|c|");  // standard input is the null device

  // The program ends but leaves a process behind that holds its output open.
  const fs::path left = dir.path() / "left.pid";
  const auto leaves = ss::script(dir.path(), "leaves", "echo done; sleep 600 & echo $! > '" + left.string() + "'");
  const auto before_leave = std::chrono::steady_clock::now();
  EXPECT_EQ(qs::run_for({leaves.string()}, 60), "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - before_leave, 20s);  // not the 60 s limit nor the 600 s
  if (const int pid = std::atoi(ss::read_text(left).c_str()); pid > 0) kill(pid, SIGKILL);

  const auto latin1 = ss::script(dir.path(), "latin1", "printf 'caf\\351\\n'");
  EXPECT_EQ(qs::run_for({latin1.string()}, 10), std::string());
  EXPECT_EQ(qs::run_for({(dir.path() / "none").string()}, 1), std::nullopt);
  EXPECT_EQ(qs::run_for({"tirven-no-such-program-here"}, 1), std::nullopt);
  EXPECT_EQ(qs::run_for({"hang"}, 1), std::nullopt);  // not on PATH; the working folder is not searched
}

TEST(DiscoverEscl, ThroughFakeBrowsers) {
  const auto dir = ss::folder("tirven-browsers-");
  const fs::path calls = dir.path() / "calls";
  const auto dns_sd = ss::script(dir.path(), "dns-sd",
                                 "echo \"$*\" >> '" + calls.string() + "'\n"
                                 "case \"$1\" in\n"
                                 " -B) printf ' 9:00  Add  3 4 local. _uscan._tcp. One\\n 9:00  Add  3 5 local. _uscan._tcp. One\\n"
                                 " 9:00  Add  3 4 local. _uscan._tcp. Two\\n 9:00  Add  3 4 local. _uscan._tcp. One\\n"
                                 " 9:00  Add  3 4 local. _uscan._tcp. Broken\\n'; exec sleep 600;;\n"
                                 " -L) case \"$2\" in\n"
                                 "   One) echo \"One._uscan._tcp.local. can be reached at one.local.:8080 (interface 4)\"; echo ' rs=/eSCL/';;\n"
                                 "   Two) echo \"Two._uscan._tcp.local. can be reached at two.local.:80\";;\n"
                                 "   Broken) echo \"Broken can be reached at b.local.:http\";;\n"
                                 "  esac; exec sleep 600;;\n"
                                 "esac");
  const auto avahi = ss::script(dir.path(), "avahi-browse",
                                "echo \"avahi $*\" >> '" + calls.string() + "'\n"
                                "printf '%s\\n' '=;lo;IPv4;Loop\\032Scanner;_uscan._tcp;local;vm.local;127.0.0.1;18765;\"ty=Loop\" \"rs=/eSCL/\"' \\\n"
                                "  '=;eth0;IPv4;Loop\\032Scanner;_uscan._tcp;local;vm.local;127.0.0.1;18765;\"rs=eSCL\"' \\\n"
                                "  '=;eth0;IPv6;Loop\\032Scanner;_uscan._tcp;local;vm.local;::1;18765;\"rs=eSCL\"'\n");

  const auto with_dns_sd = dv::escl(0.3, dv::Browsers{dns_sd.string(), avahi.string()});
  EXPECT_EQ(with_dns_sd, (std::vector<qs::Device>{qs::Device::escl("One", "http://one.local:8080/eSCL"),
                                                   qs::Device::escl("Two", "http://two.local:80/eSCL"),
                                                   qs::Device::escl("One", "http://one.local:8080/eSCL")}));
  EXPECT_EQ(ss::read_text(calls),
            "-B _uscan._tcp local.\n-L One _uscan._tcp local.\n-L Two _uscan._tcp local.\n-L One _uscan._tcp local.\n"
            "-L Broken _uscan._tcp local.\n");

  fs::remove(calls);
  const auto with_avahi = dv::escl(5, dv::Browsers{(dir.path() / "no-dns-sd").string(), avahi.string()});
  EXPECT_EQ(with_avahi, (std::vector<qs::Device>{qs::Device::escl("Loop Scanner", "http://127.0.0.1:18765/eSCL"),
                                                  qs::Device::escl("Loop Scanner", "http://[::1]:18765/eSCL")}));
  EXPECT_EQ(ss::read_text(calls), "avahi -rpt _uscan._tcp\n");

  EXPECT_TRUE(dv::escl(1, dv::Browsers{(dir.path() / "a").string(), (dir.path() / "b").string()}).empty());
}

// Real multicast DNS on loopback: a private system bus, avahi-daemon on lo only, and a
// published _uscan._tcp service; then the SANE test devices after it.
TEST(DiscoverAll, RealAvahiOnLoopback) {
  if (geteuid() != 0) GTEST_SKIP() << "avahi-daemon needs root to run here";
  for (const char* p : {"dbus-daemon", "avahi-daemon", "avahi-publish", "avahi-browse", "scanimage"})
    if (!ss::have_program(p)) GTEST_SKIP() << p << " is not installed";
  if (ss::have_program("dns-sd")) GTEST_SKIP() << "dns-sd is installed, so avahi-browse would not be asked";
  const auto dir = ss::folder("tirven-avahi-");
  const fs::path d = dir.path();
  ss::write_text(d / "bus.conf",
                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>system</type><listen>unix:path=" + (d / "bus").string() + "</listen>"
                 "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                 "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/><allow send_requested_reply=\"true\"/>"
                 "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/><allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
                 "<allow send_destination=\"*\"/></policy></busconfig>\n");
  ss::write_text(d / "avahi.conf",
                 "[server]\nallow-interfaces=lo\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\ndisallow-other-stacks=no\n"
                 "[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\npublish-hinfo=no\n");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (d / "bus").string()).c_str(), 1);
  const auto start = [&](std::vector<std::string> argv) -> pid_t {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      setpgid(0, 0);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  };
  struct Stop {
    std::vector<pid_t> pids;
    ~Stop() {
      for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
      }
    }
  } stop;
  stop.pids.push_back(start({"dbus-daemon", "--nofork", "--config-file=" + (d / "bus.conf").string()}));
  for (int i = 0; i < 100 && !fs::exists(d / "bus"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(d / "bus"));
  stop.pids.push_back(start({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", (d / "avahi.conf").string()}));
  std::this_thread::sleep_for(1500ms);
  const int port = 18765;
  stop.pids.push_back(start({"avahi-publish", "-s", "Loop Scanner", "_uscan._tcp", std::to_string(port), "rs=/eSCL/"}));
  std::this_thread::sleep_for(1500ms);
  const auto conf = ss::folder("tirven-sane-conf-");
  ss::use_sane_test_backend(conf.path());
  unsetenv("QUORSEL_SCANIMAGE");
  const auto found = dv::all(3);
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0], qs::Device::escl("Loop Scanner", "http://127.0.0.1:" + std::to_string(port) + "/eSCL"));
  EXPECT_EQ(found[found.size() - 2].id(), "test:0");
  EXPECT_EQ(found.back().id(), "test:1");
}

}  // namespace scan_discover_test
