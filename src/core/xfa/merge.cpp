#include "core/xfa/merge.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/xfa/packets.h"

namespace quorsel_core::xfa {

namespace {

constexpr std::size_t kMergeMiB = 1'048'576;

using NameCounters = std::map<std::string, std::uint64_t, std::less<>>;
// Per data context: how many fields, groups and subforms named n were bound by match once.
using OnceCounters = std::map<std::string, std::uint64_t, std::less<>>;

std::uint64_t xfa_ref_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return v;
}

// The index-th child named `name`, or nothing.
const fdf::Element* xfa_nth_child(const fdf::Element* data, std::string_view name, std::uint64_t index) {
  if (!data) return nullptr;
  for (const fdf::Element& c : data->children)
    if (c.local_name() == name && index-- == 0) return &c;
  return nullptr;
}

bool xfa_binds_once(const Node& n) {
  return !n.bind || (n.bind->match_kind != "none" && n.bind->match_kind != "dataRef" && n.bind->match_kind != "global");
}

class MergeRun {
 public:
  MergeRun(const fdf::Element* data_root, std::size_t value_budget) : root_(data_root), budget_(value_budget) {}

  std::expected<void, Error> merge(const Node& n, const fdf::Element* context, OnceCounters& once,
                                   const DataPath& parent_path, const std::string& parent_name,
                                   NameCounters& names, std::vector<Inst>& out, std::size_t depth) {
    if (n.hidden) return {};
    if (depth >= kMaxMergeDepth) return std::unexpected(too_large("nested deeper than 256 levels"));
    switch (n.kind) {
      case NodeKind::Draw: {
        if (auto r = count_instances(1); !r) return r;
        Inst i;
        i.node = &n;
        out.push_back(std::move(i));
        return {};
      }
      case NodeKind::Field: return merge_field(n, context, once, parent_path, parent_name, names, out);
      case NodeKind::ExclGroup: return merge_group(n, context, once, parent_path, parent_name, names, out);
      case NodeKind::Subform:
      case NodeKind::Area: return merge_container(n, context, once, parent_path, parent_name, names, out, depth);
    }
    return {};
  }

 private:
  struct Occurrence {
    const fdf::Element* data;
    DataPath path;
    bool new_context;
  };

  std::expected<void, Error> count_instances(std::uint64_t n) {
    if (n > kMaxInstances - made_)
      return std::unexpected(too_large("more than " + std::to_string(kMaxInstances) + " instances"));
    made_ += static_cast<std::size_t>(n);
    return {};
  }

  std::expected<void, Error> charge(const std::optional<std::string>& value) {
    if (!value) return {};
    if (value->size() > budget_ - spent_)
      return std::unexpected(too_large("values over " + std::to_string(budget_) + " bytes"));
    spent_ += value->size();
    return {};
  }

  static std::string instance_name(const std::string& base, const std::string& parent, NameCounters& names) {
    auto it = names.try_emplace(base, 0).first;
    std::string out = parent;
    if (!out.empty()) out += '.';
    out += base;
    out += '[';
    out += std::to_string(it->second++);
    out += ']';
    return out;
  }

  static std::string base_of(const Node& n) { return n.name ? *n.name : std::string("#subform"); }

  // All text of an element, refused before it is built when it would pass the budget.
  std::expected<std::optional<std::string>, Error> text_of(const fdf::Element* e) {
    if (!e) return std::optional<std::string>();
    std::optional<std::string> t = e->all_text();
    if (auto r = charge(t); !r) return std::unexpected(std::move(r.error()));
    return t;
  }

  const fdf::Element* global(const std::string& name) {
    auto it = globals_.find(name);
    if (it == globals_.end()) it = globals_.emplace(name, root_ ? find_global(*root_, name) : nullptr).first;
    return it->second;
  }

  std::expected<void, Error> merge_field(const Node& n, const fdf::Element* context, OnceCounters& once,
                                         const DataPath& parent_path, const std::string& parent_name,
                                         NameCounters& names, std::vector<Inst>& out) {
    if (auto r = count_instances(1); !r) return r;
    Inst i;
    i.node = &n;
    i.name = instance_name(base_of(n), parent_name, names);
    const fdf::Element* bound = nullptr;
    bool found = false;
    if (n.bind && n.bind->match_kind == "none") {
    } else if (n.bind && n.bind->match_kind == "dataRef") {
      if (auto hit = Merger::resolve_ref(root_, context, parent_path, n.bind->ref_path.value_or(""))) {
        i.path = std::move(hit->first);
        bound = hit->second;
        found = true;
      }
    } else if (!n.name) {
    } else if (n.bind && n.bind->match_kind == "global") {
      bound = global(*n.name);
      found = bound != nullptr;
    } else {
      const std::uint64_t k = once[*n.name]++;
      i.path = parent_path;
      i.path.push_back({*n.name, k});
      bound = xfa_nth_child(context, *n.name, k);
      found = bound != nullptr;
    }
    if (found) {
      auto t = text_of(bound);
      if (!t) return std::unexpected(std::move(t.error()));
      i.value = std::move(*t);
    } else {
      i.value = n.value;
      if (auto r = charge(i.value); !r) return r;
    }
    out.push_back(std::move(i));
    return {};
  }

  std::expected<void, Error> merge_group(const Node& n, const fdf::Element* context, OnceCounters& once,
                                         const DataPath& parent_path, const std::string& parent_name,
                                         NameCounters& names, std::vector<Inst>& out) {
    if (auto r = count_instances(1); !r) return r;
    Inst g;
    g.node = &n;
    g.name = instance_name(base_of(n), parent_name, names);
    if (n.name) {
      const std::uint64_t k = once[*n.name]++;
      g.path = parent_path;
      g.path.push_back({*n.name, k});
      auto t = text_of(xfa_nth_child(context, *n.name, k));
      if (!t) return std::unexpected(std::move(t.error()));
      g.value = std::move(*t);
    }
    for (const Node& m : n.children) {
      if (m.hidden) continue;
      if (auto r = count_instances(1); !r) return r;
      if (auto r = charge(g.value); !r) return r;
      Inst member;
      member.node = &m;
      member.name = g.name;
      member.path = g.path;
      member.value = g.value;
      g.children.push_back(std::move(member));
    }
    out.push_back(std::move(g));
    return {};
  }

  std::expected<std::vector<Occurrence>, Error> occurrences(const Node& n, const fdf::Element* context,
                                                            OnceCounters& once, const DataPath& parent_path) {
    std::vector<Occurrence> occ;
    const bool named_subform = n.kind == NodeKind::Subform && n.name;
    if (named_subform && (xfa_binds_once(n) || n.bind->match_kind == "global")) {
      const std::string& name = *n.name;
      std::uint64_t& k = once[name];
      const std::uint64_t limit = n.max ? std::max<std::uint64_t>(*n.max, 1) : std::numeric_limits<std::uint64_t>::max();
      std::uint64_t index = 0;
      if (context) {
        for (const fdf::Element& c : context->children) {
          if (c.local_name() != name) continue;
          const std::uint64_t at = index++;
          if (at < k) continue;
          if (occ.size() >= limit) break;
          // Each occurrence makes an instance: stop at the bound before building more.
          if (occ.size() >= kMaxInstances - made_)
            return std::unexpected(too_large("more than " + std::to_string(kMaxInstances) + " instances"));
          DataPath p = parent_path;
          p.push_back({name, at});
          occ.push_back({&c, std::move(p), true});
        }
      }
      if (!occ.empty()) {
        k = occ.back().path.back().index + 1;
        return occ;
      }
      const std::uint64_t count = n.max == std::optional<std::uint32_t>(1) ? 1 : std::max<std::uint64_t>(n.min, n.initial);
      if (count > kMaxInstances - made_)
        return std::unexpected(too_large("more than " + std::to_string(kMaxInstances) + " instances"));
      for (std::uint64_t i = 0; i < count; ++i) {
        DataPath p = parent_path;
        p.push_back({name, k + i});
        occ.push_back({nullptr, std::move(p), true});
      }
      k += count;
      return occ;
    }
    if (n.bind && n.bind->match_kind == "dataRef") {
      if (auto hit = Merger::resolve_ref(root_, context, parent_path, n.bind->ref_path.value_or("")))
        occ.push_back({hit->second, std::move(hit->first), true});
      else
        occ.push_back({nullptr, parent_path, true});
      return occ;
    }
    occ.push_back({context, parent_path, false});
    return occ;
  }

  std::expected<void, Error> merge_container(const Node& n, const fdf::Element* context, OnceCounters& once,
                                             const DataPath& parent_path, const std::string& parent_name,
                                             NameCounters& names, std::vector<Inst>& out, std::size_t depth) {
    auto occ = occurrences(n, context, once, parent_path);
    if (!occ) return std::unexpected(std::move(occ.error()));
    const bool shares_names = n.kind == NodeKind::Area && !n.name;
    for (Occurrence& o : *occ) {
      if (auto r = count_instances(1); !r) return r;
      Inst i;
      i.node = &n;
      i.path = std::move(o.path);
      NameCounters fresh;
      NameCounters& child_names = shares_names ? names : fresh;
      i.name = shares_names ? parent_name : instance_name(base_of(n), parent_name, names);
      OnceCounters fresh_once;
      OnceCounters& child_once = o.new_context ? fresh_once : once;
      for (const Node& c : n.children) {
        if (auto r = merge(c, o.data, child_once, i.path, i.name, child_names, i.children, depth + 1); !r) return r;
      }
      out.push_back(std::move(i));
    }
    return {};
  }

  const fdf::Element* root_;
  std::size_t budget_;
  std::size_t spent_ = 0;
  std::size_t made_ = 0;
  std::map<std::string, const fdf::Element*, std::less<>> globals_;
};

}  // namespace

std::size_t value_budget_for(std::size_t packet_text_size) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  if (packet_text_size > (kMax - kMergeMiB) / 16) return kMax;
  return packet_text_size * 16 + kMergeMiB;
}

Merger Merger::of(const Packets& packets) {
  Merger m;
  if (packets.datasets) m.data_root = packets.datasets->child("data");
  m.value_budget = value_budget_for(packets.text_size);
  return m;
}

std::expected<std::vector<Inst>, Error> Merger::merge(const Node& root) const {
  MergeRun run(data_root, value_budget);
  OnceCounters once;
  NameCounters names;
  std::vector<Inst> out;
  if (auto r = run.merge(root, data_root, once, {}, {}, names, out, 0); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::optional<std::pair<DataPath, const fdf::Element*>> Merger::resolve_ref(const fdf::Element* data_root,
                                                                           const fdf::Element* context,
                                                                           const DataPath& current,
                                                                           std::string_view ref) {
  const fdf::Element* at = nullptr;
  DataPath path;
  std::string_view rest;
  if (ref.starts_with("$record")) {
    if (!data_root || data_root->children.empty()) return std::nullopt;
    at = &data_root->children.front();
    path.push_back({std::string(at->local_name()), 0});
    rest = ref.substr(7);
  } else if (ref.starts_with("$data")) {
    at = data_root;
    rest = ref.substr(5);
  } else {
    at = context ? context : data_root;
    path = current;
    rest = ref.starts_with("$") ? ref.substr(1) : ref;
  }
  if (!at) return std::nullopt;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (piece.empty()) continue;
    const std::size_t bracket = piece.find('[');
    const std::string_view name = piece.substr(0, bracket);
    std::uint64_t index = 0;
    if (bracket != std::string_view::npos) {
      std::string_view digits = piece.substr(bracket + 1);
      while (!digits.empty() && digits.back() == ']') digits.remove_suffix(1);
      index = xfa_ref_index(digits);
    }
    at = xfa_nth_child(at, name, index);
    if (!at) return std::nullopt;
    path.push_back({std::string(name), index});
  }
  return std::make_pair(std::move(path), at);
}

std::vector<std::pair<const fdf::Element*, std::uint64_t>> child_data(const fdf::Element& data, std::string_view name) {
  std::vector<std::pair<const fdf::Element*, std::uint64_t>> out;
  for (const fdf::Element& c : data.children)
    if (c.local_name() == name) out.emplace_back(&c, out.size());
  return out;
}

}  // namespace quorsel_core::xfa
