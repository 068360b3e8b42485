#pragma once
// The steps of signing a document with a digital ID, apart from any window: the checks made
// before the engine runs, the request built from the user's choices, the signature made over
// the prepared bytes (the part that may wait on a timestamp server, so it runs in a job) and
// the copy written beside, never over, the open document.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/settings/settings.h"
#include "core/document/document.h"
#include "core/signatures/prepare.h"
#include "sign/ids/digital_id.h"

namespace tirven::signing_flow {

inline constexpr std::string_view kSigningForbidden =
    "This document's security settings do not allow signing it.";
inline constexpr std::string_view kOwnPathRefused = "The signed copy must be saved under another name.";
inline constexpr std::string_view kIdOpenFailed = "The digital ID could not be opened. Check the password. (";
inline constexpr std::string_view kSigningFailed = "Signing failed: ";
inline constexpr std::string_view kSaveFailed = "The signed document could not be saved: ";

// The reasons the sign window offers after "None" (the empty reason), in order.
inline constexpr std::string_view kReasons[] = {
    "I am the author of this document",
    "I have reviewed this document",
    "I am approving this document",
    "I attest to the accuracy and integrity of this document",
    "I agree to the terms defined by the placement of my signature on this document",
};

// What the user chose in the sign window.
struct SignChoices {
  std::optional<std::string> field;  // an existing signature field; none: a new invisible one
  std::size_t page = 0;
  std::string reason;    // empty: none
  std::string location;  // empty: none; otherwise kept exactly as typed
  std::int64_t certify = 0;  // 0 approval, 1 to 3 the DocMDP level
};

// The refusal text when the document's permissions allow neither changes nor form filling.
std::optional<std::string> signing_refusal(const quorsel_core::document::Document& doc);

// Reads and opens the ID file; the error is the window's text, which never holds the password.
std::expected<quorsel_sign::DigitalId, std::string> open_id(const std::filesystem::path& path,
                                                            std::string_view password);

// The request for prepare: signer name and contact from the ID's certificate, the distinguished
// name line only under the appearance's show_dn, the signer's name as graphic.
quorsel_core::signatures::SignRequest build_request(const quorsel_sign::DigitalId& id, const SignChoices& choices,
                                                    const prefs::SigAppearancePref& appearance);

// The graphic of a new signature's appearance from the preferences: "image" the appearance's
// picture, "drawn" the first saved Fill & Sign signature (strokes, or its picture flattened on
// white), "none" no graphic, else (and for anything that cannot be read) the signer's name.
// Pictures are scaled to fit 600 × 300 pixels.
quorsel_core::signatures::SigGraphic appearance_graphic(const prefs::Prefs& prefs);

// The timestamp server to ask: the trimmed address when embedding is on and it is not blank.
std::optional<std::string> timestamp_server(bool embed, std::string_view tsa_url);

// prepare on the document, its refusals as "Signing failed: …".
std::expected<quorsel_core::signatures::PreparedSignature, std::string> prepare_signature(
    const quorsel_core::document::Document& doc, const quorsel_core::signatures::SignRequest& request);

// Signs the prepared bytes (asking the server for a timestamp when one is given) and puts the
// signature in; safe on any thread. Failures are "Signing failed: …".
std::expected<std::vector<std::uint8_t>, std::string> complete_signature(
    quorsel_core::signatures::PreparedSignature prepared, const quorsel_sign::DigitalId& id,
    const std::optional<std::string>& tsa);

// The stem of the tab's file followed by `suffix` ("_signed.pdf"), else `fallback`.
std::string proposed_name(const std::optional<std::filesystem::path>& tab_path, std::string_view suffix,
                          std::string_view fallback);

// Whether both paths name one file (compared canonically; a path that does not exist yet is
// made absolute and normal).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes the copy atomically (a new file 0600), after checking that it opens as a PDF. A
// target naming the open document's own file is refused with kOwnPathRefused; write failures
// are "The signed document could not be saved: …" (`save_failed` chooses that prefix).
// `source`: the bytes of the document signed, which the copy appends to; when its file lost
// bytes under them meanwhile, nothing is written and the failure is their reason alone.
std::expected<void, std::string> write_copy(const std::filesystem::path& target,
                                            const std::optional<std::filesystem::path>& own_path,
                                            std::span<const std::uint8_t> bytes,
                                            const quorsel_core::document::SharedBytes& source = nullptr,
                                            std::string_view save_failed = kSaveFailed);

}  // namespace tirven::signing_flow
