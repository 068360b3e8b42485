#pragma once
// Printing the part of a page that is on screen, printing many files on one printer as a
// background job (the Batch Print window), and handing the document to the mail program.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/private_folder.h"
#include "app/view/page_view/geom.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::jobs {
struct JobCtx;
}  // namespace tirven::jobs
namespace tirven::tab {
struct Tab;
}  // namespace tirven::tab

namespace tirven::print_extra {

// The Batch Print window's contents while it is open.
struct Batch {
  std::vector<std::filesystem::path> paths;  // in the order added
  std::vector<std::string> printers;         // the default first; read when the window opened
  std::size_t selected = 0;
  std::uint32_t copies = 1;
  bool two_sided = false;
};

struct State {
  std::optional<Batch> batch;  // the window is shown while present
  // The folders of the copies handed to the mail program: it may read them until it sends,
  // so they go when the program ends.
  std::vector<platform::os::PrivateFolder> mail_copies;
  // The jobs handing copies to the mail program; the status line tells how each ended.
  std::vector<std::uint64_t> mail_jobs;
  // The tab print_bytes opened only to print, and the tab that was current before it: when its
  // Print window closes without printing or saving, the tab goes and that one is current again.
  struct PrintOnly {
    std::uint64_t tab = 0;
    std::optional<std::uint64_t> back_to;
    bool used = false;  // a print or save job started from the window
  };
  std::optional<PrintOnly> print_only;
};

inline constexpr const char* kMailJob = "Send by E-mail";
inline constexpr const char* kMailOpened = "A new e-mail message with the document attached was opened";

inline constexpr const char* kPrintForbidden = "Printing is not allowed by this document's security settings.";
inline constexpr const char* kNeedsPassword = "the file needs a password to open";

// Draws the Batch Print window while a batch is open, and starts its job.
void frame(app::QuorselApp& app);

// Opens the bytes as a new untitled tab under the title (opened with the password when one is
// given) and runs the Print command on it. Cancelling that Print window closes the tab again.
void print_bytes(app::QuorselApp& app, std::vector<std::uint8_t> bytes, std::string_view title,
                 std::optional<std::string> password = {});

// ---- the visible portion

// The part of the laid-out page inside the view, in the page's user space (normalised), or
// the status text saying why there is none.
std::expected<quorsel_core::obj::Rect, std::string> visible_portion(const geom::PageXf& page, const geom::Rect& view);
// A new PDF of that one page cropped to the rectangle; from an encrypted document it is
// protected as the source: its open password, a random permissions password, its P bits.
std::expected<std::vector<std::uint8_t>, quorsel_core::Error> portion_bytes(const quorsel_core::document::Document& doc,
                                                                            std::size_t page,
                                                                            const quorsel_core::obj::Rect& rect);

// ---- batch printing

// The PDF files directly in the folder (extension "pdf" in any case), sorted by path;
// nothing for a folder that cannot be read.
std::vector<std::filesystem::path> folder_pdfs(const std::filesystem::path& folder);
// The printer index shown and used: the selected one, limited to the last.
std::size_t printer_index(const Batch& batch);
// lp's arguments for one file.
std::vector<std::string> lp_arguments(const std::string& printer, std::uint32_t copies, bool two_sided,
                                      const std::filesystem::path& file);
// Why the file must not go to the printer (it does not open without a password, does not
// open at all, or forbids printing); none when it may.
std::optional<std::string> refusal(const std::filesystem::path& file);
// The job title: "Print 3 file(s) on Office".
std::string job_title(std::size_t files, std::string_view printer);

struct BatchJob {
  std::vector<std::filesystem::path> paths;
  std::string printer;
  std::uint32_t copies = 1;
  bool two_sided = false;
  std::chrono::milliseconds lp_limit = std::chrono::seconds(60);
};
// The job's body: each file checked, then handed to lp, one item per file.
std::expected<void, std::string> print_files(jobs::JobCtx& ctx, const BatchJob& job);

// ---- e-mail

// The name the mailed file is given: the path's stem, else the tab's title, made safe, ".pdf".
std::string mail_file_name(const tab::Tab& tab);
// Percent-encoding of every byte but letters, digits, "-", ".", "_" and "~".
std::string percent_encoded(std::string_view text);
// The message's subject: the path's stem with its controls made spaces, as every mail header.
std::string mail_subject(const std::filesystem::path& file);
// "mailto:?subject=" and that subject, encoded.
std::string mailto_address(const std::filesystem::path& file);

// The programs of the hand-off and how long each is waited for.
struct MailTools {
  std::string email;  // xdg-email
  std::string open;   // xdg-open, for the address without the attachment
  std::chrono::milliseconds limit = std::chrono::seconds(10);
};
std::expected<MailTools, std::string> system_mail_tools();

// A new message of the mail program with the file attached; when the mail tool gives up, the
// mailto address without the attachment. The error says why neither could be opened.
std::expected<void, std::string> compose_mail(const std::filesystem::path& file);
std::expected<void, std::string> compose_mail(const std::filesystem::path& file, const MailTools& tools);

// The tab's current bytes as its save would write them (a certificate-protected tab's in its
// protected form) in a new private folder "tirven-mail-XXXXXX" (0700) of `root` (the system's
// temporary folder when empty) as a 0600 file. The folder goes with the value.
struct MailCopy {
  platform::os::PrivateFolder folder;
  std::filesystem::path file;
};
std::expected<MailCopy, std::string> write_mail_copy(const tab::Tab& tab, const std::filesystem::path& root = {});

}  // namespace tirven::print_extra
