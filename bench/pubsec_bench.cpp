// Certificate protection of a generated 100 MB file as a whole process (read, open, rewrite
// every object under AES-256, write), against `qpdf --encrypt u o 256 -- in out`, which does
// the same full AES-256 rewrite for a password. Three runs each; the medians and their ratio.
//   build/bench/pubsec_bench            make the input, time both
//   build/bench/pubsec_bench protect IN OUT   the measured process

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "core/write/builder.h"
#include "noise_figure.h"

extern char** environ;

namespace {

namespace core = quorsel_core;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;

constexpr std::size_t kPages = 2000;
constexpr std::size_t kDataPerPage = 50 * 1024;  // about 100 MB in all

std::vector<std::uint8_t> big_file() {
  auto bytes = tirven::bench::noise_document(kPages, kDataPerPage);
  if (!bytes) std::fprintf(stderr, "cannot build the input: %s\n", bytes.error().message().c_str());
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

int protect_file(const char* in, const char* out) {
  std::ifstream f(in, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  auto doc = core::document::Document::from_bytes(std::move(bytes));
  if (!doc) return 2;
  // Two groups' envelopes as opaque bytes of the size an RSA-2048 envelope has: sealing is
  // microseconds beside the rewrite.
  const auto seed = core::crypt::random(20);
  const auto e1 = core::crypt::random(420), e2 = core::crypt::random(700);
  if (!seed || !e1 || !e2) return 3;
  const std::vector<core::obj::Bytes> envelopes = {*e1, *e2};
  const auto protected_bytes = core::pubsec::protect(*doc, *seed, envelopes, true);
  if (!protected_bytes) {
    std::fprintf(stderr, "%s\n", protected_bytes.error().message().c_str());
    return 4;
  }
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(protected_bytes->data()), static_cast<std::streamsize>(protected_bytes->size()));
  return 0;
}

double run_ms(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median_ms(const std::vector<std::string>& argv) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) t.push_back(run_ms(argv));
  std::sort(t.begin(), t.end());
  return t[1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "protect") return protect_file(argv[2], argv[3]);
  std::string tmpl = "/tmp/tirven-pubsec-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl, in = dir / "in.pdf";
  const auto bytes = big_file();
  if (bytes.empty()) return 1;
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const double ours = median_ms({self, "protect", in.string(), (dir / "ours.pdf").string()});
  const double qpdf = median_ms({"/usr/bin/qpdf", "--encrypt", "u", "o", "256", "--", in.string(), (dir / "qpdf.pdf").string()});
  std::printf("input %.1f MB\nprotect (whole process)  %8.0f ms\nqpdf --encrypt 256       %8.0f ms\nratio                    %8.2f\n",
              static_cast<double>(bytes.size()) / 1e6, ours, qpdf, qpdf > 0 ? ours / qpdf : 0.0);
  fs::remove_all(dir);
  return ours < 0 || qpdf < 0 ? 1 : 0;
}
