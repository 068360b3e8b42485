#include "share/cloud/upload_state.h"

#include <utility>

namespace quorsel_share::cloud {

std::string Upload::debug() const {
  switch (kind) {
    case Kind::Synced: return "Synced(\"" + text + "\")";
    case Kind::Uploading: return "Uploading";
    case Kind::NotUploaded: return "NotUploaded";
    case Kind::Failed: return "Failed(\"" + text + "\")";
    case Kind::Conflict: return "Conflict";
  }
  return {};
}

bool request_upload(DocState& doc) {
  doc.record.uploaded = false;
  if (doc.upload.kind == Upload::Kind::Uploading) {
    doc.queued = true;
    return false;
  }
  doc.upload = Upload::uploading();
  return true;
}

Applied apply_outcome(DocState& doc, const Outcome& outcome, std::string_view label, std::string when) {
  Applied out;
  const bool queued = std::exchange(doc.queued, false);
  switch (outcome.kind) {
    case Outcome::Kind::Uploaded: {
      out.moved = outcome.path != doc.record.path;
      doc.record.path = outcome.path;
      doc.record.etag = outcome.etag;
      doc.record.sha256 = outcome.sha256;
      if (out.moved)
        out.status = "Your version was saved on " + std::string(label) + " as " + outcome.path +
                     "; the other version is unchanged.";
      else if (!outcome.kept.empty())
        out.status = "Uploaded " + outcome.path + " to " + std::string(label) + "; the server's version is kept as " +
                     outcome.kept.filename().string();
      else
        out.status = "Uploaded " + outcome.path + " to " + std::string(label);
      if (queued) {
        // The working copy was saved again after these bytes were read.
        doc.record.uploaded = false;
        doc.upload = Upload::uploading();
        out.start_upload = true;
      } else {
        doc.record.uploaded = true;
        doc.upload = Upload::synced(std::move(when));
      }
      return out;
    }
    case Outcome::Kind::Refused: {
      const auto& error = *outcome.error;
      out.status = "Not uploaded: " + error.message();
      doc.record.uploaded = false;
      switch (error.kind) {
        case webdav::DavError::Kind::AuthFailed:
          doc.upload = Upload::not_uploaded();
          out.ask_password = true;
          break;
        case webdav::DavError::Kind::Changed:
        case webdav::DavError::Kind::Exists:
          doc.upload = Upload::conflict();
          out.open_conflict = true;
          break;
        default: doc.upload = Upload::failed(error.message()); break;
      }
      return out;
    }
    case Outcome::Kind::Aborted:
      doc.record.uploaded = false;
      doc.upload = Upload::failed(outcome.message);
      out.status = "Not uploaded: " + outcome.message;
      return out;
    case Outcome::Kind::Reloaded: break;
  }
  // A reload's queued Save stays queued: the caller decides once the version is installed.
  doc.queued = queued;
  return out;
}

}  // namespace quorsel_share::cloud
