// tirven-bench xmldsig FILE: a trusted list read and its enveloped signature checked, as the
// list import does; prints the algorithm, the signer and the signing time, or the message.
// tirven-bench c14n FILE [exc]: the whole document's canonical form (without comments).
// bench/compare-xmldsig sets the first against `xmlsec1 --verify --insecure`.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/xml/xml.h"
#include "sign/xmldsig/xmldsig.h"
#include "rows.h"

namespace tirven::bench_xmldsig {

namespace {

using XmlBenchClock = std::chrono::steady_clock;
double xml_bench_ms(XmlBenchClock::time_point t) {
  return std::chrono::duration<double, std::milli>(XmlBenchClock::now() - t).count();
}

bool read_whole(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<std::size_t>(in.tellg());
  out.resize(size);
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

}  // namespace

int cmd_xmldsig(std::span<const std::string> args) {
  std::vector<std::uint8_t> bytes;
  if (!read_whole(args[0], bytes)) {
    std::fprintf(stderr, "%s: cannot be read\n", args[0].c_str());
    return 1;
  }
  auto start = XmlBenchClock::now();
  auto doc = quorsel_sign::xml::parse(bytes);
  const double parse_ms = xml_bench_ms(start);
  if (!doc) {
    std::printf("xmldsig XML: %s\n", doc.error().c_str());
    return 1;
  }
  start = XmlBenchClock::now();
  auto sig = quorsel_sign::xmldsig::verify_enveloped(*doc);
  const double verify_ms = xml_bench_ms(start);
  if (!sig) {
    std::printf("xmldsig %s parse_ms=%.3f verify_ms=%.3f\n", sig.error().c_str(), parse_ms, verify_ms);
    return 1;
  }
  std::printf("xmldsig algorithm=\"%s\" signer=\"%s\" signing_time=\"%s\" bytes=%zu parse_ms=%.3f verify_ms=%.3f\n",
              sig->algorithm.c_str(), quorsel_sign::cert_info(sig->signer).subject.c_str(),
              sig->signing_time.value_or("").c_str(), bytes.size(), parse_ms, verify_ms);
  return 0;
}

int cmd_c14n(std::span<const std::string> args) {
  namespace sx = quorsel_sign::xml;
  std::vector<std::uint8_t> bytes;
  if (!read_whole(args[0], bytes)) {
    std::fprintf(stderr, "%s: cannot be read\n", args[0].c_str());
    return 1;
  }
  const bool exc = args.size() > 1 && args[1] == "exc";
  auto start = XmlBenchClock::now();
  auto doc = sx::parse(bytes);
  const double parse_ms = xml_bench_ms(start);
  if (!doc) {
    std::printf("c14n XML: %s\n", doc.error().c_str());
    return 1;
  }
  start = XmlBenchClock::now();
  const sx::Method method{exc ? sx::Method::Kind::Exclusive : sx::Method::Kind::Inclusive, {}, false};
  auto out = sx::canonicalize(*doc, nullptr, nullptr, method);
  const double c14n_ms = xml_bench_ms(start);
  if (!out) {
    std::printf("c14n XML: %s\n", out.error().c_str());
    return 1;
  }
  std::printf("c14n method=%s bytes=%zu out_bytes=%zu parse_ms=%.3f c14n_ms=%.3f\n", exc ? "exclusive" : "inclusive",
              bytes.size(), out->size(), parse_ms, c14n_ms);
  return 0;
}

}  // namespace tirven::bench_xmldsig

namespace tirven::bench {

std::span<const Row> xmldsig_rows() {
  static constexpr Row kRows[] = {
      {"xmldsig", "FILE.xml (a trusted list's enveloped signature checked)", 1, tirven::bench_xmldsig::cmd_xmldsig},
      {"c14n", "FILE.xml [exc] (the whole document's canonical form)", 1, tirven::bench_xmldsig::cmd_c14n, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
