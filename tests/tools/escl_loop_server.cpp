// The loopback eSCL scanner as a program, for the scanning benchmarks:
//   escl_loop_server PAGE.jpg PAGES|refuse BUSY
// prints its base URL, then serves until its standard input closes.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "escl_loop.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: escl_loop_server PAGE.jpg PAGES|refuse BUSY\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page.empty()) {
    std::fprintf(stderr, "escl_loop_server: %s is empty or unreadable\n", argv[1]);
    return 1;
  }
  const std::string pages = argv[2];
  scan_loop::LoopScanner scanner(std::move(page), pages == "refuse" ? -1 : std::atoi(argv[2]), std::atoi(argv[3]));
  std::printf("%s\n", scanner.url().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  for (const auto& l : scanner.log()) std::fprintf(stderr, "%s\n", l.c_str());
  return 0;
}
