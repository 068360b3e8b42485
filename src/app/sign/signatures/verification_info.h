#pragma once
// "Add Verification Information" of the Signatures pane: the OCSP responses and CRLs of one
// signature's certificates, fetched in a job (the responders may take seconds each) and then
// stored in the document security store of the tab it was asked for, as one undoable edit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirven::app {
class QuorselApp;
}

namespace tirven::signing {

inline constexpr const char* kVerificationJob = "Collecting verification information";
inline constexpr std::string_view kVerificationNotCollected = "Verification information could not be collected: ";
inline constexpr std::string_view kVerificationNotAdded = "Verification information could not be added: ";
inline constexpr std::string_view kVerificationGone =
    "Verification information could not be added: the signature is no longer in the document.";
inline constexpr std::string_view kNoRevocationInfo =
    "No revocation information could be obtained for this signature's certificates (no responders were reachable "
    "or none are listed).";
inline constexpr std::string_view kVerificationAdded = "Verification information added. Save the document to keep it.";

// For the first signature field of the active tab named `field` byte for byte: starts the
// fetch, unless one runs for that tab already. No tab, no such field or an unsigned one: nothing.
void add_verification_info(app::QuorselApp& app, const std::string& field);

// The id of the job collecting for that tab while it has not ended.
std::optional<std::uint64_t> verification_job(app::QuorselApp& app, std::uint64_t tab_id);

}  // namespace tirven::signing
