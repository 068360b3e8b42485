// Sealing and signing: the seal goes on a copy of the tab's document first, so that the
// signature covers the strips; the copy is signed and written to a new file, never over the
// open one. The work runs in a job, writing the copy included: a long document takes seconds
// to seal, to sign and to write, and a timestamp server may take as long to answer.

#include <algorithm>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/sign/signatures/signing.h"
#include "app/sign/seals/seal.h"
#include "app/sign/signatures/sign_flow.h"
#include "app/sign/signatures/sign_run.h"
#include "app/document/precheck/isolation.h"
#include "core/signatures/prepare.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::sign::seal {

namespace {

namespace ssflow = signing_flow;

std::string ss_error_text(const quorsel_core::Error& e) {
  if (const std::string* t = e.text(); t && !t->empty()) return *t;
  return e.message();
}

struct SealSignResult {
  // Emptied once written; the failure text of sealing, signing or writing otherwise.
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  std::filesystem::path target;
  std::optional<std::filesystem::path> tab_path;
  std::filesystem::path id_path;
  std::size_t pages = 0;
  quorsel_core::document::SharedBytes source;  // the bytes sealed
};

bool ss_same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return ssflow::same_file(a, b); }

// The ID remembered once the copy is written.
void ss_remember_id(app::QuorselApp& app, const std::filesystem::path& id_path) {
  auto& ids = app.prefs.digital_ids;
  if (std::none_of(ids.begin(), ids.end(), [&](const std::filesystem::path& p) { return ss_same_path(p, id_path); })) {
    ids.push_back(id_path);
    (void)app.prefs.save();
  }
}

void ss_finish(app::QuorselApp& app, SealSignResult r) {
  auto& st = ext::state<State>(app);
  if (st.dialog) st.dialog->job.reset();
  // The job wrote the copy; `bytes` holds why not when it did not.
  auto done = r.bytes ? std::expected<void, std::string>()
                      : std::expected<void, std::string>(std::unexpect, std::move(r.bytes.error()));
  if (done) ss_remember_id(app, r.id_path);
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

// The sealed copy signed: the job's work, on any thread.
std::expected<std::vector<std::uint8_t>, std::string> ss_sealed_and_signed(
    jobs::JobCtx& ctx, const quorsel_core::document::Document& doc, std::span<const std::uint8_t> rgba,
    std::uint32_t width, std::uint32_t height, const quorsel_core::pagingseal::SealOptions& options,
    const std::string& reason, const quorsel_sign::DigitalId& id, const std::optional<std::string>& tsa) {
  auto sealed = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto placed = quorsel_core::pagingseal::apply(e, rgba, width, height, options);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return {};
  });
  if (!sealed) return std::unexpected("The seal could not be placed: " + ss_error_text(sealed.error()));
  auto copy = doc.reload(std::move(*sealed));
  if (!copy) return std::unexpected(ss_error_text(copy.error()));
  const auto info = id.info();
  quorsel_core::signatures::SignRequest request;
  request.name = info.name;
  request.page = options.pages.empty() ? 0 : options.pages.front();
  if (!reason.empty()) request.reason = reason;
  request.contact_info = info.email;
  request.reserve = 16384;
  ctx.progress(1, 4, "Preparing the signature");
  auto prepared = quorsel_core::signatures::prepare(*copy, request);
  if (!prepared) return std::unexpected(ss_error_text(prepared.error()));
  ctx.progress(2, 4, tsa ? "Requesting a timestamp" : "Signing");
  auto signed_copy = ssflow::complete_signature(std::move(*prepared), id, tsa);
  // The copy opens once written: the sandboxed check opening runs first is done here.
  ctx.progress(3, 4, "Checking the copy");
  if (signed_copy) (void)isolation::check_ahead(*signed_copy);
  return signed_copy;
}

}  // namespace

void sealed_and_signed(app::QuorselApp& app, const std::filesystem::path& path, std::size_t pages) {
  app.open_path(path, {}, [](app::QuorselApp& a, tab::Tab&) { signing::validate_signatures(a); });
  app.set_status("Sealed " + std::to_string(pages) + " pages, signed and saved " +
                 quorsel_core::utf8::decode_lossy(path.string()));
}

std::expected<Sealed, std::string> seal_and_sign(app::QuorselApp& app, const Dialog& d,
                                                 std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height,
                                                 const quorsel_core::pagingseal::SealOptions& options) {
  const tab::Tab* tab = app.tab_by_id(d.tab);
  if (!tab || !tab->doc) return std::unexpected(std::string("The document is no longer open."));
  if (auto why = tab::lost_refusal(*tab)) return std::unexpected(std::move(*why));
  if (!d.id_path) return std::unexpected(std::string("Choose a digital ID to sign with."));
  const auto typed = quorsel_core::utf8::trim_white_space(d.save_as);
  if (typed.empty()) return std::unexpected(std::string("Choose where to save the signed document."));
  std::filesystem::path target{std::string(typed)};
  // A relative name is the document's neighbour, wherever the program was started from.
  if (target.is_relative() && tab->path) target = tab->path->parent_path() / target;
  if (tab->path && ss_same_path(target, *tab->path)) return std::unexpected(std::string(ssflow::kOwnPathRefused));
  auto id = ssflow::open_id(*d.id_path, d.password.text());
  if (!id) return std::unexpected(std::move(id.error()));
  auto tsa = ssflow::timestamp_server(app.prefs.embed_timestamp, app.prefs.tsa_url);
  // Placing the strips, preparing the signature over the whole copy and asking the timestamp
  // server each take long on a long document: all of it runs in the job, on the tab's document
  // (an edit replaces it rather than changes it) and a copy of the seal's pixels.
  auto work = [doc = tab->doc, pixels = std::vector<std::uint8_t>(rgba.begin(), rgba.end()), width, height, options,
               reason = std::string(quorsel_core::utf8::trim_white_space(d.reason)), id = std::move(*id),
               tsa = std::move(tsa), target, tab_path = tab->path,
               id_path = *d.id_path](jobs::JobCtx& ctx) mutable -> std::expected<void, std::string> {
    SealSignResult result{std::vector<std::uint8_t>{}, target, tab_path, id_path, options.pages.size(), doc->data()};
    ctx.progress(0, 4, "Placing the seal");
    result.bytes = ss_sealed_and_signed(ctx, *doc, pixels, width, height, options, reason, id, tsa);
    // Writing a long document's copy, flushing it and reading it back takes long as well.
    // A job stopped before its copy is written writes nothing: its end is not taken in.
    if (result.bytes && !ctx.cancelled()) {
      ctx.progress(4, 4, "Writing the copy");
      if (auto written = ssflow::write_copy(result.target, result.tab_path, *result.bytes, result.source); !written)
        result.bytes = std::unexpected(std::move(written.error()));
      else
        result.bytes->clear();
    }
    ctx.set_result(std::move(result));
    return {};
  };
  const auto job = app.jobs.spawn_then<SealSignResult>(
      nullptr, kSealJob, std::move(work), [](app::QuorselApp& a, SealSignResult r) { ss_finish(a, std::move(r)); });
  return Sealed{job};
}

}  // namespace tirven::sign::seal
