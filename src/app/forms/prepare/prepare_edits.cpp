// Entering and leaving Prepare Form, field detection, and the form edits of its gestures.

#include <algorithm>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "core/document/security.h"
#include "core/formedit/widgets.h"
#include "core/write/edit.h"

namespace tirven::prepare {

namespace {

namespace fe = quorsel_core::formedit;
using quorsel_core::forms::Field;

const Field* field_of_widget(const std::vector<Field>& fields, ObjRef w, const quorsel_core::forms::Widget** out) {
  for (const Field& f : fields)
    for (const auto& widget : f.widgets)
      if (widget.obj_ref == w) {
        if (out) *out = &widget;
        return &f;
      }
  return nullptr;
}

std::vector<Field> prep_fields(app::QuorselApp& app, tab::Tab& tab) {
  const form_fill::FieldList list = app.forms.fields(tab);
  return list ? *list : std::vector<Field>{};
}

void prep_select_only(app::QuorselApp& app, ObjRef w) {
  if (!app.prepare) return;
  app.prepare->focus = w;
  app.prepare->selected.clear();
}

bool form_changes_allowed(const quorsel_core::document::Document& doc) {
  const auto p = quorsel_core::document::permissions(doc);
  return p.modify && p.annotate;
}

}  // namespace

bool commit(app::QuorselApp& app, const fe::Change& change) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return false;
  auto bytes = fe::apply(*tab->doc, change);
  if (!bytes) {
    app.set_status("The form could not be changed: " + bytes.error().message());
    return false;
  }
  if (auto installed = tab->apply_edit(std::move(*bytes)); !installed) {
    app.set_status("The form could not be changed: " + installed.error().message());
    return false;
  }
  return true;
}

std::expected<void, quorsel_core::Error> turn_with_page(quorsel_core::edit::Edit& e, ObjRef widget, std::size_t page) {
  const auto* info = e.document().page(page);
  const int rotation = info ? info->rotation : 0;
  if (rotation == 0) return {};
  auto d = e.dict(widget);
  if (!d) return std::unexpected(quorsel_core::Error::malformed("widget"));
  quorsel_core::obj::Dict mk;
  if (const auto* old = d->get("MK")) {
    if (const auto* inline_mk = old->as_dict()) mk = *inline_mk;
    else if (auto named = fe::resolve_dict(e.document(), old)) mk = std::move(*named);
  }
  mk.set("R", quorsel_core::obj::Object(static_cast<std::int64_t>(rotation)));
  d->set("MK", quorsel_core::obj::Object(std::move(mk)));
  e.update().set(widget, quorsel_core::obj::Object(std::move(*d)));
  return {};
}

void place(app::QuorselApp& app, NewKind kind, std::size_t page, const UserRect& rect,
           const std::vector<geom::PageXf>& pages) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const auto taken = fe::taken_names(*tab->doc);
  std::string name;
  if (kind == NewKind::RadioButton && app.prepare && app.prepare->focus) {
    const std::vector<Field> fields = prep_fields(app, *tab);
    const Field* group = field_of_widget(fields, *app.prepare->focus, nullptr);
    if (group && group->kind == quorsel_core::forms::FieldKind::Radio) name = group->name;
  }
  if (name.empty()) name = fe::next_name(taken, kind_info(kind).base);
  ObjRef created;
  const bool ok = commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched)
                                  -> std::expected<void, quorsel_core::Error> {
    auto w = fe::create(e, page, rect, kind, name);
    if (!w) return std::unexpected(std::move(w).error());
    if (auto turned = turn_with_page(e, *w, page); !turned) return turned;
    touched.push_back(*w);
    created = *w;
    return {};
  });
  if (!ok || !app.prepare) return;
  Prepare& st = *app.prepare;
  prep_select_only(app, created);
  if (!app.prefs.keep_tool_selected) st.arm(std::nullopt);
  for (const auto& xf : pages) {
    if (xf.page != page) continue;
    const geom::Rect shown = xf.urect({rect[0], rect[1], rect[2], rect[3]});
    st.rename = Rename{name, name, created, {shown.x0, shown.y1 + 4}, true};
    break;
  }
}

void place(app::QuorselApp& app, NewKind kind, std::size_t page, const UserRect& rect) {
  place(app, kind, page, rect, app.visible_pages);
}

void set_rects(app::QuorselApp& app, const std::vector<std::pair<ObjRef, UserRect>>& rects) {
  if (rects.empty()) return;
  commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, quorsel_core::Error> {
    for (const auto& [w, r] : rects) {
      if (auto done = fe::set_rect(e, w, r); !done) return done;
      touched.push_back(w);
    }
    return {};
  });
}

void duplicate_widget(app::QuorselApp& app, ObjRef widget) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const std::vector<Field> fields = prep_fields(app, *tab);
  const quorsel_core::forms::Widget* w = nullptr;
  const Field* field = field_of_widget(fields, widget, &w);
  if (!field || !w->page) return;
  const std::string name = fe::next_name(fe::taken_names(*tab->doc), field->name + " copy");
  const double shift = (w->rect[3] - w->rect[1]) + 6;
  const UserRect rect{w->rect[0], w->rect[1] - shift, w->rect[2], w->rect[3] - shift};
  ObjRef created;
  const bool ok = commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched)
                                  -> std::expected<void, quorsel_core::Error> {
    auto copy = fe::duplicate(e, *field, widget, *w->page, rect, name);
    if (!copy) return std::unexpected(std::move(copy).error());
    touched.push_back(*copy);
    created = *copy;
    return {};
  });
  if (ok) prep_select_only(app, created);
}

void delete_widgets(app::QuorselApp& app, const std::vector<ObjRef>& widgets) {
  if (widgets.empty()) return;
  const bool ok = commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>&) -> std::expected<void, quorsel_core::Error> {
    for (const ObjRef w : widgets)
      if (auto done = fe::delete_widget(e, w); !done) return done;
    return {};
  });
  if (ok && app.prepare) {
    app.prepare->focus.reset();
    app.prepare->selected.clear();
  }
}

void arrange_selected(app::QuorselApp& app, std::uint8_t mode) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.prepare || mode > static_cast<std::uint8_t>(fe::Arrange::MatchSize)) return;
  const std::vector<Field> fields = prep_fields(app, *tab);
  std::vector<ObjRef> refs;
  std::vector<fe::Rect> rects;
  for (const ObjRef r : app.prepare->selection()) {
    const quorsel_core::forms::Widget* w = nullptr;
    if (!field_of_widget(fields, r, &w) || !w->page) continue;
    refs.push_back(r);
    rects.push_back(w->rect);
  }
  if (refs.size() < 2) return;
  const std::vector<fe::Rect> moved = fe::arrange(rects, 0, static_cast<fe::Arrange>(mode));
  std::vector<std::pair<ObjRef, UserRect>> out;
  for (std::size_t i = 0; i < refs.size() && i < moved.size(); ++i) out.emplace_back(refs[i], moved[i]);
  set_rects(app, out);
}

std::expected<void, quorsel_core::Error> create_detected_all(
    quorsel_core::edit::Edit& e, const std::vector<std::pair<std::size_t, fe::Detected>>& found,
    std::vector<ObjRef>& touched,
    const std::function<std::expected<std::vector<ObjRef>, quorsel_core::Error>(
        quorsel_core::edit::Edit&, std::size_t, const std::vector<fe::Detected>&)>& create) {
  // The detections come grouped by page; each run of one page is one call.
  std::size_t i = 0;
  while (i < found.size()) {
    const std::size_t page = found[i].first;
    std::vector<fe::Detected> run;
    for (; i < found.size() && found[i].first == page; ++i) run.push_back(found[i].second);
    auto refs = create(e, page, run);
    if (!refs) return std::unexpected(std::move(refs).error());
    touched.insert(touched.end(), refs->begin(), refs->end());
  }
  return {};
}

bool commit_detected(app::QuorselApp& app, const std::vector<std::pair<std::size_t, fe::Detected>>& found) {
  return commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched) {
    return create_detected_all(
        e, found, touched,
        [](quorsel_core::edit::Edit& ed, std::size_t page,
           const std::vector<fe::Detected>& run) -> std::expected<std::vector<ObjRef>, quorsel_core::Error> {
          auto refs = fe::create_detected(ed, page, run);
          if (!refs) return refs;
          for (const ObjRef w : *refs)
            if (auto turned = turn_with_page(ed, w, page); !turned) return std::unexpected(std::move(turned).error());
          return refs;
        });
  });
}

std::optional<std::size_t> detect(app::QuorselApp& app, bool single, std::size_t page) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return std::size_t{0};
  if (!form_changes_allowed(*tab->doc)) {
    app.dialogs.error = kFormRefused;
    return std::nullopt;
  }
  std::vector<std::size_t> pages;
  if (single)
    pages.push_back(page);
  else
    for (std::size_t p = 0; p < tab->doc->page_count(); ++p) pages.push_back(p);
  std::vector<std::pair<std::size_t, fe::Detected>> found;
  for (const std::size_t p : pages) {
    auto on_page = fe::detect(*tab->doc, p);
    if (!on_page) {
      app.dialogs.error = "Fields could not be detected on page " + std::to_string(p + 1) + ": " + on_page.error().message();
      return std::nullopt;
    }
    for (auto& d : *on_page) found.emplace_back(p, std::move(d));
  }
  if (found.empty()) return std::size_t{0};
  if (!commit_detected(app, found)) return std::nullopt;
  return found.size();
}

namespace {

using Found = std::vector<std::pair<std::size_t, fe::Detected>>;

void detect_all_done(app::QuorselApp& app, std::uint64_t job, std::uint64_t tab_id, std::uint64_t revision,
                     Found found) {
  if (!app.prepare || app.prepare->detect_job != job || app.prepare->tab_id != tab_id) return;
  app.prepare->detect_job = 0;
  const tab::Tab* t = app.active_tab();
  if (!t || t->id != tab_id) return;
  // Read from an older document: detect again on the one now shown (fields made meanwhile
  // are not proposed twice).
  if (t->revision != revision) {
    start_detect_all(app);
    return;
  }
  if (!found.empty() && !commit_detected(app, found)) return;
  app.set_status(!found.empty() ? "Detected " + std::to_string(found.size()) + " form fields"
                                : std::string("No form fields were detected; add fields from the toolbar."));
}

}  // namespace

void start_detect_all(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.prepare) return;
  if (!form_changes_allowed(*tab->doc)) {
    app.dialogs.error = kFormRefused;
    return;
  }
  const tab::DocPtr doc = tab->doc;
  const std::uint64_t tab_id = tab->id, revision = tab->revision;
  // The progress shows in the mode's toolbar; the jobs window stays as it was.
  const bool window_was_open = app.jobs.window_open;
  auto token = std::make_shared<std::uint64_t>(0);
  const std::uint64_t id = app.jobs.spawn_then<Found>(
      nullptr, "Detect form fields in \u201c" + tab->title + "\u201d",
      [doc](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        const std::size_t count = doc->page_count();
        Found found;
        for (std::size_t p = 0; p < count; ++p) {
          if (ctx.cancelled()) return std::unexpected(std::string("Cancelled."));
          ctx.progress(p, count, "Page " + std::to_string(p + 1) + " of " + std::to_string(count));
          auto on_page = fe::detect(*doc, p);
          if (!on_page)
            return std::unexpected("Fields could not be detected on page " + std::to_string(p + 1) + ": " +
                                   on_page.error().message());
          for (auto& d : *on_page) found.emplace_back(p, std::move(d));
        }
        ctx.progress(count, count, "Done");
        ctx.set_result(std::move(found));
        return {};
      },
      [token, tab_id, revision](app::QuorselApp& a, Found found) {
        detect_all_done(a, *token, tab_id, revision, std::move(found));
      },
      [token](app::QuorselApp& a, const std::string& text) {
        if (!a.prepare || a.prepare->detect_job != *token) return;
        a.prepare->detect_job = 0;
        a.dialogs.error = text;
      });
  app.jobs.window_open = window_was_open;
  *token = id;
  app.prepare->detect_job = id;
}

std::optional<std::string> detect_progress(const app::QuorselApp& app) {
  if (!app.prepare || app.prepare->detect_job == 0) return std::nullopt;
  for (const auto& job : app.jobs.jobs) {
    if (job.id != app.prepare->detect_job) continue;
    const jobs::Snapshot s = job.snapshot();
    if (s.state.finished()) return std::nullopt;
    const std::uint64_t page = std::min(s.done + 1, std::max<std::uint64_t>(s.total, 1));
    return "Detecting form fields: page " + std::to_string(page) + " of " + std::to_string(std::max<std::uint64_t>(s.total, 1));
  }
  return std::nullopt;
}

void open_properties(app::QuorselApp& app, ObjRef widget) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const std::vector<Field> fields = prep_fields(app, *tab);
  const Field* field = field_of_widget(fields, widget, nullptr);
  if (!field || !app.prepare) return;
  PropsDialog d;
  d.props = d.initial = fe::properties(*tab->doc, *field, widget);
  d.opened_name = field->name;
  d.widget = widget;
  if (const auto* simple = std::get_if<fe::Calculation::Simple>(&d.props.calculation.value)) {
    for (std::size_t i = 0; i < simple->fields.size(); ++i) d.calc_fields += (i ? ", " : "") + simple->fields[i];
  }
  prep_select_only(app, widget);
  app.prepare->props = std::move(d);
}

void commit_rename(app::QuorselApp& app, const std::string& old_name, ObjRef widget, const std::string& text) {
  const std::string cleaned = fe::clean_name(text);
  if (cleaned == old_name) return;
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const std::vector<Field> fields = prep_fields(app, *tab);
  const Field* field = field_of_widget(fields, widget, nullptr);
  if (!field) return;
  fe::FieldProps props = fe::properties(*tab->doc, *field, widget);
  if (field->kind == quorsel_core::forms::FieldKind::PushButton && props.caption == field->name) props.caption = cleaned;
  props.name = cleaned;
  commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, quorsel_core::Error> {
    if (auto done = fe::set_properties(e, *field, widget, props); !done) return done;
    touched.push_back(widget);
    return {};
  });
}

}  // namespace tirven::prepare

namespace tirven::app {

void QuorselApp::end_prepare_form() {
  if (!prepare) return;
  prepare.reset();
  tool_state.editing_mode = false;
}

void QuorselApp::toggle_prepare_form() {
  if (prepare) {
    end_prepare_form();
    return;
  }
  const tab::Tab* t = active_tab();
  if (!t || !t->doc) return;
  // A field being typed into is committed first; refused, it stays open and the mode stays off.
  if (!form_fill::finish_editing(*this)) return;
  tab::Tab* tab = active_tab();
  if (!tab || !tab->doc) return;
  if (tab->xfa) {
    dialogs.error = prepare::kXfaRefused;
    return;
  }
  const auto p = quorsel_core::document::permissions(tab->rights());
  if (!p.modify || !p.annotate) {
    dialogs.error = prepare::kFormRefused;
    return;
  }
  const form_fill::FieldList fields = forms.fields(*tab);
  const bool has_fields = fields && !fields->empty();
  edit_content.reset();
  prepare.emplace();
  prepare->tab_id = tab->id;
  tool = tools::Tool::Select;
  tool_state.editing_mode = true;
  forms.focus.reset();
  if (has_fields) return;
  prepare::start_detect_all(*this);
}

std::size_t QuorselApp::detect_fields(bool single, std::size_t page) {
  return prepare::detect(*this, single, page).value_or(0);
}

}  // namespace tirven::app
