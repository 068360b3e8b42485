#include "core/optimize/tidy.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorsel_core::optimize {

namespace {

using content::Op;

// Operators that only set one part of the state; the key groups those that set the same part.
std::optional<std::string_view> state_key(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kKeys{{
      {"w", "w"},   {"J", "J"},   {"j", "j"},   {"M", "M"},   {"d", "d"},   {"ri", "ri"}, {"i", "i"},
      {"g", "fill"}, {"rg", "fill"}, {"k", "fill"}, {"sc", "fill"}, {"scn", "fill"},
      {"G", "stroke"}, {"RG", "stroke"}, {"K", "stroke"}, {"SC", "stroke"}, {"SCN", "stroke"},
      {"Tc", "Tc"}, {"Tw", "Tw"}, {"Tz", "Tz"},
  }};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kText{{
      {"TL", "TL"}, {"Tf", "Tf"}, {"Tr", "Tr"}, {"Ts", "Ts"}}};
  for (const auto& [name, key] : kKeys)
    if (name == op) return key;
  for (const auto& [name, key] : kText)
    if (name == op) return key;
  return std::nullopt;
}

bool path_operator(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re";
}

bool colour_operator(std::string_view op) {
  return op == "g" || op == "rg" || op == "k" || op == "sc" || op == "scn" || op == "G" || op == "RG" ||
         op == "K" || op == "SC" || op == "SCN";
}

// Operators that change no state this pass tracks.
bool neutral(std::string_view op) {
  static constexpr std::array<std::string_view, 28> kNeutral{
      "m", "l",  "c",  "v",  "y",  "h",  "re", "S",   "s",   "f",  "F",  "f*", "B",  "B*",
      "b", "b*", "n",  "W",  "W*", "BT", "ET", "Td",  "TD",  "Tm", "T*", "Tj", "TJ", "Do"};
  static constexpr std::array<std::string_view, 11> kMore{"'", "\"", "sh", "BI", "BMC", "BDC", "EMC",
                                                          "MP", "DP", "BX", "EX"};
  for (std::string_view n : kNeutral)
    if (n == op) return true;
  for (std::string_view n : kMore)
    if (n == op) return true;
  return false;
}

// What this pass knows of one operator; no key for an operator that sets no tracked part.
struct OpInfo {
  std::optional<std::string_view> key;
  bool path = false, colour = false, neutral = false;
};

// An operator name of one to three bytes as one number, its length included; 0 for any other.
constexpr std::uint32_t packed(std::string_view op) noexcept {
  if (op.empty() || op.size() > 3) return 0;
  std::uint32_t v = static_cast<std::uint32_t>(op.size()) << 24;
  for (std::size_t i = 0; i < op.size(); ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(op[i])) << (8 * i);
  return v;
}

// Every operator the tables above name is one to three bytes long: classifying an operation
// compares numbers instead of running through the tables' strings.
OpInfo classify(std::string_view op) {
  struct Entry {
    std::uint32_t code;
    OpInfo info;
  };
  static const std::vector<Entry> kEntries = [] {
    std::vector<Entry> out;
    for (std::string_view name : {"w", "J", "j", "M", "d", "ri", "i", "g", "rg", "k", "sc", "scn", "G", "RG", "K",
                                  "SC", "SCN", "Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts", "m", "l", "c", "v", "y",
                                  "h", "re", "S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n", "W", "W*", "BT",
                                  "ET", "Td", "TD", "Tm", "T*", "Tj", "TJ", "Do", "'", "\"", "sh", "BI", "BMC",
                                  "BDC", "EMC", "MP", "DP", "BX", "EX"})
      out.push_back({packed(name), OpInfo{state_key(name), path_operator(name), colour_operator(name), neutral(name)}});
    return out;
  }();
  const std::uint32_t code = packed(op);
  if (code != 0)
    for (const Entry& e : kEntries)
      if (e.code == code) return e.info;
  return {};
}

}  // namespace

// Named, not anonymous: Tidier's state, which lives across calls, holds them.
namespace tidy_state {

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1;
};

struct State {
  Matrix m;
  std::map<std::string_view, content::Op> set;  // state key -> the operation that last set it
};

}  // namespace tidy_state

namespace {

using tidy_state::Matrix;
using tidy_state::State;

std::optional<double> number(const obj::Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return *r;
  return std::nullopt;
}

// The value kept to `decimals` places; an Int when that is whole.
obj::Object rounded(const obj::Object& o, int decimals) {
  const double* r = o.as_real();
  if (!r || !std::isfinite(*r)) return o;
  // The powers a tidying asks for, worked out once.
  static const std::array<double, 23> kPowers = [] {
    std::array<double, 23> t{};
    for (int i = 0; i < 23; ++i) t[static_cast<std::size_t>(i)] = std::pow(10.0, i);
    return t;
  }();
  const double scale = decimals >= 0 && decimals < 23 ? kPowers[static_cast<std::size_t>(decimals)] : std::pow(10.0, decimals);
  const double scaled = std::round(*r * scale);
  if (!(std::fabs(scaled) < 9e15)) return o;
  // Dividing by the exact power gives the double nearest the decimal, which writes shortest.
  const double v = scaled / scale;
  if (std::trunc(v) == v && std::fabs(v) <= 2147483647.0) return obj::Object(static_cast<std::int64_t>(v));
  return obj::Object(v);
}

// rounded, but a width or dash length is never made 0: that means the thinnest line the device
// can draw, or a dash of no length.
obj::Object positive_rounded(const obj::Object& o, int decimals) {
  obj::Object r = rounded(o, decimals);
  return r == obj::Object(0) && o != obj::Object(0) ? o : r;
}

// A whole Real as the Int the writer makes of it, through arrays and dictionaries, so that the
// operations compare equal to their own writing read back.
void normalise(obj::Object& o) {
  if (const double* r = o.as_real()) {
    if (std::isfinite(*r) && std::trunc(*r) == *r && std::fabs(*r) <= 2147483647.0)
      o = obj::Object(static_cast<std::int64_t>(*r));
  } else if (obj::Array* a = o.as_array()) {
    for (obj::Object& e : *a) normalise(e);
  } else if (obj::Dict* d = o.as_dict()) {
    for (std::size_t i = 0; i < d->size(); ++i) normalise(d->value_at(i));
  }
}

// The fewest decimals that keep a point within `tolerance` when both of its coordinates move by
// half a step under `m`: |m·δ| <= |m|_F · |δ|, with |δ| <= step / √2.
std::optional<int> decimals_for(const Matrix& m, double tolerance) {
  const double norm = std::sqrt(m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d);
  if (!std::isfinite(norm) || norm <= 0 || tolerance <= 0) return std::nullopt;
  const double need = std::ceil(std::log10(norm / (std::sqrt(2.0) * tolerance)));
  if (!(need <= 10)) return std::nullopt;
  return need < 0 ? 0 : static_cast<int>(need);
}

void concat(Matrix& m, const std::vector<obj::Object>& operands) {
  if (operands.size() != 6) {
    m = Matrix{1e300, 0, 0, 1e300};  // unknown from here: nothing is rounded
    return;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    const auto n = number(operands[static_cast<std::size_t>(i)]);
    if (!n) {
      m = Matrix{1e300, 0, 0, 1e300};
      return;
    }
    v[i] = *n;
  }
  // The new matrix is the operands' one followed by the current one.
  m = Matrix{v[0] * m.a + v[1] * m.c, v[0] * m.b + v[1] * m.d, v[2] * m.a + v[3] * m.c, v[2] * m.b + v[3] * m.d};
}

}  // namespace

Tidying tidying(const Settings& s) {
  const auto kept = [](const ClassSettings& c) { return c.compression == Compression::Retain && !c.downsample; };
  if (kept(s.colour) && kept(s.grey) && kept(s.mono)) return Tidying{0.001, false};
  return Tidying{};
}

struct Tidier::Stack {
  std::vector<tidy_state::State> states = std::vector<tidy_state::State>(1);
};

Tidier::Tidier(const Tidying& how) : how_(how), stack_(std::make_unique<Stack>()) {}
Tidier::~Tidier() = default;

std::vector<Op> tidy(std::vector<Op> ops, const Tidying& how) { return Tidier(how)(std::move(ops)); }

std::vector<Op> Tidier::operator()(std::vector<Op> ops) {
  const Tidying& how = how_;
  std::vector<tidy_state::State>& stack = stack_->states;
  std::size_t kept = 0;  // kept operations are moved down in place, so that no copy is held
  // Path after path is drawn under one matrix: its decimals are worked out once.
  std::optional<Matrix> last_matrix;
  std::optional<int> last_decimals;
  const auto decimals_of = [&](const Matrix& m) {
    if (!last_matrix || std::memcmp(&*last_matrix, &m, sizeof m) != 0) {
      last_matrix = m;
      last_decimals = decimals_for(m, how.tolerance);
    }
    return last_decimals;
  };
  for (Op& op : ops) {
    for (obj::Object& o : op.operands) normalise(o);
    State& now = stack.back();
    const std::string_view name = op.op;
    const OpInfo info = classify(name);
    if (name == "q") {
      stack.push_back(now);
    } else if (name == "Q") {
      if (stack.size() > 1) stack.pop_back();
      else stack.back() = State{Matrix{1e300, 0, 0, 1e300}, {}};  // unbalanced: nothing known
    } else if (name == "cm") {
      concat(now.m, op.operands);
    } else if (info.path || name == "w" || name == "d") {
      if (const auto decimals = decimals_of(now.m)) {
        // An error in a dash's length adds up along the path: lengths keep two decimals more.
        const int places = name == "d" ? *decimals + 2 : *decimals;
        for (obj::Object& o : op.operands) {
          if (obj::Array* a = o.as_array()) {
            for (obj::Object& e : *a) e = positive_rounded(e, places);
          } else {
            o = info.path ? rounded(o, places) : positive_rounded(o, places);
          }
        }
      }
    } else if (how.round_colours && info.colour) {
      for (obj::Object& o : op.operands) o = rounded(o, 3);
    }

    if (const auto key = info.key) {
      const auto it = now.set.find(*key);
      if (it != now.set.end() && it->second == op) continue;  // already so
      now.set.insert_or_assign(*key, op);
    } else if (name == "cs") {
      now.set.erase("fill");
    } else if (name == "CS") {
      now.set.erase("stroke");
    } else if (name == "\"") {
      // Sets word and character spacing before it shows its string.
      now.set.erase("Tw");
      now.set.erase("Tc");
    } else if (name == "gs") {
      // A parameter dictionary may set line, dash and font state: only colours stay known.
      std::erase_if(now.set, [](const auto& e) { return e.first != "fill" && e.first != "stroke"; });
    } else if (name != "q" && name != "Q" && name != "cm" && !info.neutral) {
      now.set.clear();
    }
    if (&ops[kept] != &op) ops[kept] = std::move(op);
    ++kept;
  }
  ops.resize(kept);
  return ops;
}

}  // namespace quorsel_core::optimize
