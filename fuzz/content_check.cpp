#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/content/content.h"

namespace tirven::fuzz {
namespace {

using namespace quorsel_core;

bool white(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Whether image data written as "ID <data>\nEI\n" reads back as that data: the parser stops at
// the first "EI" with white space on both sides (or the end after it), so data holding such an
// "EI" cannot be framed; the writer documents that loss.
bool framed(const obj::Bytes& data) {
  std::string s = " ";
  s.append(data.begin(), data.end());
  s += "\nEI\n";
  const std::string_view in = s;
  for (std::size_t k = in.find("EI", 1); k != std::string_view::npos; k = in.find("EI", k + 1)) {
    if (white(in[k - 1]) && (k + 2 == in.size() || white(in[k + 2]))) return k == data.size() + 2;
  }
  return false;
}

std::string text(const obj::Bytes& b) { return std::string(b.begin(), b.end()); }

// Equality where a NaN real counts as itself: "nan" reads as NaN, which differs from itself
// under ==, yet two readings of it are the same reading. Dictionaries compare in order, as
// two readings of the same bytes keep it.
bool same_value(const obj::Object& a, const obj::Object& b) {
  if (a.kind() != b.kind()) return false;
  if (const double* x = a.as_real()) return (std::isnan(*x) && std::isnan(*b.as_real())) || *x == *b.as_real();
  if (const obj::Array* x = a.as_array()) return std::ranges::equal(*x, *b.as_array(), same_value);
  if (const obj::Dict* x = a.as_dict()) {
    return std::ranges::equal(x->entries(), b.as_dict()->entries(), [](const auto& e, const auto& f) {
      return e.key == f.key && same_value(e.value, f.value);
    });
  }
  return a == b;
}

bool same_ops(const std::vector<content::Op>& a, const std::vector<content::Op>& b) {
  return std::ranges::equal(a, b, [](const content::Op& x, const content::Op& y) {
    return x.op == y.op && x.inline_data == y.inline_data && std::ranges::equal(x.operands, y.operands, same_value);
  });
}

}  // namespace

std::string check_content(Input input) {
  const auto first = content::parse(input);
  // Read a few operations at a time, resuming where each slice ended, the bytes give the
  // same operations and the same verdict on whether they read whole.
  {
    const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
    const std::size_t most = 1 + (input.empty() ? 0 : input[0] % 7);
    std::size_t at = 0;
    bool clean = true;
    std::vector<content::Op> sliced;
    while (at < bytes.size()) {
      auto ops = content::parse_some(bytes, at, most, clean);
      if (ops.size() > most) return "a slice holds more operations than asked";
      for (auto& op : ops) sliced.push_back(std::move(op));
    }
    if (!same_ops(sliced, first)) return "operations read in slices of " + std::to_string(most) + " differ";
    if (clean != content::parse_checked(bytes).has_value()) return "slices and the whole disagree on reading whole";
  }
  for (const auto& op : first) {
    if (op.inline_data && !framed(*op.inline_data)) return {};
  }
  const auto written = content::serialize(first);
  const auto second = content::parse(written);
  if (second.size() != first.size()) {
    return "operation count differs: " + std::to_string(first.size()) + " then " +
           std::to_string(second.size()) + "\n" + text(written);
  }
  // Written alone, each operation of both parses gives the same bytes: numbers are compared
  // after the writer's normalising, everything else as it is.
  for (std::size_t i = 0; i < first.size(); ++i) {
    const auto a = content::serialize(std::span(&first[i], 1));
    const auto b = content::serialize(std::span(&second[i], 1));
    if (first[i].op != second[i].op || a != b) {
      return "operation " + std::to_string(i) + " differs:\n" + text(a) + "----\n" + text(b);
    }
  }
  return {};
}

}  // namespace tirven::fuzz
