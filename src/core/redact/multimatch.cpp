#include "core/redact/multimatch.h"

#include <algorithm>
#include <deque>

namespace quorsel_core::release {

MultiMatch::MultiMatch(std::span<const std::string> patterns) {
  for (const auto& p : patterns)
    for (unsigned char c : p)
      if (class_of_[c] == 0) class_of_[c] = static_cast<std::uint8_t>(classes_++);
  const std::uint32_t k = classes_;

  // The trie first, its edges in next_ (kNone where there is none).
  next_.assign(k, kNone);
  std::vector<std::vector<std::uint32_t>> ends(1);
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    const std::string& p = patterns[id];
    if (p.empty()) {
      empty_.push_back(id);
      continue;
    }
    std::uint32_t s = 0;
    for (unsigned char c : p) {
      std::uint32_t& edge = next_[std::size_t{s} * k + class_of_[c]];
      if (edge == kNone) {
        edge = static_cast<std::uint32_t>(ends.size());
        ends.emplace_back();
        next_.resize(next_.size() + k, kNone);
      }
      s = next_[std::size_t{s} * k + class_of_[c]];
    }
    ends[s].push_back(static_cast<std::uint32_t>(id));
  }
  const std::size_t states = ends.size();

  // Breadth first: failure links turn the trie into a full automaton, and each state learns
  // the nearest suffix state that ends a pattern.
  std::vector<std::uint32_t> fail(states, 0);
  dict_.assign(states, kNone);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t c = 0; c < k; ++c) {
    std::uint32_t& edge = next_[c];
    if (edge == kNone) {
      edge = 0;
    } else {
      fail[edge] = 0;
      queue.push_back(edge);
    }
  }
  // Bytes no pattern uses always lead back to the root.
  for (std::size_t s = 0; s < states; ++s)
    if (next_[s * k] == kNone) next_[s * k] = 0;
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    const std::uint32_t f = fail[s];
    dict_[s] = !ends[f].empty() ? f : dict_[f];
    for (std::uint32_t c = 1; c < k; ++c) {
      std::uint32_t& edge = next_[std::size_t{s} * k + c];
      if (edge == kNone) {
        edge = next_[std::size_t{f} * k + c];
      } else {
        fail[edge] = next_[std::size_t{f} * k + c];
        queue.push_back(edge);
      }
    }
  }

  out_begin_.reserve(states + 1);
  for (const auto& e : ends) {
    out_begin_.push_back(static_cast<std::uint32_t>(out_ids_.size()));
    out_ids_.insert(out_ids_.end(), e.begin(), e.end());
  }
  out_begin_.push_back(static_cast<std::uint32_t>(out_ids_.size()));
  stamp_.assign(states, 0);
}

void MultiMatch::matches(std::string_view text, std::vector<std::size_t>& out) {
  out.insert(out.end(), empty_.begin(), empty_.end());
  if (out_ids_.empty()) return;
  if (++generation_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    generation_ = 1;
  }
  const std::uint32_t k = classes_;
  std::uint32_t s = 0;
  for (unsigned char c : text) {
    s = next_[std::size_t{s} * k + class_of_[c]];
    std::uint32_t t = out_begin_[s] != out_begin_[s + 1] ? s : dict_[s];
    // A state already reported for this text has had its whole suffix chain reported too.
    while (t != kNone && stamp_[t] != generation_) {
      stamp_[t] = generation_;
      for (std::uint32_t i = out_begin_[t]; i < out_begin_[t + 1]; ++i) out.push_back(out_ids_[i]);
      t = dict_[t];
    }
  }
}

}  // namespace quorsel_core::release
