#pragma once
// A loopback eSCL scanner for tests and benchmarks: capabilities a real client accepts,
// ScannerStatus, one job at a time whose NextDocument answers `busy` 503s before each of
// `pages` copies of a JPEG page, then 404 (negative `pages`: every job is refused with 409, as
// by a scanner that is busy with another). Every request is logged as "METHOD PATH".

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_server.h"

namespace scan_loop {

class LoopScanner {
 public:
  LoopScanner(std::vector<std::uint8_t> page, int pages, int busy);
  int port() const { return server_->port(); }
  std::string url() const { return server_->url("/eSCL"); }
  std::vector<std::string> log() const;

 private:
  quorsel_sign::testing::HttpReply answer(const quorsel_sign::testing::HttpSeen& r);

  std::vector<std::uint8_t> page_;
  int pages_ = 0, busy_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  int job_ = 0, sent_ = 0, busy_left_ = 0;
  std::unique_ptr<quorsel_sign::testing::HttpServer> server_;
};

std::string loop_capabilities();

}  // namespace scan_loop
