// Every libFuzzer target in one program: the name it is started under (X_fuzz, a link to this
// program) chooses the check. One program instead of one per check keeps the fuzz build to one
// link and a few hundred megabytes on disk.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.h"

namespace {

using Check = std::string (*)(tirven::fuzz::Input);

struct Target {
  std::string_view name;
  Check check;
};

constexpr Target kTargets[] = {
    {"access_text", tirven::fuzz::check_access_text},
    {"ai", tirven::fuzz::check_ai},
    {"assistant", tirven::fuzz::check_assistant},
    {"atlas", tirven::fuzz::check_atlas},
    {"bookmarks", tirven::fuzz::check_bookmarks},
    {"c2pa", tirven::fuzz::check_c2pa},
    {"cbor", tirven::fuzz::check_cbor},
    {"cert", tirven::fuzz::check_cert},
    {"compare", tirven::fuzz::check_compare},
    {"content", tirven::fuzz::check_content},
    {"contentedit", tirven::fuzz::check_contentedit},
    {"create", tirven::fuzz::check_create},
    {"detect", tirven::fuzz::check_detect},
    {"document", tirven::fuzz::check_document},
    {"escl_caps", tirven::fuzz::check_escl_caps},
    {"exchange", tirven::fuzz::check_exchange},
    {"font", tirven::fuzz::check_font},
    {"formedit", tirven::fuzz::check_formedit},
    {"image", tirven::fuzz::check_image},
    {"index", tirven::fuzz::check_index},
    {"js", tirven::fuzz::check_js},
    {"layout", tirven::fuzz::check_layout},
    {"lexer", tirven::fuzz::check_lexer},
    {"links", tirven::fuzz::check_links},
    {"media", tirven::fuzz::check_media},
    {"ocr_test_words", tirven::fuzz::check_ocr_test_words},
    {"ocr_words", tirven::fuzz::check_ocr_words},
    {"optimize", tirven::fuzz::check_optimize},
    {"pageobjects", tirven::fuzz::check_pageobjects},
    {"pattern", tirven::fuzz::check_pattern},
    {"pkcs12", tirven::fuzz::check_pkcs12},
    {"plugins", tirven::fuzz::check_plugins},
    {"print", tirven::fuzz::check_print},
    {"pubsec", tirven::fuzz::check_pubsec},
    {"recovery", tirven::fuzz::check_recovery},
    {"redact", tirven::fuzz::check_redact},
    {"remote", tirven::fuzz::check_remote},
    {"review", tirven::fuzz::check_review},
    {"sanitize", tirven::fuzz::check_sanitize},
    {"scan_listings", tirven::fuzz::check_scan_listings},
    {"sequence", tirven::fuzz::check_sequence},
    {"settings", tirven::fuzz::check_settings},
    {"tags", tirven::fuzz::check_tags},
    {"tesseract_tsv", tirven::fuzz::check_tesseract_tsv},
    {"trustlist", tirven::fuzz::check_trustlist},
    {"verify", tirven::fuzz::check_verify},
    {"wav", tirven::fuzz::check_wav},
    {"webdav", tirven::fuzz::check_webdav},
    {"weblinks", tirven::fuzz::check_weblinks},
    {"worker_output", tirven::fuzz::check_worker_output},
    {"xml", tirven::fuzz::check_xml},
};

Check chosen = nullptr;

// The program's name less its folder and the "_fuzz" ending.
std::string_view target_name(const char* program) {
  std::string_view name(program);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.ends_with("_fuzz")) name.remove_suffix(5);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string_view name = *argc > 0 ? target_name((*argv)[0]) : std::string_view();
  for (const Target& t : kTargets) {
    if (t.name == name) chosen = t.check;
  }
  if (!chosen) {
    std::fprintf(stderr, "fuzz: no target is named \"%.*s\"; start this program as one of:",
                 static_cast<int>(name.size()), name.data());
    for (const Target& t : kTargets) std::fprintf(stderr, " %.*s_fuzz", static_cast<int>(t.name.size()), t.name.data());
    std::fprintf(stderr, "\n");
    std::exit(2);
  }
  return 0;
}

// A broken promise aborts with its description.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = chosen({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
