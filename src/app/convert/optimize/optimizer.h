#pragma once
// The optimizer's commands and windows: `optimize.open` shows the PDF Optimizer window, where
// the settings are edited, presets applied and preset files loaded and saved; `optimize.reduce` optimizes the active document with
// the Standard settings as a background job and puts the result back into the tab;
// `optimize.audit` measures the active document on a job and the "Audit Space Usage" window
// shows that it is measuring, then the result until it is closed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/optimize/audit.h"
#include "core/optimize/optimize.h"
#include "core/optimize/settings.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::optimizer {

// A finished audit: copies of the tab's title and size at the time, and the rows in order.
struct AuditResult {
  std::string title;
  std::uint64_t total = 0;
  std::vector<quorsel_core::optimize::Usage> rows;
};

// An audit whose job still measures; its window says so.
struct Auditing {
  std::string title;
  std::uint64_t job = 0;
  std::uint64_t serial = 0;  // of the request; an older request's result is not shown
};

struct State {
  std::optional<AuditResult> audit;  // the audit window is shown while present
  std::optional<Auditing> auditing;  // shown instead while present
  std::uint64_t audits = 0;          // requests made
  std::size_t panel = 0;  // 0 Images, 1 Fonts, 2 Discard Objects, 3 Discard User Data, 4 Clean Up
  // The record being edited; the PDF Optimizer window is shown exactly while it is present.
  std::optional<quorsel_core::optimize::Settings> settings;
};

// The block of one image class in the Images panel; `mono` leaves JPEG out.
void class_ui(const char* title, quorsel_core::optimize::ClassSettings& c, bool mono);

// The audit of a document as the window shows it.
AuditResult audit_result(std::string title, const quorsel_core::document::Document& doc);
// A row's share of the total: "12.5%" (one decimal; a total of 0 counts as 1).
std::string share_text(std::uint64_t bytes, std::uint64_t total);

inline constexpr const char* kEncryptedError =
    "Remove the document's security before optimizing it; you can protect the optimized copy again.";
inline constexpr const char* kSignedAlert =
    "This document is digitally signed. Optimizing rewrites the whole file, so the signatures will no "
    "longer be valid for the optimized copy.";
inline constexpr const char* kOptimizedStatus = "Optimized; save to keep the smaller file";
inline constexpr const char* kNotSmallerStatus =
    "The optimized file would not be smaller, so the document was left unchanged.";

// The job item's text: "1.2 MB → 800.0 KB (35% smaller)"; negative when the file grew.
std::string saving_text(const quorsel_core::optimize::Report& report);
// Whether the settings remove something for its own sake (scripts, comments, metadata...), so
// that a result that is not smaller is still wanted.
bool removes_for_its_own_sake(const quorsel_core::optimize::Settings& s);

// Starts the optimization of the active tab's document as a background job: an encrypted one
// shows the error instead, a signed one adds the alert first. Nothing without an active tab.
void start(app::QuorselApp& app, const quorsel_core::optimize::Settings& settings);

// Draws the module's windows; every frame.
void frame(app::QuorselApp& app);

}  // namespace tirven::optimizer
