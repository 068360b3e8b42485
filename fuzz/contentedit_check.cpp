#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/contentedit/columns.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/contentedit/write.h"
#include "core/document/document.h"
#include "core/pageobjects/pageobjects.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::fuzz {
namespace {

using namespace quorsel_core;

// The object view of the page: parts point into their streams, objects come in painting order,
// and the shared operations and a restacking of the first object run on every part.
std::string check_objects(const document::Document& doc) {
  const auto view = pageobjects::scan(doc, 0);
  if (!view) return {};
  const auto& o = *view;
  for (std::size_t i = 0; i < o.objects.size(); ++i) {
    const auto& obj = o.objects[i];
    if (obj.parts.empty()) return "object " + std::to_string(i) + " has no part";
    if (i > 0 && o.objects[i - 1].order > obj.order) return "objects out of painting order";
    if (obj.block && *obj.block >= o.content.blocks.size()) return "object names a missing block";
    for (const auto& part : obj.parts) {
      if (part.stream >= o.content.streams.size() || part.last >= o.content.streams[part.stream].ops.size() ||
          part.first > part.last)
        return "object " + std::to_string(i) + " has a part outside its stream";
      if (part.run && *part.run >= o.content.runs.size()) return "part names a missing run";
      if (part.state.clips.list().size() != part.state.clips.size()) return "clip list and its size disagree";
      (void)pageobjects::stripped(o, part);
      (void)pageobjects::isolated(o, part, part.state.ctm, {}, part.state.clips.list(), std::nullopt);
    }
  }
  if (o.objects.empty()) return {};
  auto edit = edit::Edit::create(doc);
  if (!edit) return "no edit: " + edit.error().debug();
  const std::size_t first[] = {0};
  auto r = pageobjects::arrange_z(*edit, o, first, pageobjects::ZMove::ToFront);
  if (!r && r.error().kind() != Error::Kind::Unsupported) return "restacking failed: " + r.error().debug();
  return {};
}

// The first block of vertical writing retyped: the edit is made or refused, and what it
// writes opens and reads as vertical text again.
std::string check_columns(const document::Document& doc, const contentedit::PageContent& c) {
  for (std::size_t b = 0; b < c.blocks.size(); ++b) {
    if (!contentedit::vertical_block(c, c.blocks[b])) continue;
    auto edit = edit::Edit::create(doc);
    if (!edit) return "no edit: " + edit.error().debug();
    contentedit::ParagraphStyle style;
    style.size = c.blocks[b].size;
    auto r = contentedit::replace_text(*edit, c, b, "ab c\n\u7E26", style);
    if (!r) return r.error().kind() == Error::Kind::Unsupported ? std::string() : "retyping failed: " + r.error().debug();
    auto bytes = std::move(edit->update()).apply(*doc.data());
    if (!bytes) return "apply failed: " + bytes.error().debug();
    auto again = document::Document::from_bytes(std::move(*bytes));
    if (!again) return "the retyped file does not open: " + again.error().debug();
    if (!contentedit::scan(*again, 0)) return "the retyped page cannot be scanned";
    return {};
  }
  return {};
}

}  // namespace

std::string check_contentedit(Input input) {
  auto doc = document::Document::from_bytes(page_with(std::string_view(reinterpret_cast<const char*>(input.data()), input.size())));
  if (!doc) return "the page around the content does not open: " + doc.error().debug();
  const auto content = contentedit::scan(*doc, 0);
  if (!content) return {};  // text extraction may refuse; that is an answer, not a fault
  const auto& c = *content;
  auto valid = [&](std::size_t stream, std::size_t op) {
    return stream < c.streams.size() && op < c.streams[stream].ops.size();
  };
  std::set<std::size_t> placed;
  for (std::size_t b = 0; b < c.blocks.size(); ++b) {
    const auto& block = c.blocks[b];
    if (block.lines.empty()) return "block " + std::to_string(b) + " has no line";
    std::size_t count = 0;
    for (const auto& line : block.lines) {
      if (line.empty()) return "block " + std::to_string(b) + " has an empty line";
      for (std::size_t r : line) {
        if (r >= c.runs.size()) return "block " + std::to_string(b) + " names run " + std::to_string(r);
        if (!placed.insert(r).second) return "run " + std::to_string(r) + " is in two blocks";
        if (utf8::trim_white_space(c.runs[r].text).empty()) return "blank run " + std::to_string(r) + " in a block";
        ++count;
      }
    }
    if (count != block.runs.size()) return "block " + std::to_string(b) + " runs and lines disagree";
  }
  for (std::size_t r = 0; r < c.runs.size(); ++r) {
    const auto& run = c.runs[r];
    if (!valid(run.stream, run.op)) return "run " + std::to_string(r) + " points past its stream";
    if (run.glyphs.empty()) return "run " + std::to_string(r) + " has no glyph";
    if (run.mark && !valid(run.mark->stream, run.mark->op)) return "run " + std::to_string(r) + " mark points nowhere";
    for (const auto& [ch, g] : run.chars)
      if (g && *g >= run.glyphs.size()) return "run " + std::to_string(r) + " char names a missing glyph";
    for (const auto& g : run.glyphs)
      if (g.item >= run.items.size()) return "run " + std::to_string(r) + " glyph names a missing item";
  }
  for (const auto& im : c.images)
    if (!valid(im.stream, im.op)) return "image " + im.name + " points past its stream";

  // Every stream rewritten (its first operation in place of itself) and an empty addition:
  // the write succeeds and the result opens with the page's operations all there.
  auto edit = edit::Edit::create(*doc);
  if (!edit) return "no edit: " + edit.error().debug();
  contentedit::Changes ch;
  for (std::size_t s = 0; s < c.streams.size(); ++s)
    if (!c.streams[s].ops.empty()) ch.replace[contentedit::Position{s, 0}] = {c.streams[s].ops[0]};
  ch.append = "";
  if (auto w = contentedit::write(*edit, c, std::move(ch)); !w) return "write failed: " + w.error().debug();
  auto bytes = std::move(edit->update()).apply(*doc->data());
  if (!bytes) return "apply failed: " + bytes.error().debug();
  auto again = document::Document::from_bytes(std::move(*bytes));
  if (!again) return "the rewritten file does not open: " + again.error().debug();
  const auto rescanned = contentedit::scan(*again, 0);
  if (!rescanned) return check_objects(*doc);
  std::size_t before = 0, after = 0;
  for (const auto& s : c.streams) before += s.ops.size();
  for (const auto& s : rescanned->streams) after += s.ops.size();
  // The wraps add a q and a Q at least; balancing lines add more. Content that already begins
  // with the wrap's opening line counts as wrapped and gets none.
  const bool wrapped = !c.streams.empty() && c.streams[0].head.starts_with("q % quorsel-wrap\n");
  if (after < before + (wrapped ? 0 : 2)) return "the rewrite lost operations";
  if (auto v = check_columns(*doc, c); !v.empty()) return v;
  return check_objects(*doc);
}

}  // namespace tirven::fuzz
