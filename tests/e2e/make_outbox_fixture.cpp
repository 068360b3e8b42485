// Writes what an e-mail review's start hands the mail outbox, for the scripts that read
// messages: a review copy of the given PDF and the invitation with that copy attached, as the
// outbox writes it.
//   make_outbox_fixture PDF FOLDER   gives FOLDER/text_review.pdf and FOLDER/invitation.eml

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/share/mail/mail.h"
#include "app/share/review/review_mail.h"
#include "core/document/document.h"
#include "share/review/meta.h"
#include "share/util/util.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_outbox_fixture PDF FOLDER\n");
    return 2;
  }
  namespace fs = std::filesystem;
  namespace rv = quorsel_share::review;
  const fs::path folder = fs::absolute(argv[2]);
  std::error_code ec;
  fs::remove_all(folder / "outbox", ec);
  fs::create_directories(folder, ec);
  auto doc = quorsel_core::document::Document::open_with_password(argv[1]);
  if (!doc) {
    std::fprintf(stderr, "%s: %s\n", argv[1], doc.error().message().c_str());
    return 1;
  }
  auto meta = rv::ReviewMeta::make(rv::Kind::Email, "text.pdf", rv::Person::make("Ann", "ann@example.org"),
                                   {rv::Person::make("Bob", "bob@example.org")}, std::nullopt);
  meta.document = "text_review.pdf";
  const auto copy = rv::make_review_copy(*doc, meta);
  if (!copy) {
    std::fprintf(stderr, "the review copy: %s\n", copy.error().message().c_str());
    return 1;
  }
  const fs::path copy_path = folder / meta.document;
  if (auto w = quorsel_share::util::write_atomic(copy_path, *copy); !w) {
    std::fprintf(stderr, "%s: %s\n", copy_path.c_str(), w.error().message().c_str());
    return 1;
  }
  ::setenv("QUORSEL_MAIL_OUTBOX", (folder / "outbox").c_str(), 1);
  const auto message = tirven::share::review::email_invitation(meta, copy_path, "Please review this document.");
  const auto composed = tirven::share::mail::compose(message);
  if (!composed) {
    std::fprintf(stderr, "the message: %s\n", composed.error().c_str());
    return 1;
  }
  for (const auto& entry : fs::directory_iterator(folder / "outbox", ec)) {
    if (entry.path().extension() != ".eml") continue;
    fs::rename(entry.path(), folder / "invitation.eml", ec);
    if (ec) break;
    fs::remove(folder / "outbox", ec);
    return 0;
  }
  std::fprintf(stderr, "the outbox holds no message\n");
  return 1;
}
