#pragma once
// The messages of a review: invitations to a shared or an e-mail review, the reviewer's
// returned comments and a note to the people of a tracked review, and where a returned copy
// is saved. Each gives a mail::Message for mail::compose; nothing here writes or sends.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/share/mail/mail.h"
#include "share/review/meta.h"

namespace tirven::share::review {

// How the initiator hands a shared review to the reviewers.
enum class Distribution { EmailLocation, EmailCopy, SaveOnly };

// "Please comment by <local time>." when the review has a deadline, else empty.
std::string deadline_line(const quorsel_share::review::ReviewMeta& meta);
// The initiator's name, or his address when he has no name.
std::string signature_of(const quorsel_share::review::Person& person);
// The addresses of those persons that have one, in order.
std::vector<std::string> addresses_of(const std::vector<quorsel_share::review::Person>& persons);

// The invitation of a shared review; the copy is attached only when `attached` and the path
// is not empty.
mail::Message invitation(const quorsel_share::review::ReviewMeta& meta,
                         const std::vector<quorsel_share::review::Person>& participants,
                         const std::filesystem::path& shared_copy, bool attached, std::string_view text);
// The invitation of an e-mail review, with the review copy attached.
mail::Message email_invitation(const quorsel_share::review::ReviewMeta& meta, const std::filesystem::path& copy,
                               std::string_view text);

// The returned copy's file name: the document's name without its trailing ".pdf"s, then
// " (<name made safe>).pdf" ("report.pdf.pdf" by Ann Lee gives "report (Ann Lee).pdf").
std::string returned_copy_name(std::string_view document, std::string_view reviewer);
// The reviewer's message to the initiator with the returned copy attached.
mail::Message returned_message(const quorsel_share::review::ReviewMeta& meta, const quorsel_share::review::Person& me,
                               std::size_t count, const std::filesystem::path& returned_copy);

// The recipients of a note to the people of a review: the participants who are not me, then
// the initiator when he is not me; a repeat of the address just before it is dropped.
std::vector<std::string> others_of(const std::vector<quorsel_share::review::Person>& participants,
                                   const quorsel_share::review::Person& initiator,
                                   const quorsel_share::review::Person& me);

}  // namespace tirven::share::review
