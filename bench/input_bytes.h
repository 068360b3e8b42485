#pragma once
// The whole-file read and the millisecond clock the file benchmarks share.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tirven::bench {

// One read of the whole file (a byte-wise stream iterator costs a tenth of a run); empty when
// it cannot be read.
inline std::vector<std::uint8_t> read_input_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) bytes.clear();
  return bytes;
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tirven::bench
