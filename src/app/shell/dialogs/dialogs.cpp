#include "app/shell/dialogs/dialogs.h"
#include "app/shell/dialogs/edited_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/print/printing/dialog.h"
#include "app/comment/tools/attachments.h"
#include "app/document/tabs/app.h"
#include "app/document/files/save.h"
#include "app/document/safety/diagnostics.h"
#include "app/sign/signatures/trusted_certs.h"
#include "app/sign/signatures/sign_run.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/dialogs/preferences_window.h"
#include "app/shell/dialogs/search_window.h"
#include "app/shell/style/style.h"
#include "app/shell/window/tool_windows.h"
#include "app/shell/window/window_keys.h"
#include "app/view/page_view/view.h"
#include "app/organize/pages/organize_pages.h"
#include "app/protect/password/password.h"
#include "core/document/trees.h"
#include "core/syntax/utf8.h"

namespace tirven::dialogs {

void wipe_edited_text() {
  ImGuiInputTextState& s = ImGui::GetCurrentContext()->InputTextState;
  std::fill(s.TextW.begin(), s.TextW.end(), ImWchar(0));
  std::fill(s.TextA.begin(), s.TextA.end(), '\0');
  std::fill(s.InitialTextA.begin(), s.InitialTextA.end(), '\0');
  s.CurLenW = s.CurLenA = 0;
  ImGui::ClearActiveID();
}

namespace {

namespace a11y = app_a11y;

constexpr float kPasswordWidth = 420;
constexpr float kPasswordField = 280;
constexpr float kErrorWidth = 440;
constexpr float kRefusedWidth = 460;
constexpr float kAlertWidth = 440;
constexpr float kUnsavedWidth = 460;
constexpr float kUriWidth = 460;
constexpr float kGotoWidth = 300;
constexpr float kGotoField = 80;
constexpr float kZoomWidth = 300;
constexpr float kZoomField = 60;
constexpr float kLaunchWidth = 420;
constexpr float kButton = 80;
const ImVec4 kWrongRed{200 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

void heading(std::string_view text) {
  ImFont* font = style::font(style::TextStyle::Heading);
  // Only a font of this context's atlas may be pushed.
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  a11y::text(text);
  if (font) ImGui::PopFont();
}

void monospace_wrapped(std::string_view text) {
  ImFont* font = style::font(style::TextStyle::Monospace);
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  a11y::text_wrapped(text);
  if (font) ImGui::PopFont();
}

// A field that submits on Enter keeps the keyboard focus while its dialog is on top; it does
// not take it from a button being pressed, or the press would never become a click.
// The field `label`, drawn next, keeps the keyboard while the window has it, unless the
// keyboard moved the focus to another of the window's controls (Tab to its buttons).
void keep_focus(const char* label) {
  const ImGuiID field = ImGui::GetID(label);
  const ImGuiID focus = ImGui::GetFocusID();
  // The field may lie in the dialog's content region, a child of the dialog; a dialog opened
  // above it is not the dialog.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy) && !ImGui::IsAnyItemActive() && (focus == 0 || focus == field || !a11y::keyboard_focus_on(focus)))
    ImGui::SetKeyboardFocusHere();
}

// The modals' buttons share one width, widened for a label that needs more ("Don't Save").
ImVec2 modal_button_size(const char* label) {
  const float needs = ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
  return {std::max(kButton, needs), 0};
}

bool same_line_button(const char* label, bool first = false) {
  if (!first) ImGui::SameLine();
  return a11y::button(label, modal_button_size(label));
}

// The modal's default button, pressed by Enter too.
bool same_line_default(const char* label, bool first = false) {
  if (!first) ImGui::SameLine();
  return window_keys::default_button(label, modal_button_size(label));
}

// The modal's Cancel, pressed by Escape too.
bool same_line_cancel(const char* label, bool first = false) {
  if (!first) ImGui::SameLine();
  return window_keys::cancel_button(label, modal_button_size(label));
}

// ---- the modals, each drawn inside its begin_modal; the rest of the modals are drawn inside
// it, so a later one lies above an earlier one.

void draw_modals(app::QuorselApp& app, std::size_t from);

// Draws the modal when `wanted`, its body, then the later modals inside it; false when it is
// not shown, and then the caller goes on with the later modals at its own level. A body whose
// text can grow (a message, a name) puts its buttons on the action row.
template <class Body>
bool modal(app::QuorselApp& app, std::size_t step, const char* id, bool wanted, float width, Body body,
           bool actions = true) {
  if (!begin_modal(id, wanted, width, actions)) return false;
  auto after = body();
  draw_modals(app, step + 1);
  a11y::end_popup();
  after();
  return true;
}

auto nothing() {
  return [] {};
}

bool password(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.password;
  return modal(app, step, "password", slot.has_value(), kPasswordWidth, [&] {
    PasswordPrompt& prompt = *slot;
    heading("Password");
    a11y::text_wrapped("\u201c" + file_name(prompt.path) + "\u201d is protected. Enter a Document Open Password.");
    if (prompt.wrong) {
      ImGui::PushStyleColor(ImGuiCol_Text, kWrongRed);
      a11y::text("Incorrect password. Please try again.");
      ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    keep_focus("##password");
    ImGui::SetNextItemWidth(kPasswordField);
    const bool entered = a11y::input_text("##password", &prompt.password,
                                          ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    a11y::name("Password");
    a11y::action_row();
    const bool ok = same_line_default("OK", true) || entered;
    const bool cancel = same_line_cancel("Cancel") && !ok;
    if (ok || cancel) {
      wipe_edited_text();
      ImGui::CloseCurrentPopup();
    }
    return [&app, ok, cancel] {
      auto& slot = app.dialogs.password;
      if (!slot || !(ok || cancel)) return;
      if (cancel) {
        wipe(slot->password);
        slot.reset();
        return;
      }
      const std::filesystem::path path = slot->path;
      const bool recovery = slot->recovery;
      std::string typed = std::move(slot->password);
      slot.reset();
      // A wrong password sets the prompt again, marked wrong.
      if (!recovery)
        app.open_path(path, typed);
      else if (app.safety.recovering)
        safety::recover_with_password(app, *app.safety.recovering, typed);
      wipe(typed);
    };
  });
}

bool error(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.error;
  return modal(app, step, "error", slot.has_value(), kErrorWidth, [&] {
    // A copy: the button below clears the slot.
    const std::string message = *slot;
    a11y::text_wrapped(message);
    ImGui::Spacing();
    // Logged once per message however many frames the dialog stays.
    const std::string reference = diagnostics::reference(message);
    a11y::text_disabled("Reference " + reference + " \u00b7 " + std::string(diagnostics::code_of(message)));
    a11y::action_row();
    // The message's only button: Escape dismisses it as Enter does.
    if (same_line_default("OK", true) || window_keys::escape()) {
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return nothing();
  });
}

bool notice(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.notice;
  return modal(app, step, "notice", slot.has_value(), kErrorWidth, [&] {
    a11y::text_wrapped(*slot);
    a11y::action_row();
    if (same_line_default("OK", true) || window_keys::escape()) {
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return nothing();
  });
}

bool save_refused(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.save_refused;
  return modal(app, step, "save_refused", slot.has_value(), kRefusedWidth, [&] {
    heading("Tirven could not replace \u201c" + file_name(slot->path) + "\u201d.");
    ImGui::Dummy({0, 4});
    a11y::text_wrapped(slot->read_only
                           ? "The file is marked read-only. Save a copy with Save As, or clear Read-only in the "
                             "file's properties and try again."
                           : "Another program may have it open, such as a web browser, another PDF viewer or "
                             "the File Explorer preview pane. Close it there and try again, or save a copy with "
                             "Save As.");
    ImGui::Dummy({0, 4});
    a11y::text_disabled("Your changes are kept, and the file on disk is unchanged.");
    ImGui::Dummy({0, 4});
    a11y::action_row();
    enum class Answer { None, Retry, SaveAs, Cancel } answer = Answer::None;
    if (a11y::button("Try Again")) answer = Answer::Retry;
    ImGui::SameLine();
    if (a11y::button("Save As\u2026")) answer = Answer::SaveAs;
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) answer = Answer::Cancel;
    const std::uint64_t tab_id = slot->tab_id;
    if (answer != Answer::None) {
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return [&app, answer, tab_id] {
      if (answer != Answer::Retry && answer != Answer::SaveAs) return;
      // The save ran in a job: the active tab may be another one by now. A tab closed since
      // has nothing left to save.
      const auto it = std::find_if(app.tabs.begin(), app.tabs.end(), [&](const tab::Tab& t) { return t.id == tab_id; });
      if (it == app.tabs.end()) return;
      app.active = static_cast<std::size_t>(it - app.tabs.begin());
      // The save may open the save panel or raise this dialog again.
      app.save_inner(answer == Answer::SaveAs, false);
    };
  });
}

bool alerts(app::QuorselApp& app, std::size_t step) {
  auto& queue = app.dialogs.js_alerts;
  return modal(app, step, "jsalert", !queue.empty(), kAlertWidth, [&] {
    a11y::text_disabled("Warning: JavaScript Window");
    a11y::text_wrapped(queue.front());
    a11y::action_row();
    if (same_line_default("OK", true) || window_keys::escape()) {
      queue.erase(queue.begin());
      ImGui::CloseCurrentPopup();
    }
    return nothing();
  });
}

bool unsaved(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.unsaved;
  return modal(app, step, "unsaved", slot.has_value(), kUnsavedWidth, [&] {
    const std::size_t index = *slot;
    const std::string title = index < app.tabs.size() ? app.tabs[index].title : std::string();
    a11y::text_wrapped("Do you want to save changes to \u201c" + title + "\u201d before closing?");
    a11y::action_row();
    enum class Answer { None, Save, Discard, Cancel } answer = Answer::None;
    if (same_line_button("Save", true)) answer = Answer::Save;
    if (same_line_button("Don't Save")) answer = Answer::Discard;
    if (same_line_cancel("Cancel")) answer = Answer::Cancel;
    if (answer != Answer::None) {
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return [&app, answer, index] {
      if (index >= app.tabs.size()) return;
      if (answer == Answer::Discard) app.close_tab(index, true);
      if (answer != Answer::Save) return;
      app.active = index;
      // A failed, refused or cancelled save keeps the tab; the save has said why.
      app.save_inner(false, false, [](app::QuorselApp& a, std::uint64_t id) {
        for (std::size_t i = 0; i < a.tabs.size(); ++i)
          if (a.tabs[i].id == id && !a.tabs[i].modified) a.close_tab(i, true);
      });
    };
  });
}

bool uri_confirm(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.uri_confirm;
  return modal(app, step, "uri", slot.has_value(), kUriWidth, [&] {
    heading("Security Warning");
    a11y::text("The document is trying to connect to:");
    monospace_wrapped(slot->uri);
    a11y::text_wrapped("If you trust this site, choose Allow. If you do not trust this site, choose Block.");
    a11y::checkbox("Remember this action for this site for all PDF documents", &slot->remember);
    a11y::action_row();
    enum class Answer { None, Allow, Block } answer = Answer::None;
    if (same_line_button("Allow", true)) answer = Answer::Allow;
    if (same_line_button("Block")) answer = Answer::Block;
    // Escape leaves without a choice: nothing connects and nothing is remembered.
    const bool dismissed = answer == Answer::None && window_keys::escape();
    if (dismissed) answer = Answer::Block;
    std::optional<UriConfirm> taken;
    if (answer != Answer::None) {
      taken = std::move(*slot);
      if (dismissed) taken->remember = false;
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return [&app, answer, taken = std::move(taken)] {
      if (!taken) return;
      if (taken->remember) {
        auto& hosts = answer == Answer::Allow ? app.prefs.allowed_hosts : app.prefs.blocked_hosts;
        hosts.push_back(taken->host);
        app.save_prefs();
      }
      const std::string& uri = taken->uri;
      if (answer != Answer::Allow || !app.open_url) return;
      if (auto opened = app.open_url(uri); !opened)
        app.set_status("The link could not be opened: " + opened.error());
    };
  });
}

bool go_to_page(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.goto_page;
  return modal(app, step, "goto", slot.has_value(), kGotoWidth, [&] {
    const tab::Tab* t = app.active_tab();
    const std::size_t pages = t ? t->doc->page_count() : 0;
    heading("Go To Page");
    ImGui::AlignTextToFramePadding();
    a11y::text("Page:");
    ImGui::SameLine();
    keep_focus("##goto_page");
    ImGui::SetNextItemWidth(kGotoField);
    const bool entered = a11y::input_text("##goto_page", &*slot, ImGuiInputTextFlags_EnterReturnsTrue);
    a11y::name("Page");
    ImGui::SameLine();
    a11y::text("of " + std::to_string(pages));
    const bool ok = same_line_default("OK", true) || entered;
    const bool cancel = same_line_cancel("Cancel") && !ok;
    std::optional<std::string> submitted;
    if (ok) submitted = *slot;
    if (ok || cancel) {
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return [&app, submitted = std::move(submitted)] {
      tab::Tab* t = app.active_tab();
      if (!submitted || !t) return;
      // Labels first, then page numbers; a text naming no page just closes.
      if (auto page = quorsel_core::document::page_from_label(*t->doc, *submitted))
        t->nav_target = tab::NavTarget{*page, std::nullopt, std::nullopt};
    };
  }, false);
}

bool zoom_to(app::QuorselApp& app, std::size_t step) {
  auto& slot = app.dialogs.zoom_to;
  return modal(app, step, "zoomto", slot.has_value(), kZoomWidth, [&] {
    heading("Zoom To");
    ImGui::AlignTextToFramePadding();
    a11y::text("Magnification:");
    ImGui::SameLine();
    keep_focus("##zoom_to");
    ImGui::SetNextItemWidth(field_width(kZoomField));
    const bool entered = a11y::input_text("##zoom_to", &*slot, ImGuiInputTextFlags_EnterReturnsTrue);
    a11y::name("Magnification");
    ImGui::SameLine();
    a11y::text("%");
    const bool ok = same_line_default("OK", true);
    const bool cancel = same_line_cancel("Cancel") && !ok && !entered;
    const std::optional<float> value = ok || entered ? read_percent(*slot) : std::nullopt;
    // Enter with a text that is no number keeps the dialog; OK closes it all the same.
    if (value || ok || cancel) {
      slot.reset();
      ImGui::CloseCurrentPopup();
    }
    return [&app, value] {
      tab::Tab* t = app.active_tab();
      if (!value || !t) return;
      t->zoom_mode = prefs::ZoomMode::Custom;
      view::anchor_zoom(*t, app.doc_area, std::nullopt, app.prefs.show_gaps, zoom_for_percent(*value));
    };
  }, false);
}

using ModalStep = bool (*)(app::QuorselApp&, std::size_t);
constexpr ModalStep kModals[] = {password, error, notice, save_refused, alerts, unsaved, uri_confirm, go_to_page, zoom_to};

void draw_modals(app::QuorselApp& app, std::size_t from) {
  for (std::size_t i = from; i < std::size(kModals); ++i)
    if (kModals[i](app, i)) return;
}

// ---- the windows whose bodies come with their own features; each step has nothing to draw
// until then.

void print_dialog(app::QuorselApp& app) { print::dialog(app); }
void premium_dialogs(app::QuorselApp& app) { password::dialogs(app); }
// Import Certificates: the pending certificate import's window.
enum class CertDecision { None, Import, Cancel };

CertDecision cert_import_body(datafiles::DataFilesState& state) {
  const datafiles::CertImport& pending = *state.pending;
  a11y::text(file_name(pending.path) + " contains " + std::to_string(pending.certs.size()) + " certificate(s):");
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float wanted = static_cast<float>(pending.certs.size()) * line * 5.0f;
  if (ImGui::BeginChild("certs", ImVec2(420, std::min(260.0f, wanted)), true)) {
    for (std::size_t i = 0; i < pending.certs.size(); ++i) {
      const quorsel_sign::CertInfo& c = pending.certs[i];
      ImGui::PushID(static_cast<int>(i));
      a11y::text(c.name);
      if (c.organization) a11y::text(*c.organization);
      ImGui::SetWindowFontScale(0.85f);
      a11y::text("Issued by: " + c.issuer);
      a11y::text("Valid: " + c.not_before + " \u2013 " + c.not_after);
      if (c.self_signed) a11y::text("Self-signed");
      ImGui::SetWindowFontScale(1.0f);
      ImGui::Separator();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  a11y::checkbox("Use these certificates as trusted roots for validating signatures", &state.trust_roots);
  ImGui::Spacing();
  CertDecision decision = CertDecision::None;
  if (same_line_button("Import", true)) decision = CertDecision::Import;
  if (same_line_button("Cancel")) decision = CertDecision::Cancel;
  return decision;
}

// Trusting keeps private copies of the certificates (see trusted_certs), so a file moved or
// changed later does not change what is trusted.
void trust_certificates(app::QuorselApp& app, const datafiles::CertImport& taken) {
  std::vector<quorsel_sign::Certificate> certs;
  certs.reserve(taken.certs.size());
  for (const auto& c : taken.certs) certs.push_back(quorsel_sign::Certificate{c.der_encoding});
  const auto prefs_file = prefs::Prefs::path();
  if (!prefs_file) {
    app.dialogs.error = "The certificates could not be trusted: there is no settings folder.";
    return;
  }
  // Reading every listed copy and writing the new ones run in a job, on a copy of the list;
  // the list itself changes when it ends, keeping what changed in it meanwhile.
  struct Trusted {
    std::vector<trusted_certs::Imported> imported;
    std::string error;
  };
  jobs::Work work = [dir = prefs_file->parent_path(), certs = std::move(certs),
                     trusted = app.prefs.trusted_certs](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    auto done = trusted_certs::import_certificates(dir, certs, trusted);
    ctx.set_result(done ? Trusted{std::move(*done), {}} : Trusted{{}, std::move(done).error()});
    return {};
  };
  const std::string status = "Trusted " + std::to_string(taken.certs.size()) + " certificate(s) from " +
                             quorsel_core::utf8::decode_lossy(taken.path.native());
  app.jobs.spawn_then<Trusted>(nullptr, "Trust certificates", std::move(work), [status](app::QuorselApp& a, Trusted done) {
    if (!done.error.empty()) {
      a.dialogs.error = "The certificates could not be trusted: " + done.error;
      return;
    }
    auto& list = a.prefs.trusted_certs;
    bool added = false;
    for (const auto& d : done.imported) {
      if (!d.added) continue;
      added = true;
      if (std::find(list.begin(), list.end(), d.path) == list.end()) list.push_back(d.path);
    }
    if (added) a.save_prefs();
    a.set_status(status);
  });
}

void import_certificates(app::QuorselApp& app) {
  auto& state = app.datafiles;
  if (!state.pending) return;
  bool open = true;
  CertDecision decision = CertDecision::None;
  if (a11y::begin_window("Import Certificates", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse))
    decision = cert_import_body(state);
  a11y::end_window();
  if (open && decision == CertDecision::None) return;
  const datafiles::CertImport taken = std::move(*state.pending);
  state.pending.reset();
  if (decision == CertDecision::Import && state.trust_roots) trust_certificates(app, taken);
}

void context_menu(app::QuorselApp& app) {
  auto& slot = app.dialogs.context_menu;
  if (!slot) return;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse;
  ImGui::SetNextWindowPos({slot->x, slot->y});
  bool chosen = false;
  ImRect area;
  if (a11y::begin_window("ctxmenu", nullptr, kFlags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const tab::Tab* t = app.active_tab();
    chosen = context_menu_items(app, t && t->text_sel.has_value());
    area = ImGui::GetCurrentWindow()->Rect();
  }
  a11y::end_window();
  // Only a press that begins in this frame closes it, so the click that opened the menu
  // never does, whatever the frame rate.
  const ImGuiIO& io = ImGui::GetIO();
  bool pressed_outside = false;
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseClicked); ++b)
    if (io.MouseClicked[b] && !area.Contains(io.MouseClickedPos[b])) pressed_outside = true;
  if (chosen || pressed_outside || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) slot.reset();
}

void launch(app::QuorselApp& app) {
  auto& slot = app.dialogs.launch;
  if (!slot) return;
  const std::string target = *slot;
  ImGui::SetNextWindowSize({kLaunchWidth, 0}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos({640, 380}, ImGuiCond_FirstUseEver, {0.5f, 0.5f});
  bool open = true;
  enum class Answer { None, Open, Cancel } answer = Answer::None;
  if (a11y::begin_window("Launch File", &open, ImGuiWindowFlags_NoCollapse)) {
    a11y::text_wrapped("The document wants to open \u201c" + target + "\u201d. Opening files can harm your computer.");
    ImGui::Spacing();
    if (same_line_button("Open", true)) answer = Answer::Open;
    if (same_line_button("Cancel")) answer = Answer::Cancel;
  }
  a11y::end_window();
  if (answer != Answer::None || !open) slot.reset();
  if (answer == Answer::Open) editors::launch_file(app, std::filesystem::path(target));
}

}  // namespace

void push_alert(Dialogs& dialogs, std::string text) {
  if (dialogs.js_alerts.size() >= kMaxAlerts) {
    diagnostics::record("app.error", "A document script alert was dropped: " + std::to_string(kMaxAlerts) +
                                         " alerts are waiting already.");
    return;
  }
  dialogs.js_alerts.push_back(std::move(text));
}

bool begin_modal(const char* id, bool wanted, float width, bool actions) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  if (!wanted) {
    // A slot cleared elsewhere: an open modal left undrawn would still block the window.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id, nullptr, kFlags)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always,
                          {0.5f, 0.5f});
  ImGui::SetNextWindowSize({width, 0});
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, kBackdropAlpha / 255.0f));
  const bool shown = actions ? a11y::begin_action_popup_modal(id, nullptr, kFlags) : a11y::begin_popup_modal(id, nullptr, kFlags);
  ImGui::PopStyleColor();
  return shown;
}

std::optional<float> read_percent(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  while (!text.empty() && text.back() == '%') text.remove_suffix(1);
  // strtof also takes leading white space, hexadecimal and "nan(...)": none of them is a
  // percentage here.
  if (text.empty() || std::string_view(kSpace).find(text.front()) != std::string_view::npos) return std::nullopt;
  for (char c : text)
    if (c == 'x' || c == 'X' || c == '(') return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const float v = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || std::isnan(v)) return std::nullopt;
  return v;
}

float zoom_for_percent(float percent) { return std::clamp(percent / 100.0f, 0.0833f, 64.0f); }

std::string file_name(const std::filesystem::path& path) {
  return quorsel_core::utf8::decode_lossy(path.filename().native());
}

void show(app::QuorselApp& app) {
  app::show_failed_saves(app);
  // Steps 1 to 8.
  draw_modals(app, 0);
  // Steps 9 to 17.
  preferences(app);
  about(app);
  help(app);
  advanced_search(app);
  accessibility(app);
  measure(app);
  print_dialog(app);
  premium_dialogs(app);
  // Step 18.
  import_certificates(app);
  // Step 19.
  context_menu(app);
  // Step 20.
  launch(app);
}

}  // namespace tirven::dialogs
