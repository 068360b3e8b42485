// Object editing mode: starting it, keeping it valid, the commands and the one edit step they
// share.

#include <algorithm>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/edit/objects/objects.h"
#include "core/document/security.h"
#include "core/textblocks/joinsplit.h"
#include "core/textblocks/outlines.h"
#include "core/write/edit.h"

namespace tirven::objects {

namespace {

namespace po = quorsel_core::pageobjects;
namespace tb = quorsel_core::textblocks;
using quorsel_core::Error;

std::expected<Outcome, Error> perform_real(quorsel_core::edit::Edit& e, const Objects& objs, const Call& c) {
  const auto done = [](std::expected<void, Error> r) -> std::expected<Outcome, Error> {
    if (!r) return std::unexpected(std::move(r).error());
    return Outcome{};
  };
  switch (c.op) {
    case Op::Arrange: return done(po::arrange_z(e, objs, c.targets, static_cast<po::ZMove>(c.mode)));
    case Op::Align: return done(po::align(e, objs, c.targets, c.anchor, static_cast<po::AlignMode>(c.mode)));
    case Op::Shear: return done(po::shear(e, objs, c.targets, c.a, c.b));
    case Op::Delete: return done(po::delete_objects(e, objs, c.targets));
    case Op::ClearClip: return done(po::clear_clip(e, objs, c.anchor));
    case Op::Transform: return done(po::transform(e, objs, c.targets, po::Matrix::translate(c.a, c.b)));
    case Op::Clip: return done(po::clip(e, objs, c.anchor, c.clip));
    case Op::AddPath:
      if (!c.shape) return std::unexpected(Error::unsupported("no shape"));
      return done(po::add_path(e, c.page, *c.shape, c.style));
    case Op::AddShading:
      return done(po::add_shading(e, c.page, {c.box.x0, c.box.y0}, {c.box.x1, c.box.y1}, false, c.radial, c.from,
                                  c.to, c.angle, c.opacity));
    case Op::Restyle: {
      auto n = po::restyle(e, objs, c.targets, c.style);
      if (!n) return std::unexpected(std::move(n).error());
      return Outcome{*n, {}};
    }
    case Op::RemoveKerning: {
      auto n = tb::remove_kerning(e, objs.content, c.targets);
      if (!n) return std::unexpected(std::move(n).error());
      return Outcome{*n, {}};
    }
    case Op::ToShapes: {
      auto r = tb::to_shapes(e, c.page, c.targets);
      if (!r) return std::unexpected(std::move(r).error());
      return Outcome{r->converted, std::move(r->skipped)};
    }
    case Op::Link: return done(tb::link(e, objs.content, c.targets));
    case Op::Unlink: return done(tb::unlink(e, objs.content, c.targets.front()));
    case Op::Join: return done(tb::join(e, objs.content, c.targets));
    case Op::Split: return done(tb::split(e, objs.content, c.targets.front(), c.cuts));
  }
  return std::unexpected(Error::unsupported("unknown operation"));
}

// The calls whose outcome says nothing was written.
bool changes_nothing(const Call& c, const Outcome& o) {
  return (c.op == Op::RemoveKerning || c.op == Op::ToShapes || c.op == Op::Restyle) && o.count == 0;
}

constexpr const char* kArranged[] = {"Brought to front", "Brought forward", "Sent backward", "Sent to back"};

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Each index once, in first order: a doubled target would move twice or repeat its text.
std::vector<std::size_t> distinct(std::vector<std::size_t> in) {
  std::vector<std::size_t> out;
  for (std::size_t i : in)
    if (std::ranges::find(out, i) == out.end()) out.push_back(i);
  return out;
}

std::vector<Remembered> remembered_of(const Mode& m, std::size_t page, const std::vector<std::size_t>& indices) {
  std::vector<Remembered> out;
  const auto it = m.objects.find(page);
  if (it == m.objects.end()) return out;
  for (std::size_t i : indices) {
    if (i >= it->second.objects.size()) continue;
    const auto& o = it->second.objects[i];
    out.push_back({o.kind, o.bbox.x0, o.bbox.y0, o.bbox.x1, o.bbox.y1});
  }
  return out;
}

po::PathStyle style_of(const Mode& m) {
  po::PathStyle s;
  s.stroke = po::Rgb{m.stroke.r, m.stroke.g, m.stroke.b};
  if (m.fill_on) s.fill = po::Rgb{m.fill.r, m.fill.g, m.fill.b};
  s.width = m.line_width;
  s.opacity = m.opacity;
  return s;
}

}  // namespace

Engine real_engine() {
  Engine e;
  e.scan = [](const quorsel_core::document::Document& doc, std::size_t page) { return po::scan(doc, page); };
  e.links = [](const quorsel_core::document::Document& doc, const quorsel_core::contentedit::PageContent& c) {
    return tb::links(doc, c);
  };
  e.perform = perform_real;
  return e;
}

Engine& engine() {
  static Engine e = real_engine();
  return e;
}

Mode* mode(app::QuorselApp& app) {
  auto& s = ext::state<ObjectsState>(app);
  return s.mode ? &*s.mode : nullptr;
}

void message(app::QuorselApp& app, std::string text, bool error) {
  if (Mode* m = mode(app)) m->message = Message{std::move(text), error};
}

void end(app::QuorselApp& app) {
  auto& s = ext::state<ObjectsState>(app);
  if (s.mode) app.tool_state.editing_mode = false;
  s.mode.reset();
}

namespace {

// Starts the mode, or switches its tool.
template <ToolKind Kind>
bool start_object_tool(app::QuorselApp& app) {
  ObjectTool tool;
  tool.kind = Kind;
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return true;
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    app.set_status(kRefused);
    return true;
  }
  if (app.edit_content) app.toggle_edit_content();
  if (app.prepare_form_on()) app.end_prepare_form();
  app.tool = tools::Tool::Select;
  app.tool_state.editing_mode = true;
  auto& s = ext::state<ObjectsState>(app);
  if (!s.mode || s.mode->tab != t->id) {
    s.mode.emplace();
    s.mode->tab = t->id;
    s.mode->revision = t->generation;
    s.mode->tool = tool;
  } else {
    s.mode->tool = tool;
    s.mode->drag.reset();
    s.mode->points.clear();
  }
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Edit PDF", "", "", 0},
    {"edit.objects", "Edit PDF", "Edit Objects", "select move arrange z-order bring front send back shear skew clip align distribute path shading image", 1, start_object_tool<ToolKind::Select>},
    {"edit.add_shapes", "Edit PDF", "Add Shapes", "path line rectangle ellipse circle polygon polyline freeform draw shading gradient", 1, start_object_tool<ToolKind::Shape>},
    {"edit.link_join", "Edit PDF", "Link & Join Text", "link unlink join split merge text blocks boxes flow convert shapes outlines kerning", 1, start_object_tool<ToolKind::Blocks>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

bool check(app::QuorselApp& app) {
  auto& s = ext::state<ObjectsState>(app);
  if (!s.mode) return false;
  if (app.edit_content || app.prepare_form_on()) {
    s.mode.reset();
    return false;
  }
  const tab::Tab* t = app.active_tab();
  if (t && t->doc && s.mode->tab == t->id) {
    Mode& m = *s.mode;
    if (m.revision != t->generation) {
      m.revision = t->generation;
      m.objects.clear();
      m.links.clear();
      m.failed.clear();
      m.selected.clear();
      m.blocks.clear();
      m.drag.reset();
    }
    return true;
  }
  s.mode.reset();
  app.tool_state.editing_mode = false;
  return false;
}

std::optional<TextTargets> text_blocks(const Mode& m) {
  TextTargets out;
  if (m.tool.kind == ToolKind::Blocks) {
    if (m.blocks.empty()) return std::nullopt;
    out.page = m.blocks.front().page;
    for (const Ref& b : m.blocks)
      if (b.page == out.page) out.blocks.push_back(b.index);
  } else {
    if (m.selected.empty()) return std::nullopt;
    out.page = m.selected.front().page;
    const auto it = m.objects.find(out.page);
    if (it == m.objects.end()) return std::nullopt;
    for (const Ref& r : m.selected) {
      if (r.page != out.page || r.index >= it->second.objects.size()) continue;
      if (const auto& block = it->second.objects[r.index].block) out.blocks.push_back(*block);
    }
  }
  out.blocks = distinct(std::move(out.blocks));
  if (out.blocks.empty()) return std::nullopt;
  return out;
}

std::expected<Outcome, std::string> edit_page(app::QuorselApp& app, const Call& call, std::string_view done) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return std::unexpected(std::string("No document is open."));
  const auto fail = [&](std::string text) -> std::expected<Outcome, std::string> {
    message(app, text, true);
    return std::unexpected(std::move(text));
  };
  // The tab may have been reloaded with restrictions since the mode started.
  if (!quorsel_core::document::permissions(t->rights()).modify) return fail(kRefused);
  auto objs = engine().scan(*t->doc, call.page);
  if (!objs) return fail(objs.error().message());
  Outcome outcome;
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    auto r = engine().perform(e, *objs, call);
    if (!r) return std::unexpected(std::move(r).error());
    outcome = std::move(*r);
    return {};
  });
  if (!bytes) return fail(bytes.error().message());
  if (!changes_nothing(call, outcome)) {
    if (auto installed = t->apply_edit(std::move(*bytes)); !installed)
      return fail(installed.error().message());
  }
  app.set_status(std::string(done));
  message(app, std::string(done), false);
  return outcome;
}

void act(app::QuorselApp& app, const ObjectCommand& command) {
  Mode* m = mode(app);
  if (!m) return;
  Call call;
  std::vector<std::size_t> indices;
  if (!m->selected.empty()) {
    call.page = m->selected.front().page;
    for (const Ref& r : m->selected)
      if (r.page == call.page) indices.push_back(r.index);
    indices = distinct(std::move(indices));
  }
  const auto object_command = [&](Op op, std::string done, bool remember) {
    if (indices.empty()) return;
    call.op = op;
    call.targets = indices;
    call.anchor = indices.front();
    const std::size_t page = call.page;
    const std::vector<Remembered> list = remember ? remembered_of(*m, page, indices) : std::vector<Remembered>{};
    if (edit_page(app, call, done) && remember)
      if (Mode* now = mode(app)) now->reselect = Reselect{page, list};
  };
  switch (command.kind) {
    case CommandKind::Arrange:
      call.mode = std::min<std::uint8_t>(command.arg, 3);
      object_command(Op::Arrange, kArranged[call.mode], true);
      return;
    case CommandKind::Align:
      call.mode = std::min<std::uint8_t>(command.arg, 7);
      object_command(Op::Align, "Arranged", false);
      return;
    case CommandKind::Shear:
      call.a = m->shear_h;
      call.b = m->shear_v;
      object_command(Op::Shear, "Sheared", false);
      return;
    case CommandKind::Delete: object_command(Op::Delete, "Deleted", false); return;
    case CommandKind::ClearClip:
      if (indices.empty()) return;
      indices = {indices.front()};
      object_command(Op::ClearClip, "Removed the clipping", false);
      return;
    case CommandKind::Restyle:
      call.style = style_of(*m);
      object_command(Op::Restyle, "Changed the path style", true);
      return;
    case CommandKind::ToShapes:
    case CommandKind::RemoveKerning: {
      const auto targets = text_blocks(*m);
      if (!targets) {
        message(app, "Select text first.", true);
        return;
      }
      const bool shapes = command.kind == CommandKind::ToShapes;
      call.op = shapes ? Op::ToShapes : Op::RemoveKerning;
      call.page = targets->page;
      call.targets = targets->blocks;
      auto r = edit_page(app, call, shapes ? "Converted text to shapes" : "Removed kerning");
      if (!r) return;
      if (shapes) {
        std::string text = "Converted " + std::to_string(r->count) + " text run" + plural(r->count) + " to shapes.";
        for (const auto& why : r->skipped) text += " Not converted: " + why;
        message(app, std::move(text), !r->skipped.empty());
      } else if (r->count == 0) {
        message(app, "The text has no kerning to remove.", false);
      } else {
        message(app, "Removed kerning from " + std::to_string(r->count) + " text run" + plural(r->count) + ".", false);
      }
      return;
    }
    case CommandKind::Link:
    case CommandKind::Unlink:
    case CommandKind::Join:
    case CommandKind::Split: {
      const auto targets = text_blocks(*m);
      if (!targets) {
        message(app, "Click the text blocks first.", true);
        return;
      }
      call.page = targets->page;
      call.targets = targets->blocks;
      const char* done = "";
      switch (command.kind) {
        case CommandKind::Link: call.op = Op::Link; done = "Linked the text blocks"; break;
        case CommandKind::Unlink: call.op = Op::Unlink; done = "Unlinked the text block"; break;
        case CommandKind::Join: call.op = Op::Join; done = "Joined the text blocks"; break;
        default:
          call.op = Op::Split;
          done = "Split the text block";
          call.cuts = {m->split_line == 0 ? 0u : m->split_line - 1};
          break;
      }
      if (call.op == Op::Unlink || call.op == Op::Split) call.targets = {call.targets.front()};
      if (edit_page(app, call, done))
        if (Mode* now = mode(app)) now->blocks.clear();
      return;
    }
    case CommandKind::SelectNone:
      m->selected.clear();
      m->blocks.clear();
      return;
  }
}

}  // namespace tirven::objects
