#include "core/document/trees.h"

#include <algorithm>
#include <limits>

#include "core/document/lookup.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::document {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

using detail::catalog_of;

Object follow(const TreeWalk& walk, const Object& o) { return o.as_ref() ? walk.resolve(o) : o; }

// The value of an array entry of a node, followed; Null when absent.
Object node_entry(const TreeWalk& walk, const Dict& node, std::string_view key) {
  const Object* v = node.get(key);
  return v ? follow(walk, *v) : Object();
}

// The node's dictionary when it is one and has not been entered before; marks it entered.
std::optional<Dict> enter(TreeWalk& walk, const Object& node) {
  if (const ObjRef* ref = node.as_ref()) {
    if (!walk.visited.insert(*ref).second) return std::nullopt;
    Object o = walk.resolve(node);
    if (Dict* d = o.as_dict()) return std::move(*d);
    return std::nullopt;
  }
  if (const Dict* d = node.as_dict()) return *d;
  return std::nullopt;
}

// Calls f(kid) for each kid in Kids order while the kids are dictionaries, skipping kids
// already entered; stops early when f returns true (and then returns true).
template <class F>
bool for_each_kid(TreeWalk& walk, const Dict& node, F&& f) {
  Object kids = node_entry(walk, node, "Kids");
  const Array* arr = kids.as_array();
  if (!arr) return false;
  for (const Object& k : *arr) {
    const ObjRef* ref = k.as_ref();
    if (ref && walk.visited.contains(*ref)) continue;
    Object resolved = ref ? walk.resolve(k) : Object();
    const Dict* kid = ref ? resolved.as_dict() : k.as_dict();
    if (!kid) break;
    if (f(ref, *kid)) return true;
  }
  return false;
}

// Calls f(key, value) for each (string key, value) pair of Names until the first element
// that is not a string where a key is expected, or a key with no value; stops early when f
// returns true.
template <class F>
bool for_each_name(const TreeWalk& walk, const Dict& node, F&& f) {
  Object names = node_entry(walk, node, "Names");
  const Array* arr = names.as_array();
  if (!arr) return false;
  for (std::size_t i = 0; i + 1 < arr->size(); i += 2) {
    Object key = follow(walk, (*arr)[i]);
    const std::string* k = key.as_string();
    if (!k) break;
    if (f(*k, (*arr)[i + 1])) return true;
  }
  return false;
}

// Lower and upper of Limits when it holds exactly two strings.
std::optional<std::pair<std::string, std::string>> limits_of(const TreeWalk& walk,
                                                             const Dict& node) {
  Object limits = node_entry(walk, node, "Limits");
  const Array* arr = limits.as_array();
  if (!arr) return std::nullopt;
  std::vector<std::string> strings;
  for (const Object& e : *arr) {
    Object v = follow(walk, e);
    if (const std::string* s = v.as_string()) {
      if (strings.size() == 2) return std::nullopt;
      strings.push_back(*s);
    }
  }
  if (strings.size() != 2) return std::nullopt;
  return std::pair{std::move(strings[0]), std::move(strings[1])};
}

std::optional<Object> find_in(TreeWalk& walk, const Dict& node, std::string_view key,
                              std::size_t depth) {
  if (depth > kMaxTreeDepth) return std::nullopt;
  std::optional<Object> found;
  for_each_name(walk, node, [&](const std::string& k, const Object& v) {
    if (k != key) return false;
    found = follow(walk, v);
    return true;
  });
  if (found) return found;
  for_each_kid(walk, node, [&](const ObjRef* ref, const Dict& kid) {
    // std::string_view compares as unsigned bytes, a proper prefix first.
    if (auto lim = limits_of(walk, kid)) {
      if (key < std::string_view(lim->first) || std::string_view(lim->second) < key) return false;
    }
    if (ref) walk.visited.insert(*ref);
    found = find_in(walk, kid, key, depth + 1);
    return found.has_value();
  });
  return found;
}

void collect_names_in(TreeWalk& walk, const Dict& node, std::size_t depth,
                      std::vector<NameTreeEntry>& out) {
  if (depth > kMaxTreeDepth) return;
  for_each_name(walk, node, [&](const std::string& k, const Object& v) {
    out.push_back({k, follow(walk, v)});
    return false;
  });
  for_each_kid(walk, node, [&](const ObjRef* ref, const Dict& kid) {
    if (ref) walk.visited.insert(*ref);
    collect_names_in(walk, kid, depth + 1, out);
    return false;
  });
}

void collect_numbers_in(TreeWalk& walk, const Dict& node, std::size_t depth,
                        std::vector<NumberTreeEntry>& out) {
  if (depth > kMaxTreeDepth) return;
  Object nums = node_entry(walk, node, "Nums");
  if (const Array* arr = nums.as_array()) {
    for (std::size_t i = 0; i + 1 < arr->size(); i += 2) {
      Object key = follow(walk, (*arr)[i]);
      const std::int64_t* k = key.as_int();
      if (!k) break;
      Object value = follow(walk, (*arr)[i + 1]);
      if (Dict* d = value.as_dict())
        out.push_back({*k < 0 ? 0 : static_cast<std::uint64_t>(*k), std::move(*d)});
    }
  }
  for_each_kid(walk, node, [&](const ObjRef* ref, const Dict& kid) {
    if (ref) walk.visited.insert(*ref);
    collect_numbers_in(walk, kid, depth + 1, out);
    return false;
  });
}

// catalog › Names › tree, as a node (a reference or a dictionary); nothing when any step fails.
std::optional<Object> tree_root(const Document& doc, std::string_view tree) {
  // Names alone: copying the whole catalog (page labels of thousands of pages, say) for each
  // look-up made every named destination of a long document cost as much as its catalog.
  const auto catalog_ref = doc.parser_root();
  auto catalog = catalog_ref ? doc.dict_entries(*catalog_ref, {"Names"}) : std::nullopt;
  if (!catalog) catalog = catalog_of(doc);
  if (!catalog) return std::nullopt;
  const Object* names_v = catalog->get("Names");
  if (!names_v) return std::nullopt;
  Object names = doc.resolve(*names_v);
  const Dict* names_d = names.as_dict();
  if (!names_d) return std::nullopt;
  const Object* root = names_d->get(tree);
  if (!root) return std::nullopt;
  return *root;
}

// ---- numerals

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

std::size_t decimal_length(std::uint64_t n) noexcept {
  std::size_t len = 1;
  while (n >= 10) {
    n /= 10;
    ++len;
  }
  return len;
}

std::uint64_t roman_length(std::uint64_t n) noexcept {
  // Characters of the greedy numeral of each decimal digit 0..9 below the thousands.
  constexpr unsigned kDigit[10] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 2};
  return n / 1000 + kDigit[(n / 100) % 10] + kDigit[(n / 10) % 10] + kDigit[n % 10];
}

std::uint64_t letters_length(std::uint64_t n) noexcept { return n == 0 ? 0 : (n - 1) / 26 + 1; }

// The length label_numeral(style, value) gives, without building it.
std::size_t numeral_length(char style, std::uint64_t value) noexcept {
  switch (style) {
    case 'D':
      return decimal_length(value);
    case 'R':
    case 'r': {
      const std::uint64_t len = roman_length(value);
      return len > kMaxNumeralLength ? decimal_length(value) : static_cast<std::size_t>(len);
    }
    case 'A':
    case 'a': {
      const std::uint64_t len = letters_length(value);
      return len > kMaxNumeralLength ? decimal_length(value) : static_cast<std::size_t>(len);
    }
    default:
      return 0;
  }
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// An optional "+" and at least one digit, nothing else, within 64 bits.
std::optional<std::uint64_t> parse_page_number(std::string_view t) noexcept {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

// ---- walkers

std::optional<Object> name_tree_find(TreeWalk& walk, const Object& node, std::string_view key,
                                     std::size_t depth) {
  if (depth > kMaxTreeDepth) return std::nullopt;
  auto d = enter(walk, node);
  if (!d) return std::nullopt;
  return find_in(walk, *d, key, depth);
}

void name_tree_collect(TreeWalk& walk, const Object& node, std::size_t depth,
                       std::vector<NameTreeEntry>& out) {
  if (depth > kMaxTreeDepth) return;
  if (auto d = enter(walk, node)) collect_names_in(walk, *d, depth, out);
}

void number_tree_collect(TreeWalk& walk, const Object& node, std::size_t depth,
                         std::vector<NumberTreeEntry>& out) {
  if (depth > kMaxTreeDepth) return;
  if (auto d = enter(walk, node)) collect_numbers_in(walk, *d, depth, out);
}

std::optional<Object> name_tree_lookup(const Document& doc, std::string_view tree,
                                       std::string_view key) {
  auto root = tree_root(doc, tree);
  if (!root) return std::nullopt;
  TreeWalk walk{resolver_of(doc), {}};
  return name_tree_find(walk, *root, key, 0);
}

std::vector<NameTreeEntry> name_tree_entries(const Document& doc, std::string_view tree) {
  std::vector<NameTreeEntry> out;
  auto root = tree_root(doc, tree);
  if (!root) return out;
  TreeWalk walk{resolver_of(doc), {}};
  name_tree_collect(walk, *root, 0, out);
  return out;
}

// ---- numerals and labels

std::string roman(std::uint64_t n) {
  struct Step {
    std::uint64_t value;
    const char* text;
  };
  static constexpr Step kSteps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                    {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                    {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                    {1, "i"}};
  std::string out;
  out.reserve(static_cast<std::size_t>(roman_length(n)));
  for (const Step& s : kSteps) {
    while (n >= s.value) {
      out += s.text;
      n -= s.value;
    }
  }
  return out;
}

std::string letters(std::uint64_t n) {
  if (n == 0) return {};
  const char letter = static_cast<char>('a' + (n - 1) % 26);
  return std::string(static_cast<std::size_t>((n - 1) / 26 + 1), letter);
}

std::string label_numeral(char style, std::uint64_t value) {
  const bool upper = style == 'R' || style == 'A';
  std::string out;
  switch (style) {
    case 'D':
      return std::to_string(value);
    case 'R':
    case 'r':
      if (roman_length(value) > kMaxNumeralLength) return std::to_string(value);
      out = roman(value);
      break;
    case 'A':
    case 'a':
      if (letters_length(value) > kMaxNumeralLength) return std::to_string(value);
      out = letters(value);
      break;
    default:
      return {};
  }
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 32);
  return out;
}

std::vector<LabelRange> label_ranges(const Dict& catalog, const Resolver& resolve) {
  std::vector<LabelRange> out;
  const Object* labels = catalog.get("PageLabels");
  if (!labels) return out;
  TreeWalk walk{resolve, {}};
  std::vector<NumberTreeEntry> entries;
  number_tree_collect(walk, *labels, 0, entries);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  out.reserve(entries.size());
  for (const NumberTreeEntry& e : entries) {
    LabelRange r;
    r.first_page = e.key;
    auto get = [&](std::string_view key) {
      const Object* v = e.value.get(key);
      return v ? follow(walk, *v) : Object();
    };
    Object st = get("St");
    if (const std::int64_t* i = st.as_int(); i && *i >= 1) r.start = static_cast<std::uint64_t>(*i);
    Object p = get("P");
    if (const std::string* s = p.as_string()) r.prefix = textstr::decode(*s);
    Object s = get("S");
    if (const std::string* n = s.as_name(); n && n->size() == 1 &&
                                            std::string_view("DRrAa").find((*n)[0]) != std::string_view::npos)
      r.style = (*n)[0];
    out.push_back(std::move(r));
  }
  return out;
}

std::string label_for(std::span<const LabelRange> ranges, std::size_t index) {
  const auto idx = static_cast<std::uint64_t>(index);
  // The last range starting at or before the page; of equal starts the later one.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), idx,
                             [](std::uint64_t v, const LabelRange& r) { return v < r.first_page; });
  if (it == ranges.begin()) return std::to_string(idx + 1);
  const LabelRange& r = *std::prev(it);
  return r.prefix + label_numeral(r.style, saturating_add(r.start, idx - r.first_page));
}

std::optional<std::size_t> page_for_label(std::span<const LabelRange> ranges,
                                          std::size_t page_count, std::string_view text) {
  const std::string_view wanted = trim_white_space(text);
  const auto count = static_cast<std::uint64_t>(page_count);

  // Pages before the first range read as their 1-based number.
  const std::uint64_t unlabelled = ranges.empty() ? count : std::min(ranges.front().first_page, count);
  for (std::uint64_t i = 0; i < unlabelled; ++i) {
    if (decimal_length(i + 1) == wanted.size() && std::to_string(i + 1) == wanted)
      return static_cast<std::size_t>(i);
  }
  // Each range labels the pages up to the next range's start; a range followed by one with
  // the same start labels nothing. Ranges are visited in page order, so the first match is
  // the lowest page.
  for (std::size_t j = 0; j < ranges.size(); ++j) {
    const LabelRange& r = ranges[j];
    const std::uint64_t lo = r.first_page;
    const std::uint64_t hi = std::min(j + 1 < ranges.size() ? ranges[j + 1].first_page : count, count);
    if (lo >= hi) continue;
    if (wanted.size() < r.prefix.size() ||
        !equal_ignoring_ascii_case(wanted.substr(0, r.prefix.size()), r.prefix))
      continue;
    const std::string_view rest = wanted.substr(r.prefix.size());
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint64_t value = saturating_add(r.start, i - lo);
      if (numeral_length(r.style, value) != rest.size()) continue;
      if (equal_ignoring_ascii_case(label_numeral(r.style, value), rest))
        return static_cast<std::size_t>(i);
    }
  }
  const auto n = parse_page_number(wanted);
  if (n && *n >= 1 && *n <= count) return static_cast<std::size_t>(*n - 1);
  return std::nullopt;
}

std::string page_label(const Document& doc, std::size_t index) {
  auto catalog = catalog_of(doc);
  if (!catalog) return std::to_string(static_cast<std::uint64_t>(index) + 1);
  const auto ranges = label_ranges(*catalog, resolver_of(doc));
  return label_for(ranges, index);
}

std::vector<std::string> page_labels(const Document& doc) {
  auto catalog = catalog_of(doc);
  const auto ranges = catalog ? label_ranges(*catalog, resolver_of(doc)) : std::vector<LabelRange>{};
  std::vector<std::string> out;
  out.reserve(doc.page_count());
  for (std::size_t i = 0; i < doc.page_count(); ++i)
    out.push_back(catalog ? label_for(ranges, i) : std::to_string(static_cast<std::uint64_t>(i) + 1));
  return out;
}

std::optional<std::size_t> page_from_label(const Document& doc, std::string_view text) {
  auto catalog = catalog_of(doc);
  const auto ranges = catalog ? label_ranges(*catalog, resolver_of(doc)) : std::vector<LabelRange>{};
  return page_for_label(ranges, doc.page_count(), text);
}

}  // namespace quorsel_core::document
