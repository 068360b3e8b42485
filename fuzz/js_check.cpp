#include <chrono>
#include <string>
#include <string_view>

#include "checks.h"
#include "core/syntax/json.h"
#include "js/records.h"
#include "js/runtime.h"

namespace tirven::fuzz {

namespace {

std::vector<quorsel_js::FieldData> fuzz_form() {
  quorsel_js::FieldData a;
  a.name = "a";
  a.kind = "Text";
  a.value = std::string("12");
  quorsel_js::FieldData box;
  box.name = "g.box";
  box.kind = "Checkbox";
  box.value = std::string("Yes");
  box.states = {"Yes"};
  box.export_values = {"1"};
  quorsel_js::FieldData list;
  list.name = "g.list";
  list.kind = "List";
  list.value = std::vector<std::string>{"x"};
  list.options = {{"x", "X"}, {"y", "Y"}};
  return {a, box, list};
}

// Every record of an outcome reads back from its own writing as itself.
std::string records_round_trip(const quorsel_js::Outcome& o) {
  for (const auto& f : o.fields) {
    std::string text;
    quorsel_js::write_field(text, f);
    auto back = quorsel_js::read_field(text);
    if (!back) return "records: a changed record does not read back: " + back.error();
    if (!(*back == f)) return "records: a changed record reads back as another";
  }
  return {};
}

}  // namespace

std::string check_js(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  // Up to the first NUL a script, after it an outcome text for the prelude to hand back.
  const std::size_t nul = text.find('\0');
  const std::string script(text.substr(0, nul));
  const std::string outcome_text = nul == std::string_view::npos ? std::string() : std::string(text.substr(nul + 1));

  const quorsel_js::Limits limits{.budget = std::chrono::milliseconds(50), .heap_bytes = 16u << 20};
  // Each call (the state, the script, the outcome) has the budget, in wall time; the runtime
  // measures the longest in processor time, which a busy machine only lowers and a slow build
  // lengthens only by what runs between two of the engine's looks at the clock.
  const auto bound = limits.budget + quorsel_js::kBudgetSlack;

  quorsel_js::Runtime rt(limits);
  quorsel_js::EventData e;
  e.name = "Keystroke";
  e.target_name = "a";
  e.value = "12";
  e.change = "3";
  e.sel_start = e.sel_end = 2;
  const quorsel_js::Outcome o = rt.run_event({}, fuzz_form(), e, script);
  if (rt.longest_call() > bound) return "runtime: a run went past its budget";
  if (!o.error.empty() && (o.console.empty() || o.console.back() != o.error) &&
      o.value != e.value)
    return "runtime: a failed run neither reports its error nor falls back";
  if (auto r = records_round_trip(o); !r.empty()) return r;

  // The runtime goes on after whatever the script did, within its budget again.
  (void)rt.console_eval({}, fuzz_form(), "1 + 2");
  if (rt.longest_call() > bound) return "runtime: the next call went past its budget";

  // An outcome text of the prelude's: read strictly, or refused with a message.
  if (!outcome_text.empty()) {
    quorsel_js::Runtime fresh(limits);
    // As a string literal of the script: bytes that are not UTF-8 become U+FFFD, and the line
    // separators, which the engine's literals refuse, are escaped.
    std::string literal;
    quorsel_core::json::write_string(literal, outcome_text);
    for (const auto& [sep, esc] : {std::pair{"\u2028", "\\u2028"}, std::pair{"\u2029", "\\u2029"}}) {
      for (std::size_t at = literal.find(sep); at != std::string::npos; at = literal.find(sep, at + 6))
        literal.replace(at, std::string_view(sep).size(), esc);
    }
    const auto handed = quorsel_core::json::parse(literal);
    if (!handed || handed->kind != quorsel_core::json::Value::Kind::String) return "literal: the outcome text was not written as a string";
    const auto given = fresh.run_event({}, fuzz_form(), e,
                                       "__quorsel_take_outcome = function () { return " + literal + "; };");
    if (fresh.longest_call() > bound) return "runtime: handing back an outcome went past its budget";
    auto read = quorsel_js::read_outcome(handed->text);
    if (read) {
      if (!given.error.empty()) return "outcome: a readable text made the run fail: " + given.error;
      if (auto r = records_round_trip(*read); !r.empty()) return r;
    } else if (given.error.empty() || !given.rc || given.value != e.value) {
      return "outcome: an unreadable text did not give the fallback";
    }
  }
  return {};
}

}  // namespace tirven::fuzz
