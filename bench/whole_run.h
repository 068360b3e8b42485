#pragma once
// What the whole-operation commands share: the clock, the process's peak memory, a timed open,
// a whole-file write and counts from the command line.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/document/document.h"
#include "input_bytes.h"

namespace tirven::bench {

using Clock = std::chrono::steady_clock;

// The process's peak resident memory so far.
inline double peak_mib() {
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The file opened as a document, its time in `ms`; the reason on standard error when it fails.
inline std::expected<quorsel_core::document::Document, quorsel_core::Error> open_timed(
    const std::string& path, double& ms) {
  const auto start = Clock::now();
  auto doc = quorsel_core::document::Document::open_with_password(path);
  ms = ms_since(start);
  if (!doc) std::fprintf(stderr, "%s: %s\n", path.c_str(), doc.error().message().c_str());
  return doc;
}

inline bool write_whole(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

// The counts given on the command line, else the defaults.
inline std::vector<long> counts_or(std::span<const std::string> args, std::vector<long> defaults) {
  if (args.empty()) return defaults;
  std::vector<long> counts;
  for (const std::string& a : args) counts.push_back(std::strtol(a.c_str(), nullptr, 10));
  return counts;
}

}  // namespace tirven::bench
