#pragma once
// The built-in OCR engine: Tesseract's LSTM recogniser in this process, through libtesseract.
// Models are <code>.traineddata files in one folder; English is required.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr.h"

namespace quorsel_ocr::neural {

// The folder the tesseract-ocr-eng package fills; its files are trusted as they are.
std::filesystem::path package_models_dir();

// Whether the folder holds eng.traineddata as a regular file (symbolic links followed).
bool models_present(const std::filesystem::path& folder);

// The language codes of the folder's model files: "eng" first, then the others by name;
// "osd" (orientation only) is left out.
std::vector<std::string> languages_in(const std::filesystem::path& folder);

// The program that checks a model file for check_model_file; found beside this program by
// default. For tests and packagings that place it elsewhere.
void set_check_program(std::filesystem::path program);

// Loads the model file in a child process (libtesseract aborts the whole process on some
// damaged files) and recognises a small test image with it. Fails with "not a usable OCR
// model: {}" when the child refuses, crashes or runs out of time.
std::expected<void, OcrError> check_model_file(const std::filesystem::path& file);

class NeuralEngine final : public Engine {
 public:
  // Checks the folder's model files that are not the package's (each once per path, size and
  // modification time) and loads English once. Fails with "the OCR model {} could not be
  // loaded: {}".
  static std::expected<std::shared_ptr<NeuralEngine>, OcrError> load(const std::filesystem::path& folder);

  std::string name() const override { return "Tesseract LSTM"; }
  std::vector<std::string> languages() const override { return languages_; }
  // One libtesseract instance per thread and language list (it is not reentrant), made on the
  // thread's first page.
  std::expected<std::vector<Word>, OcrError> recognize(const Image& image,
                                                       std::span<const std::string> languages) const override;

  NeuralEngine(std::filesystem::path folder, std::vector<std::string> languages, std::uint64_t id)
      : folder_(std::move(folder)), languages_(std::move(languages)), id_(id) {}

 private:
  std::filesystem::path folder_;
  std::vector<std::string> languages_;
  std::uint64_t id_;
};

// The check program's work: exit status 0 when the model loads and recognises, 2 otherwise.
int check_model_main(const char* file);

}  // namespace quorsel_ocr::neural
