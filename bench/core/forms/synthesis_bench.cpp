// Widget appearances written for a form that has none:
//   tirven-bench make-form N OUT.pdf [PER_PAGE], synthesize-form IN.pdf OUT.pdf

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "classic_file.h"
#include "core/document/document.h"
#include "core/forms/synthesis.h"
#include "core/syntax/writer.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// Writes a form of N fields, 50 to a page unless PER_PAGE says otherwise (more than 50 are laid
// out as 12-point boxes, 40 to a row), alternately text fields and combo boxes, each with a
// value and no appearance, under NeedAppearances true: input for synthesize-form.
int cmd_make_form(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  const long per_page = args.size() > 2 ? std::strtol(args[2].c_str(), nullptr, 10) : 50;
  if (n <= 0 || per_page <= 0 || per_page > 2000) return 2;
  const auto kPerPage = static_cast<std::uint32_t>(per_page);
  const bool small = kPerPage > 50;
  const auto fields = static_cast<std::uint32_t>(n);
  const auto [pages, first_field, last] = form_numbers(fields, kPerPage);
  auto page_num = [](std::uint32_t i) { return 4 + 2 * i; };
  ClassicFile file(last + 1);
  obj::Array all = put_form_catalog(file, pages, fields, first_field);
  file.obj(3, obj::Dict()
                  .with("Fields", std::move(all))
                  .with("NeedAppearances", true)
                  .with("DA", obj::Object::string("/Helv 0 Tf 0 g"))
                  .with("DR", helv_form_resources()));
  put_form_pages(file, pages, kPerPage, fields, first_field);
  for (std::uint32_t f = 0; f < fields; ++f) {
    const std::uint32_t k = f % kPerPage;
    const double x = small ? 6 + 15.0 * (k % 40) : 36 + 280.0 * (k % 2);
    const double y = small ? 772 - 15.0 * (k / 40) : 740 - 28.0 * (k / 2);
    const double w = small ? 12 : 260, h = small ? 12 : 20;
    const std::string name = "field" + std::to_string(f);
    obj::Dict d = obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Widget"))
                      .with("Rect", obj::Object::rect({x, y, x + w, y + h}))
                      .with("P", obj::ObjRef{page_num(f / kPerPage), 0})
                      .with("F", 4)
                      .with("T", obj::Object::string(name))
                      .with("MK", obj::Dict().with("BC", obj::Array{obj::Object(0.0)}));
    if (f % 2 == 0) {
      d.set("FT", obj::Object::name("Tx"));
      d.set("V", obj::Object::string("Value of " + name));
    } else {
      d.set("FT", obj::Object::name("Ch"));
      d.set("Ff", 0x20000);
      d.set("Opt", obj::Array{obj::Array{obj::Object::string("a"), obj::Object::string("First choice")},
                              obj::Array{obj::Object::string("b"), obj::Object::string("Second choice")}});
      d.set("V", obj::Object::string("b"));
    }
    file.obj(first_field + f, d);
  }
  if (!file.finish(last, args[1])) return 1;
  std::printf("make-form fields=%u pages=%u bytes=%zu\n", fields, pages, file.out.size());
  return 0;
}

// Open, write every widget's appearance as one update (as a tab's display copy does), save.
// The total is the whole job, open to written file.
int cmd_synthesize_form(std::span<const std::string> args) {
  const auto total_start = Clock::now();
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  const auto start = Clock::now();
  auto out = forms::synthesize_widget_appearances(*doc);
  const double synth_ms = ms_since(start);
  if (!out) {
    std::fprintf(stderr, "synthesize: %s\n", out.error().message().c_str());
    return 1;
  }
  const std::span<const std::uint8_t> bytes = *out ? std::span<const std::uint8_t>(**out) : doc->data()->span();
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) return 1;
  std::printf("synthesize-form changed=%d bytes=%zu open_ms=%.3f synthesize_ms=%.3f total_ms=%.3f peak_mib=%.1f\n",
              *out ? 1 : 0, bytes.size(), open_ms, synth_ms, ms_since(total_start), peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> synthesis_rows() {
  static constexpr Row kRows[] = {
      {"make-form", "N OUT.pdf [PER_PAGE]", 2, cmd_make_form, 1},
      {"synthesize-form", "IN.pdf OUT.pdf", 2, cmd_synthesize_form},
  };
  return kRows;
}

}  // namespace tirven::bench
