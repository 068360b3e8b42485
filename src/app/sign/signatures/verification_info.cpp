#include "app/sign/signatures/verification_info.h"

#include <expected>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/sign/signatures/sigcheck.h"
#include "core/signatures/dss.h"
#include "core/signatures/signatures.h"
#include "sign/verify/revocation.h"

namespace tirven::signing {

namespace {

namespace qsig = quorsel_core::signatures;

// The running fetch of each tab, so that a second press while one runs starts nothing.
struct VerificationJobs {
  std::map<std::uint64_t, std::uint64_t> by_tab;
};

struct VerificationFetched {
  std::uint64_t tab_id = 0;
  std::string field;
  std::string contents;  // the signature's CMS bytes the fetch was for
  std::expected<quorsel_sign::revocation::RevocationData, std::string> data;
};

const qsig::SignatureField* vi_first_named(const std::vector<qsig::SignatureField>& fields, const std::string& name) {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::span<const std::uint8_t> vi_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string vi_error_text(const quorsel_core::Error& e) {
  const std::string* t = e.text();
  return t && !t->empty() ? *t : e.message();
}

void vi_finish(app::QuorselApp& app, VerificationFetched got) {
  ext::state<VerificationJobs>(app).by_tab.erase(got.tab_id);
  if (!got.data) {
    app.dialogs.error = std::string(kVerificationNotCollected) + got.data.error();
    return;
  }
  if (got.data->ocsp.empty() && got.data->crls.empty()) {
    app.dialogs.error = std::string(kNoRevocationInfo);
    return;
  }
  // The tab may have closed, or its document changed, while the fetch ran.
  tab::Tab* tab = app.tab_by_id(got.tab_id);
  const auto fields = tab && tab->doc ? qsig::signature_fields(*tab->doc) : std::vector<qsig::SignatureField>{};
  const auto* field = vi_first_named(fields, got.field);
  if (!field || !field->info || field->info->contents != got.contents) {
    app.dialogs.error = std::string(kVerificationGone);
    return;
  }
  const qsig::Dss items{got.data->certs, got.data->ocsp, got.data->crls};
  auto bytes = qsig::add_dss(*tab->doc, vi_bytes(got.contents), items);
  if (!bytes) {
    app.dialogs.error = std::string(kVerificationNotAdded) + vi_error_text(bytes.error());
    return;
  }
  if (auto installed = tab->apply_edit(std::move(*bytes)); !installed) {
    app.dialogs.error = std::string(kVerificationNotAdded) + vi_error_text(installed.error());
    return;
  }
  app.set_status(std::string(kVerificationAdded));
}

}  // namespace

std::optional<std::uint64_t> verification_job(app::QuorselApp& app, std::uint64_t tab_id) {
  auto& running = ext::state<VerificationJobs>(app).by_tab;
  const auto it = running.find(tab_id);
  if (it == running.end()) return std::nullopt;
  // A job that ended without its continuation (failed to start, cancelled) leaves its mark.
  const auto* job = app.jobs.find(it->second);
  if (!job || (job->state().finished() && !job->state().ended_well())) {
    running.erase(it);
    return std::nullopt;
  }
  return it->second;
}

void add_verification_info(app::QuorselApp& app, const std::string& field) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const auto fields = qsig::signature_fields(*tab->doc);
  const auto* found = vi_first_named(fields, field);
  if (!found || !found->is_signed || !found->info) return;
  if (verification_job(app, tab->id)) return;
  auto work = [in = sigcheck::Inputs::of(app.prefs), got = VerificationFetched{tab->id, field, found->info->contents, {}}](
                  jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    ctx.progress(0, 1, "Asking the certificates' responders");
    const auto store = sigcheck::trust_store(in);
    auto fetched = quorsel_sign::revocation::fetch_for_signature(vi_bytes(got.contents), store);
    if (fetched) {
      got.data = std::move(*fetched);
    } else {
      got.data = std::unexpected(fetched.error().message());
    }
    ctx.set_result(std::move(got));
    return {};
  };
  const std::uint64_t id = app.jobs.spawn_then<VerificationFetched>(
      nullptr, kVerificationJob, std::move(work),
      [](app::QuorselApp& a, VerificationFetched got) { vi_finish(a, std::move(got)); });
  ext::state<VerificationJobs>(app).by_tab[tab->id] = id;
}

}  // namespace tirven::signing
