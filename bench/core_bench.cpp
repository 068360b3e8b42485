// tirven-bench: the commands that need only the core library run here, in a process that
// loads nothing else, so that whole-process timings of them against other programs measure
// the work rather than loading the window, mail and OCR libraries. Every other command (and
// the separate-process worker) runs in tirven-bench-app beside this program, which takes the
// same arguments.

#include <climits>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace tirven::bench_open {
int cmd_open(std::span<const std::string> args);
}
namespace tirven::bench_render {
int cmd_render(std::span<const std::string> args);
}
namespace tirven::bench_optimize {
int cmd_optimize(std::span<const std::string> args);
int cmd_audit(std::span<const std::string> args);
}

namespace {

struct CoreCommand {
  const char* name;
  std::size_t args;
  int (*run)(std::span<const std::string>);
};

constexpr CoreCommand kCoreCommands[] = {
    {"open", 1, tirven::bench_open::cmd_open},
    {"render", 1, tirven::bench_render::cmd_render},
    {"render", 3, tirven::bench_render::cmd_render},
    {"optimize", 3, tirven::bench_optimize::cmd_optimize},
    {"audit", 1, tirven::bench_optimize::cmd_audit},
};

// The full program's path: beside this one's.
std::string app_path() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "tirven-bench-app";
  std::string path(self, static_cast<std::size_t>(n));
  path.resize(path.rfind('/') + 1);
  return path + "tirven-bench-app";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string_view name = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto& c : kCoreCommands)
      if (name == c.name && args.size() == c.args) return c.run(args);
  }
  // A wrong number of arguments goes there too: its usage lists every command.
  const std::string app = app_path();
  argv[0] = const_cast<char*>(app.c_str());
  ::execv(app.c_str(), argv);
  std::perror(app.c_str());
  return 127;
}
