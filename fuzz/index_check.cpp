#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "index/index.h"
#include "index/search.h"
#include "index/tokens.h"

namespace tirven::fuzz {

namespace {

namespace qi = quorsel_index;

// What reads is written, reads back as the same index and is written to the same text.
std::string index_round_trip(std::string_view what, const qi::Index& ix) {
  auto json = ix.to_json();
  if (!json) return std::string(what) + ": a read index does not write: " + json.error().message();
  auto again = qi::Index::from_json(*json);
  if (!again) return std::string(what) + ": its own writing does not read back: " + again.error().message();
  if (!(*again == ix)) return std::string(what) + ": written and read, the index differs";
  auto bytes = ix.to_bytes();
  if (!bytes) return std::string(what) + ": a read index does not compress: " + bytes.error().message();
  auto unpacked = qi::Index::from_bytes(*bytes);
  if (!unpacked || !(*unpacked == ix)) return std::string(what) + ": its stored bytes do not read back";
  return {};
}

const qi::Index& sample_index() {
  static const qi::Index ix = [] {
    qi::Index i = qi::Index::create("fuzz", {}, qi::Options{false, false, false, {"of"}});
    i.files.push_back(qi::FileEntry{"/a.pdf", 1, 1, 3, "A", qi::Status::ok()});
    i.files.push_back(std::nullopt);
    i.files.push_back(qi::FileEntry{"/b.pdf", 1, 1, 2, "B", qi::Status::ok()});
    i.terms["a"] = {{0, 1, {0, 2}}, {2, 2, {5}}};
    i.terms["ab"] = {{0, 0, {1}}};
    i.terms["b"] = {{0, 1, {1, 3}}, {2, 1, {0}}};
    i.terms["new"] = {{2, 2, {6}}};
    return i;
  }();
  return ix;
}

}  // namespace

std::string check_index(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (auto ix = qi::Index::from_json(text)) {
    if (auto broken = index_round_trip("index text", *ix); !broken.empty()) return broken;
  }
  // The stored form, with a small cap so that bombs stop early.
  if (auto ix = qi::Index::from_bytes(input, std::uint64_t{16} << 20)) {
    if (auto broken = index_round_trip("index bytes", *ix); !broken.empty()) return broken;
  }
  // The input as a query: well-formed groups, and a search within its limit and in order.
  const auto groups = qi::parse(text);
  for (const auto& g : groups) {
    if (g.clauses.empty()) return "query: a group without clauses";
    for (const auto& c : g.clauses) {
      const bool one = c.kind != qi::Clause::Kind::Phrase;
      if (one ? c.terms.size() != 1 : c.terms.size() < 2) return "query: a clause with the wrong number of terms";
      for (const auto& t : c.terms)
        if (t.empty()) return "query: an empty term";
    }
  }
  for (const bool same : {false, true}) {
    const auto hits = sample_index().search(text, qi::SearchOptions{3, same});
    if (hits.size() > 3) return "search: more hits than the limit";
    if (!std::is_sorted(hits.begin(), hits.end(), [](const qi::Hit& a, const qi::Hit& b) { return a.score > b.score; }))
      return "search: hits out of score order";
    if (qi::too_many_terms(groups) && !hits.empty()) return "search: a query past the bound found something";
  }
  return {};
}

}  // namespace tirven::fuzz
