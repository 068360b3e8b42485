#pragma once
// A new self-signed digital ID: the form the user fills, when it may be used, and the ID made
// from it and written as a password-protected PKCS#12 file with its certificate beside it.
// The passwords live only in the form and are wiped from memory once they are no longer needed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/document/settings/settings.h"
#include "sign/ids/digital_id.h"

namespace tirven::signing {

struct NewIdForm {
  std::string name;
  std::string organization;
  std::string email;
  std::string password;
  std::string confirm;
};

inline constexpr std::size_t kMinIdPassword = 6;  // bytes
inline constexpr std::uint32_t kNewIdYears = 5;

// A name that is not blank, a password of at least kMinIdPassword bytes and its exact
// confirmation.
bool can_create(const NewIdForm& form);
// The mismatch hint shows only once something was typed as confirmation.
bool passwords_differ(const NewIdForm& form);
// The trimmed name with its spaces turned into "_", then ".p12".
std::string proposed_id_name(const std::string& name);
// The certificate file beside the ID: its extension replaced by (or given) "cer".
std::filesystem::path certificate_path(const std::filesystem::path& p12);

// Overwrites both passwords in place before emptying them.
void wipe_passwords(NewIdForm& form);
// Empties the whole form, the passwords wiped first.
void clear_form(NewIdForm& form);

struct MadeId {
  quorsel_sign::DigitalId id;
  std::vector<std::uint8_t> pkcs12;
};
// Makes the key pair and certificate (name, organisation and e-mail trimmed; the last two
// left out when empty) and the PKCS#12 bytes under the password as typed. Errors are
// "The digital ID could not be created: …".
std::expected<MadeId, std::string> make_id(const NewIdForm& form);

// Writes the PKCS#12 file atomically as a new 0600 file (the error is the system's text
// alone), then the DER certificate beside it (a failure there is ignored); lists the ID in
// `digital_ids` (again, when it is there already) and trusts its certificate through a private
// copy in the settings folder, when there is one. Returns the certificate file's path.
std::expected<std::filesystem::path, std::string> save_id(const std::filesystem::path& p12, const MadeId& made,
                                                          prefs::Prefs& prefs,
                                                          const std::optional<std::filesystem::path>& settings_dir);

}  // namespace tirven::signing
