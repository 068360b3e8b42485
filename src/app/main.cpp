// tirven: the desktop PDF viewer and editor.

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: tirven [OPTIONS] [FILE[#page=N&zoom=Z...]]...\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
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
