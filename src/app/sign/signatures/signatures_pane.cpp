#include "app/sign/signatures/signatures_pane.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/chrome/glyphs.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "core/signatures/signatures.h"
#include "core/syntax/textstr.h"

namespace tirven::signatures {

namespace sg = quorsel_core::signatures;
namespace a11y = app_a11y;

namespace {

// The checks under way, by key: the job that files each verdict.
struct SigChecks {
  std::map<sigcheck::Key, std::uint64_t> running;
};

// The text fonts lack these dingbats; the icon font has them.
constexpr char32_t kIconValid = 0xE86C;      // check_circle
constexpr char32_t kIconUntrusted = 0xE002;  // warning
constexpr char32_t kIconInvalid = 0xE5C9;    // cancel
constexpr char32_t kIconUnsigned = 0xE3C9;   // edit

std::string level_symbol(sigcheck::Level level) {
  switch (level) {
    case sigcheck::Level::Valid: return chrome::utf8(kIconValid);
    case sigcheck::Level::Untrusted: return chrome::utf8(kIconUntrusted);
    case sigcheck::Level::Invalid: return chrome::utf8(kIconInvalid);
    case sigcheck::Level::Unknown: break;
  }
  return "?";
}

void coloured_strong(sigcheck::Rgb c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, 255));
  panes::detail::strong_text(text);
  ImGui::PopStyleColor();
}

void field_body(tab::Tab& tab, const sg::SignatureField& field, const Lookup& verdict,
                std::vector<panes::PaneAction>& out) {
  if (!field.info) {
    panes::detail::strong_text(chrome::utf8(kIconUnsigned) + " " + field.name + " \u2014 unsigned");
  } else {
    const sg::SignatureInfo& sig = *field.info;
    const std::optional<sigcheck::Validation> v = verdict(field);
    if (!v) {
      coloured_strong(sigcheck::colour(sigcheck::Level::Unknown), "? Checking\u2026");
    } else {
      coloured_strong(sigcheck::colour(v->level), level_symbol(v->level) + " " + v->status);
    }
    // The certificate names the signer; the dictionary's Name is any text the signer chose.
    const std::optional<std::string> certified = v ? v->signer : std::nullopt;
    a11y::text("Signed by: " + certified.value_or(sig.name.value_or("Unknown signer")));
    if (certified && sig.name && *sig.name != *certified) a11y::text_disabled("Name in the signature: " + *sig.name);
    if (sig.date)
      if (auto t = signing_time(*sig.date)) a11y::text_disabled("Signing time: " + *t);
    if (sig.reason) a11y::text_disabled("Reason: " + *sig.reason);
    if (sig.location) a11y::text_disabled("Location: " + *sig.location);
    if (sig.doc_mdp) a11y::text_disabled("Certification signature");
    if (v)
      for (const auto& line : v->details) a11y::text_disabled(line);
    if (!sig.is_timestamp) {
      if (a11y::button("Add Verification Information"))
        out.push_back(panes::act::AddVerification{field.name});
      if (ImGui::IsItemHovered())
        a11y::tooltip("Fetch OCSP/CRL data for this signature's certificates and store it in the document (LTV)");
    }
  }
  if (field.page) {
    const std::string label = *field.page < tab.page_labels.size() ? tab.page_labels[*field.page] : std::string();
    if (a11y::button(("Go to page " + label).c_str())) {
      panes::act::GoTo go;
      go.page = *field.page;
      out.push_back(go);
    }
  }
}

}  // namespace

std::optional<std::string> signing_time(const std::string& m) {
  const auto d = quorsel_core::textstr::parse_date(m);
  if (!d) return std::nullopt;
  const auto local = d->instant + std::chrono::seconds(d->offset_seconds);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{local - day};
  const int off = d->offset_seconds;
  const int abs_off = off < 0 ? -off : off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d %c%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), off < 0 ? '-' : '+', abs_off / 3600, abs_off % 3600 / 60);
  return std::string(buf);
}

std::optional<sigcheck::Validation> lookup(app::QuorselApp& app, const tab::DocPtr& doc, const sg::SignatureField& field,
                                           const sigcheck::Inputs& in) {
  if (!doc || !field.info) return std::nullopt;
  const sigcheck::Key key = sigcheck::key_of(*doc, *field.info, in);
  if (auto hit = sigcheck::cached(key)) return hit;
  auto& checks = ext::state<SigChecks>(app).running;
  if (auto it = checks.find(key); it != checks.end()) {
    // A job that ended without a verdict (cancelled, failed) is started again; one that ended
    // well files its verdict when the jobs are next polled.
    auto* job = app.jobs.find(it->second);
    if (job && (!job->state().finished() || job->state().ended_well())) return std::nullopt;
    checks.erase(it);
  }
  const bool window_was_open = app.jobs.window_open;
  const std::uint64_t id = app.jobs.spawn_then<sigcheck::Validation>(
      nullptr, "Checking a signature",
      [doc, field, in](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(sigcheck::validate_uncached(*doc, field, in));
        return {};
      },
      [key](app::QuorselApp& app, sigcheck::Validation v) {
        sigcheck::store(key, v);
        ext::state<SigChecks>(app).running.erase(key);
      });
  app.jobs.window_open = window_was_open;
  checks[key] = id;
  return std::nullopt;
}

void pane(tab::Tab& tab, const Lookup& verdict, std::vector<panes::PaneAction>& out) {
  if (!tab.doc) return;
  const auto fields = sg::signature_fields(*tab.doc);
  if (fields.empty()) {
    chrome::fit::note("This document has no signature fields.");
    return;
  }
  if (!a11y::begin_child("signatures", {0, 0})) {
    a11y::end_child();
    return;
  }
  constexpr float kMargin = 6;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy({0, kMargin});
    ImGui::Indent(kMargin);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * kMargin);
    ImGui::BeginGroup();
    field_body(tab, fields[i], verdict, out);
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    ImGui::Unindent(kMargin);
    ImGui::Dummy({0, kMargin});
    const ImVec2 bottom = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRect(top, {top.x + width, bottom.y}, ImGui::GetColorU32(ImGuiCol_Border));
    ImGui::Dummy({0, 4});
    ImGui::PopID();
  }
  a11y::end_child();
}

void pane(app::QuorselApp& app, tab::Tab& tab, std::vector<panes::PaneAction>& out) {
  const sigcheck::Inputs in = sigcheck::Inputs::of(app.prefs);
  const tab::DocPtr doc = tab.doc;
  pane(tab, [&](const sg::SignatureField& f) { return lookup(app, doc, f, in); }, out);
}

}  // namespace tirven::signatures
