#include "app/comment/stamps/place.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/comment/stamps/labels.h"
#include "app/comment/stamps/library.h"
#include "app/comment/stamps/stamps.h"
#include "app/comment/stamps/windows.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/precheck/isolation.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/annot/comment_ops.h"
#include "core/content/images.h"
#include "core/document/security.h"
#include "core/syntax/textstr.h"

namespace tirven::stamp_library {

namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;

namespace {

obj::Object lib_text(std::string_view utf8) { return obj::Object::string(quorsel_core::textstr::encode(utf8)); }

bool is_click(const geom::DRect& r) {
  return std::abs((r.x1 - r.x0) - 150) < 0.000001 && std::abs((r.y1 - r.y0) - 44) < 0.000001;
}

// The annotation's first keys, shared by every kind.
obj::Dict library_annot(const StampDef& stamp, const prefs::Prefs& prefs, const obj::Rect& rect) {
  obj::Dict d;
  d.set("Subtype", obj::Object::name("Stamp"));
  d.set("Rect", obj::Object::rect(rect));
  d.set("Name", obj::Object::name("#" + stamp.id));
  d.set("T", lib_text(prefs.author));
  d.set("Subj", lib_text(stamp.name));
  if (stamp.opacity < 1.0f) d.set("CA", obj::Object(static_cast<double>(stamp.opacity)));
  return d;
}

std::expected<void, quorsel_core::Error> add_with_form(quorsel_core::edit::Edit& e, std::size_t page, obj::Dict d,
                                                       obj::ObjRef form) {
  d.set("AP", obj::Object(obj::Dict().with("N", obj::Object(form))));
  auto added = quorsel_core::edit::add_annotation(e, page, std::move(d));
  if (!added) return std::unexpected(added.error());
  return {};
}

// A library PDF may come from a shared folder: the worker opens it first.
bool pdf_passes_check(std::span<const std::uint8_t> bytes) {
  if (!isolation::enabled()) return true;
  auto probe = isolation::probe(bytes, isolation::GATE_LIMITS);
  return probe && probe->pages > 0 && !probe->error && !probe->password;
}

// Stores the form, wrapped below full opacity in one that draws it through GS0: with CA
// alone some viewers print the stamp opaque.
obj::ObjRef store_faded(quorsel_core::edit::Edit& e, obj::Stream form, const obj::Rect& rect, double opacity) {
  const obj::ObjRef inner = e.update().alloc();
  e.update().set(inner, obj::Object(std::move(form)));
  if (opacity >= 1) return inner;
  quorsel_core::appearance::Builder b;
  b.opacity(opacity, false);
  b.op("/F0 Do");
  obj::Dict resources;
  resources.set("ExtGState", obj::Object(std::move(b.ext_gstates)));
  resources.set("XObject", obj::Object(obj::Dict().with("F0", obj::Object(inner))));
  obj::Dict dict = obj::Dict::typed("XObject")
                       .with("Subtype", obj::Object::name("Form"))
                       .with("BBox", obj::Object::rect(rect))
                       .with("Resources", obj::Object(std::move(resources)));
  const auto* data = reinterpret_cast<const std::uint8_t*>(b.content.data());
  const obj::ObjRef outer = e.update().alloc();
  e.update().set(outer, obj::Object(obj::Stream::deflated(std::move(dict), std::span<const std::uint8_t>(data, b.content.size()))));
  return outer;
}

}  // namespace

obj::Rect placed_rect(const geom::DRect& rect, double width, double height) {
  if (is_click(rect)) {
    const double cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    const double f = std::min(180.0 / std::max({width, height, 1.0}), 1.0);
    const double w = f * width, h = f * height;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  }
  const obj::Rect o{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
                    std::max(rect.y0, rect.y1)};
  const double rw = o.x1 - o.x0, rh = o.y1 - o.y0;
  if (!(rw > 0) || !(rh > 0)) return o;
  const auto a = static_cast<std::uint64_t>(std::max(width * 100, 0.0));
  const auto b = static_cast<std::uint64_t>(std::max(height * 100, 0.0));
  if (a == 0 || b == 0) return o;
  const double g = std::min(rw / static_cast<double>(a), rh / static_cast<double>(b));
  const double w = g * static_cast<double>(a), h = g * static_cast<double>(b);
  const double x0 = o.x0 + (rw - w) / 2, y0 = o.y0 + (rh - h) / 2;
  return {x0, y0, x0 + w, y0 + h};
}

bool place(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
           std::string_view id, const geom::DRect& rect) {
  const auto dir = library_dir();
  if (!dir) return false;
  const Library lib = Library::load(*dir);
  const StampDef* found = lib.find(id);
  if (!found) {
    state.message = "This custom stamp no longer exists in the stamp library.";
    return false;
  }
  const StampDef& stamp = *found;
  const double opacity = stamp.opacity < 1.0f ? static_cast<double>(stamp.opacity) : 1.0;

  if (std::holds_alternative<ImageKind>(stamp.kind)) {
    std::optional<quorsel_core::images::Rgba> rgba;
    if (auto bytes = read_file(*dir, stamp)) rgba = quorsel_core::images::decode_file(*bytes);
    if (!rgba) {
      state.message = "The image of stamp \u201c" + stamp.name + "\u201d is missing or damaged.";
      return false;
    }
    const obj::Rect r = placed_rect(rect, rgba->width, rgba->height);
    return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      if (auto p = e.page_dict(page); !p) return std::unexpected(p.error());
      auto x = quorsel_core::images::image_xobject(rgba->pixels, rgba->width, rgba->height);
      if (x.mask) {
        const obj::ObjRef mask = e.update().alloc();
        e.update().set(mask, obj::Object(std::move(*x.mask)));
        x.image.dict.set("SMask", obj::Object(mask));
      }
      const obj::ObjRef image = e.update().alloc();
      e.update().set(image, obj::Object(std::move(x.image)));
      const obj::ObjRef form = store_faded(e, quorsel_core::images::image_form(r, image), r, opacity);
      return add_with_form(e, page, library_annot(stamp, prefs, r), form);
    });
  }

  if (std::holds_alternative<PdfKind>(stamp.kind)) {
    std::optional<Document> source;
    if (auto bytes = read_file(*dir, stamp); bytes && pdf_passes_check(*bytes)) {
      if (auto opened = Document::from_bytes(std::move(*bytes))) source = std::move(*opened);
    }
    if (!source) {
      state.message = "The PDF of stamp \u201c" + stamp.name + "\u201d is missing or damaged.";
      return false;
    }
    double w = 150, h = 44;
    if (source->page_count() > 0) {
      if (auto size = source->page_size(0)) {
        w = size->first;
        h = size->second;
      }
    }
    const obj::Rect r = placed_rect(rect, w, h);
    return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      if (auto p = e.page_dict(page); !p) return std::unexpected(p.error());
      auto imported = quorsel_core::comment_ops::import_page_as_form(e, *source, 0);
      if (!imported) return std::unexpected(imported.error());
      const obj::ObjRef form =
          store_faded(e, quorsel_core::comment_ops::placed_form(r, imported->ref, imported->box), r, opacity);
      return add_with_form(e, page, library_annot(stamp, prefs, r), form);
    });
  }

  const auto& dyn = std::get<DynamicKind>(stamp.kind);
  obj::Rect r{rect.x0, rect.y0, rect.x1, rect.y1};
  if (is_click(rect)) {
    const double cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    r = {cx - 90, cy - 27, cx + 90, cy + 27};
  }
  const std::string line2 = expand_template(dyn.line2, prefs.author_or_account(), prefs.organization, local_now());
  const bool blank = line2.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
  const std::vector<double> colour{dyn.color[0] / 255.0, dyn.color[1] / 255.0, dyn.color[2] / 255.0};
  return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (auto p = e.page_dict(page); !p) return std::unexpected(p.error());
    const auto second = blank ? std::nullopt : std::optional<std::string_view>(line2);
    if (auto shown = stamps::refuse_unshown(dyn.text, second); !shown) return shown;
    const obj::ObjRef form = e.update().alloc();
    e.update().set(form, obj::Object(stamps::stamp_appearance(
                             r, dyn.text, blank ? std::nullopt : std::optional<std::string_view>(line2), colour, opacity)));
    obj::Dict d = library_annot(stamp, prefs, r);
    d.set("C", obj::Object(obj::Array{colour[0], colour[1], colour[2]}));
    d.set("Contents", lib_text(blank ? dyn.text : dyn.text + "\n" + line2));
    return add_with_form(e, page, std::move(d), form);
  });
}

void use_stamp(app::QuorselApp& app, std::string_view id) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!quorsel_core::document::permissions(t->rights()).annotate) {
    app.set_status("This document does not allow adding comments.");
    return;
  }
  app.tool_state.props.reset();
  app.tool_state.drop_gestures();
  app.tool = tools::Tool::Stamp;
  app.tool_state.stamp = "lib:" + std::string(id);
  app.set_status("Click on the page to place the stamp, or drag to set its size");
}

namespace {

bool open_palette(app::QuorselApp& app) {
  ext::state<State>(app).palette_open = true;
  return true;
}

bool open_manager(app::QuorselApp& app) {
  ext::state<State>(app).manager.open = true;
  return true;
}

bool create_stamp(app::QuorselApp& app) {
  State& windows = ext::state<State>(app);
  Create fresh;
  if (windows.manager.category && !windows.manager.category->empty()) fresh.category = *windows.manager.category;
  windows.create = std::move(fresh);
  return true;
}

bool create_dynamic(app::QuorselApp& app) {
  ext::state<State>(app).dynamic = DynamicDlg{};
  return true;
}

bool stamp_from_clipboard(app::QuorselApp& app) {
  const auto dir = library_dir();
  if (!dir) return true;
  std::optional<std::vector<std::uint8_t>> png;
  if (app.clipboard) png = app.clipboard->image_png();
  // The clipboard's PNG is decoded once to refuse what is no picture at all.
  if (!png || !quorsel_core::images::decode_file(*png)) {
    app.dialogs.notice = "The clipboard holds no image. Copy an image first.";
    return true;
  }
  Library lib = Library::load(*dir);
  const auto clipped = std::count_if(lib.stamps.begin(), lib.stamps.end(),
                                     [](const StampDef& s) { return s.category == "Clipboard"; });
  auto added = lib.add_image_bytes(*dir, *png, "Clipboard image " + std::to_string(clipped + 1), 1.0f, "Clipboard");
  if (!added) {
    app.dialogs.error = "The stamp could not be created: " + added.error();
    return true;
  }
  auto saved = lib.save(*dir);
  if (!saved) {
    app.dialogs.error = "The stamp could not be created: " + saved.error();
    return true;
  }
  if (saved->notice) app.dialogs.error = *saved->notice;
  use_stamp(app, *added);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Comment", "", "", 0},
    {"comment.stamp_palette", "Comment", "Stamps Palette…", "stamp custom favourites", 1, open_palette},
    {"comment.stamp_create", "Comment", "Create Custom Stamp…", "stamp image pdf page", 0, create_stamp},
    {"comment.stamp_dynamic", "Comment", "Create Custom Dynamic Stamp…", "stamp template author date time", 0, create_dynamic},
    {"comment.stamp_clipboard", "Comment", "Paste Clipboard Image as Stamp Tool", "stamp paste image", 1, stamp_from_clipboard},
    {"comment.stamp_manage", "Comment", "Manage Custom Stamps…", "stamp categories favourites rename delete", 0, open_manager},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

}  // namespace tirven::stamp_library
