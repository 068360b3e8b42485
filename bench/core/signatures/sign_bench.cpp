// Signing and checking signatures, the whole way:
//   tirven-bench sign IN.pdf ID.p12 PASSWORD-FILE OUT.pdf, check SIGNED.pdf CA.pem

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/prepare.h"
#include "core/signatures/revisions.h"
#include "core/signatures/signatures.h"
#include "sign/ids/digital_id.h"
#include "sign/verify/verify.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// An invisible signature, the whole way: open, read the ID, prepare, CMS over the signed
// ranges, finalize, write. The password is the first line of a file, not an argument.
int cmd_sign(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::string password;
  {
    std::ifstream pw(args[2]);
    std::getline(pw, password);
  }
  std::ifstream p12(args[1], std::ios::binary);
  const std::vector<std::uint8_t> id_file{std::istreambuf_iterator<char>(p12), std::istreambuf_iterator<char>()};
  auto start = Clock::now();
  auto id = quorsel_sign::DigitalId::from_pkcs12(id_file, password);
  const double id_ms = ms_since(start);
  if (!id) {
    std::fprintf(stderr, "%s\n", id.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  signatures::SignRequest request;
  request.name = id->info().name;
  auto prepared = signatures::prepare(*doc, request);
  const double prepare_ms = ms_since(start);
  if (!prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  auto cms = id->sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
  const double cms_ms = ms_since(start);
  if (!cms) {
    std::fprintf(stderr, "%s\n", cms.error().message().c_str());
    return 1;
  }
  auto done = std::move(*prepared).finalize(*cms);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  start = Clock::now();
  std::ofstream out(args[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(done->data()), static_cast<std::streamsize>(done->size()));
  out.close();
  const double write_ms = ms_since(start);
  std::printf("sign bytes=%zu open_ms=%.3f id_ms=%.3f prepare_ms=%.3f cms_ms=%.3f write_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              done->size(), open_ms, id_ms, prepare_ms, cms_ms, write_ms, ms_since(total_start), peak_mib());
  return out ? 0 : 1;
}

// Checking every signature of a file as the signature pane does before revocation: open,
// the fields, the byte-range test, the signed bytes, the CMS check against the anchors in
// CA.pem.
int cmd_check(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  std::ifstream ca(args[1], std::ios::binary);
  const std::vector<std::uint8_t> ca_file{std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>()};
  quorsel_sign::TrustStore store;
  store.add_file(ca_file);
  auto start = Clock::now();
  const auto fields = signatures::signature_fields(*doc);
  const double fields_ms = ms_since(start);
  double range_ms = 0, data_ms = 0, verify_ms = 0;
  int valid = 0, checked = 0;
  for (const auto& f : fields) {
    if (!f.info) continue;
    ++checked;
    start = Clock::now();
    const bool range_ok = !revisions::range_problem(*doc, f);
    range_ms += ms_since(start);
    start = Clock::now();
    const auto data = f.info->signed_pieces(*doc->data());
    data_ms += ms_since(start);
    if (!data) continue;
    start = Clock::now();
    const std::string& c = f.info->contents;
    const auto v = quorsel_sign::verify_pieces(std::vector<std::uint8_t>(c.begin(), c.end()), *data, store);
    verify_ms += ms_since(start);
    if (range_ok && v && v->digest_ok && v->signature_ok && !v->identity_unknown) ++valid;
  }
  std::printf("check signatures=%d valid=%d open_ms=%.3f fields_ms=%.3f range_ms=%.3f data_ms=%.3f verify_ms=%.3f "
              "total_ms=%.3f peak_mib=%.1f\n",
              checked, valid, open_ms, fields_ms, range_ms, data_ms, verify_ms, ms_since(total_start), peak_mib());
  return checked > 0 && valid == checked ? 0 : 1;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> sign_rows() {
  static constexpr Row kRows[] = {
      {"sign", "IN.pdf ID.p12 PASSWORD-FILE OUT.pdf", 4, cmd_sign},
      {"check", "SIGNED.pdf CA.pem", 2, cmd_check},
  };
  return kRows;
}

}  // namespace tirven::bench
