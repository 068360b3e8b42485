#include "app/print/to_pdf/pdf_printer.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/write/persist.h"
#include "platform/os/process.h"
#include "platform/os/program_finder.h"

namespace tirven::pdf_printer {

namespace {

namespace fs = std::filesystem;
namespace os = platform::os;

// The queue's printer description: the backend takes PDF, so a printed PDF reaches it as it
// was printed (not fitted to a paper size) and anything else is turned into PDF by CUPS's
// filters first; no printer language goes around it.
constexpr std::string_view kPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TIRVNPDF.PPD"
*Manufacturer: "Tirven"
*Product: "(Tirven PDF)"
*ModelName: "Tirven PDF"
*ShortNickName: "Tirven PDF"
*NickName: "Tirven PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "100"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageSize Legal/Legal: "<</PageSize[612 1008]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageRegion Legal/Legal: "<</PageSize[612 1008]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/Letter: "0 0 612 792"
*ImageableArea Legal/Legal: "0 0 612 1008"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*PaperDimension Legal/Legal: "612 1008"
)ppd";

// `text` in single quotes for the shell.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::expected<os::RunResult, std::string> lpadmin(const std::vector<std::string>& args) {
  static const std::array<fs::path, 3> kFolders{"/usr/sbin", "/usr/bin", "/sbin"};
  const auto program = os::find_in("lpadmin", kFolders);
  if (!program) return std::unexpected(std::string("lpadmin is not installed (the CUPS client programs)"));
  os::SpawnOptions options;
  options.argv = {program->string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // CUPS_SERVER and the locale come with the environment.
  for (char** e = environ; e && *e; ++e) options.env.emplace_back(*e);
  os::Watch watch;
  watch.timeout = std::chrono::seconds(60);
  auto ran = os::run(options, watch);
  if (!ran) return std::unexpected("lpadmin could not be run: " + ran.error());
  return ran;
}

std::string first_line(std::string_view text) {
  const auto end = text.find('\n');
  return std::string(quorsel_core::utf8::trim_white_space(text.substr(0, end)));
}

}  // namespace

fs::path backend_dir() {
  if (const char* bin = std::getenv("CUPS_SERVERBIN"); bin && *bin) return fs::path(bin) / "backend";
  return "/usr/lib/cups/backend";
}

std::string backend_text(std::string_view executable) {
  const std::string exe = shell_quoted(quorsel_core::utf8::decode_lossy(executable));
  std::string t;
  t += "#!/bin/sh\n";
  t += "# Installed by Tirven (tirven --install-pdf-printer): the backend of the \"Tirven PDF\" print\n";
  t += "# queue. CUPS runs it as root (mode 0700) with: job-id user title copies options [file]. It\n";
  t += "# becomes the job's user before Tirven sees the job, never runs Tirven as root, and reads no\n";
  t += "# path from the job but the spool file CUPS names.\n";
  t += "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n";
  t += "export PATH\n";
  t += "umask 077\n";
  t += "if [ $# -eq 0 ]; then\n";
  t += "  echo 'direct tirven-pdf \"Tirven PDF\" \"Tirven PDF\"'\n";
  t += "  exit 0\n";
  t += "fi\n";
  t += "if [ $# -lt 5 ] || [ $# -gt 6 ]; then\n";
  t += "  echo 'Usage: tirven-pdf job-id user title copies options [file]' >&2\n";
  t += "  exit 1\n";
  t += "fi\n";
  t += "# A job that cannot be saved is cancelled; the queue goes on.\n";
  t += "refuse() {\n";
  t += "  echo \"ERROR: Tirven PDF: $1\" >&2\n";
  t += "  exit 5\n";
  t += "}\n";
  t += "user=$2\n";
  t += "title=$3\n";
  t += "case $user in\n";
  t += "  '' | -* | *[!A-Za-z0-9._-]*) refuse 'the job names no user it can save for' ;;\n";
  t += "esac\n";
  t += "entry=$(getent passwd \"$user\") || refuse \"there is no account $user\"\n";
  t += "uid=$(printf '%s\\n' \"$entry\" | cut -d: -f3)\n";
  t += "home=$(printf '%s\\n' \"$entry\" | cut -d: -f6)\n";
  t += "case $uid in '' | *[!0-9]*) refuse \"the account $user has no number\" ;; esac\n";
  t += "# Root and the system's own accounts get no files made for them.\n";
  t += "[ \"$uid\" -ge 1000 ] && [ \"$uid\" -ne 65534 ] || refuse \"$user is not an account that prints to PDF\"\n";
  t += "[ -d \"$home\" ] && [ \"$(stat -c %u \"$home\")\" = \"$uid\" ] || refuse \"$user has no home folder of its own\"\n";
  t += "# The job goes into a folder only root can enter until both are handed to the user.\n";
  t += "dir=$(mktemp -d /tmp/tirven-pdf.XXXXXXXX) || refuse 'no temporary folder'\n";
  t += "if [ $# -eq 6 ]; then cat -- \"$6\"; else cat; fi > \"$dir/job.pdf\" || { rm -rf -- \"$dir\"; refuse 'the job could not be read'; }\n";
  t += "chown -- \"$uid\" \"$dir/job.pdf\" && chown -- \"$uid\" \"$dir\" || { rm -rf -- \"$dir\"; refuse 'the job could not be handed over'; }\n";
  t += "saved=$(runuser -u \"$user\" -- env -i HOME=\"$home\" USER=\"$user\" LOGNAME=\"$user\" PATH=/usr/bin:/bin \\\n";
  t += "  QUORSEL_HEADLESS=1 QUORSEL_NO_REMOTE=1 " + exe + " --print-to-pdf \"$dir/job.pdf\" --title \"$title\" 2>&1)\n";
  t += "status=$?\n";
  t += "runuser -u \"$user\" -- rm -rf -- \"$dir\"\n";
  t += "[ $status -eq 0 ] || refuse \"$(printf '%s' \"$saved\" | tail -n 1)\"\n";
  t += "echo \"INFO: Tirven PDF: $(printf '%s' \"$saved\" | tail -n 1)\" >&2\n";
  t += "exit 0\n";
  return t;
}

std::expected<std::string, std::string> install() {
  auto exe = os::self_executable();
  if (!exe) return std::unexpected("the program's own path is not known: " + exe.error());
  const fs::path backend = backend_dir() / std::string(kBackend);
  const std::string text = backend_text(*exe);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (auto saved = quorsel_core::persist::save(backend, bytes); !saved)
    return std::unexpected(backend.string() + " could not be written: " + saved.error().message() +
                           (::geteuid() != 0 ? " (adding a print queue needs root)" : ""));
  // 0700: CUPS runs the backend as root, which it needs to become the job's user.
  std::error_code ec;
  fs::permissions(backend, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(backend.string() + " could not be made executable: " + ec.message());
  // lpadmin copies the description into the scheduler's own folder.
  char folder[] = "/tmp/tirven-ppd.XXXXXX";
  if (!::mkdtemp(folder)) return std::unexpected(std::string("no temporary folder for the printer description"));
  const fs::path ppd = fs::path(folder) / "tirven-pdf.ppd";
  const std::vector<std::uint8_t> ppd_bytes(kPpd.begin(), kPpd.end());
  auto ppd_saved = quorsel_core::persist::save(ppd, ppd_bytes);
  std::expected<os::RunResult, std::string> added = std::unexpected(std::string());
  if (ppd_saved) {
    fs::permissions(fs::path(folder), fs::perms(0755), fs::perm_options::replace, ec);
    fs::permissions(ppd, fs::perms(0644), fs::perm_options::replace, ec);
    added = lpadmin({"-p", std::string(kQueue), "-E", "-v", std::string(kBackend) + ":/", "-D", std::string(kDescription),
                     "-o", "printer-is-shared=false", "-P", ppd.string()});
  }
  fs::remove_all(fs::path(folder), ec);
  if (!ppd_saved) return std::unexpected("the printer description could not be written: " + ppd_saved.error().message());
  if (!added) return std::unexpected(added.error());
  if (added->outcome != os::RunResult::Outcome::Exited || added->status.signaled || added->status.code != 0)
    return std::unexpected("lpadmin refused the queue: " + first_line(added->err));
  return "Added the print queue \u201c" + std::string(kDescription) + "\u201d (" + std::string(kQueue) +
         "); its jobs are saved by Print to PDF as the user who printed them.";
}

std::expected<std::string, std::string> remove() {
  auto removed = lpadmin({"-x", std::string(kQueue)});
  if (!removed) return std::unexpected(removed.error());
  const bool gone = removed->outcome == os::RunResult::Outcome::Exited && !removed->status.signaled &&
                    (removed->status.code == 0 || removed->err.find("does not exist") != std::string::npos);
  if (!gone) return std::unexpected("lpadmin could not remove the queue: " + first_line(removed->err));
  std::error_code ec;
  const fs::path backend = backend_dir() / std::string(kBackend);
  fs::remove(backend, ec);
  if (ec) return std::unexpected(backend.string() + " could not be removed: " + ec.message());
  return "Removed the print queue \u201c" + std::string(kDescription) + "\u201d.";
}

}  // namespace tirven::pdf_printer
