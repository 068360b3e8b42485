// What the application does with the events the document view reports for a frame.

#include <optional>
#include <variant>

#include <imgui.h>

#include "app/view/actions/actions.h"
#include "app/document/tabs/app.h"
#include "app/view/page_view/viewtools.h"
#include "core/document/action.h"
#include "core/document/security.h"

namespace tirven::app {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::optional<geom::Vec2> pointer() {
  if (!ImGui::GetCurrentContext() || !ImGui::IsMousePosValid()) return std::nullopt;
  const ImVec2 p = ImGui::GetIO().MousePos;
  return geom::Vec2{p.x, p.y};
}

}  // namespace

void QuorselApp::handle_view_events(const std::vector<view::ViewEvent>& events) {
  for (const view::ViewEvent& event : events) {
    std::visit(
        Overloaded{
            [&](const view::ev::Link& e) {
              if (!active_tab()) return;
              if (const auto* d = std::get_if<quorsel_core::annot::LinkTarget::Destination>(&e.target.value)) {
                actions::go_to_destination(*this, d->destination);
              } else if (const auto* chain = std::get_if<quorsel_core::annot::LinkTarget::Action>(&e.target.value)) {
                follow(chain->chain);
              }
            },
            [&](const view::ev::SnapshotCopied&) { set_status("The selected area has been copied."); },
            [&](const view::ev::ContextMenu&) { dialogs.context_menu = pointer(); },
            [&](const view::ev::Loupe& e) {
              const tab::Tab* t = active_tab();
              viewtools::open_loupe(*this, t ? t->id : 0, e.page, e.point);
            },
            [&](const view::ev::ReadArticle& e) {
              const tab::Tab* t = active_tab();
              if (!t) return;
              std::size_t bead = e.bead;
              if (t->reading == tab::ArticleReading{e.article, e.bead}) bead += 1;
              read_article(e.article, bead);
            },
            [&](const view::ev::PlayMedia& e) {
              if (!active_tab()) return;
              play_annotation_media(static_cast<int>(e.ref.num), static_cast<int>(e.ref.generation));
            },
            [&](const view::ev::RecordAudio& e) {
              const tab::Tab* t = active_tab();
              if (!t) return;
              media_player::open_recorder(*this, t->id, e.page, e.point.x, e.point.y);
            },
            [&](const view::ev::CreateLink& e) {
              const tab::Tab* t = active_tab();
              if (!t || !t->doc || !quorsel_core::document::permissions(t->rights()).modify) {
                set_status("This document does not allow adding links.");
                return;
              }
              link_dialog = navigation_edit::LinkDialog::for_new(t->id, e.page, {e.rect.x0, e.rect.y0, e.rect.x1, e.rect.y1});
            },
            [&](const view::ev::EditLink& e) {
              const tab::Tab* t = active_tab();
              if (!t || !t->doc) return;
              link_dialog = navigation_edit::LinkDialog::for_link(*t->doc, t->id, e.page,
                                                             {e.rect.x0, e.rect.y0, e.rect.x1, e.rect.y1}, e.ref);
            },
        },
        event);
  }
}

}  // namespace tirven::app
