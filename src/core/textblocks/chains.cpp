#include "core/textblocks/chains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "core/contentedit/lines.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/textblocks/trim.h"

namespace quorsel_core::textblocks {

namespace {

using contentedit::Box;
using contentedit::TextBlock;
using obj::Array;
using obj::Dict;
using obj::Object;
using detail::trim;

constexpr std::string_view kTag = "QuorselBlock";

// A dictionary given directly or by reference, read through the edit.
std::optional<Dict> dict_of(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const obj::ObjRef* r = o->as_ref()) {
    if (auto v = edit.object(*r))
      if (Dict* d = v->as_dict()) return std::move(*d);
  }
  return std::nullopt;
}

std::optional<Array> array_of(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const Array* a = o->as_array()) return *a;
  if (const obj::ObjRef* r = o->as_ref()) {
    if (auto v = edit.object(*r))
      if (Array* a = v->as_array()) return std::move(*a);
  }
  return std::nullopt;
}

std::optional<double> number(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* d = o.as_real()) return *d;
  return std::nullopt;
}

// A file number as a block number, cut toward zero; clamped first, as converting an
// out-of-range double is undefined; NaN gives 0.
std::int64_t whole(double v) {
  if (std::isnan(v)) return 0;
  // The largest doubles below 2^63 in magnitude that convert exactly.
  constexpr double lo = -9223372036854775808.0, hi = 9223372036854774784.0;
  return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

std::optional<Chain> read_chain(const edit::Edit& edit, const Object& element) {
  const auto d = dict_of(edit, &element);
  if (!d) return std::nullopt;
  const Object* blocks = d->get("Blocks");
  const Object* frames = d->get("Frames");
  if (!blocks || !blocks->as_array() || !frames || !frames->as_array()) return std::nullopt;
  Chain c;
  for (const Object& b : *blocks->as_array()) {
    if (const auto* i = b.as_int()) c.blocks.push_back(*i);
    else if (const auto* r = b.as_real()) c.blocks.push_back(whole(*r));
  }
  for (const Object& f : *frames->as_array()) {
    const Array* a = f.as_array();
    if (!a || a->size() != 4) continue;
    std::array<double, 4> v{};
    bool all = true;
    for (std::size_t i = 0; i < 4 && all; ++i) {
      const auto n = number((*a)[i]);
      if (!n) all = false;
      else v[i] = *n;
    }
    if (!all) continue;
    // A frame that cannot be placed makes the whole chain unusable.
    if (!std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); })) return std::nullopt;
    c.frames.push_back(v);
  }
  if (const Object* a = d->get("Angle"))
    if (const auto n = number(*a)) c.angle = *n;
  if (c.blocks.size() != c.frames.size() || c.blocks.size() < 2) return std::nullopt;
  return c;
}

Object chain_dict(const Chain& c) {
  Array blocks;
  for (std::int64_t n : c.blocks) blocks.emplace_back(n);
  Array frames;
  for (const auto& f : c.frames) frames.emplace_back(Array{f[0], f[1], f[2], f[3]});
  return Object(Dict().with("Blocks", Object(std::move(blocks))).with("Frames", Object(std::move(frames)))
                    .with("Angle", Object(c.angle)));
}

bool holds(const Chain& c, std::int64_t n) { return std::find(c.blocks.begin(), c.blocks.end(), n) != c.blocks.end(); }

const TextBlock* block_with(const PageContent& content, std::int64_t n) {
  for (const TextBlock& b : content.blocks)
    if (b.mark == n) return &b;
  return nullptr;
}

}  // namespace

std::string marked(std::int64_t n, std::string_view ops) {
  std::string out = "/";
  out += kTag;
  out += " <</B ";
  out += std::to_string(n);
  out += ">> BDC\n";
  out += ops;
  out += "EMC\n";
  return out;
}

std::vector<Chain> chains(const edit::Edit& edit, std::size_t page) {
  const auto ref = edit.page_ref(page);
  if (!ref) return {};
  const auto pd = edit.dict(*ref);
  if (!pd) return {};
  const auto piece = dict_of(edit, pd->get("PieceInfo"));
  if (!piece) return {};
  const auto own = dict_of(edit, piece->get("Quorsel"));
  if (!own) return {};
  const auto priv = dict_of(edit, own->get("Private"));
  if (!priv) return {};
  const auto list = array_of(edit, priv->get("TextChains"));
  if (!list) return {};
  std::vector<Chain> out;
  for (const Object& element : *list)
    if (auto c = read_chain(edit, element)) out.push_back(std::move(*c));
  return out;
}

std::vector<Chain> chains_on(const document::Document& doc, std::size_t page) {
  auto e = edit::Edit::create(doc);
  if (!e) return {};
  return chains(*e, page);
}

std::expected<void, Error> set_chains(edit::Edit& edit, std::size_t page, std::span<const Chain> list) {
  const auto ref = edit.page_ref(page);
  if (!ref) return std::unexpected(Error::no_such_page(page));
  auto pd = edit.dict(*ref);
  if (!pd) return std::unexpected(Error::malformed("page"));
  Dict piece = dict_of(edit, pd->get("PieceInfo")).value_or(Dict());
  Dict own = dict_of(edit, piece.get("Quorsel")).value_or(Dict());
  Dict priv = dict_of(edit, own.get("Private")).value_or(Dict());
  if (list.empty()) {
    priv.remove("TextChains");
  } else {
    Array a;
    for (const Chain& c : list) a.push_back(chain_dict(c));
    priv.set("TextChains", Object(std::move(a)));
  }
  const std::string date = textstr::encode(textstr::now_pdf_date());
  own.set("Private", Object(std::move(priv)));
  own.set("LastModified", Object::string(date));
  piece.set("Quorsel", Object(std::move(own)));
  pd->set("PieceInfo", Object(std::move(piece)));
  pd->set("LastModified", Object::string(date));
  edit.update().set(*ref, Object(std::move(*pd)));
  return {};
}

std::int64_t next_id(std::span<const TextRun> runs, std::span<const Chain> list) {
  return next_id_with(runs, list, {});
}

std::int64_t next_id_with(std::span<const TextRun> runs, std::span<const Chain> list,
                          std::span<const std::int64_t> extra) {
  std::optional<std::int64_t> top;
  auto see = [&](std::int64_t n) { top = top ? std::max(*top, n) : n; };
  for (const TextRun& r : runs)
    if (r.mark) see(r.mark->id);
  for (const Chain& c : list)
    for (std::int64_t n : c.blocks) see(n);
  for (std::int64_t n : extra) see(n);
  if (!top) return 1;
  if (*top < std::numeric_limits<std::int64_t>::max()) return std::max<std::int64_t>(*top + 1, 1);
  // One more would overflow: the smallest positive number not in use.
  std::set<std::int64_t> used;
  auto use = [&](std::int64_t n) {
    if (n > 0) used.insert(n);
  };
  for (const TextRun& r : runs)
    if (r.mark) use(r.mark->id);
  for (const Chain& c : list)
    for (std::int64_t n : c.blocks) use(n);
  for (std::int64_t n : extra) use(n);
  std::int64_t n = 1;
  for (std::int64_t u : used) {
    if (u != n) break;
    ++n;
  }
  return n;
}

void mark_runs(std::span<const TextRun> runs, Changes& changes, std::span<const std::size_t> run_indices,
               std::int64_t n) {
  for (std::size_t i : run_indices) {
    if (i >= runs.size()) continue;
    const contentedit::Position at = runs[i].position();
    changes.before[at].emplace_back("BDC", std::vector<Object>{Object::name(kTag), Object(Dict().with("B", Object(n)))});
    auto& after = changes.after[at];
    after.insert(after.begin(), content::Op("EMC", {}));
  }
}

void without(std::vector<Chain>& list, std::span<const std::int64_t> numbers) {
  for (Chain& c : list) {
    Chain kept;
    kept.angle = c.angle;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      if (std::find(numbers.begin(), numbers.end(), c.blocks[i]) != numbers.end()) continue;
      kept.blocks.push_back(c.blocks[i]);
      if (i < c.frames.size()) kept.frames.push_back(c.frames[i]);
    }
    c = std::move(kept);
  }
  std::erase_if(list, [](const Chain& c) { return c.blocks.size() < 2; });
}

std::expected<void, Error> link(edit::Edit& edit, const PageContent& content, std::span<const std::size_t> blocks) {
  if (blocks.size() < 2) return std::unexpected(Error::unsupported("select two or more text blocks to link"));
  if (blocks[0] >= content.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
  const double a0 = content.blocks[blocks[0]].angle;
  for (std::size_t b : blocks)
    if (b >= content.blocks.size() || !(std::abs(content.blocks[b].angle - a0) <= 0.01))
      return std::unexpected(Error::unsupported("linked text blocks must run in the same direction"));
  std::vector<Chain> list = chains(edit, content.page);
  Changes ch;
  std::int64_t n = next_id(content.runs, list);
  Chain chain;
  chain.angle = a0;
  for (std::size_t b : blocks) {
    const TextBlock& block = content.blocks[b];
    if (block.mark) {
      chain.blocks.push_back(*block.mark);
    } else {
      mark_runs(content.runs, ch, block.runs, n);
      chain.blocks.push_back(n);
      n = next_id_with(content.runs, list, chain.blocks);
    }
    const Box f = contentedit::local_box(block.bbox, a0);
    chain.frames.push_back({f.x0, f.y0, f.x1, f.y1});
  }
  without(list, chain.blocks);
  list.push_back(std::move(chain));
  TRY(set_chains(edit, content.page, list));
  return contentedit::write(edit, content, std::move(ch));
}

std::expected<void, Error> unlink(edit::Edit& edit, const PageContent& content, std::size_t block) {
  if (block >= content.blocks.size() || !content.blocks[block].mark)
    return std::unexpected(Error::unsupported("the text block is not linked"));
  const std::int64_t n = *content.blocks[block].mark;
  std::vector<Chain> list = chains(edit, content.page);
  if (std::none_of(list.begin(), list.end(), [&](const Chain& c) { return holds(c, n); }))
    return std::unexpected(Error::unsupported("the text block is not linked"));
  without(list, std::span<const std::int64_t>(&n, 1));
  return set_chains(edit, content.page, list);
}

std::vector<LinkEntry> links(const document::Document& doc, const PageContent& content) {
  const std::vector<Chain> list = chains_on(doc, content.page);
  std::vector<LinkEntry> out;
  for (std::size_t b = 0; b < content.blocks.size(); ++b) {
    const auto& mark = content.blocks[b].mark;
    if (!mark) continue;
    for (std::size_t c = 0; c < list.size(); ++c) {
      const auto it = std::find(list[c].blocks.begin(), list[c].blocks.end(), *mark);
      if (it == list[c].blocks.end()) continue;
      out.push_back({b, c, static_cast<std::size_t>(it - list[c].blocks.begin())});
      break;
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, Chain>> chain_of(const edit::Edit& edit, const PageContent& content,
                                                       std::size_t block) {
  if (block >= content.blocks.size() || !content.blocks[block].mark) return std::nullopt;
  const std::int64_t n = *content.blocks[block].mark;
  std::vector<Chain> list = chains(edit, content.page);
  for (std::size_t c = 0; c < list.size(); ++c)
    if (holds(list[c], n)) return std::pair{c, std::move(list[c])};
  return std::nullopt;
}

std::expected<void, Error> reflow(edit::Edit& edit, const PageContent& content, std::size_t block,
                                  std::string_view text, const ParagraphStyle& style) {
  const auto found = chain_of(edit, content, block);
  if (!found) return std::unexpected(Error::unsupported("the text block is not linked"));
  const Chain& chain = found->second;
  const TextBlock& edited = content.blocks[block];

  std::string all;
  for (std::int64_t n : chain.blocks) {
    std::string_view piece;
    if (n == edited.mark) piece = text;
    else if (const TextBlock* b = block_with(content, n)) piece = b->text;
    piece = trim(piece);
    if (piece.empty()) continue;
    if (!all.empty()) all += ' ';
    all += piece;
  }

  std::optional<double> given;
  if (std::abs(edited.size - style.size) <= 1e-6 && edited.lines.size() >= 2) given = edited.leading;

  Changes ch;
  const TextRun* first_run = nullptr;
  for (std::int64_t n : chain.blocks) {
    const TextBlock* b = block_with(content, n);
    if (!b) continue;
    for (std::size_t r : b->runs) ch.replace[content.runs[r].position()] = contentedit::removed(content.runs[r]);
  }
  // The first run of the first frame block that exists.
  for (std::int64_t n : chain.blocks) {
    if (const TextBlock* b = block_with(content, n)) {
      first_run = b->runs.empty() ? nullptr : &content.runs[b->runs.front()];
      break;
    }
  }
  std::vector<std::string> taken;
  contentedit::SetFont font = contentedit::choose_font(edit, content, taken, all, style, first_run);
  // Characters no installed face covers are refused by name before anything is written.
  if (!font.kept()) TRY(unifont::LineFont::require_faces(all));

  const double s = std::max(style.size, 1.0);
  const double leading = given ? *given : 1.2 * s;
  const double step = std::max(leading, 0.1);
  const double ca = std::cos(chain.angle), sa = std::sin(chain.angle);
  std::string remaining = all;
  std::string appended;
  for (std::size_t i = 0; i < chain.frames.size() && i < chain.blocks.size(); ++i) {
    if (trim(remaining).empty()) break;
    const auto [x0, y0, x1, y1] = chain.frames[i];
    const double width = std::max(x1 - x0, 2 * s) + 0.5;
    std::vector<std::string> lines = contentedit::wrap(font, remaining, s, width);
    std::size_t take = lines.size();
    if (i + 1 != chain.frames.size()) {
      const double room = std::floor((y1 - y0 - 1.02 * s) / step + 1e-6);
      const double capacity = std::max(room, 0.0) + 1;
      take = static_cast<std::size_t>(std::min(static_cast<double>(lines.size()), capacity));
    }
    const double oy = y1 - 0.8 * s;
    const contentedit::Matrix m{ca, sa, -sa, ca, x0 * ca - oy * sa, x0 * sa + oy * ca};
    const std::vector<std::string> taken_lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(take));
    appended += marked(chain.blocks[i], contentedit::lines_ops(font, taken_lines, style, m, true, width, leading));
    remaining.clear();
    for (std::size_t k = take; k < lines.size(); ++k) {
      if (!remaining.empty()) remaining += ' ';
      remaining += lines[k];
    }
  }
  if (!appended.empty()) ch.append = std::move(appended);
  if (auto res = font.resources())
    for (auto& [name, dict] : *res) ch.resources.push_back({"Font", name, Object(std::move(dict))});
  return contentedit::write(edit, content, std::move(ch));
}

}  // namespace quorsel_core::textblocks
