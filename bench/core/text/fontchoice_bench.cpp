// The font choice for new text on its first use in a process: the font database's load, then
// the faces chosen for a line in each of several scripts and for a character no face has:
//   tirven-bench font-choice
// Figures are this process's own CPU time (not wall-clock), so a busy machine does not move them.

#include <time.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/text/fonts.h"
#include "core/text/unifont.h"
#include "rows.h"

namespace tirven::bench_fontchoice {

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Line {
  const char* script;
  const char* text;
};

constexpr Line kLines[] = {
    {"devanagari", "नमस्ते दुनिया"},
    {"arabic", "اللغة العربيّة"},
    {"hebrew", "שלום עולם"},
    {"japanese", "日本語のテキスト"},
    {"korean", "한국어 텍스트"},
    {"chinese", "中文文本"},
    {"thai", "ภาษาไทย"},
    {"greek", "Καλημέρα κόσμε"},
    {"russian", "Привет мир"},
    {"vietnamese", "Tiếng Việt"},
    {"ethiopic", "ሰላም ለዓለም"},
    {"georgian", "გამარჯობა"},
    {"mixed", "नमस्ते 中文 שלום"},
    {"unassigned", "\u0378"},
};

}  // namespace

int cmd_font_choice(std::span<const std::string>) {
  const double start = cpu_ms();
  const std::size_t faces = quorsel_core::fonts::system_fonts().faces().size();
  const double loaded = cpu_ms();
  std::printf("font-choice database faces=%zu cpu_ms=%.3f\n", faces, loaded - start);
  double choosing = 0;
  for (const Line& line : kLines) {
    const double before = cpu_ms();
    const auto choice = quorsel_core::unifont::fonts_for_text(line.text);
    const double spent = cpu_ms() - before;
    choosing += spent;
    std::string names;
    for (const auto& f : choice.fonts) names += (names.empty() ? "" : ",") + f.name;
    std::printf("font-choice %s faces=%s missing=%zu cpu_ms=%.3f\n", line.script, names.empty() ? "-" : names.c_str(),
                choice.missing.size(), spent);
  }
  std::printf("font-choice total cpu_ms=%.3f choosing_cpu_ms=%.3f\n", cpu_ms() - start, choosing);
  return 0;
}

}  // namespace tirven::bench_fontchoice

namespace tirven::bench {

std::span<const Row> fontchoice_rows() {
  static constexpr Row kRows[] = {
      {"font-choice", "", 0, tirven::bench_fontchoice::cmd_font_choice},
  };
  return kRows;
}

}  // namespace tirven::bench
