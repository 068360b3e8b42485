#include "app/view/actions/actions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <limits>
#include <system_error>
#include <variant>

#include "app/shell/chrome/run.h"
#include "app/document/tabs/app.h"
#include "app/document/files/datafiles.h"
#include "app/forms/scripts/script_host.h"
#include "core/document/action.h"

namespace tirven::actions {

namespace dest = quorsel_core::dest;
namespace action = quorsel_core::action;

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

// True when the first bytes of the file carry a PDF header: open_path would otherwise hand
// form data, certificates and digital IDs to their importers, and a link must never import.
bool is_pdf_file(const std::filesystem::path& path) {
  if (datafiles::is_data_file(path)) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (!in.is_open() || in.bad()) return false;
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

// A newer submission replaces one still waiting for confirmation.
void submit_form(app::QuorselApp& app, const action::Action::SubmitForm& s) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  auto pending = submit::make_pending(*tab->doc, tab->id, s.url, s.fields, s.flags);
  if (!pending) {
    app.dialogs.error = std::move(pending).error();
    return;
  }
  if (submit::is_mail(pending->url)) {
    std::string stem;
    if (tab->path) {
      const std::u8string s = tab->path->stem().u8string();
      stem.assign(s.begin(), s.end());
    }
    submit::mail_form(app, *pending, stem);
    return;
  }
  app.submit.pending = std::move(*pending);
}

void go_to_remote(app::QuorselApp& app, const action::Action::GoToRemote& a) {
  const tab::Tab* from = app.active_tab();
  const std::filesystem::path path = linked_path(from ? from->path : std::nullopt, a.file);
  std::error_code ec;
  if (a.file.empty() || !std::filesystem::exists(path, ec)) {
    app.dialogs.error = not_found_message(a.file);
    return;
  }
  if (!is_pdf_file(path)) {
    app.dialogs.error = not_pdf_message(a.file);
    return;
  }
  // Only a tab showing that file moves, once it shows; a failed open has said why already.
  app.open_path(path, {}, [page = a.page, dest = a.dest](app::QuorselApp& app, tab::Tab& opened) {
    if (app.active_tab() != &opened || !opened.doc) return;
    const std::size_t pages = opened.doc->page_count();
    if (pages == 0) return;
    if (page) {
      app.go_to(static_cast<std::size_t>(std::min<std::uint64_t>(*page, pages - 1)));
    } else if (dest) {
      if (auto d = dest::named(*opened.doc, *dest)) go_to_destination(app, *d);
    }
  });
}

void launch(app::QuorselApp& app, const action::Action::Launch& a) {
  if (!app.prefs.allow_launch_actions || app.policy.reason("launch")) {
    app.dialogs.error = launch_blocked_message(a.file);
    return;
  }
  if (a.file.empty()) {
    app.dialogs.error = not_found_message(a.file);
    return;
  }
  // The Launch File dialog asks; its Open runs the launcher check on the full path.
  const tab::Tab* from = app.active_tab();
  app.dialogs.launch = linked_path(from ? from->path : std::nullopt, a.file).lexically_normal().string();
}

void named(app::QuorselApp& app, const action::Action::Named& a) {
  const auto id = named_command(a.name);
  if (!id || !chrome::run_id(app, *id)) app.set_status("Named action \u201c" + a.name + "\u201d is not supported");
}

}  // namespace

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

void go_to_destination(app::QuorselApp& app, const dest::Destination& destination) {
  const DestView v = view_of(destination.kind);
  app.go_to(destination.page, v.position, v.zoom);
}

std::string launch_blocked_message(std::string_view file) {
  return "This document tried to launch \u201c" + std::string(file) +
         "\u201d. Launching files from documents is blocked by your security settings (Preferences > Trust "
         "Manager).";
}

std::string not_found_message(std::string_view file) {
  return "The linked file \u201c" + std::string(file) + "\u201d could not be found.";
}

std::string not_pdf_message(std::string_view file) {
  return "The linked file \u201c" + std::string(file) + "\u201d is not a PDF document.";
}

std::string unsafe_link_message(std::string_view address) {
  return "Tirven blocked a link to \u201c" + std::string(address) + "\u201d because it is not a web or e-mail address.";
}

}  // namespace tirven::actions

namespace tirven::app {

namespace action = quorsel_core::action;

void QuorselApp::follow(const action::ActionChain& chain) {
  // Each action reports on its own; one that fails does not stop the rest.
  for (const action::Action* each : chain.flatten()) perform(*each);
}

void QuorselApp::perform(const action::Action& a) {
  using A = action::Action;
  std::visit(actions::Overloaded{
                 [&](const A::GoTo& g) { actions::go_to_destination(*this, g.destination); },
                 [&](const A::GoToUnresolved&) { set_status("The link destination does not exist in this document"); },
                 [&](const A::GoToRemote& g) { actions::go_to_remote(*this, g); },
                 [&](const A::Launch& l) { actions::launch(*this, l); },
                 [&](const A::Uri& u) { open_uri(u.address); },
                 [&](const A::Named& n) { actions::named(*this, n); },
                 [&](const A::JavaScript& j) { js_host::perform_script(*this, j.script); },
                 [&](const A::Sound&) { perform_media(a); },
                 [&](const A::Movie&) { perform_media(a); },
                 [&](const A::Rendition&) { perform_media(a); },
                 [&](const A::GoToEmbedded&) { set_status("This action is not supported yet"); },
                 [&](const A::ImportData&) { set_status("This action is not supported yet"); },
                 [&](const A::SetOcgState&) { set_status("This action is not supported yet"); },
                 [&](const A::SubmitForm& s) { actions::submit_form(*this, s); },
                 [&](const A::ResetForm& r) { form_fill::reset(*this, r.fields, (r.flags & 1) != 0); },
                 [&](const A::Hide& h) { form_fill::hide_fields(*this, h.targets, h.hide); },
                 [&](const auto&) { set_status(action::debug(a) + " actions are not supported"); },
             },
             a.value);
}

}  // namespace tirven::app
