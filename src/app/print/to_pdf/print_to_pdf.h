#pragma once
// Print to PDF: the service that turns a PDF the print system made into a finished, titled,
// stamped, optimized and optionally protected file (`tirven --print-to-pdf FILE --title T`,
// run before any window exists), its settings file print-to-pdf.json, the print dialog entry
// that starts it, and the settings window of the command "create.print_to_pdf".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/document/tabs/json.h"

namespace tirven::app {
class QuorselApp;
class FileDialogs;
}  // namespace tirven::app
namespace tirven::protect::store {
class Keeper;
}  // namespace tirven::protect::store

namespace tirven::print_to_pdf {

// The PDF/A values are still read from older settings files; nothing converts to PDF/A, so
// the window does not offer them and the service refuses them.
enum class Preset { Standard, HighQuality, SmallestFileSize, PdfA1b, PdfA2b };
inline constexpr Preset kPresets[] = {Preset::Standard, Preset::HighQuality, Preset::SmallestFileSize};
inline bool is_pdfa(Preset p) { return p == Preset::PdfA1b || p == Preset::PdfA2b; }
std::string_view preset_name(Preset p);   // the JSON string: "SmallestFileSize"
std::string_view preset_label(Preset p);  // the window's label

struct TargetPrompt {
  friend bool operator==(const TargetPrompt&, const TargetPrompt&) = default;
};
struct TargetDocuments {
  friend bool operator==(const TargetDocuments&, const TargetDocuments&) = default;
};
struct TargetFolder {
  std::filesystem::path folder;
  friend bool operator==(const TargetFolder&, const TargetFolder&) = default;
};
using Target = std::variant<TargetPrompt, TargetDocuments, TargetFolder>;

enum class IfExists { Overwrite, NumericSuffix, Prompt };

struct Settings {
  Preset preset = Preset::Standard;
  Target target = TargetPrompt{};
  IfExists if_exists = IfExists::NumericSuffix;
  bool open_after = true;
  std::string watermark;  // blank: none
  std::string header;     // centred; may hold placeholders such as "<<date>>"
  std::string footer;
  std::string security_policy;  // empty: none

  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view kSettingsFile = "print-to-pdf.json";
inline constexpr std::string_view kEntryName = "Save as Tirven PDF";
inline constexpr const char* kNotMacos = "The print dialog entry is available on macOS.";
inline constexpr const char* kPdfANotOffered =
    "This program does not convert to PDF/A. Choose another preset in Print to PDF Settings.";

// The file's text strictly read: a wrong type, an unknown variant, a repeated key, bad JSON or
// trailing text is an error; unknown keys are skipped and missing ones take their default.
std::expected<Settings, json::Error> parse_settings(std::string_view text);
// The eight keys in order, two-space indent. A folder path that is not UTF-8 cannot be written.
std::expected<std::string, std::string> write_settings(const Settings& s);
// The stored settings; the defaults when there is no settings folder or the file does not read.
Settings load();

// ---- the service

// What `handle` ended with: the file written, nothing (a save dialog was cancelled), or why
// nothing was written.
struct Written {
  std::filesystem::path path;
};
struct Cancelled {};
using Outcome = std::variant<Written, Cancelled, std::string>;

// The output file's title: the argument trimmed when not blank, else the Info title when not
// blank, else the printed file's stem, else "Printed".
std::string choose_title(const std::optional<std::string>& argument, const std::string& info_title,
                         const std::filesystem::path& printed);
// The user's Documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else HOME's "Documents");
// none without HOME.
std::optional<std::filesystem::path> documents_dir();

// Where the file goes in `folder`: stem.pdf when free, else as `if_exists` says; none asks.
std::optional<std::filesystem::path> folder_candidate(const std::filesystem::path& folder, const std::string& stem,
                                                      IfExists if_exists);

// The save dialog, proposing stem + ".pdf" in the start folder when one is given.
std::optional<std::filesystem::path> ask_path(app::FileDialogs& dialogs,
                                              const std::optional<std::filesystem::path>& start,
                                              const std::string& stem);

// The whole service over the stored settings and policies. After a successful write its notes
// go to standard error and into `notes`, for the caller to show where the user looks. When no
// one `can_ask` (the print queue's backend), a target that would ask is the Documents folder
// (made when missing) and a name in use is numbered.
Outcome handle(const std::filesystem::path& printed, const std::optional<std::string>& title,
               app::FileDialogs& dialogs, std::vector<std::string>& notes, bool can_ask = true);
// The same over given settings and policy keeper; the notes are returned instead of printed.
Outcome handle_with(const Settings& settings, const std::filesystem::path& printed,
                    const std::optional<std::string>& title, app::FileDialogs& dialogs,
                    protect::store::Keeper& keeper, std::vector<std::string>& notes);

// ---- the print dialog entry

// QUORSEL_PDF_SERVICES_DIR when set; nothing else here is read by a print dialog.
std::optional<std::filesystem::path> services_dir();
// The entry script for the executable's path.
std::string entry_text(std::string_view executable);
std::expected<std::filesystem::path, std::string> install();
std::optional<std::filesystem::path> installed();

// ---- the settings window

struct State {
  std::optional<Settings> editing;  // the window is shown while present
  std::optional<std::string> message;
  std::vector<std::string> policy_names;  // the password policies offered, read when it opened
};

// Draws the settings window while it is open and carries out its buttons; every frame.
void frame(app::QuorselApp& app);

}  // namespace tirven::print_to_pdf
