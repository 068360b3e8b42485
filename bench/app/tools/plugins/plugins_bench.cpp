// tirven-bench plugin-run DIR: one run of the plug-in folder DIR's first command, request to
// answer, under the real sandbox (peer: bwrap with the same binds running /bin/true).
// tirven-bench plugin-digest DIR: the content digest of DIR (peer: find DIR -type f | sort |
// xargs sha256sum). tirven-bench plugin-install ARCHIVE: installed into QUORSEL_PLUGINS_DIR
// (peer: unzip -q ARCHIVE -d DIR).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "app/tools/plugins/install.h"
#include "app/tools/plugins/manifest.h"
#include "app/tools/plugins/registry.h"
#include "app/tools/plugins/run.h"
#include "rows.h"

namespace tirven::bench_plugins {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int cmd_plugin_run(std::span<const std::string> args) {
  auto manifest = plugins::read_manifest(args[0]);
  if (!manifest) {
    std::fprintf(stderr, "plugin-run: %s\n", manifest.error().c_str());
    return 1;
  }
  plugins::RunInput in;
  in.command = manifest->commands.front();
  in.plugin_dir = std::filesystem::absolute(args[0]);
  in.permissions = manifest->permissions;
  in.request.plugin = manifest->id;
  in.request.command = in.command.id;
  in.protected_folders = plugins::default_protected_folders();
  // The first run also finds out whether bubblewrap works (kept for the program's run).
  for (const char* which : {"first", "second"}) {
    const auto start = Clock::now();
    auto r = plugins::run_in_work_folder(in, {}, [] { return false; });
    const double ms = ms_since(start);
    if (!r) {
      std::printf("plugin-run run=%s error=\"%s\" ms=%.3f\n", which, r.error().c_str(), ms);
      return 1;
    }
    std::printf("plugin-run run=%s outcome=%s message=\"%s\" ms=%.3f\n", which,
                r->replacement ? "replace" : r->new_document ? "open" : r->message ? "message" : "none",
                r->message.value_or("").c_str(), ms);
  }
  return 0;
}

int cmd_plugin_digest(std::span<const std::string> args) {
  const auto start = Clock::now();
  auto d = plugins::digest(args[0]);
  const double ms = ms_since(start);
  if (!d) {
    std::fprintf(stderr, "plugin-digest: %s\n", d.error().c_str());
    return 1;
  }
  std::printf("plugin-digest digest=%s ms=%.3f\n", d->c_str(), ms);
  return 0;
}

int cmd_plugin_install(std::span<const std::string> args) {
  const auto start = Clock::now();
  auto m = plugins::install(args[0], plugins::plugins_dir());
  const double ms = ms_since(start);
  if (!m) {
    std::fprintf(stderr, "plugin-install: %s\n", m.error().c_str());
    return 1;
  }
  std::printf("plugin-install id=%s ms=%.3f\n", m->id.c_str(), ms);
  return 0;
}

}  // namespace tirven::bench_plugins

namespace tirven::bench {

std::span<const Row> plugins_rows() {
  static constexpr Row kRows[] = {
      {"plugin-run", "DIR (the plug-in folder's first command, request to answer, sandboxed)", 1,
       tirven::bench_plugins::cmd_plugin_run},
      {"plugin-digest", "DIR (the plug-in folder's content digest)", 1, tirven::bench_plugins::cmd_plugin_digest},
      {"plugin-install", "ARCHIVE (installed into QUORSEL_PLUGINS_DIR)", 1, tirven::bench_plugins::cmd_plugin_install},
  };
  return kRows;
}

}  // namespace tirven::bench
