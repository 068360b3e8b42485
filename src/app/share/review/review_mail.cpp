#include "app/share/review/review_mail.h"

#include "core/write/pagetools.h"
#include "share/util/util.h"

namespace tirven::share::review {

namespace fs = std::filesystem;
using quorsel_share::review::Person;
using quorsel_share::review::ReviewMeta;

std::string deadline_line(const ReviewMeta& meta) {
  if (!meta.deadline) return {};
  return "Please comment by " + quorsel_share::util::local_time(*meta.deadline) + ".";
}

std::string signature_of(const Person& person) { return person.name.empty() ? person.email : person.name; }

std::vector<std::string> addresses_of(const std::vector<Person>& persons) {
  std::vector<std::string> out;
  for (const auto& p : persons)
    if (!p.email.empty()) out.push_back(p.email);
  return out;
}

mail::Message invitation(const ReviewMeta& meta, const std::vector<Person>& participants, const fs::path& shared_copy,
                         bool attached, std::string_view text) {
  const bool attach = attached && !shared_copy.empty();
  mail::Message m;
  m.to = addresses_of(participants);
  m.subject = "Review request: " + meta.title;
  if (attach) m.attachment = shared_copy;
  std::string body(text);
  body += "\n\n" + deadline_line(meta) + "\n\n";
  if (attach) body += "Open the attached review copy. ";
  body += std::string("The review copy is ") + (attach ? "also in the shared folder" : "in the shared folder") + ":\n";
  body += shared_copy.string() + "\n";
  body += "file://" + quorsel_share::util::encode_path(shared_copy.string()) + "\n\n";
  body += "Comments are exchanged through the folder " + shared_copy.parent_path().string() +
          ". Open the review copy with a PDF editor that supports shared reviews, such as Tirven.\n\n";
  body += signature_of(meta.initiator);
  m.body = std::move(body);
  return m;
}

mail::Message email_invitation(const ReviewMeta& meta, const fs::path& copy, std::string_view text) {
  mail::Message m;
  m.to = addresses_of(meta.participants);
  m.subject = "Review request: " + meta.title;
  m.body = std::string(text) + "\n\n" + deadline_line(meta) + "\n\n" + signature_of(meta.initiator);
  m.attachment = copy;
  return m;
}

std::string returned_copy_name(std::string_view document, std::string_view reviewer) {
  std::string stem(document);
  while (stem.ends_with(".pdf")) stem.resize(stem.size() - 4);
  return stem + " (" + quorsel_core::pagetools::safe_file_stem(reviewer) + ").pdf";
}

mail::Message returned_message(const ReviewMeta& meta, const Person& me, std::size_t count,
                               const fs::path& returned_copy) {
  mail::Message m;
  if (!meta.initiator.email.empty()) m.to.push_back(meta.initiator.email);
  m.subject = "Comments on " + meta.title;
  m.body = "Here are my comments on \u201c" + meta.title + "\u201d (" + std::to_string(count) +
           "). Open the attached file to merge them into your copy.\n\n" + me.name;
  m.attachment = returned_copy;
  return m;
}

std::vector<std::string> others_of(const std::vector<Person>& participants, const Person& initiator, const Person& me) {
  std::vector<std::string> all;
  for (const auto& p : participants)
    if (!p.same(me) && !p.email.empty()) all.push_back(p.email);
  if (!initiator.same(me) && !initiator.email.empty()) all.push_back(initiator.email);
  std::vector<std::string> out;
  for (auto& a : all)
    if (out.empty() || out.back() != a) out.push_back(std::move(a));
  return out;
}

}  // namespace tirven::share::review
