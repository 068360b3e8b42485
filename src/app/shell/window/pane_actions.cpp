#include "app/shell/window/pane_actions.h"

#include <array>

#include "app/comment/tools/attachments.h"
#include "app/comment/tools/context_menu.h"
#include "app/comment/tools/editors.h"
#include "app/comment/tools/tools.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/verification_info.h"
#include "app/view/panes/panes.h"

namespace tirven::panes {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

geom::Vec2 area_centre(const app::QuorselApp& app) {
  return {(app.doc_area.x0 + app.doc_area.x1) / 2, (app.doc_area.y0 + app.doc_area.y1) / 2};
}

void select_annot(app::QuorselApp& app, tab::Tab& tab, const act::SelectAnnot& a) {
  tab.selected_annot = tab::AnnotSelection{a.page, a.ref};
  tab.want_reply_index();  // for the note editor its card's "Open note" opens
  const auto annots = tab.annotations(a.page);
  if (!annots) return;
  const quorsel_core::annot::Annotation* found = nullptr;
  for (const auto& annot : *annots)
    if (annot.reference == a.ref) found = &annot;
  // A reference the document no longer holds (a pane drawn from an older version) only
  // selects.
  if (!found) return;
  const auto& r = found->rect;
  for (const geom::PageXf& xf : app.visible_pages) {
    if (xf.page != a.page) continue;
    const geom::Rect s = xf.urect({r[0], r[1], r[2], r[3]});
    const geom::Vec2 c{(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2};
    if (app.doc_area.contains(c)) return;
  }
  app.go_to(a.page, std::pair{0.0, r[3] + 40});
}

}  // namespace

namespace {
struct Pending {
  std::vector<PaneAction> actions;
};
}  // namespace

std::vector<PaneAction>& pending(app::QuorselApp& app) { return ext::state<Pending>(app).actions; }

bookmark_edit::PaneState& bookmark_state(app::QuorselApp& app) { return pane_state(app).bookmarks; }

void handle_pane_actions(app::QuorselApp& app, std::vector<PaneAction>& actions) {
  std::vector<PaneAction> list = std::move(actions);
  actions.clear();
  for (const PaneAction& action : list) {
    tab::Tab* tab = app.active_tab();
    std::visit(Overloaded{
                   [&](const act::GoTo& a) { app.go_to(a.page, a.position, a.zoom); },
                   [&](const act::RunChain& a) {
                     if (!tab) return;
                     app.follow(a.chain);
                   },
                   [&](const act::RebuildDisplay&) {
                     if (!tab) return;
                     tab->rebuild_display();
                     tab->generation += 1;
                   },
                   [&](const act::SelectAnnot& a) {
                     if (tab) select_annot(app, *tab, a);
                   },
                   [&](const act::OpenNote& a) {
                     if (tab) tools::open_note_editor(*tab, app.tool_state, a.ref, a.page, area_centre(app));
                   },
                   [&](const act::DeleteAnnot& a) {
                     // As the context menu deletes: a locked annotation stays.
                     if (tab) editors::delete_annotation(*tab, app.tool_state, a.ref);
                   },
                   [&](const act::SetReviewStatus& a) { editors::set_review_status(app, a.ref, a.status); },
                   [&](const act::AddReply& a) { editors::add_reply(app, a.ref, a.page, a.text); },
                   [&](const act::SaveAttachment& a) {
                     if (tab) editors::save_attachment(app, a.info);
                   },
                   [&](const act::OpenAttachment& a) {
                     if (tab) editors::open_attachment(app, a.info);
                   },
                   [&](const act::AddAttachment&) {
                     if (tab) app.add_attachment();
                   },
                   [&](const act::ShowHit& a) {
                     if (!tab) return;
                     app.find.current = a.index;
                     if (a.index < app.find.hits.size()) {
                       const auto& hit = app.find.hits[a.index];
                       app.reveal_hit(hit.page, hit.start, hit.end - hit.start);
                     }
                   },
                   [&](const act::OpenSearch&) { app.dialogs.show_search = true; },
                   [&](const act::ReadArticle& a) {
                     if (tab) app.read_article(a.article, a.bead);
                   },
                   [&](const act::AddVerification& a) { signing::add_verification_info(app, a.field); },
                   [&](const act::ChangeBookmarks& a) { bookmark_edit::run(app, a.op, bookmark_state(app)); },
               },
               action);
  }
}

}  // namespace tirven::panes
