#pragma once
// Attached files from the user's side: opening one (PDFs in a tab, other files with the
// desktop's application, launchers never), saving one to disk, and the two edits that attach
// a chosen file to the document with the Attach File step and tools.attach that ask for it.
// Every message goes to the application's error text or status line. UI thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/view/page_view/geom.h"
#include "core/annot/annot.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab
namespace tirven::policy {
struct Policy;
}  // namespace tirven::policy

namespace tirven::editors {

// The one launcher check: true when a file of this name (judged as stored and as the safe
// name it is written under) or with these contents could run code if the desktop opened it.
bool refuses_to_open(std::string_view name, std::span<const std::uint8_t> bytes);
// The refusal shown for such a file, naming it.
std::string dangerous_message(std::string_view name);
// The refusal shown for a launch target that could run code, naming it.
std::string launch_refused_message(std::string_view target);

// Why the file a document asks to launch must not be opened, or none when it may: the policy
// turns launching off; it is not a regular file or cannot be read; the launcher check refuses
// its name or its first bytes; or any execute bit is set. Reads at most the first 4 KiB.
std::optional<std::string> launch_refusal(const policy::Policy& policy, const std::filesystem::path& target);

// Opens the launch target with the desktop's application unless launch_refusal refuses it;
// a refusal or a failed start goes to the error dialog. A relative target is taken from the
// folder of the active tab's file and refused when that tab has none.
void launch_file(app::QuorselApp& app, const std::filesystem::path& target);

// Writes the embedded file of the active tab's document into the private attachment folder
// under its safe name and opens it: a PDF as a tab (the tab already showing that file comes
// to the front; being a private copy, it saves only where the user chooses), anything else
// with the desktop's application. Launchers and, while the policy turns launching off,
// non-PDF files are refused with a message; so are a missing or unreadable embedded file and
// a file that cannot be written.
void open_attachment(app::QuorselApp& app, const quorsel_core::annot::FileSpecInfo& info);

// Asks where to save the embedded file (proposing its safe name) and writes it there. Any
// file may be saved, launchers included.
void save_attachment(app::QuorselApp& app, const quorsel_core::annot::FileSpecInfo& info);

// The attachment name for a chosen file: its last path component as text (bytes that are
// not UTF-8 replaced), or "attachment" when the path ends in no normal name.
std::string attachment_name(const std::filesystem::path& path);

// Reads the file and attaches it to the active tab's document at document level, as one
// undoable change that needs the permission to modify the document. False when nothing
// changed (the reason is shown).
bool add_document_attachment(app::QuorselApp& app, const std::filesystem::path& path);

// Reads the file and adds a FileAttachment annotation carrying it on the tab's page, its icon
// hanging from `at` (user space), authored by the author preference; needs the permission to
// annotate. False when nothing changed (the reason is shown).
bool attach_file(app::QuorselApp& app, tab::Tab& tab, std::size_t page, geom::DPoint at,
                 const std::filesystem::path& path);

// The title of the open panel that picks a file to attach.
inline constexpr char kAttachTitle[] = "Attach File";

// The frame's Attach File step: takes the place the Attach File tool recorded, asks for the
// file in an open panel titled "Attach File" and attaches it there on the active tab.
// Cancelling leaves the document as it was. Shows a blocking panel; UI thread only.
void attach_pending(app::QuorselApp& app);

}  // namespace tirven::editors
