#include "app/sign/signatures/new_id.h"

#include <openssl/crypto.h>

#include <span>
#include <string_view>

#include "app/sign/signatures/trusted_certs.h"
#include "core/write/persist.h"

namespace tirven::signing {

namespace {

std::string_view new_id_trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void new_id_wipe(std::string& s) {
  // The whole buffer: text once longer than the current size may still sit past it.
  if (s.capacity() > 0) {
    s.resize(s.capacity());
    OPENSSL_cleanse(s.data(), s.size());
  }
  s.clear();
}

}  // namespace

bool can_create(const NewIdForm& form) {
  return !new_id_trim(form.name).empty() && form.password.size() >= kMinIdPassword && form.password == form.confirm;
}

bool passwords_differ(const NewIdForm& form) { return !form.confirm.empty() && form.password != form.confirm; }

std::string proposed_id_name(const std::string& name) {
  std::string out(new_id_trim(name));
  for (char& c : out)
    if (c == ' ') c = '_';
  return out + ".p12";
}

std::filesystem::path certificate_path(const std::filesystem::path& p12) {
  std::filesystem::path cer = p12;
  cer.replace_extension("cer");
  return cer;
}

void wipe_passwords(NewIdForm& form) {
  new_id_wipe(form.password);
  new_id_wipe(form.confirm);
}

void clear_form(NewIdForm& form) {
  wipe_passwords(form);
  form.name.clear();
  form.organization.clear();
  form.email.clear();
}

std::expected<MadeId, std::string> make_id(const NewIdForm& form) {
  static constexpr std::string_view kFailed = "The digital ID could not be created: ";
  const auto organization = new_id_trim(form.organization);
  const auto email = new_id_trim(form.email);
  auto id = quorsel_sign::DigitalId::self_signed_with(
      new_id_trim(form.name), organization.empty() ? std::nullopt : std::optional<std::string_view>(organization),
      email.empty() ? std::nullopt : std::optional<std::string_view>(email), kNewIdYears, {});
  if (!id) return std::unexpected(std::string(kFailed) + id.error().message());
  auto p12 = id->to_pkcs12(form.password);
  if (!p12) return std::unexpected(std::string(kFailed) + p12.error().message());
  return MadeId{std::move(*id), std::move(*p12)};
}

std::expected<std::filesystem::path, std::string> save_id(const std::filesystem::path& p12, const MadeId& made,
                                                          prefs::Prefs& prefs,
                                                          const std::optional<std::filesystem::path>& settings_dir) {
  if (auto saved = quorsel_core::persist::save(p12, made.pkcs12); !saved) {
    const auto source = saved.error().source();
    return std::unexpected(source ? source->message() : saved.error().message());
  }
  const auto cer = certificate_path(p12);
  const auto der = made.id.certificate_der();
  (void)quorsel_core::persist::save(cer, der);
  prefs.digital_ids.push_back(p12);
  if (settings_dir && !made.id.chain.empty()) {
    // A failed copy leaves the list as it was; the ID still signs, only not as trusted.
    (void)trusted_certs::import_certificates(*settings_dir, std::span(made.id.chain.data(), 1), prefs.trusted_certs);
  }
  return cer;
}

}  // namespace tirven::signing
