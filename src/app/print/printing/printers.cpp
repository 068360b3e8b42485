#include <chrono>

#include "app/document/tabs/tab.h"
#include "app/print/printing/settings.h"
#include "platform/os/printing.h"

namespace tirven::print {

PrintDialog PrintDialog::open(const tab::Tab& tab) { return defaults(*tab.display, tab.page, list_printers()); }

std::vector<std::string> list_printers() {
  using platform::os::RunResult;
  namespace printing = platform::os::printing;
  const auto listed = printing::run_tool("lpstat", {"-e"}, std::chrono::seconds(5));
  if (!listed || listed->outcome != RunResult::Outcome::Exited) return {};
  const auto def = printing::run_tool("lpstat", {"-d"}, std::chrono::seconds(5));
  const bool have_default = def && def->outcome == RunResult::Outcome::Exited;
  return printers_from(listed->out, have_default ? std::string_view(def->out) : std::string_view{});
}

}  // namespace tirven::print
