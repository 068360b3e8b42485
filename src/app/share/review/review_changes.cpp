#include "app/share/review/review_changes.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "app/share/mail/mail.h"
#include "app/share/review/review_mail.h"
#include "app/share/cloud/share_dir.h"
#include "share/util/util.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;

namespace {

std::expected<void, std::string> changes_save_tracker(const tk::Tracker& tracker, const std::optional<fs::path>& share) {
  if (!share) return {};
  if (auto saved = tracker.save(*share); !saved)
    return std::unexpected("The review tracker could not be saved: " + saved.error().message());
  return {};
}

std::optional<fs::path> changes_first_copy(const std::optional<fs::path>& copies) {
  if (!copies) return std::nullopt;
  std::error_code ec;
  for (auto it = fs::directory_iterator(*copies, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().ends_with("_review.pdf")) return it->path();
  return std::nullopt;
}

std::filesystem::path changes_plain(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

}  // namespace

bool is_private_in(const fs::path& share, const fs::path& path) {
  const fs::path folder = changes_plain(share / "reviews");
  const fs::path target = changes_plain(path);
  auto f = folder.begin();
  auto t = target.begin();
  for (; f != folder.end(); ++f, ++t) {
    // A trailing separator leaves an empty last component.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (t == target.end() || *f != *t) return false;
  }
  return true;
}

bool is_private(const fs::path& path) {
  const auto share = share_dir();
  return share && is_private_in(*share, path);
}

std::optional<fs::path> reviews_dir(std::string_view id) {
  const auto share = share_dir();
  if (!share || !rv::is_review_id(id)) return std::nullopt;
  return *share / "reviews" / std::string(id);
}

std::expected<std::string, std::string> change_deadline(tk::Tracker& tracker, const ChangePlace& place,
                                                        std::string_view id, const std::optional<std::string>& deadline) {
  if (place.folder) {
    auto info = place.folder->read_info();
    if (!info) return std::unexpected("The review folder could not be read: " + info.error().message());
    info->deadline = deadline;
    // Reopened whatever the deadline: one already past keeps it closed through the deadline.
    info->status = rv::Status::Active;
    info->ended.reset();
    info->updated = quorsel_share::util::now_rfc3339();
    if (auto written = place.folder->write_info(*info); !written)
      return std::unexpected("The review folder could not be changed: " + written.error().message());
  }
  if (auto* tracked = tracker.get_mut(id)) {
    tracked->deadline = deadline;
    tracked->status = rv::Status::Active;
  }
  if (auto saved = changes_save_tracker(tracker, place.share); !saved) return std::unexpected(saved.error());
  if (!deadline) return std::string("The review now has no deadline");
  return "The review deadline is now " + quorsel_share::util::local_time(*deadline);
}

std::vector<rv::Person> new_people(const std::vector<rv::Person>& participants, const std::vector<rv::Person>& given) {
  std::vector<rv::Person> out;
  for (const auto& person : given)
    if (std::none_of(participants.begin(), participants.end(), [&](const rv::Person& p) { return person.same(p); }))
      out.push_back(person);
  return out;
}

std::expected<Invitation, std::string> add_reviewers(tk::Tracker& tracker, const ChangePlace& place,
                                                     std::string_view id, const std::vector<rv::Person>& people,
                                                     const std::optional<fs::path>& copies) {
  const tk::Tracked* found = tracker.get_mut(id);
  if (!found) return std::unexpected(std::string("The review is not in the tracker."));
  const tk::Tracked tracked = *found;
  const auto added = new_people(tracked.participants, people);
  if (added.empty()) return std::unexpected(std::string("Those reviewers are already invited."));
  auto all = tracked.participants;
  all.insert(all.end(), added.begin(), added.end());
  auto meta = rv::ReviewMeta::make(tracked.kind, tracked.title, tracked.initiator, all, tracked.deadline);

  mail::Message message;
  if (tracked.kind == rv::Kind::Shared) {
    if (!place.folder) return std::unexpected(std::string("The review folder cannot be found."));
    auto info = place.folder->read_info();
    if (!info) return std::unexpected(info.error().message());
    info->participants = all;
    info->updated = quorsel_share::util::now_rfc3339();
    if (auto written = place.folder->write_info(*info); !written)
      return std::unexpected("The review folder could not be changed: " + written.error().message());
    message = invitation(meta, added, place.folder->root / info->document, false,
                         "You are invited to review this document.");
  } else {
    message.to = addresses_of(added);
    message.subject = "Review request: " + tracked.title;
    message.body = "Please add your comments to the attached document and send them back to me.\n\n";
    if (tracked.deadline) message.body += "Please comment by " + quorsel_share::util::local_time(*tracked.deadline) + ".";
    message.attachment = changes_first_copy(copies);
  }
  if (auto* again = tracker.get_mut(id)) again->participants = all;
  if (auto saved = changes_save_tracker(tracker, place.share); !saved) return std::unexpected(saved.error());
  return Invitation{added, std::move(message)};
}

mail::Composed invited(const Invitation& invitation, const mail::Composed& composed) {
  const std::string who = rv::Person::list_text(invitation.added);
  if (!composed) return std::unexpected("Added " + who + " to the review, but the invitation reached no mail program. " +
                                        composed.error());
  return "Invited " + who + ". " + *composed;
}

std::expected<rv::SharedFolder, std::string> set_folder(tk::Tracker& tracker, const std::optional<fs::path>& share,
                                                       std::string_view id, const fs::path& chosen) {
  const rv::SharedFolder folder{chosen, std::string(id)};
  // The id comes from a document: only a review id names a folder here.
  if (!rv::is_review_id(id) || !folder.exists())
    return std::unexpected(chosen.string() + " does not hold this review's data (a folder named review-" +
                           std::string(id) + ").");
  if (auto* tracked = tracker.get_mut(id)) tracked->folder = chosen;
  if (auto saved = changes_save_tracker(tracker, share); !saved) return std::unexpected(saved.error());
  return folder;
}

}  // namespace tirven::share::review
