#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/print/printing/settings.h"
#include "checks.h"

namespace tirven::fuzz {

std::string check_print(Input input) {
  // The first 16 bytes choose the settings; the text after them is split at the first NUL
  // into a range (also the lpstat -d answer) and the lpstat -e answer.
  std::uint8_t k[16] = {};
  std::memcpy(k, input.data(), std::min<std::size_t>(input.size(), sizeof k));
  const std::string_view rest = input.size() > sizeof k
                                    ? std::string_view(reinterpret_cast<const char*>(input.data()) + sizeof k,
                                                       input.size() - sizeof k)
                                    : std::string_view{};
  const std::size_t nul = rest.find('\0');
  const std::string_view range = rest.substr(0, nul);
  const std::string_view listed = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);

  const std::size_t pages = k[0] % 40;
  const auto parsed = print::parse_range(range, pages);
  if (parsed.size() > 64 * 40 + range.size() * 40) return "print: the range gives more pages than it can name";
  for (std::size_t p : parsed)
    if (p >= pages) return "print: the range names a page past the last";

  const auto names = print::printers_from(listed, range);
  for (const auto& n : names) {
    if (n.empty()) return "print: an empty printer name";
    if (n.find('\n') != std::string::npos) return "print: a printer name holds a line break";
  }
  std::vector<std::string> sorted_names = names;
  std::sort(sorted_names.begin(), sorted_names.end());
  auto again = print::printers_from(listed, {});
  std::sort(again.begin(), again.end());
  if (again != sorted_names) return "print: the default changed which printers are listed";

  print::PrintDialog d;
  d.page_count = pages;
  d.printer = names.empty() ? std::string() : names.front();
  d.copies = 1 + k[1] % 999;
  d.collate = k[2] & 1;
  d.pages = static_cast<print::Pages>(k[3] % 3);
  d.range = std::string(range);
  d.subset = k[4] % 3;
  d.reverse = k[5] & 1;
  d.sizing = static_cast<print::Sizing>(k[6] % 7);
  d.scale = static_cast<float>(k[7]) * 1.6f;
  d.per_sheet = std::array<std::uint32_t, 5>{2, 4, 6, 9, 16}[k[8] % 5];
  d.paper = k[9] % 8;
  d.orientation = k[10] % 3;
  d.two_sided = k[11] % 3;
  d.grayscale = k[12] & 1;
  d.current_page = pages ? k[13] % pages : 0;

  const auto args = d.lp_args();
  // Every option is one argument after its own "-o"; -d and -n each take one.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return "print: an lp flag without its value";
    if (args[i] != "-o" && args[i] != "-d" && args[i] != "-n") return "print: an lp argument that is no flag";
    if (args[i] == "-o" && (args[i + 1].empty() || args[i + 1].find(' ') != std::string::npos))
      return "print: an lp option is not one word";
  }
  // Options only: a printer's name (after -d) may read like one.
  std::vector<std::string_view> options;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2)
    if (args[i] == "-o") options.push_back(args[i + 1]);
  if (d.reordered() || print::composed(d.sizing))
    for (const auto a : options)
      if (a.starts_with("page-ranges=") || a.starts_with("page-set=") || a.starts_with("outputorder="))
        return "print: a job holding its pages also got page options";
  for (const auto a : options)
    if (a.starts_with("page-ranges=")) {
      const auto runs = print::parse_range(a.substr(12), pages);
      if (!std::is_sorted(runs.begin(), runs.end()) || std::adjacent_find(runs.begin(), runs.end()) != runs.end())
        return "print: the page ranges sent are not ascending";
    }
  (void)print::preview_key(d, k[14]);
  (void)d.selected_pages();
  return {};
}

}  // namespace tirven::fuzz
