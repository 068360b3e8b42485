// tirven: the desktop PDF viewer and editor.

#include <cstdio>
#include <cstring>
#include <string>

#include "app/diagnostics.h"
#include "app/isolation.h"

namespace {

constexpr const char* kUsage =
    "Usage: tirven [OPTIONS] [FILE[#page=N&zoom=Z...]]...\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
  // The document check's self-test and its worker come before anything else is set up.
  if (argc >= 3 && std::strcmp(argv[1], "--check-isolated") == 0) tirven::isolation::check_main(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--document-worker") == 0) tirven::isolation::worker_main(argv[2]);
  tirven::diagnostics::install_panic_hook();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::fputs("tirven: the document window is not available in this build yet\n", stderr);
  std::fputs(kUsage, stdout);
  return 2;
}
