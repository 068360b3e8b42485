#pragma once
// One step of a sequence carried out on an opened document: the new file bytes, or a text
// for the user. The document itself is never changed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "actions/sequence.h"
#include "core/document/document.h"
#include "ocr/ocr.h"

namespace quorsel_actions {

// What an export step asks of the export service.
struct ExportRequest {
  std::string extension;  // the format's: docx, xlsx, pptx, html, rtf, txt, xml, png, jpg, tif, bmp
  std::vector<std::size_t> pages;  // empty: every page
  std::string title;               // empty: the document's own
  int image_dpi = 150;
  int jpeg_quality = 85;
  bool one_sheet = false;  // one worksheet per page off
  bool analyze_images = true;
  bool analyze_tables = true;
};

struct ExportFile {
  std::string name;  // without extension
  std::vector<std::uint8_t> bytes;
};

// The export service as the library sees it; the application supplies it.
class ExportEngine {
 public:
  virtual ~ExportEngine() = default;
  virtual std::expected<std::vector<ExportFile>, std::string> export_document(
      const quorsel_core::document::Document& doc, const ExportRequest& request) = 0;
};

// The format's extension for an export step's Format value (either case, a leading dot
// allowed, the usual other spellings of a few); nothing for a format that cannot be made.
std::optional<std::string> export_extension(std::string_view format);

inline constexpr std::string_view kExportUnavailable = "Export is not available yet.";

// What a run supplies beyond the files.
struct RunInputs {
  std::shared_ptr<ExportEngine> exporter;  // none: export steps fail with kExportUnavailable
  std::optional<std::string> password;  // for DocSecurity and for checking an encrypted result;
                                        // never stored in a sequence
  // The engine of the recognition steps; none: they fail with kNoOcrEngine.
  std::shared_ptr<const quorsel_ocr::Engine> ocr;
};

inline constexpr std::string_view kNoOcrEngine = "no OCR engine is installed";

struct ExtraOutput {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// `next_bates` is shared by every file of one run (absent at its start); `notes` collects the
// step's remarks, `extra_outputs` files it makes beside the result.
std::expected<std::vector<std::uint8_t>, std::string> apply(const sequence::Command& command,
                                                            const quorsel_core::document::Document& doc,
                                                            const RunInputs& inputs,
                                                            std::optional<std::uint64_t>& next_bates,
                                                            std::vector<ExtraOutput>& extra_outputs,
                                                            std::vector<std::string>& notes);

}  // namespace quorsel_actions
