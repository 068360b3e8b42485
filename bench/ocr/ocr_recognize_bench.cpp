// tirven-bench ocr IN.pdf OUT.pdf [--engine builtin|tesseract] [--dpi D] [--jobs N] [--editable]:
// recognises every page of IN.pdf (text pages too) and writes the result; prints seconds per
// page, the words found and the peak resident size.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "ocr/neural.h"
#include "ocr/recognize.h"
#include "ocr/tesseract.h"
#include "rows.h"

namespace tirven::bench_ocr_recognize {

int cmd_ocr(std::span<const std::string> args) {
  std::string engine_name = "builtin";
  quorsel_ocr::Options options;
  options.include_text_pages = true;
  options.languages = {"eng"};
  std::size_t jobs = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--engine" && has_value) {
      engine_name = args[++i];
    } else if (args[i] == "--dpi" && has_value) {
      options.dpi = std::stof(args[++i]);
    } else if (args[i] == "--jobs" && has_value) {
      jobs = std::stoul(args[++i]);
    } else if (args[i] == "--editable") {
      options.editable = true;
    } else {
      std::fprintf(stderr, "ocr: unknown option %s\n", args[i].c_str());
      return 2;
    }
  }
  auto doc = quorsel_core::document::Document::open_with_password(args[0]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), doc.error().message().c_str());
    return 1;
  }
  std::shared_ptr<const quorsel_ocr::Engine> engine;
  if (engine_name == "tesseract") {
    auto found = quorsel_ocr::tesseract::Tesseract::find();
    if (!found) {
      std::fprintf(stderr, "ocr: the tesseract program was not found\n");
      return 1;
    }
    engine = std::make_shared<quorsel_ocr::tesseract::Tesseract>(std::move(*found));
  } else if (engine_name == "builtin") {
    auto loaded = quorsel_ocr::neural::NeuralEngine::load(quorsel_ocr::neural::package_models_dir());
    if (!loaded) {
      std::fprintf(stderr, "ocr: %s\n", loaded.error().message().c_str());
      return 1;
    }
    engine = std::move(*loaded);
  } else {
    std::fprintf(stderr, "ocr: --engine builtin or tesseract\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto result = quorsel_ocr::recognize_document(*doc, {}, *engine, options, {}, jobs);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "ocr: %s\n", result.error().message().c_str());
    return 1;
  }
  std::size_t words = 0, failed = 0;
  for (const auto& [page, outcome] : result->outcomes) {
    if (const auto* r = std::get_if<quorsel_ocr::Recognized>(&outcome)) words += r->words;
    if (const auto* f = std::get_if<quorsel_ocr::Failed>(&outcome)) {
      ++failed;
      std::fprintf(stderr, "page %zu: %s\n", page + 1, f->message.c_str());
    }
  }
  std::ofstream out(args[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(result->bytes.data()), static_cast<std::streamsize>(result->bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "ocr: %s could not be written\n", args[1].c_str());
    return 1;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const std::size_t pages = result->outcomes.size();
  std::printf("ocr %s: %zu pages, %zu words, %zu failed, %.2f s, %.3f s/page, jobs %zu, peak %.0f MiB\n",
              engine_name.c_str(), pages, words, failed, secs, pages ? secs / static_cast<double>(pages) : 0.0,
              jobs ? jobs : quorsel_ocr::default_workers(), static_cast<double>(usage.ru_maxrss) / 1024.0);
  return failed == 0 ? 0 : 1;
}

}  // namespace tirven::bench_ocr_recognize

namespace tirven::bench {

std::span<const Row> ocr_recognize_rows() {
  static constexpr Row kRows[] = {
      {"ocr", "IN.pdf OUT.pdf [--engine builtin|tesseract] [--dpi D] [--jobs N] [--editable] (every page recognised)", 2,
       tirven::bench_ocr_recognize::cmd_ocr, 7},
  };
  return kRows;
}

}  // namespace tirven::bench
