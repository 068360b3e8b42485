#include "core/redact/searchreplace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/contentedit/fontchoice.h"
#include "core/contentedit/runtext.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/write.h"
#include "core/marks/marks.h"
#include "core/organize/organize.h"
#include "core/redact/apply.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/text/fold.h"
#include "core/text/fontenc.h"
#include "core/text/text.h"
#include "core/text/linefont.h"
#include "core/text/unifont.h"

namespace quorsel_core::searchreplace {

namespace {

using contentedit::Matrix;
using contentedit::PageContent;
using contentedit::TextBlock;
using contentedit::TextRun;
using obj::Array;
using obj::Dict;
using obj::Object;

constexpr double kSrEps = 1e-6;

bool sr_white(char32_t c) { return utf8::is_white_space(c); }

std::vector<char32_t> sr_chars(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t p = 0; p < s.size();) out.push_back(utf8::next(s, p));
  return out;
}

std::string sr_utf8(std::span<const char32_t> cs) {
  std::string out;
  for (char32_t c : cs) utf8::append(out, c);
  return out;
}

// Length of the run's text-space unit in page space (its 2 × 2 matrix applied to the baseline;
// to the column's direction, text space's y, in a vertical run).
double sr_factor(const TextRun& run) {
  const Matrix m = run.tm * run.ctm;
  return run.vertical ? std::hypot(m.c, m.d) : std::hypot(m.a, m.b);
}

// Extent of the box's corners along the direction (c, s).
std::pair<double, double> sr_project(const contentedit::Box& b, double c, double s) {
  const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
  double lo = 0, hi = 0;
  bool first = true;
  for (double x : xs)
    for (double y : ys) {
      const double v = x * c + y * s;
      if (first) lo = hi = v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      first = false;
    }
  return {lo, hi};
}

content::Op sr_matrix_op(const char* name, const Matrix& m) {
  content::Op op;
  op.op = name;
  for (double v : m.values()) op.operands.emplace_back(v);
  return op;
}

content::Op sr_tj(Array items) {
  content::Op op;
  op.op = "TJ";
  op.operands.emplace_back(std::move(items));
  return op;
}

content::Op sr_tf(const std::string& font, double size) {
  content::Op op;
  op.op = "Tf";
  op.operands.push_back(Object::name(font));
  op.operands.emplace_back(size);
  return op;
}

std::string sr_page_msg(std::size_t page, std::string_view rest_a, std::string_view text, std::string_view rest_b) {
  std::string out = "Page " + std::to_string(page + 1) + ": " + std::string(rest_a) + "\u201C";
  out += text;
  out += "\u201D";
  out += rest_b;
  return out;
}

// A planned change of one occurrence: its edits, by run.
struct SrOccPlan {
  std::vector<std::pair<std::size_t, RunEdit>> edits;
  bool failed = false;
};

struct SrInsert {
  std::size_t occ = 0;  // index into the block's plans
  RunEdit edit;
  Insert insert;
  double dw = 0;  // page-space change of width
  // Glyphs of the substitute font's clusters that are filled as outlines, and its units per em.
  std::vector<unifont::FontUse::OutlineGlyph> outlines;
  double units_per_em = 1000;
};

struct SrPage {
  SrPage(edit::Edit& e, const PageContent& c, ReplaceReport& r) : edit(e), content(c), report(r), text(e, c, taken) {}
  edit::Edit& edit;
  const PageContent& content;
  ReplaceReport& report;
  std::vector<std::string> taken;
  contentedit::RunText text;
  std::set<std::string> referenced;
  contentedit::Changes changes;
  std::string appended;
  std::set<std::pair<std::size_t, std::size_t>> stripped;  // BDC positions already looked at
  std::vector<std::pair<std::int64_t, std::int64_t>> items;  // (StructParents, MCID) of changed content
  std::optional<Dict> resources;
  std::optional<std::int64_t> struct_parents;
  bool resources_read = false;
};

const std::optional<Dict>& sr_resources(SrPage& pg) {
  if (!pg.resources_read) {
    pg.resources_read = true;
    // A form's marked content is numbered under the form's own StructParents.
    if (pg.content.form) {
      if (const auto form = pg.edit.dict(*pg.content.form)) {
        if (const Object* sp = form->get("StructParents"); sp && sp->as_int()) pg.struct_parents = *sp->as_int();
        if (form->get("Resources")) {
          pg.resources = fontenc::resolve(form->get("Resources"), pg.edit);
          return pg.resources;
        }
      }
    }
    if (const auto ref = pg.edit.page_ref(pg.content.page))
      if (const auto flat = organize::flattened_page(pg.edit, *ref)) {
        pg.resources = fontenc::resolve(flat->get("Resources"), pg.edit);
        if (const Object* sp = flat->get("StructParents"); sp && sp->as_int() && !pg.content.form)
          pg.struct_parents = *sp->as_int();
      }
  }
  return pg.resources;
}

// Fills the insert and its new width (text space); false when the edit cannot be made.
bool sr_encode(SrPage& pg, const TextRun& run, SrInsert& ins, std::vector<std::string>& block_notes) {
  const std::string& text = ins.edit.text;
  if (text.empty()) {
    ins.dw = 0;
    return true;
  }
  auto piece = pg.text.encode(run, text);
  if (!piece) {
    pg.report.skipped.push_back(sr_page_msg(pg.content.page, "no installed font can show ", text, "."));
    return false;
  }
  if (piece->font) {
    std::string msg = sr_page_msg(pg.content.page, "", text, " is set in the installed font ") + pg.text.face(*piece->font) +
                      " (embedded) because the document's font " + (run.base_font.empty() ? run.font : run.base_font) +
                      " has no characters for it.";
    if (std::find(block_notes.begin(), block_notes.end(), msg) == block_notes.end()) block_notes.push_back(std::move(msg));
  }
  ins.insert = Insert{piece->font, std::move(piece->items)};
  ins.outlines = std::move(piece->outlines);
  ins.units_per_em = piece->units_per_em;
  ins.dw = piece->advance;  // made a change by the caller
  return true;
}

// The run's show operation rebuilt with its inserts (sorted by edit start).
std::vector<content::Op> sr_rebuild(const TextRun& run, const std::vector<const SrInsert*>& inserts) {
  const auto inside = [&](std::size_t g) {
    for (const SrInsert* i : inserts)
      if (g >= i->edit.from && g < i->edit.to) return true;
    return false;
  };
  std::vector<content::Op> done;
  Array items;
  std::string pending;
  bool has_pending = false;
  const auto close = [&]() {
    if (has_pending) items.push_back(Object::string(pending));
    pending.clear();
    has_pending = false;
  };
  const auto emit = [&](const SrInsert& ins) {
    if (!ins.insert.font) {
      for (const Object& o : ins.insert.items) {
        if (const std::string* s = o.as_string()) {
          pending += *s;
          has_pending = true;
        } else {
          close();
          items.push_back(o);
        }
      }
      return;
    }
    close();
    if (!items.empty()) done.push_back(sr_tj(std::exchange(items, {})));
    done.push_back(sr_tf(*ins.insert.font, run.font_size));
    done.push_back(sr_tj(ins.insert.items));
    done.push_back(sr_tf(run.font, run.font_size));
  };
  std::size_t g = 0;
  for (std::size_t it = 0; it < run.items.size(); ++it) {
    const Object& item = run.items[it];
    if (const std::string* s = item.as_string()) {
      std::size_t covered = 0;
      while (g < run.glyphs.size() && run.glyphs[g].item == it) {
        const auto& gl = run.glyphs[g];
        // Bytes between codes (none for well-formed strings) stay with the glyph that follows.
        if (gl.offset > covered && gl.offset <= s->size()) {
          pending.append(*s, covered, gl.offset - covered);
          has_pending = true;
        }
        for (const SrInsert* i : inserts)
          if (i->edit.from == g) emit(*i);
        const std::size_t end = std::min(s->size(), gl.offset + gl.len);
        if (!inside(g) && gl.offset < end) {
          pending.append(*s, gl.offset, end - gl.offset);
          has_pending = true;
        }
        covered = std::max(covered, end);
        ++g;
      }
      if (covered < s->size()) {
        pending.append(*s, covered, std::string::npos);
        has_pending = true;
      }
    } else {
      if (g > 0 && inside(g - 1) && inside(g)) continue;
      close();
      items.push_back(item);
    }
  }
  for (const SrInsert* i : inserts)
    if (i->edit.from >= g) emit(*i);
  close();
  if (!items.empty() || done.empty()) done.push_back(sr_tj(std::move(items)));
  return done;
}

// The properties of the marked-content sequences open at the run lose the text they give for
// it (ActualText, Alt, E): else a reader still offers the old words.
void sr_strip_marked(SrPage& pg, const TextRun& run) {
  if (run.stream >= pg.content.streams.size()) return;
  const auto& ops = pg.content.streams[run.stream].ops;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < run.op && i < ops.size(); ++i) {
    const std::string& o = ops[i].op;
    if (o == "BDC" || o == "BMC") open.push_back(i);
    else if (o == "EMC" && !open.empty()) open.pop_back();
  }
  for (std::size_t i : open) {
    if (!pg.stripped.insert({run.stream, i}).second) continue;
    const content::Op& op = ops[i];
    if (op.op != "BDC" || op.operands.size() < 2) continue;
    const std::string* tag = op.operands[0].as_name();
    if (tag && *tag == "OC") continue;
    std::optional<Dict> d;
    const auto& res = sr_resources(pg);
    if (const Dict* inl = op.operands[1].as_dict()) {
      d = *inl;
    } else if (const std::string* pname = op.operands[1].as_name(); pname && res) {
      if (const auto props = fontenc::resolve(res->get("Properties"), pg.edit))
        d = fontenc::resolve(props->get(*pname), pg.edit);
    }
    if (!d) continue;
    if (const Object* id = d->get("MCID"); id && id->as_int() && pg.struct_parents)
      pg.items.emplace_back(*pg.struct_parents, *id->as_int());
    bool any = false;
    for (const char* key : {"ActualText", "Alt", "E"})
      if (d->remove(key)) any = true;
    if (!any) continue;
    content::Op changed = op;
    changed.operands[1] = Object(std::move(*d));
    pg.changes.replace[{run.stream, i}] = {std::move(changed)};
  }
}

void sr_reflow(SrPage& pg, const TextBlock& b, const Seq& seq, const std::vector<const Occurrence*>& occs,
               std::string_view text) {
  const PageContent& content = pg.content;
  std::string para;
  std::size_t at = 0;
  for (const Occurrence* o : occs) {
    para += sr_utf8(std::span(seq.chars).subspan(at, o->start - at));
    para += text;
    at = o->end;
  }
  para += sr_utf8(std::span(seq.chars).subspan(at));
  std::string joined;
  for (const char32_t c : sr_chars(para)) {
    if (sr_white(c)) {
      if (!joined.empty() && joined.back() != ' ') joined += ' ';
    } else {
      utf8::append(joined, c);
    }
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  contentedit::ParagraphStyle style;
  style.size = b.size;
  style.colour = b.colour;
  style.align = b.align;
  style.family = b.family;
  style.bold = b.bold;
  style.italic = b.italic;
  std::optional<double> leading;
  if (b.leading > 0) leading = b.leading;
  const double w = 0.5 + std::max(b.frame.x1 - b.frame.x0, 4 * b.size);
  const double a = b.angle, u = b.frame.x0, v = b.baseline, c = std::cos(a), s = std::sin(a);
  const Matrix m{c, s, -s, c, u * c - v * s, u * s + v * c};
  const TextRun* first = b.runs.empty() ? nullptr : &content.runs[b.runs.front()];
  auto typeset = contentedit::typeset_report(pg.edit, content, pg.taken, joined, style, leading, w, m, true, first);
  if (!typeset) {
    pg.report.skipped.push_back(sr_page_msg(content.page, "no installed font can show ", text, "."));
    return;
  }
  bool hidden = !b.runs.empty();
  for (std::size_t r : b.runs) {
    const TextRun& run = content.runs[r];
    pg.changes.replace[run.position()] = contentedit::removed(run);
    hidden = hidden && (run.render_mode == 3 || run.render_mode == 7);
    sr_strip_marked(pg, run);
  }
  std::string ops;
  if (b.mark) ops += "/QuorselBlock <</B " + std::to_string(*b.mark) + ">> BDC\n";
  if (hidden) ops += "q 3 Tr\n";
  ops += typeset->ops;
  if (hidden) ops += "Q\n";
  if (b.mark) ops += "EMC\n";
  pg.appended += ops;
  for (auto& [name, dict] : typeset->resources) pg.changes.resources.push_back({"Font", name, Object(std::move(dict))});
  if (!typeset->kept_font) {
    const std::vector<char32_t> jc = sr_chars(joined);
    const std::string head = sr_utf8(std::span(jc).first(std::min<std::size_t>(24, jc.size())));
    pg.report.notes.push_back("Page " + std::to_string(content.page + 1) + ": the paragraph \u201C" + head +
                              "\u2026\u201D was reflowed in " + typeset->font_name +
                              " because its font cannot show the new text.");
  }
  ++pg.report.reflowed;
  pg.report.replaced += occs.size();
}

// Where glyph `g` of the run starts in page space (the run's end for g past its last glyph).
Point sr_glyph_origin(const TextRun& run, std::size_t g) {
  if (g < run.glyphs.size()) return {run.glyphs[g].x, run.glyphs[g].y};
  if (run.glyphs.empty()) return run.origin;
  const contentedit::RunGlyph& last = run.glyphs.back();
  const Point step = (run.tm * run.ctm).apply_vector(run.vertical ? Point{0, -last.advance} : Point{last.advance, 0});
  return {last.x + step.x, last.y + step.y};
}

void sr_block(SrPage& pg, std::size_t bi, const Seq& seq, std::vector<const Occurrence*> occs, std::string_view text) {
  const PageContent& content = pg.content;
  const TextBlock& b = content.blocks[bi];
  // Run edits, one plan per occurrence.
  std::vector<SrOccPlan> plans(occs.size());
  for (std::size_t k = 0; k < occs.size(); ++k) {
    const Occurrence& o = *occs[k];
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = o.start; i < o.end && i < seq.glyphs.size(); ++i)
      if (seq.glyphs[i]) pairs.push_back(*seq.glyphs[i]);
    if (pairs.empty()) continue;
    std::string_view repl = text;
    if (!seq.glyphs[o.start] && seq.chars[o.start] == U' ')
      while (!repl.empty() && (repl.front() == ' ' || repl.front() == '\t')) repl.remove_prefix(1);
    if (!seq.glyphs[o.end - 1] && seq.chars[o.end - 1] == U' ')
      while (!repl.empty() && (repl.back() == ' ' || repl.back() == '\t')) repl.remove_suffix(1);
    const std::size_t first_run = pairs.front().first;
    for (std::size_t p = 0; p < pairs.size();) {
      const std::size_t r = pairs[p].first;
      std::size_t lo = pairs[p].second, hi = pairs[p].second;
      std::size_t q = p;
      while (q < pairs.size() && pairs[q].first == r) {
        lo = std::min(lo, pairs[q].second);
        hi = std::max(hi, pairs[q].second);
        ++q;
      }
      plans[k].edits.push_back({r, RunEdit{r == first_run && p == 0 ? std::string(repl) : std::string(), lo, hi + 1}});
      p = q;
    }
  }
  // Encoding, runs in ascending order.
  std::map<std::size_t, std::vector<SrInsert>> inserts;
  for (std::size_t k = 0; k < plans.size(); ++k)
    for (const auto& [r, e] : plans[k].edits) inserts[r].push_back(SrInsert{k, e, {}, 0, {}, 1000});
  std::vector<std::string> notes;
  for (auto& [r, list] : inserts) {
    const TextRun& run = content.runs[r];
    const double factor = sr_factor(run);
    for (SrInsert& ins : list) {
      if (plans[ins.occ].failed) continue;
      double old_w = 0;
      for (std::size_t g = ins.edit.from; g < ins.edit.to && g < run.glyphs.size(); ++g) old_w += run.glyphs[g].advance;
      if (!sr_encode(pg, run, ins, notes)) {
        plans[ins.occ].failed = true;
        continue;
      }
      ins.dw = factor * (ins.dw - old_w);
    }
  }
  // An occurrence one of whose edits cannot be made keeps all its glyphs.
  for (auto& [r, list] : inserts)
    std::erase_if(list, [&](const SrInsert& i) { return plans[i.occ].failed; });
  std::vector<const Occurrence*> kept;
  for (std::size_t k = 0; k < occs.size(); ++k)
    if (!plans[k].failed) kept.push_back(occs[k]);
  if (kept.empty()) return;

  const double c = std::cos(b.angle), s = std::sin(b.angle);
  // Columns of vertical writing are not set again (the typesetter writes lines): the column
  // grows instead.
  const bool columns = std::any_of(b.runs.begin(), b.runs.end(), [&](std::size_t r) { return content.runs[r].vertical; });
  if (b.lines.size() >= 2 && !columns) {
    const double right = b.frame.x1;
    for (const auto& line : b.lines) {
      double growth = 0, end = -INFINITY;
      for (std::size_t r : line) {
        if (auto it = inserts.find(r); it != inserts.end())
          for (const SrInsert& i : it->second) growth += i.dw;
        end = std::max(end, sr_project(content.runs[r].bbox, c, s).second);
      }
      if (growth > 0 && end + growth > right + 1.0) {
        sr_reflow(pg, b, seq, kept, text);
        return;
      }
    }
  }
  for (const auto& line : b.lines) {
    double shift = 0;
    for (std::size_t r : line) {
      const TextRun& run = content.runs[r];
      const auto it = inserts.find(r);
      const bool has = it != inserts.end() && !it->second.empty();
      if (!has) {
        if (std::abs(shift) >= kSrEps)
          pg.changes.replace[run.position()] = contentedit::transformed(run, Matrix::translate(shift * c, shift * s));
        continue;
      }
      std::vector<const SrInsert*> sorted;
      double grow = 0;
      for (const SrInsert& i : it->second) {
        sorted.push_back(&i);
        grow += i.dw;
        if (i.insert.font) pg.referenced.insert(*i.insert.font);
      }
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const SrInsert* x, const SrInsert* y) { return x->edit.from < y->edit.from; });
      std::vector<content::Op> ops = run.prefix;
      const bool moved = std::abs(shift) >= kSrEps;
      if (moved) {
        const Matrix inv = run.ctm.inverse().value_or(Matrix{});
        ops.push_back(sr_matrix_op("Tm", run.tm * run.ctm * Matrix::translate(shift * c, shift * s) * inv));
      }
      for (content::Op& op : sr_rebuild(run, sorted)) ops.push_back(std::move(op));
      // Each insert starts where its first glyph stood, moved by the line's shift and by the
      // growth of the inserts before it in the run.
      double before = shift;
      for (const SrInsert* i : sorted) {
        const Point o = sr_glyph_origin(run, i->edit.from);
        if (!i->outlines.empty())
          pg.appended += contentedit::fill_outlines(
              run, contentedit::RunPiece{i->insert.font, {}, 0, i->outlines, i->units_per_em}, Point{o.x + before * c, o.y + before * s});
        before += i->dw;
      }
      if (moved) {
        ops.push_back(sr_matrix_op("Tm", run.tlm));
        ops.push_back(contentedit::tj_shift(run.tlm, run.font_size, run.h_scale, run.end_tm.e, run.end_tm.f, run.vertical));
      }
      pg.changes.replace[run.position()] = std::move(ops);
      sr_strip_marked(pg, run);
      shift += grow;
    }
  }
  for (std::string& n : notes) pg.report.notes.push_back(std::move(n));
  pg.report.replaced += kept.size();
}

}  // namespace

Seq block_seq(const PageContent& content, std::size_t block) {
  Seq seq;
  if (block >= content.blocks.size()) return seq;
  const TextBlock& b = content.blocks[block];
  const auto drop_synthetic = [&]() {
    while (!seq.chars.empty() && seq.chars.back() == U' ' && !seq.glyphs.back()) {
      seq.chars.pop_back();
      seq.glyphs.pop_back();
    }
  };
  for (std::size_t li = 0; li < b.lines.size(); ++li) {
    if (li > 0 && !seq.chars.empty()) {
      drop_synthetic();
      if (!seq.chars.empty()) {
        const char32_t last = seq.chars.back();
        if (!(last == U'-' || sr_white(last))) {
          seq.chars.push_back(U' ');
          seq.glyphs.push_back(std::nullopt);
        }
      }
    }
    double hi_max = -INFINITY;
    for (std::size_t k = 0; k < b.lines[li].size(); ++k) {
      const std::size_t r = b.lines[li][k];
      if (r >= content.runs.size()) continue;
      const TextRun& run = content.runs[r];
      const auto [lo, hi] = sr_project(run.bbox, std::cos(run.angle), std::sin(run.angle));
      if (k > 0 && lo - hi_max > 0.15 * run.size && !seq.chars.empty() && !sr_white(seq.chars.back()) &&
          !run.chars.empty() && !sr_white(run.chars.front().first)) {
        seq.chars.push_back(U' ');
        seq.glyphs.push_back(std::nullopt);
      }
      hi_max = std::max(hi_max, hi);
      for (const auto& [ch, gi] : run.chars) {
        std::optional<std::pair<std::size_t, std::size_t>> entry;
        if (gi) entry = std::pair{r, *gi};
        if (!seq.chars.empty() && sr_white(ch) && sr_white(seq.chars.back())) {
          if (!entry) continue;
          if (!seq.glyphs.back()) {
            seq.chars.back() = ch;
            seq.glyphs.back() = entry;
            continue;
          }
        }
        seq.chars.push_back(ch);
        seq.glyphs.push_back(entry);
      }
    }
  }
  drop_synthetic();
  return seq;
}

std::array<Point, 4> glyph_corners(const TextRun& run, std::size_t glyph) {
  const Matrix m = run.tm * run.ctm;
  const Point u = m.apply_vector(run.vertical ? Point{0, -1} : Point{1, 0});
  const double h = std::hypot(u.x, u.y);
  const Point d = h > 1e-9 ? Point{u.x / h, u.y / h} : Point{1, 0};
  const Point n{-d.y, d.x};
  Point o{run.origin};
  double a = 0;
  if (glyph < run.glyphs.size()) {
    o = {run.glyphs[glyph].x, run.glyphs[glyph].y};
    a = run.glyphs[glyph].advance;
  }
  const double sz = run.size, len = h * a;
  if (run.vertical)  // the pen is at the top of a cell centred on the column
    return {Point{o.x - 0.5 * sz * n.x, o.y - 0.5 * sz * n.y},
            Point{o.x + len * d.x - 0.5 * sz * n.x, o.y + len * d.y - 0.5 * sz * n.y},
            Point{o.x + 0.5 * sz * n.x, o.y + 0.5 * sz * n.y},
            Point{o.x + len * d.x + 0.5 * sz * n.x, o.y + len * d.y + 0.5 * sz * n.y}};
  return {Point{o.x - 0.22 * sz * n.x, o.y - 0.22 * sz * n.y},
          Point{o.x + len * d.x - 0.22 * sz * n.x, o.y + len * d.y - 0.22 * sz * n.y},
          Point{o.x + 0.8 * sz * n.x, o.y + 0.8 * sz * n.y},
          Point{o.x + len * d.x + 0.8 * sz * n.x, o.y + len * d.y + 0.8 * sz * n.y}};
}

namespace {

std::vector<Occurrence> sr_find_in(const PageContent& content, std::size_t page, std::string_view query,
                                   bool case_sensitive, bool whole_words) {
  // Lines are joined as drawn: a replacement never spans a line's end hyphen. The query is
  // taken as typed, each of its spaces too: a replacement may take the gap before a word.
  const text::FoldOptions fo{.case_sensitive = case_sensitive, .collapse_white_space = false};
  const std::vector<char32_t> typed = sr_chars(query);
  const std::u32string q = text::fold(std::span<const char32_t>(typed), fo).chars;
  std::vector<Occurrence> out;
  if (std::all_of(q.begin(), q.end(), [](char32_t c) { return c == U' '; })) return out;
  for (std::size_t bi = 0; bi < content.blocks.size(); ++bi) {
    const Seq seq = block_seq(content, bi);
    const std::size_t n = seq.chars.size();
    for (const text::Range& r : text::match(text::fold(std::span<const char32_t>(seq.chars), fo), q, whole_words)) {
      const std::size_t i = r.start, len = r.end - r.start;
      std::vector<Point> pts;
      for (std::size_t k = i; k < i + len; ++k)
        if (const auto& g = seq.glyphs[k]; g && g->first < content.runs.size())
          for (const Point& p : glyph_corners(content.runs[g->first], g->second)) pts.push_back(p);
      if (!pts.empty()) {
        Occurrence o;
        const std::span<const char32_t> all(seq.chars);
        o.text = sr_utf8(all.subspan(i, len));
        const std::size_t b0 = i >= 30 ? i - 30 : 0;
        o.before = sr_utf8(all.subspan(b0, i - b0));
        o.after = sr_utf8(all.subspan(i + len, std::min(n, i + len + 30) - (i + len)));
        o.page = page;
        o.block = bi;
        o.start = i;
        o.end = i + len;
        o.rect = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
        for (const Point& p : pts) {
          o.rect[0] = std::min(o.rect[0], p.x);
          o.rect[1] = std::min(o.rect[1], p.y);
          o.rect[2] = std::max(o.rect[2], p.x);
          o.rect[3] = std::max(o.rect[3], p.y);
        }
        out.push_back(std::move(o));
      }
    }
  }
  return out;
}

std::expected<std::size_t, Error> sr_count_in_forms(const document::Document& doc, std::size_t page,
                                                    const PageContent& content, std::span<const Occurrence> found,
                                                    std::string_view query, bool case_sensitive, bool whole_words) {
  // Only a page with XObjects can draw a form: the others cost no extraction.
  if (content.xobjects.empty()) return 0;
  const text::TextPage extracted = TRY(text::extract(doc, page));
  const auto* info = doc.page(page);
  if (!info) return 0;
  const auto geo = text::page_geometry({info->media_box.x0, info->media_box.y0, info->media_box.x1, info->media_box.y1},
                                       {info->crop_box.x0, info->crop_box.y0, info->crop_box.x1, info->crop_box.y1},
                                       info->rotation);
  const Matrix to_display{geo.ctm.a, geo.ctm.b, geo.ctm.c, geo.ctm.d, geo.ctm.e, geo.ctm.f};
  const Matrix to_page = to_display.inverse().value_or(Matrix{});
  std::size_t n = 0;
  // Folded as the page's own occurrences are, line hyphens as drawn.
  const text::FoldOptions fo{.case_sensitive = case_sensitive};
  const std::u32string q = text::fold_query(query, fo);
  if (q.empty() || q == U" ") return 0;
  for (const text::Range& r : text::match(text::fold(std::span<const text::TextChar>(extracted.chars), fo), q,
                                          whole_words)) {
    // The match's middle in page space: inside an occurrence of the page's own content, it is that one.
    double x = 0, y = 0, k = 0;
    for (std::size_t i = r.start; i < r.end && i < extracted.chars.size(); ++i) {
      const auto& b = extracted.chars[i].box;
      if (extracted.chars[i].inserted) continue;
      x += (b.x0 + b.x1) / 2;
      y += (b.y0 + b.y1) / 2;
      ++k;
    }
    if (k == 0) continue;
    const Point c = to_page.apply(Point{x / k, y / k});
    const bool own = std::any_of(found.begin(), found.end(), [&](const Occurrence& o) {
      return c.x >= o.rect[0] - 1 && c.x <= o.rect[2] + 1 && c.y >= o.rect[1] - 1 && c.y <= o.rect[3] + 1;
    });
    if (!own) ++n;
  }
  return n;
}

}  // namespace

namespace {

// The occurrences in the page's own content, then in each form it draws; a form's blocks are
// numbered on from the blocks before it.
std::vector<Occurrence> sr_find_in_parts(const contentedit::PageParts& parts, std::size_t page, std::string_view query,
                                         bool case_sensitive, bool whole_words) {
  std::vector<Occurrence> out = sr_find_in(parts.own, page, query, case_sensitive, whole_words);
  std::size_t base = parts.own.blocks.size();
  for (const PageContent& form : parts.forms) {
    for (Occurrence& o : sr_find_in(form, page, query, case_sensitive, whole_words)) {
      o.block += base;
      o.form = form.form;
      out.push_back(std::move(o));
    }
    base += form.blocks.size();
  }
  return out;
}

}  // namespace

std::expected<std::vector<Occurrence>, Error> find_on_page(const document::Document& doc, std::size_t page,
                                                           std::string_view query, bool case_sensitive,
                                                           bool whole_words) {
  const contentedit::PageParts parts = TRY(contentedit::scan_parts(doc, page));
  return sr_find_in_parts(parts, page, query, case_sensitive, whole_words);
}

std::expected<std::size_t, Error> count_in_forms(const document::Document& doc, std::size_t page,
                                                 std::string_view query, bool case_sensitive, bool whole_words) {
  const contentedit::PageParts parts = TRY(contentedit::scan_parts(doc, page));
  const auto found = sr_find_in_parts(parts, page, query, case_sensitive, whole_words);
  return sr_count_in_forms(doc, page, parts.own, found, query, case_sensitive, whole_words);
}

std::expected<std::vector<Occurrence>, Error> find(const document::Document& doc, std::span<const std::size_t> pages,
                                                   std::string_view query, bool case_sensitive, bool whole_words,
                                                   const Progress& progress, std::size_t* in_forms) {
  std::vector<Occurrence> out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (progress && !progress(i, pages.size())) break;
    const contentedit::PageParts parts = TRY(contentedit::scan_parts(doc, pages[i]));
    auto found = sr_find_in_parts(parts, pages[i], query, case_sensitive, whole_words);
    if (in_forms) *in_forms += TRY(sr_count_in_forms(doc, pages[i], parts.own, found, query, case_sensitive, whole_words));
    std::move(found.begin(), found.end(), std::back_inserter(out));
  }
  return out;
}

std::expected<void, Error> replace_on_page(edit::Edit& edit, const PageContent& content,
                                           std::span<const Occurrence> occurrences, std::string_view text,
                                           ReplaceReport& report) {
  SrPage pg(edit, content, report);
  std::map<std::size_t, std::vector<const Occurrence*>> by_block;
  for (const Occurrence& o : occurrences) by_block[o.block].push_back(&o);
  for (auto& [bi, list] : by_block) {
    if (bi >= content.blocks.size()) {
      for (const Occurrence* o : list) report.skipped.push_back(sr_page_msg(content.page, "", o->text, " is no longer there."));
      continue;
    }
    const Seq seq = block_seq(content, bi);
    std::vector<const Occurrence*> ok;
    for (const Occurrence* o : list) {
      const std::size_t n = seq.chars.size();
      const bool same = o->end <= n && o->start <= o->end &&
                        sr_utf8(std::span(seq.chars).subspan(std::min(o->start, n), o->end - std::min(o->start, n))) == o->text;
      if (same) ok.push_back(o);
      else report.skipped.push_back(sr_page_msg(content.page, "", o->text, " has changed since the search."));
    }
    std::stable_sort(ok.begin(), ok.end(), [](const Occurrence* a, const Occurrence* b) { return a->start < b->start; });
    std::vector<const Occurrence*> thin;
    for (const Occurrence* o : ok)
      if (thin.empty() || o->start >= thin.back()->end) thin.push_back(o);
    if (!thin.empty()) sr_block(pg, bi, seq, std::move(thin), text);
  }
  for (contentedit::Resource& r : pg.text.resources(pg.referenced)) pg.changes.resources.push_back(std::move(r));
  if (!pg.appended.empty()) pg.changes.append = std::move(pg.appended);
  if (pg.changes.replace.empty() && !pg.changes.append) return {};
  redact::drop_structure_text(edit, pg.items);
  return contentedit::write(edit, content, std::move(pg.changes));
}

namespace {

// A copy of form `ref` for the pages being changed: other pages drawing the form keep it.
std::expected<obj::ObjRef, Error> sr_copy_form(edit::Edit& edit, obj::ObjRef ref) {
  const auto object = edit.object(ref);
  const obj::Stream* stream = object ? object->as_stream() : nullptr;
  auto data = pagemarks::stream_data(edit.document(), edit, ref);
  if (!stream || !data) return std::unexpected(Error::malformed("form XObject"));
  Dict dict = stream->dict;
  for (const char* key : {"Filter", "DecodeParms", "Length", "DL"}) dict.remove(key);
  const obj::ObjRef copy = edit.update().alloc();
  edit.update().set(copy, Object(obj::Stream::deflated(std::move(dict), *data)));
  return copy;
}

// The page draws `copy` under `name`; its resources become its own, so that no other page
// sharing them is pointed at the copy.
std::expected<void, Error> sr_point(edit::Edit& edit, std::size_t page, const std::string& name, obj::ObjRef copy) {
  const auto ref = edit.page_ref(page);
  const auto flat = ref ? organize::flattened_page(edit, *ref) : std::nullopt;
  auto dict = ref ? edit.dict(*ref) : std::nullopt;
  if (!flat || !dict) return std::unexpected(Error::no_such_page(page));
  Dict resources = fontenc::resolve(flat->get("Resources"), edit).value_or(Dict{});
  Dict xobjects = fontenc::resolve(resources.get("XObject"), edit).value_or(Dict{});
  xobjects.set(name, Object(copy));
  resources.set("XObject", Object(std::move(xobjects)));
  dict->set("Resources", Object(std::move(resources)));
  edit.update().set(*ref, Object(std::move(*dict)));
  return {};
}

}  // namespace

std::expected<ReplaceReport, Error> replace(edit::Edit& edit, std::span<const Occurrence> occurrences,
                                            std::string_view text) {
  // The user's input, not the file, is at fault: the text says so.
  if (text.find('\n') != std::string_view::npos) return std::unexpected(Error::unsupported(std::string(kMultiLineReplacement)));
  ReplaceReport report;
  std::map<std::size_t, std::vector<Occurrence>> by_page;
  for (const Occurrence& o : occurrences) by_page[o.page].push_back(o);
  // Pages whose occurrences in one form are the same share one changed copy of it.
  using FormKey = std::pair<obj::ObjRef, std::vector<std::array<std::size_t, 3>>>;
  struct Made {
    obj::ObjRef copy;
    std::uint64_t replaced = 0;
  };
  std::map<FormKey, Made> made;
  for (const auto& [page, list] : by_page) {
    const contentedit::PageParts parts = TRY(contentedit::scan_parts(edit.document(), page));
    std::vector<Occurrence> own;
    std::vector<std::vector<Occurrence>> in_form(parts.forms.size());
    for (Occurrence o : list) {
      std::size_t base = parts.own.blocks.size();
      std::size_t k = 0;
      while (k < parts.forms.size() && o.block >= base + parts.forms[k].blocks.size()) base += parts.forms[k++].blocks.size();
      // Past every part: reported by the page's own pass as no longer there.
      if (o.block < parts.own.blocks.size() || k == parts.forms.size()) {
        own.push_back(std::move(o));
      } else {
        o.block -= base;
        in_form[k].push_back(std::move(o));
      }
    }
    if (!own.empty()) TRY(replace_on_page(edit, parts.own, own, text, report));
    for (std::size_t k = 0; k < parts.forms.size(); ++k) {
      if (in_form[k].empty()) continue;
      const PageContent& form = parts.forms[k];
      const auto placed = std::find_if(parts.own.forms.begin(), parts.own.forms.end(),
                                       [&](const contentedit::FormPlacement& f) { return f.xobject == *form.form; });
      if (placed == parts.own.forms.end()) continue;
      FormKey key{*form.form, {}};
      for (const Occurrence& o : in_form[k]) key.second.push_back({o.block, o.start, o.end});
      if (const auto it = made.find(key); it != made.end()) {
        TRY(sr_point(edit, page, placed->name, it->second.copy));
        report.replaced += it->second.replaced;
        continue;
      }
      const obj::ObjRef copy = TRY(sr_copy_form(edit, *form.form));
      TRY(sr_point(edit, page, placed->name, copy));
      PageContent changed = form;
      changed.form = copy;
      changed.streams[0].id = copy;
      const std::uint64_t before = report.replaced;
      TRY(replace_on_page(edit, changed, in_form[k], text, report));
      made.emplace(std::move(key), Made{copy, report.replaced - before});
    }
  }
  return report;
}

}  // namespace quorsel_core::searchreplace
