// Page content that makes a naive object scan copy its state into every part: shared by the
// memory test and the benchmark.
#pragma once

#include <string>

namespace hostile_pages {

inline void paths(std::string& s, int n) {
  for (int i = 0; i < n; ++i) {
    s += std::to_string(i % 600);
    s += ' ';
    s += std::to_string(i / 100);
    s += " 1 1 re f\n";
  }
}

// 50,000 graphics states, each of its own name, then 50,000 paths, without q or Q.
inline std::string states_then_paths() {
  std::string s;
  for (int i = 0; i < 50000; ++i) {
    s += "/GS";
    s += std::to_string(i);
    s += " gs\n";
  }
  paths(s, 50000);
  return s;
}

// 20,000 clips in force over 20,000 paths.
inline std::string clips_over_paths() {
  std::string s;
  for (int i = 0; i < 20000; ++i) {
    s += std::to_string(i % 10);
    s += " 0 600 790 re W n\n";
  }
  paths(s, 20000);
  return s;
}

// 10,000 saved levels, each inside an optional-content sequence of its own, over 20,000 paths:
// every part is in all of them.
inline std::string nested_over_paths() {
  std::string s;
  for (int i = 0; i < 10000; ++i) s += "q /OC /MC0 BDC\n";
  paths(s, 20000);
  for (int i = 0; i < 10000; ++i) s += "EMC Q\n";
  return s;
}

}  // namespace hostile_pages
