// tirven: the desktop PDF viewer and editor.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/document/files/datafiles.h"
#include "app/document/files/early_open.h"
#include "app/shell/commands/open_params.h"
#include "app/shell/remote/remote.h"
#include "app/document/safety/diagnostics.h"
#include "app/document/settings/prefs.h"
#include "app/print/to_pdf/pdf_printer.h"
#include "app/print/to_pdf/print_to_pdf.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/shell/window/startup.h"
#include "app/document/precheck/isolation.h"
#include "platform/audio/audio.h"

namespace {

void print_line(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
}

}  // namespace

int main(int argc, char** argv) {
  // The document check's self-test and its worker come before anything else is set up; a
  // missing argument after the role is passed as empty text.
  const char* role_arg = argc >= 3 ? argv[2] : "";
  if (argc >= 2 && std::strcmp(argv[1], "--check-isolated") == 0) tirven::isolation::check_main(role_arg);
  if (argc >= 2 && std::strcmp(argv[1], "--document-worker") == 0) tirven::isolation::worker_main(role_arg, argc >= 4 ? argv[3] : "");

  namespace op = tirven::open_params;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto command_line = op::parse_args(args);
  if (!command_line) {
    // Help and argument errors both go to standard output; only help is a success.
    print_line(stdout, command_line.error());
    return command_line.error().starts_with("Usage") ? 0 : 2;
  }

  tirven::diagnostics::install_panic_hook();
  // ALSA complains on every start of a machine without a sound card; those lines belong in the log.
  tirven::platform::audio::set_log([](const std::string& line) { tirven::diagnostics::record("audio.alsa", line); });
  tirven::prefs::migrate_old_config_dir();

  using PdfPrinter = op::CommandLine::PdfPrinter;
  if (command_line->pdf_printer != PdfPrinter::Leave) {
    const auto done = command_line->pdf_printer == PdfPrinter::Install ? tirven::pdf_printer::install()
                                                                      : tirven::pdf_printer::remove();
    if (!done) {
      print_line(stderr, "error: " + done.error());
      return 1;
    }
    print_line(stdout, *done);
    return 0;
  }

  std::optional<std::string> first_status;
  if (command_line->print_to_pdf) {
    // Run by the print system with no window yet: a failure must be seen, never a weaker file.
    // Headless (the print queue's backend) nobody can be asked and no window opens.
    tirven::app::ZenityDialogs dialogs;
    const bool headless = std::getenv("QUORSEL_HEADLESS") != nullptr;
    const bool can_ask = std::getenv("QUORSEL_SCRIPT") == nullptr && !headless;
    std::vector<std::string> notes;
    auto outcome =
        tirven::print_to_pdf::handle(*command_line->print_to_pdf, command_line->title, dialogs, notes, !headless);
    if (const auto* failure = std::get_if<std::string>(&outcome)) {
      print_line(stderr, "error: " + *failure);
      if (can_ask) dialogs.show({tirven::app::BoxKind::Error, "Print to PDF", *failure, {"OK"}, 0, 0});
      return 1;
    }
    const auto* written = std::get_if<tirven::print_to_pdf::Written>(&outcome);
    if (!written) return 0;
    // Whoever printed never sees standard error: the notes go to the window's status line, or
    // to a message box when no window opens.
    std::string noted;
    for (const auto& note : notes) noted += (noted.empty() ? "" : " ") + note;
    if (headless || !tirven::print_to_pdf::load().open_after) {
      print_line(stdout, written->path.string());
      if (!noted.empty() && can_ask)
        dialogs.show({tirven::app::BoxKind::Info, "Print to PDF", written->path.string() + ": " + noted, {"OK"}, 0, 0});
      return 0;
    }
    if (!noted.empty()) first_status = noted;
    command_line->files.push_back({written->path, {}});
  }

  if (!command_line->remote.empty()) {
    // A line break would end the request line early and send the rest as a second command.
    for (const auto& command : command_line->remote) {
      if (command.find_first_of("\r\n") != std::string::npos) {
        print_line(stderr, "error: a command cannot contain a line break");
        return 1;
      }
    }
    const auto replies = tirven::remote::send(command_line->remote);
    if (!replies) {
      print_line(stderr, "error: " + replies.error());
      return 1;
    }
    bool failed = false;
    for (const auto& reply : *replies) {
      if (!reply) {
        failed = true;
        print_line(stderr, "error: " + reply.error());
      } else if (!reply->empty()) {
        print_line(stdout, *reply);
      }
    }
    return failed ? 1 : 0;
  }

  // A running instance takes the files and comes to the front; this process then ends, and
  // says which files it could not open there (nothing else would show it).
  if (!command_line->new_instance && std::getenv("QUORSEL_SCRIPT") == nullptr) {
    if (const auto replies = tirven::remote::send(op::handoff_commands(*command_line))) {
      bool failed = false;
      for (const auto& reply : *replies) {
        if (reply) continue;
        failed = true;
        print_line(stderr, "error: " + reply.error());
      }
      return failed ? 1 : 0;
    }
  }

  // The files named are read and checked from here on, beside the window's set-up; only a
  // single file opened on its first page can show that page before its tab.
  {
    std::vector<std::filesystem::path> checked;
    for (const auto& file : command_line->files)
      if (!tirven::datafiles::is_data_file(file.first)) checked.push_back(file.first);
    const bool plain = command_line->files.size() == 1 && command_line->files[0].second.to_fragment().empty();
    tirven::app::early_open::start(checked, plain ? tirven::app::early_open::kPictureWidth : 0);
  }

  const int status = tirven::startup::run(std::move(command_line->files), std::move(first_status));
  // When the window could not be made, the checks started above still run: they end first.
  tirven::app::early_open::stop_all();
  return status;
}
