#pragma once
// The Tesseract program installed on the machine as an OCR engine: the page goes to a PNM file in
// a private folder, Tesseract writes TSV on standard output, and the word rows become Words.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr.h"

namespace quorsel_ocr::tesseract {

// The word rows (level 5, text not blank) of Tesseract's TSV output, in row order. Lines are
// numbered from 0 by the first appearance of each (page, block, paragraph, line) key.
std::vector<Word> parse_tsv(std::string_view text);

// The display name from `tesseract --version` output: the first line of standard output, or
// of standard error when that is empty; "Tesseract" when both are empty.
std::string name_from_version(std::string_view out, std::string_view err);
// The codes after the "List of" line of `tesseract --list-langs` output (its standard output
// followed by its standard error), trimmed, without blanks and "osd".
std::vector<std::string> languages_from_list(std::string_view out, std::string_view err);

// The page (RGBA, at least width x height pixels) as a binary PGM when every pixel is grey,
// else a binary PPM; alpha is dropped.
std::vector<std::uint8_t> pnm_of(const Image& image);

// The candidates `find` tries, in order: $TESSERACT when set and absolute, then "tesseract" in
// each absolute folder of PATH.
std::vector<std::filesystem::path> candidates(const char* tesseract_env, const char* path_env);

class Tesseract final : public Engine {
 public:
  explicit Tesseract(std::filesystem::path program) : program_(std::move(program)) {}

  // The first candidate that is an executable regular file; looked up afresh on every call.
  static std::optional<Tesseract> find();

  const std::filesystem::path& program() const noexcept { return program_; }

  std::string name() const override;
  std::vector<std::string> languages() const override;
  std::expected<std::vector<Word>, OcrError> recognize(const Image& image,
                                                       std::span<const std::string> languages) const override;

 private:
  std::filesystem::path program_;
};

}  // namespace quorsel_ocr::tesseract
