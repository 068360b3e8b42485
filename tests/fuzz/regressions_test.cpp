// Every kept fuzz input (fuzz/regressions/<target>: what the fuzzers once found; fuzz/corpus/
// <target>: the seeds) passes its target's check in the normal build, so a fault the fuzzers
// found and that was fixed cannot come back unnoticed. Faults the sanitizers would report show
// here as crashes, hangs (CTest's time limit) or the check's own failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const std::string& target) {
  std::vector<fs::path> out;
  for (const char* kind : {"regressions", "corpus"}) {
    const fs::path folder = fs::path(TIRVEN_FUZZ_INPUTS) / kind / target;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint8_t> read_input(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string case_name(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().parent_path().filename().string() + "_" +
                     info.param.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

using Check = std::string (*)(tirven::fuzz::Input);

void expect_passes(Check check, const fs::path& file) {
  const auto bytes = read_input(file);
  ASSERT_FALSE(bytes.empty()) << file;
  EXPECT_EQ(check(bytes), "") << file;
}

#define KEPT_INPUTS(Suite, target)                                                       \
  class Suite : public testing::TestWithParam<fs::path> {};                              \
  TEST_P(Suite, PassTheCheck) { expect_passes(tirven::fuzz::check_##target, GetParam()); } \
  INSTANTIATE_TEST_SUITE_P(Kept, Suite, testing::ValuesIn(inputs(#target)), case_name)

KEPT_INPUTS(LexerFuzzInputs, lexer);
KEPT_INPUTS(DocumentFuzzInputs, document);
KEPT_INPUTS(ContentFuzzInputs, content);
KEPT_INPUTS(FontFuzzInputs, font);
KEPT_INPUTS(AccessTextFuzzInputs, access_text);
KEPT_INPUTS(ImageFuzzInputs, image);
KEPT_INPUTS(CreateFuzzInputs, create);
KEPT_INPUTS(CertFuzzInputs, cert);
KEPT_INPUTS(VerifyFuzzInputs, verify);
KEPT_INPUTS(Pkcs12FuzzInputs, pkcs12);
KEPT_INPUTS(PubsecFuzzInputs, pubsec);
KEPT_INPUTS(SettingsFuzzInputs, settings);
KEPT_INPUTS(RecoveryFuzzInputs, recovery);
KEPT_INPUTS(OptimizeFuzzInputs, optimize);
KEPT_INPUTS(AssistantFuzzInputs, assistant);
KEPT_INPUTS(CompareFuzzInputs, compare);
KEPT_INPUTS(AiFuzzInputs, ai);
KEPT_INPUTS(BookmarksFuzzInputs, bookmarks);
KEPT_INPUTS(ContentEditFuzzInputs, contentedit);
KEPT_INPUTS(PageObjectsFuzzInputs, pageobjects);
KEPT_INPUTS(DetectFuzzInputs, detect);
KEPT_INPUTS(FormEditFuzzInputs, formedit);
KEPT_INPUTS(RemoteFuzzInputs, remote);
KEPT_INPUTS(LinksFuzzInputs, links);
KEPT_INPUTS(WeblinksFuzzInputs, weblinks);
KEPT_INPUTS(EsclCapsFuzzInputs, escl_caps);
KEPT_INPUTS(ScanListingsFuzzInputs, scan_listings);
KEPT_INPUTS(WorkerOutputFuzzInputs, worker_output);
KEPT_INPUTS(WavFuzzInputs, wav);
KEPT_INPUTS(AtlasFuzzInputs, atlas);
KEPT_INPUTS(MediaFuzzInputs, media);
KEPT_INPUTS(IndexFuzzInputs, index);
KEPT_INPUTS(ExchangeFuzzInputs, exchange);
KEPT_INPUTS(JsFuzzInputs, js);
KEPT_INPUTS(PrintFuzzInputs, print);
KEPT_INPUTS(PatternFuzzInputs, pattern);
KEPT_INPUTS(RedactFuzzInputs, redact);
KEPT_INPUTS(SanitizeFuzzInputs, sanitize);
KEPT_INPUTS(XmlFuzzInputs, xml);
KEPT_INPUTS(WebdavFuzzInputs, webdav);
KEPT_INPUTS(ReviewFuzzInputs, review);
KEPT_INPUTS(TrustListFuzzInputs, trustlist);
KEPT_INPUTS(PluginsFuzzInputs, plugins);
KEPT_INPUTS(SequenceFuzzInputs, sequence);
KEPT_INPUTS(OcrWordsFuzzInputs, ocr_words);
KEPT_INPUTS(TesseractTsvFuzzInputs, tesseract_tsv);
KEPT_INPUTS(OcrTestWordsFuzzInputs, ocr_test_words);
KEPT_INPUTS(CborFuzzInputs, cbor);
KEPT_INPUTS(C2paFuzzInputs, c2pa);
KEPT_INPUTS(LayoutFuzzInputs, layout);
KEPT_INPUTS(TagsFuzzInputs, tags);

}  // namespace
