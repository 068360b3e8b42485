// What the application does with the events the document view reports for a frame.

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include <imgui.h>

#include "app/core/app.h"
#include "app/view/viewtools.h"
#include "core/document/action.h"
#include "core/document/dest.h"
#include "core/document/security.h"

namespace tirven::app {

namespace {

namespace dest = quorsel_core::dest;
namespace action = quorsel_core::action;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

// The view a destination asks for: left and top in user space (a top that is not a number
// is not given) and a zoom.
struct DestView {
  std::optional<std::pair<double, double>> position;
  std::optional<float> zoom;
};

DestView view_of(const dest::DestKind& kind) {
  return std::visit(
      Overloaded{
          [](const dest::DestKind::Xyz& k) {
            DestView v{std::pair{k.left.value_or(0.0), k.top.value_or(kNotGiven)}, std::nullopt};
            if (k.zoom) v.zoom = static_cast<float>(*k.zoom);
            return v;
          },
          [](const dest::DestKind::FitH& k) {
            return k.top ? DestView{std::pair{0.0, *k.top}, std::nullopt} : DestView{};
          },
          [](const dest::DestKind::FitBH& k) {
            return k.top ? DestView{std::pair{0.0, *k.top}, std::nullopt} : DestView{};
          },
          [](const dest::DestKind::FitR& k) { return DestView{std::pair{k.left, k.top}, std::nullopt}; },
          [](const auto&) { return DestView{}; },
      },
      kind.value);
}

void go_to_destination(QuorselApp& app, const dest::Destination& d) {
  DestView v = view_of(d.kind);
  app.go_to(d.page, v.position, v.zoom);
}

// Actions that need subsystems not yet present are passed over.
void perform(QuorselApp& app, const action::Action& a) {
  if (const auto* go = std::get_if<action::Action::GoTo>(&a.value)) go_to_destination(app, go->destination);
}

std::optional<geom::Vec2> pointer() {
  if (!ImGui::GetCurrentContext() || !ImGui::IsMousePosValid()) return std::nullopt;
  const ImVec2 p = ImGui::GetIO().MousePos;
  return geom::Vec2{p.x, p.y};
}

}  // namespace

void QuorselApp::perform(const action::Action& a) { app::perform(*this, a); }

void QuorselApp::handle_view_events(const std::vector<view::ViewEvent>& events) {
  for (const view::ViewEvent& event : events) {
    std::visit(
        Overloaded{
            [&](const view::ev::Link& e) {
              if (!active_tab()) return;
              if (const auto* d = std::get_if<quorsel_core::annot::LinkTarget::Destination>(&e.target.value)) {
                go_to_destination(*this, d->destination);
              } else if (const auto* chain = std::get_if<quorsel_core::annot::LinkTarget::Action>(&e.target.value)) {
                for (const action::Action* a : chain->chain.flatten()) perform(*a);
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
              play_annotation_media(static_cast<int>(e.ref.num), e.ref.generation);
            },
            [&](const view::ev::RecordAudio&) {},
            [&](const view::ev::CreateLink&) {
              const tab::Tab* t = active_tab();
              if (!t || !t->doc || !quorsel_core::document::permissions(*t->doc).modify)
                set_status("This document does not allow adding links.");
            },
            [&](const view::ev::EditLink&) {},
        },
        event);
  }
}

}  // namespace tirven::app
