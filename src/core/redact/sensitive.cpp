#include "core/redact/sensitive.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/syntax/utf8.h"

namespace quorsel_core::sensitive {

namespace {

using regex::Span;

constexpr std::string_view kPhoneRes[] = {
    R"((?:\+?1[\s.-]?)?(?:\(\d{3}\)\s?|\d{3}[\s.-])\d{3}[\s.-]\d{4})",
    R"(\+\d{1,3}(?:[\s.-]?\(?\d{1,4}\)?){2,5})"};
constexpr std::string_view kEmailRes[] = {
    R"((?i)[a-z0-9][a-z0-9._%+-]*@[a-z0-9-]+(?:\.[a-z0-9-]+)*\.[a-z]{2,})"};
constexpr std::string_view kCardRes[] = {R"(\d(?:[ -]?\d){12,18})"};
constexpr std::string_view kSsnRes[] = {R"(\d{3}[- ]\d{2}[- ]\d{4})"};
constexpr std::string_view kDateRes[] = {
    R"(\d{4}-\d{2}-\d{2})", R"(\d{1,2}[/.-]\d{1,2}[/.-](?:\d{4}|\d{2}))",
    R"((?i)(?:\d{1,2}(?:st|nd|rd|th)?\s+)?(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.?(?:\s+\d{1,2}(?:st|nd|rd|th)?)?,?\s+\d{4})"};
constexpr std::string_view kIbanRes[] = {R"([A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30})"};
constexpr std::string_view kIpRes[] = {R"(\d{1,3}(?:\.\d{1,3}){3})",
                                       R"([0-9A-Fa-f]{0,4}(?::[0-9A-Fa-f]{0,4}){2,7})"};

constexpr std::string_view kNameWord = R"([A-Z][a-zA-Z'’-]+)";
constexpr std::string_view kFirstNames =
    "James|John|Robert|Michael|William|David|Richard|Joseph|Thomas|Charles|Christopher|Daniel|"
    "Matthew|Anthony|Mark|Donald|Steven|Paul|Andrew|Joshua|Kenneth|Kevin|Brian|George|Timothy|"
    "Ronald|Edward|Jason|Jeffrey|Ryan|Jacob|Gary|Nicholas|Eric|Jonathan|Stephen|Larry|Justin|"
    "Scott|Brandon|Benjamin|Samuel|Gregory|Alexander|Patrick|Frank|Raymond|Jack|Dennis|Jerry|"
    "Tyler|Aaron|Jose|Adam|Nathan|Henry|Peter|Zachary|Douglas|Harold|Carlos|Juan|Luis|Ahmed|"
    "Mohammed|Ali|Omar|Wei|Hiroshi|Ivan|Pierre|Hans|Mary|Patricia|Jennifer|Linda|Elizabeth|"
    "Barbara|Susan|Jessica|Sarah|Karen|Lisa|Nancy|Betty|Sandra|Margaret|Ashley|Kimberly|Emily|"
    "Donna|Michelle|Carol|Amanda|Melissa|Deborah|Stephanie|Dorothy|Rebecca|Sharon|Laura|"
    "Cynthia|Amy|Kathleen|Angela|Shirley|Brenda|Emma|Anna|Pamela|Nicole|Samantha|Katherine|"
    "Christine|Helen|Debra|Rachel|Carolyn|Janet|Maria|Catherine|Heather|Diane|Olivia|Julie|"
    "Joyce|Victoria|Ruth|Virginia|Lauren|Kelly|Christina|Joan|Evelyn|Judith|Andrea|Hannah|"
    "Megan|Cheryl|Jacqueline|Martha|Madison|Teresa|Gloria|Sara|Janice|Ann|Kathryn|Abigail|"
    "Sophia|Frances|Jean|Alice|Judy|Isabella|Julia|Grace|Amber|Denise|Danielle|Marilyn|Beverly|"
    "Charlotte|Natalie|Theresa|Diana|Brittany|Doris|Kayla|Alexis|Lori|Marie|Fatima|Aisha|Mei|"
    "Yuki|Olga|Sofia|Jane|Grace";
constexpr std::string_view kStreetSuffixes =
    "Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Place|Pl|Square|Sq|"
    "Terrace|Ter|Way|Parkway|Pkwy|Highway|Hwy|Circle|Cir|Trail|Trl|Close|Crescent|Row|Alley|Plaza";
constexpr std::string_view kStateCodes =
    "AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|"
    "NJ|NM|NY|NC|ND|OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|PR";

struct Rule {
  Category category;
  float weight;
  std::string text;
};

std::string join_pieces(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto p : pieces) out += p;
  // Heuristic matches stay on one line.
  std::string fixed;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == 's') {
      fixed += "[ \\t]";
      ++i;
    } else if (out[i] == '\\' && i + 1 < out.size()) {
      fixed += out[i];
      fixed += out[++i];
    } else {
      fixed += out[i];
    }
  }
  return fixed;
}

std::vector<Rule> rule_texts() {
  std::vector<Rule> r;
  r.push_back({Category::PersonName, 0.8f,
               join_pieces({R"(\b(?P<m>(?:Mr|Mrs|Ms|Miss|Mx|Dr|Prof|Sir|Dame|Rev)\.?\s+(?:)",
                            kNameWord, R"(\.?\s+|[A-Z]\.\s+){0,2})", kNameWord, ")"})});
  r.push_back({Category::PersonName, 0.7f,
               join_pieces({R"((?i:\b(?:name|full name|patient|client|customer|employee|applicant|recipient|beneficiary|insured|policyholder|signed by|signature|contact|attn|attention|prepared by|witness|tenant|landlord)\s*[:\-]\s*)(?P<m>)",
                            kNameWord, R"((?:\s+[A-Z]\.)?(?:\s+)", kNameWord, "){1,2})"})});
  r.push_back({Category::PersonName, 0.55f,
               join_pieces({R"(\b(?P<m>(?:)", kFirstNames,
                            R"()\s+(?:[A-Z]\.\s+)?[A-Z][a-z'’]+(?:-[A-Z][a-z]+)?)\b)"})});
  r.push_back({Category::PostalAddress, 0.75f,
               join_pieces({R"(\b(?P<m>\d{1,6}[A-Za-z]?\s+(?:[NSEW]\.?\s+)?(?:[A-Z][A-Za-z'’-]*\.?\s+){1,4}(?:)",
                            kStreetSuffixes,
                            R"()\b\.?(?:,?\s+(?:Apt|Apartment|Suite|Ste|Unit|Floor|Fl|\#)\.?\s*[A-Za-z0-9-]+)?(?:,\s*[A-Z][a-z]+(?:\s[A-Z][a-z]+){0,2},?\s+(?:)",
                            kStateCodes, R"()\s+\d{5}(?:-\d{4})?)?))"})});
  r.push_back({Category::PostalAddress, 0.65f,
               join_pieces({R"(\b(?P<m>[A-Z][a-z]+(?:\s[A-Z][a-z]+){0,2},\s*(?:)", kStateCodes,
                            R"()\s+\d{5}(?:-\d{4})?)\b)"})});
  r.push_back({Category::PostalAddress, 0.7f,
               join_pieces({R"((?i)\b(?P<m>p\.?\s?o\.?\s*box\s+\d+)\b)"})});
  r.push_back({Category::PostalAddress, 0.5f,
               join_pieces({R"(\b(?P<m>[A-Z]{1,2}\d[A-Z\d]?\s+\d[A-Z]{2})\b)"})});
  return r;
}

struct CompiledRule {
  Category category;
  float weight;
  regex::Regex re;
  std::size_t group;
};

// The constant expressions always compile; a failure here is a broken build.
regex::Regex must_compile(std::string_view text) {
  auto re = regex::Regex::compile(text);
  if (!re) std::abort();
  return std::move(*re);
}

const std::vector<regex::Regex>& compiled(Pattern p) {
  static const std::array<std::vector<regex::Regex>, 7> table = [] {
    std::array<std::vector<regex::Regex>, 7> t;
    for (Pattern q : kPatterns)
      for (auto text : regexes(q)) t[static_cast<std::size_t>(q)].push_back(must_compile(text));
    return t;
  }();
  return table[static_cast<std::size_t>(p)];
}

const std::vector<CompiledRule>& compiled_rules() {
  static const std::vector<CompiledRule> rules = [] {
    std::vector<CompiledRule> out;
    for (auto& r : rule_texts()) {
      auto re = must_compile(r.text);
      auto group = re.group_number("m");
      if (!group) std::abort();
      out.push_back({r.category, r.weight, std::move(re), *group});
    }
    return out;
  }();
  return rules;
}

struct Parts {
  std::string digits;
  std::u32string separators;
};

Parts split_digits(std::string_view s) {
  Parts p;
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = utf8::next(s, pos);
    if (c >= '0' && c <= '9')
      p.digits += static_cast<char>(c);
    else
      p.separators += c;
  }
  return p;
}

bool all_same(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [&](char32_t c) { return c == s.front(); });
}

bool luhn_ok(std::string_view digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hex_groups(std::string_view s, std::size_t& count) {
  count = 0;
  if (s.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = s.find(':', start);
    std::string_view g = s.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (g.empty() || g.size() > 4 || !std::all_of(g.begin(), g.end(), is_hex)) return false;
    ++count;
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

bool ipv6_ok(std::string_view s) {
  std::size_t dc = s.find("::");
  std::size_t left = 0, right = 0;
  if (dc == std::string_view::npos) return hex_groups(s, left) && left == 8;
  if (s.find("::", dc + 1) != std::string_view::npos) return false;
  if (!hex_groups(s.substr(0, dc), left) || !hex_groups(s.substr(dc + 2), right)) return false;
  return left + right <= 7;
}

bool ipv4_ok(std::string_view s) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part == "+" || part == "-") return false;
    if (part.front() == '+') part.remove_prefix(1);
    if (part.empty() || part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (part.size() > 1 && part.front() == '0') return false;
    int v = 0;
    for (char c : part) v = v * 10 + (c - '0');
    if (v > 255) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool days_ok(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (year > 262142 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int limit = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= limit;
}

std::optional<std::size_t> iban_cut(std::string_view matched) {
  std::string_view candidate = matched;
  while (true) {
    while (!candidate.empty() &&
           utf8::is_white_space(static_cast<unsigned char>(candidate.back())))
      candidate.remove_suffix(1);
    if (iban_ok(candidate)) return candidate.size();
    std::size_t space = candidate.rfind(' ');
    if (space == std::string_view::npos || space <= 14) return std::nullopt;
    candidate = candidate.substr(0, space);
  }
}

// Characters of [start, end) with white-space runs as one space, trimmed.
std::string squeezed(std::span<const char32_t> chars, std::size_t start, std::size_t end) {
  std::string out;
  bool pending = false;
  end = std::min(end, chars.size());
  for (std::size_t i = start; i < end; ++i) {
    if (text::is_white_space(chars[i])) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    utf8::append(out, chars[i]);
  }
  return out;
}

std::string context_of(std::span<const char32_t> chars, text::Range range) {
  const std::size_t n = chars.size();
  std::size_t from = range.start < 40 ? 0 : range.start - 40;
  std::size_t to = std::min(n, range.end + 40);
  std::string out;
  if (range.start > 40) out += "…";
  out += squeezed(chars, from, to);
  if (range.end + 40 < n) out += "…";
  return out;
}

bool overlaps_any(const std::vector<Span>& kept, Span s) {
  return std::any_of(kept.begin(), kept.end(),
                     [&](const Span& r) { return r.start < s.end && s.start < r.end; });
}

std::vector<char32_t> chars_of(std::span<const text::TextChar> chars) {
  std::vector<char32_t> out;
  out.reserve(chars.size());
  for (const auto& c : chars) out.push_back(c.ch);
  return out;
}

bool trimmed_empty(std::string_view s) { return utf8::trim_white_space(s).empty(); }

}  // namespace

std::string_view label(Pattern p) noexcept {
  switch (p) {
    case Pattern::Phone: return "Phone numbers";
    case Pattern::Email: return "E-mail addresses";
    case Pattern::CreditCard: return "Credit card numbers";
    case Pattern::Ssn: return "US social security numbers";
    case Pattern::Date: return "Dates";
    case Pattern::Iban: return "Bank account numbers (IBAN)";
    case Pattern::IpAddress: return "IP addresses";
  }
  return "";
}

float confidence(Pattern p) noexcept {
  switch (p) {
    case Pattern::Phone: return 0.8f;
    case Pattern::Email: return 0.97f;
    case Pattern::CreditCard: return 0.95f;
    case Pattern::Ssn: return 0.85f;
    case Pattern::Date: return 0.75f;
    case Pattern::Iban: return 0.97f;
    case Pattern::IpAddress: return 0.85f;
  }
  return 0;
}

std::string_view variant_name(Pattern p) noexcept {
  switch (p) {
    case Pattern::Phone: return "Phone";
    case Pattern::Email: return "Email";
    case Pattern::CreditCard: return "CreditCard";
    case Pattern::Ssn: return "Ssn";
    case Pattern::Date: return "Date";
    case Pattern::Iban: return "Iban";
    case Pattern::IpAddress: return "IpAddress";
  }
  return "";
}

std::optional<Pattern> pattern_named(std::string_view name) noexcept {
  for (Pattern p : kPatterns)
    if (variant_name(p) == name) return p;
  return std::nullopt;
}

json::Value patterns_json(std::span<const Pattern> patterns) {
  json::Value out = json::Value::array();
  for (Pattern p : patterns) out.items.push_back(json::Value::of_string(std::string(variant_name(p))));
  return out;
}

std::expected<std::vector<Pattern>, json::Error> read_patterns(const json::Value& v) {
  if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a list of patterns"));
  std::vector<Pattern> out;
  for (const json::Value& item : v.items) {
    const json::Value* name = &item;
    if (item.kind == json::Value::Kind::Object) {
      // {"Phone": null}, the tagged form of a variant without data.
      if (item.members.size() != 1 || !item.members[0].value.is_null())
        return std::unexpected(json::error_at(item, "a pattern object must hold one name with the value null"));
      const auto p = pattern_named(item.members[0].key);
      if (!p) return std::unexpected(json::error_at(item, "unknown pattern `" + item.members[0].key + "`"));
      out.push_back(*p);
      continue;
    }
    if (name->kind != json::Value::Kind::String) return std::unexpected(json::wrong_type(*name, "a pattern name"));
    const auto p = pattern_named(name->text);
    if (!p) return std::unexpected(json::error_at(*name, "unknown pattern `" + name->text + "`"));
    out.push_back(*p);
  }
  return out;
}

std::span<const std::string_view> regexes(Pattern p) noexcept {
  switch (p) {
    case Pattern::Phone: return kPhoneRes;
    case Pattern::Email: return kEmailRes;
    case Pattern::CreditCard: return kCardRes;
    case Pattern::Ssn: return kSsnRes;
    case Pattern::Date: return kDateRes;
    case Pattern::Iban: return kIbanRes;
    case Pattern::IpAddress: return kIpRes;
  }
  return {};
}

bool valid_date(std::string_view matched) {
  std::vector<std::int64_t> numbers;
  std::u32string separators;
  bool letter = false;
  std::size_t pos = 0;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    // A run that does not fit a signed 32-bit integer is left out.
    if (run.size() <= 10) {
      std::int64_t v = std::stoll(run);
      if (v <= INT32_MAX) numbers.push_back(v);
    } else {
      std::size_t nz = run.find_first_not_of('0');
      if (nz == std::string::npos) numbers.push_back(0);
      else if (run.size() - nz <= 10) {
        std::int64_t v = std::stoll(run.substr(nz));
        if (v <= INT32_MAX) numbers.push_back(v);
      }
    }
    run.clear();
  };
  while (pos < matched.size()) {
    char32_t c = utf8::next(matched, pos);
    if (c >= '0' && c <= '9') {
      run += static_cast<char>(c);
      continue;
    }
    flush();
    separators += c;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
  }
  flush();
  if (letter)
    return std::any_of(numbers.begin(), numbers.end(),
                       [](std::int64_t v) { return v >= 1000 && v <= 2999; });
  if (numbers.size() != 3 || !all_same(separators)) return false;
  const std::int64_t a = numbers[0], b = numbers[1], c = numbers[2];
  if (a > 999) return days_ok(a, b, c);
  const std::int64_t year = c < 100 ? c + 2000 : c;
  if (a < 1 || b < 1) return false;
  if (a <= 12 && b <= 31 && days_ok(year, a, b)) return true;
  return a <= 31 && b <= 12 && days_ok(year, b, a);
}

bool iban_ok(std::string_view text) {
  std::string s;
  for (char c : text)
    if (!utf8::is_white_space(static_cast<unsigned char>(c))) s += c;
  if (s.size() < 15 || s.size() > 34) return false;
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (!std::all_of(s.begin(), s.end(), alnum)) return false;
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!upper(s[0]) || !upper(s[1]) || !digit(s[2]) || !digit(s[3])) return false;
  std::string moved = s.substr(4) + s.substr(0, 4);
  int rem = 0;
  for (char c : moved) {
    if (digit(c)) {
      rem = (rem * 10 + (c - '0')) % 97;
    } else {
      int v = (c >= 'a' ? c - 'a' : c - 'A') + 10;
      rem = (rem * 100 + v) % 97;
    }
  }
  return rem == 1;
}

std::optional<std::size_t> validate(Pattern p, std::string_view matched) {
  const Parts parts = split_digits(matched);
  const std::string& d = parts.digits;
  bool ok = false;
  switch (p) {
    case Pattern::Phone:
      ok = d.size() >= 10 && d.size() <= 15 &&
           d.find_first_not_of(d.front()) != std::string::npos;
      break;
    case Pattern::Email:
      ok = matched.find('@') != std::string_view::npos;
      break;
    case Pattern::CreditCard:
      ok = d.size() >= 13 && d.size() <= 19 && luhn_ok(d) && all_same(parts.separators) &&
           d.find_first_not_of('0') != std::string::npos;
      break;
    case Pattern::Ssn:
      ok = d.size() == 9 && d.substr(0, 3) != "000" && d.substr(0, 3) != "666" && d[0] != '9' &&
           d.substr(3, 2) != "00" && d.substr(5) != "0000" && all_same(parts.separators);
      break;
    case Pattern::Date:
      ok = valid_date(matched);
      break;
    case Pattern::Iban:
      return iban_cut(matched);
    case Pattern::IpAddress:
      if (matched.find(':') != std::string_view::npos) {
        auto hex = std::count_if(matched.begin(), matched.end(), is_hex);
        ok = hex > 2 && ipv6_ok(matched);
      } else {
        ok = ipv4_ok(matched);
      }
      break;
  }
  if (!ok) return std::nullopt;
  return matched.size();
}

std::span<const Category> all_categories() noexcept {
  static constexpr Category kAll[] = {
      Category::Phone, Category::Email,     Category::CreditCard, Category::Ssn,
      Category::Date,  Category::Iban,      Category::IpAddress,  Category::PersonName,
      Category::PostalAddress};
  return kAll;
}

std::string_view label(Category c) noexcept {
  if (c == Category::PersonName) return "Person names (heuristic)";
  if (c == Category::PostalAddress) return "Postal addresses (heuristic)";
  return label(static_cast<Pattern>(c));
}

std::string Query::label() const {
  if (const auto* t = std::get_if<Term>(&what)) return "“" + t->text + "”";
  if (const auto* e = std::get_if<Expression>(&what)) return "/" + e->text + "/";
  return std::string(sensitive::label(std::get<Pattern>(what)));
}

Indexed Indexed::from(std::span<const char32_t> chars) {
  Indexed ix;
  ix.chars.assign(chars.begin(), chars.end());
  ix.text.reserve(chars.size());
  ix.char_of_byte.reserve(chars.size() + 1);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    std::size_t before = ix.text.size();
    utf8::append(ix.text, chars[i]);
    ix.char_of_byte.insert(ix.char_of_byte.end(), ix.text.size() - before, i);
  }
  ix.char_of_byte.push_back(chars.size());
  return ix;
}

Indexed Indexed::from(std::span<const text::TextChar> chars) {
  auto cs = chars_of(chars);
  return from(std::span<const char32_t>(cs));
}

Indexed Indexed::joined(std::span<const text::TextChar> chars) {
  std::vector<char32_t> cs;
  std::vector<std::size_t> src;
  cs.reserve(chars.size());
  src.reserve(chars.size());
  auto inserted_space = [&](std::size_t i) { return chars[i].inserted && text::is_white_space(chars[i].ch); };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!(chars[i].inserted && chars[i].ch == U'\n')) {
      cs.push_back(chars[i].ch);
      src.push_back(i);
      continue;
    }
    // The break with the layout's spaces either side of it.
    while (!cs.empty() && chars[src.back()].inserted && text::is_white_space(cs.back())) {
      cs.pop_back();
      src.pop_back();
    }
    std::size_t next = i + 1;
    while (next < chars.size() && inserted_space(next)) ++next;
    const char32_t before = cs.empty() ? 0 : cs.back();
    const char32_t after = next < chars.size() ? chars[next].ch : 0;
    const bool hyphen = before == U'-' || before == 0x2010 || before == 0xAD;
    // A number that starts a line is that line's own (a footnote's number under the line it
    // would glue to); only a number set as large as the line above, broken at its own hyphen,
    // goes on from it.
    const bool digit = after >= U'0' && after <= U'9';
    const bool own_number = digit && !(hyphen && !cs.empty() && chars[next].size >= 0.9 * chars[src.back()].size);
    // A dot ends sentences too: only a lower-case letter goes on from it.
    const bool lower = after >= U'a' && after <= U'z';
    const bool glue = !own_number && (hyphen || before == U'@' || before == U'_' || (before == U'.' && lower) ||
                                      after == U'@' || after == U'.');
    if (!glue || !before || !after || text::is_white_space(before) || text::is_white_space(after)) {
      cs.push_back(U' ');
      src.push_back(i);
    }
    i = next - 1;
  }
  Indexed ix = from(std::span<const char32_t>(cs));
  ix.source = std::move(src);
  return ix;
}

text::Range Indexed::to_page(text::Range r) const {
  if (source.empty() || r.start >= r.end || r.start >= source.size()) return r;
  return {source[r.start], source[std::min(r.end, source.size()) - 1] + 1};
}

bool Indexed::bounded(std::size_t start, std::size_t end) const {
  auto alnum = [](char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); };
  if (start > 0 && start <= text.size() && alnum(chars[char_of_byte[start - 1]])) return false;
  if (end < text.size() && alnum(chars[char_of_byte[end]])) return false;
  return true;
}

text::Range Indexed::to_chars(Span bytes) const {
  const std::size_t n = chars.size();
  std::size_t s = std::min(bytes.start, text.size());
  std::size_t e = std::max(std::min(bytes.end, text.size()), s);
  if (e == s) e = s + 1;
  return {std::min(char_of_byte[s], n), std::min(char_of_byte[e - 1] + 1, n)};
}

PatternRanges pattern_ranges(const Indexed& index, Pattern p) {
  PatternRanges out;
  for (const auto& re : compiled(p)) {
    regex::Scan scan = re.find_all(index.text);
    if (!scan.complete()) out.complete = false;
    for (const auto& m : scan.matches) {
      Span s = m.whole;
      auto len = validate(p, std::string_view(index.text).substr(s.start, s.end - s.start));
      if (!len) continue;
      s.end = s.start + *len;
      if (p == Pattern::IpAddress && s.end + 1 < index.text.size() && index.text[s.end] == '.' &&
          index.text[s.end + 1] >= '0' && index.text[s.end + 1] <= '9')
        continue;
      if (!index.bounded(s.start, s.end)) continue;
      if (overlaps_any(out.ranges, s)) continue;
      out.ranges.push_back(s);
    }
  }
  return out;
}

std::expected<regex::Regex, std::string> compile(std::string_view expression,
                                                 bool case_sensitive) {
  if (expression.empty()) return std::unexpected("Enter a regular expression.");
  auto re = regex::Regex::compile(
      expression, regex::Options{.case_insensitive = !case_sensitive,
                                 .max_compiled_bytes = 1024 * 1024});
  if (!re) return std::unexpected("The regular expression is not valid: " + re.error().message);
  return std::move(*re);
}

std::string context(std::span<const text::TextChar> chars, text::Range range) {
  auto cs = chars_of(chars);
  return context_of(cs, range);
}

Searched search(std::span<const text::TextChar> chars, std::size_t page,
                std::span<const Query> queries) {
  Searched out;
  out.page = page;
  const Indexed index = Indexed::from(chars);
  const Indexed joined = Indexed::joined(chars);
  struct Found {
    text::Range range;  // the page's characters
    std::size_t query;
    std::string text, context;
  };
  std::vector<Found> found;
  auto add_from = [&](const Indexed& ix, text::Range r, std::size_t q) {
    const text::Range on_page = ix.to_page(r);
    for (const auto& f : found)
      if (f.range == on_page) return;
    found.push_back({on_page, q, squeezed(ix.chars, r.start, r.end), context_of(ix.chars, r)});
  };
  auto add = [&](text::Range r, std::size_t q) { add_from(index, r, q); };
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const auto& what = queries[q].what;
    if (const auto* t = std::get_if<Term>(&what)) {
      for (auto r : text::find_in_chars(std::span<const char32_t>(index.chars), t->text,
                                        {.case_sensitive = t->case_sensitive,
                                         .whole_words = t->whole_words,
                                         .fold_diacritics = false}))
        add(r, q);
    } else if (const auto* p = std::get_if<Pattern>(&what)) {
      auto ranges = pattern_ranges(joined, *p);
      if (!ranges.complete) out.stopped.push_back(q);
      for (auto s : ranges.ranges) add_from(joined, joined.to_chars(s), q);
    } else {
      const auto& e = std::get<Expression>(what);
      auto re = compile(e.text, e.case_sensitive);
      if (!re) continue;
      auto scan = re->find_all(index.text);
      if (!scan.complete()) out.stopped.push_back(q);
      for (const auto& m : scan.matches) {
        std::string_view t(index.text.data() + m.whole.start, m.whole.end - m.whole.start);
        if (trimmed_empty(t)) continue;
        add(index.to_chars(m.whole), q);
      }
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::pair(a.range.start, a.range.end) < std::pair(b.range.start, b.range.end);
  });
  for (auto& f : found) out.matches.push_back({std::move(f.text), std::move(f.context), page, f.range, f.query});
  return out;
}

Detected detect(std::span<const text::TextChar> chars, std::size_t page,
                std::span<const Category> categories) {
  Detected out;
  out.page = page;
  const Indexed index = Indexed::joined(chars);
  struct Candidate {
    Span bytes;
    Category category;
    float confidence;
  };
  std::vector<Candidate> candidates;
  auto stopped = [&](Category c) {
    if (std::find(out.stopped.begin(), out.stopped.end(), c) == out.stopped.end())
      out.stopped.push_back(c);
  };
  std::vector<Category> seen;
  for (Category c : categories) {
    if (static_cast<int>(c) >= 7) continue;
    // A category listed twice adds nothing new.
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    auto p = static_cast<Pattern>(c);
    auto ranges = pattern_ranges(index, p);
    if (!ranges.complete) stopped(c);
    for (auto s : ranges.ranges) candidates.push_back({s, c, confidence(p)});
  }
  auto wanted = [&](Category c) {
    return std::find(categories.begin(), categories.end(), c) != categories.end();
  };
  for (const auto& rule : compiled_rules()) {
    if (!wanted(rule.category)) continue;
    auto scan = rule.re.find_all(index.text);
    if (!scan.complete()) stopped(rule.category);
    for (const auto& m : scan.matches) {
      const auto& g = m.groups[rule.group - 1];
      if (g) candidates.push_back({*g, rule.category, rule.weight});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.bytes.start < b.bytes.start;
  });
  std::vector<Candidate> kept;
  std::vector<Span> kept_spans;
  for (const auto& c : candidates) {
    if (overlaps_any(kept_spans, c.bytes)) continue;
    kept.push_back(c);
    kept_spans.push_back(c.bytes);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    return a.bytes.start < b.bytes.start;
  });
  for (const auto& c : kept) {
    auto r = index.to_chars(c.bytes);
    out.suggestions.push_back({squeezed(index.chars, r.start, r.end), context_of(index.chars, r),
                               page, index.to_page(r), c.confidence, c.category});
  }
  return out;
}

}  // namespace quorsel_core::sensitive
