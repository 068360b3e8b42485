#pragma once
// Changes to a review after it started, applied to every place that holds the fact: the
// review folder's review.json, the tracker, and for new reviewers an invitation. These work on
// the tracker and folder they are given; the caller refreshes the open review tabs and hands
// an invitation to the mail program. UI thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/share/mail/mail.h"
#include "share/review/folder.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"

namespace tirven::share::review {

// Whether the path lies in <share>/reviews, the private folder of review copies (that folder
// itself included), compared component by component: "reviews-old" beside it is not private.
bool is_private_in(const std::filesystem::path& share, const std::filesystem::path& path);
// The same for the sharing folder share_dir gives; false without one.
bool is_private(const std::filesystem::path& path);
// <share_dir>/reviews/<id>, not created; none without a sharing folder or for a text that is
// no review id (it comes from a document and is joined into a path).
std::optional<std::filesystem::path> reviews_dir(std::string_view id);

// The tracker's home (the sharing folder) and the review folder when it was found.
struct ChangePlace {
  std::optional<std::filesystem::path> share;
  std::optional<quorsel_share::review::SharedFolder> folder;
};

// A new deadline (none removes it). The review becomes Active again in review.json and the
// tracker. The status line's text, or the error.
std::expected<std::string, std::string> change_deadline(quorsel_share::tracker::Tracker& tracker,
                                                        const ChangePlace& place, std::string_view id,
                                                        const std::optional<std::string>& deadline);

// The given people who are not yet participants, in their order.
std::vector<quorsel_share::review::Person> new_people(const std::vector<quorsel_share::review::Person>& participants,
                                                      const std::vector<quorsel_share::review::Person>& given);

// The reviewers add_reviewers took in and the message that invites them, still to be composed.
struct Invitation {
  std::vector<quorsel_share::review::Person> added;
  mail::Message message;
};
// Takes in the people not yet invited: review.json (shared kind) and the tracker get them, and
// the invitation is made for them; an e-mail review attaches the first "*_review.pdf" of the
// review's private folder `copies`. The error names what could not be changed.
std::expected<Invitation, std::string> add_reviewers(quorsel_share::tracker::Tracker& tracker, const ChangePlace& place,
                                                     std::string_view id,
                                                     const std::vector<quorsel_share::review::Person>& people,
                                                     const std::optional<std::filesystem::path>& copies);
// What the window says once the mail program had the invitation: the status line's text, or
// the error dialog's (the reviewers stay added either way).
mail::Composed invited(const Invitation& invitation, const mail::Composed& composed);

// The review folder the user pointed at, once it holds review-<id>; the tracker records it.
std::expected<quorsel_share::review::SharedFolder, std::string> set_folder(quorsel_share::tracker::Tracker& tracker,
                                                                          const std::optional<std::filesystem::path>& share,
                                                                          std::string_view id,
                                                                          const std::filesystem::path& chosen);

}  // namespace tirven::share::review
