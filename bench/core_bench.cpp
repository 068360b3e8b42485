// tirven-bench: the commands that need only the core library run here, in a process that
// loads nothing else, so that whole-process timings of them against other programs measure
// the work rather than loading the window, mail and OCR libraries. Every other command (and
// the separate-process worker) runs in tirven-bench-app beside this program, which takes the
// same arguments. The rows read here are those of the files this program is built from.

#include <climits>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "rows.h"

namespace tirven::bench {
std::span<const Row> open_rows();
std::span<const Row> render_rows();
std::span<const Row> optimize_rows();
}  // namespace tirven::bench

namespace {

using tirven::bench::Row;
using tirven::bench::Rows;

constexpr Rows kCoreFiles[] = {tirven::bench::open_rows, tirven::bench::render_rows, tirven::bench::optimize_rows};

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
    const std::vector<std::string> args(argv + 2, argv + argc);
    const Row* row = tirven::bench::find_row(kCoreFiles, argv[1]);
    if (row && tirven::bench::takes(*row, args.size())) return row->run(args);
  }
  // A wrong number of arguments goes there too: its usage lists every command.
  const std::string app = app_path();
  argv[0] = const_cast<char*>(app.c_str());
  ::execv(app.c_str(), argv);
  std::perror(app.c_str());
  return 127;
}
