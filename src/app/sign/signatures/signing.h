#pragma once
// The signature settings drawn on the Signatures page of Preferences (and, for the appearance,
// in the sign dialog). They change the live preferences at once; whoever shows them saves.
// UI thread, inside a window.

#include <filesystem>
#include <map>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/sign/signatures/trusted_certs.h"

namespace tirven::app {
class QuorselApp;
class FileDialogs;
}  // namespace tirven::app

namespace tirven::signing {

// Which graphic a new visible signature shows and which text lines it lists.
void appearance_controls(prefs::SigAppearancePref& appearance, app::FileDialogs& files);

// What the trusted certificate rows show of each listed file, read once per file: the copies
// are named by their content's hash and never change.
using TrustedRows = std::map<std::filesystem::path, std::vector<trusted_certs::Row>>;

// Timestamping, revocation, trusted certificates with the trust-list group, digital IDs and
// the appearance of new signatures.
void trust_controls(app::QuorselApp& app, TrustedRows& rows);

// The text a trusted certificate row shows: the subject and SHA-256 of each certificate in
// the file, else the file's name.
std::string trusted_label(const std::filesystem::path& entry, const std::vector<trusted_certs::Row>& rows);

}  // namespace tirven::signing
