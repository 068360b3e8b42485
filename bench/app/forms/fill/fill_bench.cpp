// Values put into a form as an import and as a user does, its scripts run, saved:
//   tirven-bench fill FORM.pdf OUT.pdf, make-calc-form N OUT.pdf, form-calc IN.pdf NAME=VALUE OUT.pdf [--split]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/forms/fill/form_fill.h"
#include "app/forms/scripts/script_host.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "classic_file.h"
#include "core/document/document.h"
#include "core/syntax/writer.h"
#include "quiet_toolkit.h"
#include "rows.h"
#include "whole_run.h"

namespace {

using namespace quorsel_core;
using namespace tirven::bench;

// The application over a quiet toolkit and scripted dialogs, with `doc` (opened from `path`) as
// its one, active tab.
struct OneTabApp {
  tirven::bench::QuietToolkit kit;
  tirven::app::ScriptedDialogs dialogs;
  tirven::app::QuorselApp app{kit, dialogs, dialogs};

  OneTabApp(document::Document doc, const std::string& path) {
    app.tabs.emplace_back(std::move(doc), app.prefs, std::filesystem::path(path));
    app.active = 0;
  }
};

// `values` applied to the app's first tab as one batch, then the tab's incremental save to
// `out`, their times in apply_ms and save_ms; the reason after `command` on standard error when
// either fails.
bool apply_and_save(tirven::app::QuorselApp& app, const tirven::form_fill::ValuePairs& values, const std::string& out,
                    const char* command, double& apply_ms, double& save_ms) {
  auto start = Clock::now();
  if (!tirven::form_fill::apply_values(app, values, {})) {
    std::fprintf(stderr, "%s: %s\n", command, app.status.text.value_or("failed").c_str());
    return false;
  }
  apply_ms = ms_since(start);
  start = Clock::now();
  auto saved = app.tabs[0].save_checked(std::filesystem::path(out), true);
  if (!saved) {
    std::fprintf(stderr, "%s: %s\n", command, saved.error().message().c_str());
    return false;
  }
  save_ms = ms_since(start);
  return true;
}

// One batch of values into every field of a form (text fields "Filled N", choice fields their
// first option), as an import does: one apply_values, then the incremental save.
int cmd_fill(std::span<const std::string> args) {
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  OneTabApp one(std::move(*doc), args[0]);
  auto& app = one.app;
  auto start = Clock::now();
  tirven::form_fill::ValuePairs values;
  for (const auto& f : quorsel_core::forms::fields(*app.tabs[0].doc)) {
    if (f.kind == quorsel_core::forms::FieldKind::Text)
      values.emplace_back(f.name, quorsel_core::forms::FieldValue::of_text("Filled " + f.name));
    else if (!f.options.empty())
      values.emplace_back(f.name, quorsel_core::forms::FieldValue::of_list({f.options.front().first}));
  }
  const double read_ms = ms_since(start);
  double apply_ms = 0, save_ms = 0;
  if (!apply_and_save(app, values, args[1], "fill", apply_ms, save_ms)) return 1;
  std::printf("fill values=%zu open_ms=%.3f fields_ms=%.3f apply_ms=%.3f save_ms=%.3f peak_mib=%.1f\n", values.size(),
              open_ms, read_ms, apply_ms, save_ms, peak_mib());
  return 0;
}

// Writes a form of N number inputs in0.. (value 0) and N calculated fields sum0.., each the sum
// of two inputs (in_i and in_i+1, wrapping) shown with two decimals, 50 fields to a page, the
// sums in calculation order: input for form-calc.
int cmd_make_calc_form(std::span<const std::string> args) {
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n <= 0) return 2;
  constexpr std::uint32_t kPerPage = 50;
  const auto inputs = static_cast<std::uint32_t>(n);
  const std::uint32_t fields = 2 * inputs;
  const auto [pages, first_field, last] = form_numbers(fields, kPerPage);
  auto page_num = [](std::uint32_t i) { return 4 + 2 * i; };
  ClassicFile file(last + 1);
  obj::Array all = put_form_catalog(file, pages, fields, first_field);
  obj::Array order;
  for (std::uint32_t f = inputs; f < fields; ++f) order.emplace_back(obj::ObjRef{first_field + f, 0});
  file.obj(3, obj::Dict()
                  .with("Fields", std::move(all))
                  .with("CO", std::move(order))
                  .with("DA", obj::Object::string("/Helv 0 Tf 0 g"))
                  .with("DR", helv_form_resources()));
  put_form_pages(file, pages, kPerPage, fields, first_field);
  const auto js = [](const std::string& script) {
    return obj::Dict::typed("Action").with("S", obj::Object::name("JavaScript")).with("JS", obj::Object::string(script));
  };
  for (std::uint32_t f = 0; f < fields; ++f) {
    const std::uint32_t k = f % kPerPage;
    const double x = 36 + 280.0 * (k % 2), y = 740 - 28.0 * (k / 2);
    const bool sum = f >= inputs;
    const std::uint32_t i = sum ? f - inputs : f;
    const std::string name = (sum ? "sum" : "in") + std::to_string(i);
    obj::Dict d = obj::Dict::typed("Annot")
                      .with("Subtype", obj::Object::name("Widget"))
                      .with("FT", obj::Object::name("Tx"))
                      .with("Rect", obj::Object::rect({x, y, x + 260, y + 20}))
                      .with("P", obj::ObjRef{page_num(f / kPerPage), 0})
                      .with("F", 4)
                      .with("T", obj::Object::string(name))
                      .with("DA", obj::Object::string("/Helv 10 Tf 0 g"))
                      .with("V", obj::Object::string("0"));
    const std::string shown = "AFNumber_Format(2, 0, 0, 0, \"\", true);";
    if (sum) {
      const std::string sources = "in" + std::to_string(i) + ", in" + std::to_string((i + 1) % inputs);
      d.set("AA", obj::Dict()
                      .with("C", js("AFSimple_Calculate(\"SUM\", \"" + sources + "\");"))
                      .with("F", js(shown)));
    } else {
      d.set("AA", obj::Dict().with("K", js("AFNumber_Keystroke(2, 0, 0, 0, \"\", true);")).with("F", js(shown)));
    }
    file.obj(first_field + f, d);
  }
  if (!file.finish(last, args[1])) return 1;
  std::printf("make-calc-form inputs=%u fields=%u pages=%u bytes=%zu\n", inputs, fields, pages, file.out.size());
  return 0;
}

// One value into a form whose scripts calculate (make-calc-form), the calculations run in
// order with the real script host, then saved incrementally.
int cmd_form_calc(std::span<const std::string> args) {
  const auto eq = args[1].find('=');
  if (eq == std::string::npos) return 2;
  double open_ms = 0;
  auto doc = open_timed(args[0], open_ms);
  if (!doc) return 1;
  OneTabApp one(std::move(*doc), args[0]);
  auto& app = one.app;
  tirven::js_host::ScriptHost host(app);
  app.js_host = &host;
  // With --split, the parts measured apart (a runtime of its own, the state made once more),
  // which a whole-process timing must leave out.
  const bool split = args.size() > 3 && args[3] == "--split";
  if (args.size() > 3 && !split) return 2;
  double prelude_ms = 0, state_ms = 0;
  std::size_t record_count = 0, state_bytes = 0;
  auto start = Clock::now();
  if (split) {
    // The runtime's own cost: a context with the prelude evaluated.
    { quorsel_js::Runtime probe; }
    prelude_ms = ms_since(start);
    // The state of every field as one run hands it in.
    start = Clock::now();
    const auto records = tirven::js_host::field_data(quorsel_core::forms::fields(*app.tabs[0].doc));
    const std::string state = quorsel_js::state_json(tirven::js_host::doc_data(app.tabs[0]), records, {});
    state_ms = ms_since(start);
    record_count = records.size();
    state_bytes = state.size();
  }
  const tirven::form_fill::ValuePairs values = {
      {args[1].substr(0, eq), quorsel_core::forms::FieldValue::of_text(args[1].substr(eq + 1))}};
  double apply_ms = 0, save_ms = 0;
  if (!apply_and_save(app, values, args[2], "form-calc", apply_ms, save_ms)) return 1;
  if (split)
    std::printf("form-calc fields=%zu state_bytes=%zu prelude_ms=%.3f state_ms=%.3f ", record_count, state_bytes,
                prelude_ms, state_ms);
  else
    std::printf("form-calc ");
  std::printf("open_ms=%.3f apply_ms=%.3f save_ms=%.3f peak_mib=%.1f\n", open_ms, apply_ms, save_ms, peak_mib());
  return 0;
}

}  // namespace

namespace tirven::bench {

std::span<const Row> fill_rows() {
  static constexpr Row kRows[] = {
      {"fill", "FORM.pdf OUT.pdf (every field given a value, saved incrementally)", 2, cmd_fill},
      {"make-calc-form", "N OUT.pdf (N inputs, N sums of two of them)", 2, cmd_make_calc_form},
      {"form-calc",
       "IN.pdf NAME=VALUE OUT.pdf [--split] (one value in, calculated by the form's scripts, saved; --split also "
       "times the prelude and the state apart)",
       3, cmd_form_calc, 1},
  };
  return kRows;
}

}  // namespace tirven::bench
