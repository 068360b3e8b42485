// tirven-bench dav-get URL USER OUT: one file downloaded through the WebDAV client (password
// on standard input), moved to OUT; dav-list URL USER: one folder listed; dav-put URL USER
// FILE new|TAG: FILE uploaded as a new file or over the version with that entity tag. Timed
// as whole processes against curl -o and curl -X PROPFIND.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "share/util/util.h"
#include "share/webdav/client.h"
#include "share/webdav/url.h"
#include "rows.h"

namespace tirven::bench_dav {

namespace {

namespace dav = quorsel_share::webdav;
using DavBenchClock = std::chrono::steady_clock;

double dav_bench_ms(DavBenchClock::time_point t) {
  return std::chrono::duration<double, std::milli>(DavBenchClock::now() - t).count();
}

// The server's root as the account and the address's path as the remote path, so that any
// address on the server works.
struct DavTarget {
  std::shared_ptr<dav::Client> client;
  std::string path;
};

std::optional<DavTarget> dav_bench_open(const std::string& url, const std::string& user) {
  std::string password;
  std::getline(std::cin, password);
  const auto parts = dav::parse_url(url);
  if (!parts || !parts->has_authority) {
    std::fprintf(stderr, "not an address: %s\n", url.c_str());
    return std::nullopt;
  }
  auto account = dav::Account::make("bench", parts->scheme + "://" + parts->host +
                                                 (parts->port.empty() ? "" : ":" + parts->port) + "/", user);
  account.allow_insecure = parts->scheme == "http";
  auto client = dav::Client::make(account, std::move(password));
  quorsel_share::util::cleanse(password);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().message().c_str());
    return std::nullopt;
  }
  return DavTarget{*client, quorsel_share::util::percent_decode(parts->path.empty() ? "/" : parts->path)};
}

}  // namespace

int cmd_dav_get(std::span<const std::string> args) {
  const auto t = dav_bench_open(args[0], args[1]);
  if (!t) return 1;
  const auto start = DavBenchClock::now();
  const std::filesystem::path out = args[2];
  const auto folder = std::filesystem::absolute(out).parent_path();
  const auto got = t->client->get(t->path, folder);
  if (!got) {
    std::fprintf(stderr, "%s\n", got.error().message().c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::rename(got->file, out, ec);
  if (ec) {
    std::fprintf(stderr, "%s\n", ec.message().c_str());
    return 1;
  }
  std::printf("dav-get bytes=%llu etag=%s ms=%.1f\n",
              static_cast<unsigned long long>(std::filesystem::file_size(out, ec)), got->etag.value_or("-").c_str(),
              dav_bench_ms(start));
  return 0;
}

int cmd_dav_list(std::span<const std::string> args) {
  const auto t = dav_bench_open(args[0], args[1]);
  if (!t) return 1;
  const auto start = DavBenchClock::now();
  const auto items = t->client->list(t->path);
  if (!items) {
    std::fprintf(stderr, "%s\n", items.error().message().c_str());
    return 1;
  }
  std::printf("dav-list entries=%zu ms=%.1f\n", items->size(), dav_bench_ms(start));
  return 0;
}

int cmd_dav_put(std::span<const std::string> args) {
  const auto t = dav_bench_open(args[0], args[1]);
  if (!t) return 1;
  std::ifstream in(args[2], std::ios::binary);
  const std::vector<std::uint8_t> body((std::istreambuf_iterator<char>(in)), {});
  const auto start = DavBenchClock::now();
  const auto expect = args[3] == "new" ? dav::Expect::must_be_new() : dav::Expect::tag_is(args[3]);
  const auto put = t->client->put(t->path, body, expect);
  if (!put) {
    std::fprintf(stderr, "%s\n", put.error().message().c_str());
    return 1;
  }
  std::printf("dav-put bytes=%zu etag=%s ms=%.1f\n", body.size(), put->value_or("-").c_str(), dav_bench_ms(start));
  return 0;
}

}  // namespace tirven::bench_dav

namespace tirven::bench {

std::span<const Row> dav_rows() {
  static constexpr Row kRows[] = {
      {"dav-get", "URL USER OUT (password on standard input)", 3, tirven::bench_dav::cmd_dav_get},
      {"dav-list", "URL USER (password on standard input)", 2, tirven::bench_dav::cmd_dav_list},
      {"dav-put", "URL USER FILE new|TAG (password on standard input)", 4, tirven::bench_dav::cmd_dav_put},
  };
  return kRows;
}

}  // namespace tirven::bench
