// Sealing and signing: the seal goes on a copy of the tab's document first, so that the
// signature covers the strips; the copy is signed and written to a new file, never over the
// open one. With a timestamp server the signing waits on the network, so it runs in a job.

#include <algorithm>
#include <utility>

#include "app/core/app.h"
#include "app/digsig/digsig_ui.h"
#include "app/digsig/seal.h"
#include "app/digsig/sign_flow.h"
#include "app/digsig/sign_run.h"
#include "core/signatures/prepare.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::sign_extra::seal {

namespace {

namespace ssflow = digsig_flow;

std::string ss_error_text(const quorsel_core::Error& e) {
  if (const std::string* t = e.text(); t && !t->empty()) return *t;
  return e.message();
}

struct SealSignResult {
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  std::filesystem::path target;
  std::optional<std::filesystem::path> tab_path;
  std::filesystem::path id_path;
  std::size_t pages = 0;
};

bool ss_same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return ssflow::same_file(a, b); }

// The copy written and the ID remembered; the failure text otherwise.
std::expected<void, std::string> ss_write(app::QuorselApp& app, const std::filesystem::path& target,
                                          const std::optional<std::filesystem::path>& tab_path,
                                          std::span<const std::uint8_t> bytes, const std::filesystem::path& id_path) {
  if (auto written = ssflow::write_copy(target, tab_path, bytes); !written) return std::unexpected(written.error());
  auto& ids = app.prefs.digital_ids;
  if (std::none_of(ids.begin(), ids.end(), [&](const std::filesystem::path& p) { return ss_same_path(p, id_path); })) {
    ids.push_back(id_path);
    (void)app.prefs.save();
  }
  return {};
}

void ss_finish(app::QuorselApp& app, SealSignResult r) {
  auto& st = ext::state<State>(app);
  if (st.dialog) st.dialog->job.reset();
  auto done = r.bytes ? ss_write(app, r.target, r.tab_path, *r.bytes, r.id_path)
                      : std::expected<void, std::string>(std::unexpect, std::move(r.bytes.error()));
  if (!done) {
    if (st.dialog) {
      st.dialog->error = std::move(done.error());
    } else {
      app.dialogs.error = std::move(done.error());
    }
    return;
  }
  close(app);
  sealed_and_signed(app, r.target, r.pages);
}

}  // namespace

void sealed_and_signed(app::QuorselApp& app, const std::filesystem::path& path, std::size_t pages) {
  app.open_path(path);
  digsig_ui::validate_signatures(app);
  app.set_status("Sealed " + std::to_string(pages) + " pages, signed and saved " +
                 quorsel_core::utf8::decode_lossy(path.string()));
}

std::expected<Sealed, std::string> seal_and_sign(app::QuorselApp& app, const Dialog& d,
                                                 std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height,
                                                 const quorsel_core::pagingseal::SealOptions& options) {
  const tab::Tab* tab = app.tab_by_id(d.tab);
  if (!tab || !tab->doc) return std::unexpected(std::string("The document is no longer open."));
  if (!d.id_path) return std::unexpected(std::string("Choose a digital ID to sign with."));
  const auto typed = quorsel_core::utf8::trim_white_space(d.save_as);
  if (typed.empty()) return std::unexpected(std::string("Choose where to save the signed document."));
  std::filesystem::path target{std::string(typed)};
  // A relative name is the document's neighbour, wherever the program was started from.
  if (target.is_relative() && tab->path) target = tab->path->parent_path() / target;
  if (tab->path && ss_same_path(target, *tab->path)) return std::unexpected(std::string(ssflow::kOwnPathRefused));
  auto id = ssflow::open_id(*d.id_path, d.password.text());
  if (!id) return std::unexpected(std::move(id.error()));
  auto sealed = quorsel_core::edit::apply(*tab->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto placed = quorsel_core::pagingseal::apply(e, rgba, width, height, options);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return {};
  });
  if (!sealed) return std::unexpected("The seal could not be placed: " + ss_error_text(sealed.error()));
  auto copy = tab->doc->reload(std::move(*sealed));
  if (!copy) return std::unexpected(ss_error_text(copy.error()));
  const auto info = id->info();
  quorsel_core::signatures::SignRequest request;
  request.name = info.name;
  request.page = options.pages.empty() ? 0 : options.pages.front();
  if (const auto reason = quorsel_core::utf8::trim_white_space(d.reason); !reason.empty())
    request.reason = std::string(reason);
  request.contact_info = info.email;
  request.reserve = 16384;
  auto tsa = ssflow::timestamp_server(app.prefs.embed_timestamp, app.prefs.tsa_url);
  auto prepared = quorsel_core::signatures::prepare(*copy, request);
  if (!prepared) return std::unexpected(ss_error_text(prepared.error()));
  if (!tsa) {
    auto bytes = ssflow::complete_signature(std::move(*prepared), *id, std::nullopt);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto w = ss_write(app, target, tab->path, *bytes, *d.id_path); !w) return std::unexpected(std::move(w.error()));
    return Sealed{target, std::nullopt};
  }
  auto work = [prepared = std::move(*prepared), id = std::move(*id), tsa = std::move(*tsa), target,
               tab_path = tab->path, id_path = *d.id_path,
               pages = options.pages.size()](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    ctx.progress(0, 1, "Requesting a timestamp");
    ctx.set_result(SealSignResult{ssflow::complete_signature(std::move(prepared), id, tsa), target, tab_path, id_path,
                                  pages});
    return {};
  };
  const auto job = app.jobs.spawn_then<SealSignResult>(
      nullptr, kSealJob, std::move(work), [](app::QuorselApp& a, SealSignResult r) { ss_finish(a, std::move(r)); });
  return Sealed{std::nullopt, job};
}

}  // namespace tirven::sign_extra::seal
