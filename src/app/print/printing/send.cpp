#include "app/print/printing/send.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/write/persist.h"
#include "platform/os/printing.h"

namespace tirven::print {

namespace {

std::string trimmed_text(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Output as UTF-8 with every invalid byte replaced.
std::string valid_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_temporary(std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string name = (folder / "tirven-print-XXXXXX.pdf").string();
  // mkstemps: O_CREAT | O_EXCL, mode 0600, never an existing file nor a link.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return std::unexpected(std::system_category().message(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return std::unexpected(std::system_category().message(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(name.c_str());
    return std::unexpected(std::system_category().message(err));
  }
  return std::filesystem::path(name);
}

Sent send_to_printer(const quorsel_core::document::Document& doc, const PrintDialog& d,
                     std::chrono::milliseconds limit, const Stage& stage) {
  if (d.selected_pages().empty()) return {false, "No pages to print."};
  if (stage && !stage("Composing the job")) return {false, std::string(kPrintStopped)};
  auto job = job_bytes(doc, d, JobFor::Printer);
  if (!job) return {false, "Could not prepare the document for printing: " + job.error().message()};
  // Once lp has the file the job is the print system's; stopping is only sensible before.
  if (stage && !stage("Sending to the printer")) return {false, std::string(kPrintStopped)};
  auto file = write_temporary(job->bytes);
  if (!file) return {false, file.error()};
  auto args = d.lp_args();
  args.push_back(file->string());
  const auto ran = platform::os::printing::run_tool("lp", args, limit);
  // The scheduler keeps its own copy once lp has returned.
  std::error_code ec;
  std::filesystem::remove(*file, ec);
  if (!ran) return {false, "The system print command is not available: " + ran.error()};
  using Outcome = platform::os::RunResult::Outcome;
  if (ran->outcome != Outcome::Exited) return {false, "The system print command did not answer in time."};
  if (ran->status.signaled || ran->status.code != 0) return {false, "Printing failed: " + valid_utf8(ran->err)};
  Sent sent{true, trimmed_text(valid_utf8(ran->out))};
  if (sent.status.empty()) sent.status = "Sent to printer";
  if (const auto note = incomplete_note(job->incomplete_pages); !note.empty()) sent.status += " " + note;
  return sent;
}

std::expected<void, std::string> save_job(const quorsel_core::document::Document& doc, const PrintDialog& d,
                                          const std::filesystem::path& path, const Stage& stage) {
  if (stage && !stage("Composing the job")) return std::unexpected(std::string(kPrintStopped));
  auto job = job_bytes(doc, d, JobFor::File);
  if (!job) return std::unexpected("Could not prepare the document for printing: " + job.error().message());
  if (stage && !stage("Writing the file")) return std::unexpected(std::string(kPrintStopped));
  // The job is drawn from the document's bytes: none of it is kept once its file lost some.
  auto options = quorsel_core::persist::user_document();
  options.source = doc.data().get();
  if (auto saved = quorsel_core::persist::save(path, job->bytes, options); !saved)
    return std::unexpected(saved.error().message());
  return {};
}

}  // namespace tirven::print
