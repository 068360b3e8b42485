#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_core::release {

// Which of many byte strings occur in a text, found in one pass over it (Aho-Corasick over the
// bytes that the patterns use). A pattern is found exactly when std::string_view::find would
// find it; an empty pattern is found in every text.
class MultiMatch {
 public:
  explicit MultiMatch(std::span<const std::string> patterns);

  // Appends the index of each pattern found in the text, each once, in no set order.
  void matches(std::string_view text, std::vector<std::size_t>& out);

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t classes_ = 1;
  std::uint8_t class_of_[256] = {};
  std::vector<std::uint32_t> next_;        // state * classes_ + class
  std::vector<std::uint32_t> out_begin_;   // per state, into out_ids_ (one more than states)
  std::vector<std::uint32_t> out_ids_;
  std::vector<std::uint32_t> dict_;        // the nearest proper suffix state with patterns
  std::vector<std::uint32_t> stamp_;       // per state, the text it was last reported for
  std::vector<std::size_t> empty_;
  std::uint32_t generation_ = 0;
};

}  // namespace quorsel_core::release
