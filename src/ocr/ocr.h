#pragma once
// The records every part of text recognition shares: the engine interface, a word as an engine
// reports it and as a page stores it, the settings and per-page outcomes of a run, and the OCR
// error; with the language check made before a run and the number format of the text layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/content/images.h"
#include "core/syntax/error.h"

namespace quorsel_ocr {

// One word as an engine reports it, in image pixels (origin at the top-left pixel corner, y
// growing downward).
struct Word {
  std::string text;
  std::optional<float> confidence;  // percent, 0 to 100; absent when the engine gives none
  std::array<double, 4> bbox{};     // left, top, right, bottom
  std::uint32_t line = 0;           // words of one text line share it
};

struct Vec2 {
  double x = 0;
  double y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// One recognised word stored with a page, in the page's default user space (y up).
struct PageWord {
  std::string text;                 // trimmed, never empty as recognition writes it
  std::optional<float> confidence;  // copied from the Word
  Vec2 origin;                      // start of the baseline
  Vec2 run;                         // along the baseline from the start to the end of the word
  Vec2 rise;                        // from the baseline up to the top of the word's box
  std::uint32_t line = 0;
  friend bool operator==(const PageWord&, const PageWord&) = default;
};

// The settings of one run.
struct Options {
  std::vector<std::string> languages;
  float dpi = 300;
  float suspect_below = 60;
  bool include_text_pages = false;
  bool editable = false;
};

// What happened to one page of a run.
struct Recognized {
  std::size_t words = 0;
  std::size_t suspects = 0;
  friend bool operator==(const Recognized&, const Recognized&) = default;
};
struct Skipped {
  friend bool operator==(const Skipped&, const Skipped&) = default;
};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
using PageOutcome = std::variant<Recognized, Skipped, Failed, Cancelled>;

// The error of every OCR operation; message() is the complete display text.
class OcrError {
 public:
  enum class Kind { Pdf, Message, MissingLanguage };

  static OcrError pdf(quorsel_core::Error e) { return OcrError(Kind::Pdf, std::move(e)); }
  static OcrError message(std::string text) { return OcrError(Kind::Message, std::move(text)); }
  static OcrError missing_language(std::string code) { return OcrError(Kind::MissingLanguage, std::move(code)); }

  Kind kind() const noexcept { return kind_; }
  // The document error of Pdf; nothing for the other kinds.
  const quorsel_core::Error* pdf_error() const noexcept { return std::get_if<quorsel_core::Error>(&payload_); }
  // The text of Message, or the language code of MissingLanguage.
  const std::string* text() const noexcept { return std::get_if<std::string>(&payload_); }
  std::string message() const;

  friend bool operator==(const OcrError&, const OcrError&) = default;

 private:
  using Payload = std::variant<std::string, quorsel_core::Error>;
  OcrError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

// A page image as rendered for recognition: 8-bit RGBA, rows from the top.
using Image = quorsel_core::images::Rgba;

// What every OCR engine implements. One engine object is shared between the UI thread and job
// threads, so every operation must be safe to call from any thread at any time.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  // The language codes the engine can recognise now, in its own order.
  virtual std::vector<std::string> languages() const = 0;
  virtual std::expected<std::vector<Word>, OcrError> recognize(const Image& image,
                                                               std::span<const std::string> languages) const = 0;
};

// Succeeds when the engine lists every requested code (exact, case-sensitive); else
// MissingLanguage with the first code it lacks. No requested code always succeeds.
std::expected<void, OcrError> check_languages(const Engine& engine, std::span<const std::string> languages);

// The number to the nearest thousandth, trailing zeros and then a trailing point removed:
// 0.5, 612, -3.25, 1.235; 0.0004 gives 0 and -0.0004 gives -0.
std::string fmt(double value);

// A list of engine words from JSON: an array of objects with "text" (string), "bbox" (four
// numbers), "line" (unsigned) and an optional, possibly null, "confidence"; other keys are
// ignored. The message says what was wrong.
std::expected<std::vector<Word>, OcrError> words_from_json(std::string_view text);

}  // namespace quorsel_ocr
