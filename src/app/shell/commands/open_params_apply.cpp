// Showing a file the way its open parameters ask: applied to the active tab right after the
// file was opened (command line, remote "open", links).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/commands/commands.h"
#include "app/shell/commands/open_params.h"
#include "app/document/tabs/app.h"
#include "core/document/action.h"
#include "core/document/dest.h"

namespace tirven::app {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// How far above a selected comment the top of the view lands, in points.
constexpr double kCommentMargin = 40;

// The zoom commands never ask the windows for anything.
class NoWindows final : public commands::Windows {
 public:
  void request_quit() override {}
};

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool any_set(const open_params::OpenParams& p) {
  return p.page || p.zoom || p.view || p.nameddest || p.pagemode || p.search || p.comment || p.highlight ||
         p.toolbar || p.navpanes || p.statusbar;
}

// The navigation pane a page mode names; none for a mode that closes the pane.
std::optional<std::uint8_t> pane_of(const std::string& mode) {
  const std::string m = lower(mode);
  if (m == "oc" || m == "layers") return static_cast<std::uint8_t>(commands::Pane::Layers);
  if (m == "thumbs") return static_cast<std::uint8_t>(commands::Pane::Thumbnails);
  if (m == "bookmarks") return static_cast<std::uint8_t>(commands::Pane::Bookmarks);
  if (m == "attachments") return static_cast<std::uint8_t>(commands::Pane::Attachments);
  return std::nullopt;
}

std::optional<prefs::ZoomMode> zoom_mode_of(const std::string& view) {
  if (view == "fit") return prefs::ZoomMode::FitPage;
  if (view == "fith") return prefs::ZoomMode::FitWidth;
  if (view == "fitv") return prefs::ZoomMode::FitHeight;
  if (view == "fitb" || view == "fitbh" || view == "fitbv") return prefs::ZoomMode::FitVisible;
  return std::nullopt;
}

}  // namespace

void QuorselApp::apply_open_params(const open_params::OpenParams& params) {
  if (!any_set(params) || !active_tab()) return;

  if (params.pagemode) {
    if (const auto pane = pane_of(*params.pagemode)) {
      nav_pane = *pane;
      prefs.show_nav_pane = true;
    } else {
      prefs.show_nav_pane = false;
    }
  }

  if (tab::Tab* t = active_tab()) {
    if (params.toolbar) t->hide_toolbar = !*params.toolbar;
    if (params.statusbar) t->hide_statusbar = !*params.statusbar;
  }
  if (params.navpanes == false) prefs.show_nav_pane = false;

  if (params.nameddest) {
    const tab::Tab* t = active_tab();
    const auto found = t ? quorsel_core::dest::named(*t->doc, *params.nameddest) : std::nullopt;
    if (found)
      perform(quorsel_core::action::Action{quorsel_core::action::Action::GoTo{*found}});
    else
      set_status("No destination named \u201C" + *params.nameddest + "\u201D");
  }

  // A destination may have moved the view; the page and position below start from there.
  tab::Tab* t = active_tab();
  if (!t) return;
  const std::size_t page = params.page.value_or(t->page);
  std::optional<std::pair<double, double>> position;
  std::optional<float> zoom;
  if (params.zoom) {
    zoom = params.zoom->percent / 100.0f;
    if (params.zoom->left)
      position = std::pair{*params.zoom->left, params.zoom->top.value_or(kNone)};
    else if (params.zoom->top)
      position = std::pair{kNone, *params.zoom->top};
  }

  if (params.view) {
    const std::string name = lower(params.view->mode);
    if (const auto mode = zoom_mode_of(name)) {
      NoWindows windows;
      commands::run(*this, windows, commands::of("view.fit_page", static_cast<std::uint8_t>(*mode)));
    }
    if (params.view->position) {
      const double at = *params.view->position;
      if (name == "fitv" || name == "fitbv")
        position = std::pair{at, kNone};
      else
        position = std::pair{kNone, at};
    }
  }

  t = active_tab();
  if (!t) return;
  const std::size_t pages = t->doc->page_count();
  const std::size_t last = pages == 0 ? 0 : pages - 1;
  if (params.page || params.zoom) t->nav_target = tab::NavTarget{std::min(page, last), position, zoom};

  if (params.highlight) {
    // Written left, right, top, bottom; the page area is a user-space rectangle x0 y0 x1 y1.
    const auto& h = *params.highlight;
    t->flash_highlight = tab::PageArea{std::min(page, last), {h[0], h[3], h[1], h[2]}};
  }

  if (params.comment) {
    bool found = false;
    for (std::size_t p = 0; p < pages && !found; ++p) {
      const auto annots = t->annotations(p);
      for (const auto& a : *annots) {
        if (a.unique_name != *params.comment) continue;
        // A dictionary written inside /Annots has no reference to select by; the view still goes there.
        if (a.reference) t->selected_annot = tab::AnnotSelection{p, *a.reference};
        t->nav_target = tab::NavTarget{p, std::pair{kNone, a.rect[3] + kCommentMargin}, std::nullopt};
        found = true;
        break;
      }
    }
  }

  if (params.search) {
    find.query = *params.search;
    find.bar_open = true;
    const std::size_t from = t->nav_target ? t->nav_target->page : t->page;
    if (auto started = find.start({t->id, t->generation}, t->doc, from); !started) set_status(started.error());
  }
}

}  // namespace tirven::app
