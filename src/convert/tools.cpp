#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "convert/convert.h"
#include "platform/os/process.h"
#include "platform/os/program_finder.h"
#include "platform/os/sandbox.h"

namespace quorsel_convert {

namespace tools_detail {

namespace os = tirven::platform::os;

constexpr unsigned kNobody = 65534;

ConvertError failed(std::string detail) { return ConvertError{ConvertError::Kind::Failed, std::move(detail), 0}; }
ConvertError io_error(std::string text) { return ConvertError{ConvertError::Kind::Io, std::move(text), 0}; }

std::optional<std::filesystem::path> soffice_override() {
  const char* value = std::getenv("QUORSEL_SOFFICE");
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  // A relative value would depend on the working folder.
  if (!path.is_absolute() || !os::is_executable_file(path)) return std::nullopt;
  return path;
}

}  // namespace tools_detail

std::string Tool::label() const {
  switch (kind) {
    case LibreOffice: return "LibreOffice";
    case Wkhtmltopdf: return "wkhtmltopdf";
    case Textutil: return "macOS textutil";
    case Browser: break;
  }
  const std::string name = program.filename().string();
  if (name.empty()) return "Browser";
  return valid_utf8(name) ? name : "Browser";
}

std::string ConvertError::message() const {
  switch (kind) {
    case Kind::NoConverter:
      return "no converter for " + text +
             " is installed; install LibreOffice (www.libreoffice.org) or a Chromium-based browser";
    case Kind::Unsupported: return text + " is not a supported input";
    case Kind::Failed: return "the converter failed: " + text;
    case Kind::TimedOut: return "the converter did not finish within " + std::to_string(seconds) + " seconds";
    case Kind::Io: return text;
  }
  return text;
}

std::optional<std::filesystem::path> first_existing(std::span<const std::filesystem::path> candidates) {
  return tirven::platform::os::first_executable(candidates);
}

std::optional<std::filesystem::path> in_path(std::string_view name) {
  return tirven::platform::os::find_program(name);
}

std::vector<Tool> detect() {
  namespace fs = std::filesystem;
  std::vector<Tool> tools;
  auto office = tools_detail::soffice_override();
  if (!office) {
    static const std::array<fs::path, 3> kOffice{"/usr/bin/soffice", "/usr/bin/libreoffice", "/usr/local/bin/soffice"};
    office = first_existing(kOffice);
  }
  if (!office) office = in_path("soffice");
  if (office) tools.push_back(Tool{Tool::LibreOffice, *office});

  static const std::array<fs::path, 3> kBrowsers{"/usr/bin/chromium", "/usr/bin/chromium-browser",
                                                 "/usr/bin/google-chrome"};
  auto browser = first_existing(kBrowsers);
  if (!browser) browser = in_path("chromium");
  if (browser) tools.push_back(Tool{Tool::Browser, *browser});

  static const std::array<fs::path, 2> kWk{"/usr/local/bin/wkhtmltopdf", "/usr/bin/wkhtmltopdf"};
  auto wk = first_existing(kWk);
  if (!wk) wk = in_path("wkhtmltopdf");
  if (wk) tools.push_back(Tool{Tool::Wkhtmltopdf, *wk});
  return tools;
}

std::expected<TempDir, ConvertError> TempDir::create() {
  auto folder = tirven::platform::os::PrivateFolder::create({}, "quorsel-convert-");
  if (!folder) return std::unexpected(tools_detail::io_error(folder.error()));
  return TempDir(std::move(*folder));
}

std::expected<void, ConvertError> run(const Command& command, std::uint64_t limit_secs,
                                      const std::filesystem::path& folder, const Reach& reach) {
  namespace os = tirven::platform::os;
  if (os::available_sandbox() != os::SandboxKind::Bubblewrap)
    return std::unexpected(
        tools_detail::failed("it runs only inside bubblewrap, which does not work on this computer"));
  os::SpawnOptions options;
  options.argv.push_back(command.program.string());
  options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
  // Our own environment stays ours: the converter gets the search path, the locale and a home
  // of its own inside the conversion's folder.
  options.env = os::environment_subset({}, true);
  // Only the absolute folders of our search path: a converter that starts helpers by name
  // must not find one planted in the working folder.
  std::string path;
  if (const char* ours = std::getenv("PATH"))
    for (const auto& folder : os::search_folders(ours)) path += (path.empty() ? "" : ":") + folder.string();
  options.env.push_back("PATH=" + (path.empty() ? std::string("/usr/local/bin:/usr/bin:/bin") : path));
  for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) options.env.push_back(std::string(name) + "=" + folder.string());
  options.limits.no_core = true;
  // Started inside the sandbox, a missing program would look like a failed conversion.
  if (!os::is_executable_file(command.program))
    return std::unexpected(tools_detail::io_error(command.program.string() + " cannot be run"));
  os::Confinement confinement;
  // The system's programs are there already (and may be links, which cannot be bound over).
  if (!command.program.string().starts_with("/usr/")) confinement.read_only.push_back(command.program);
  if (reach.input_folder) confinement.read_only.push_back(*reach.input_folder);
  confinement.work_dir = folder;
  confinement.network = reach.network;
  // With the host's network come its abstract sockets, an X server's among them.
  confinement.no_unix_sockets = reach.network;
  confinement.private_tmp = true;
  confinement.proc = true;
  // Their own settings and the alternatives their launchers go through; the account files
  // name the id they run as (nobody's).
  confinement.read_only_try = {"/etc/libreoffice", "/etc/chromium", "/etc/chromium.d", "/etc/alternatives",
                               "/etc/passwd", "/etc/group"};
  confinement.user_id = tools_detail::kNobody;
  if (auto confined = os::confine(options, os::SandboxKind::Bubblewrap, confinement); !confined)
    return std::unexpected(tools_detail::failed(confined.error()));
  os::Watch watch;
  watch.timeout = std::chrono::seconds(limit_secs);
  watch.poll = std::chrono::milliseconds(50);
  watch.max_capture = 64u << 10;  // the tail, where the last line is
  auto result = os::run(options, watch);
  if (!result) return std::unexpected(tools_detail::io_error(result.error()));
  if (result->outcome == os::RunResult::Outcome::TimedOut)
    return std::unexpected(ConvertError{ConvertError::Kind::TimedOut, {}, limit_secs});
  if (result->outcome == os::RunResult::Outcome::Exited && !result->status.signaled && result->status.code == 0)
    return {};
  std::string line = last_line(result->err);
  return std::unexpected(tools_detail::failed(line.empty() ? "exit status" : line));
}

std::expected<std::vector<std::uint8_t>, ConvertError> read_pdf(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(tools_detail::failed("no PDF was produced"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(tools_detail::failed("no PDF was produced"));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxOutputBytes)
    return std::unexpected(tools_detail::failed("the output is too large"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<std::uint8_t, 1 << 16> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(tools_detail::failed("no PDF was produced"));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxOutputBytes)
      return std::unexpected(tools_detail::failed("the output is too large"));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  if (bytes.size() < 4 || bytes[0] != '%' || bytes[1] != 'P' || bytes[2] != 'D' || bytes[3] != 'F')
    return std::unexpected(tools_detail::failed("the output is not a PDF"));
  return bytes;
}

}  // namespace quorsel_convert
