#include <openssl/crypto.h>

#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/password/password.h"
#include "app/protect/policies/rights.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/write/save.h"

namespace tirven::password {

namespace {

namespace document = quorsel_core::document;
namespace crypt = quorsel_core::crypt;

// P's bits, 1 for the lowest, as the PDF standard counts them.
constexpr std::uint32_t bit(int n) { return 1u << (n - 1); }
constexpr std::uint32_t kReserved = 0xFFFFF0C0u;

void cleanse(std::string& s) noexcept {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

Secret::Secret(Secret&& other) noexcept : text(std::move(other.text)) { cleanse(other.text); }
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    text = std::move(other.text);
    cleanse(other.text);
  }
  return *this;
}
Secret::~Secret() { wipe(); }
void Secret::wipe() noexcept { cleanse(text); }

std::int32_t ProtectDialog::permissions() const {
  if (!restrict) return -1;
  std::uint32_t p = kReserved | bit(10);
  if (allow_print) p |= bit(3) | bit(12);
  if (allow_copy) p |= bit(5);
  if (allow_changes) p |= bit(4) | bit(11);
  if (allow_comments) p |= bit(6) | bit(9);
  return static_cast<std::int32_t>(p);
}

bool ProtectDialog::can_apply() const {
  const std::string& open = open_password.text;
  const std::string& perms = permissions_password.text;
  return open == confirm.text && (!restrict || !perms.empty()) && (!open.empty() || restrict) &&
         (perms.empty() || perms != open);
}

bool ProtectDialog::mismatch_shown() const {
  return !confirm.text.empty() && open_password.text != confirm.text;
}

PremiumState& state(app::QuorselApp& app) { return ext::state<PremiumState>(app); }

void protect_command(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  if (!protect::may_change_security(*t->doc)) {
    app.dialogs.error = std::string(kNoChangeSecurity);
    return;
  }
  state(app).protect_dialog.emplace();
}

void apply_protect(app::QuorselApp& app, const ProtectDialog& dialog) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  const std::string& user = dialog.open_password.text;
  const std::string& owner = dialog.permissions_password.text;
  auto protect = [&](const document::Document& d) -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto bytes = quorsel_core::save::protect(d, crypt::bytes_view(user), crypt::bytes_view(owner),
                                             dialog.permissions());
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
  };
  // The tab reads the result with the password it was given: the user's, else the owner's.
  if (auto landed = t->rewrite_whole(protect, user.empty() ? owner : user); !landed) {
    app.dialogs.error = landed.error();
    return;
  }
  app.set_status(std::string(kApplied));
}

void remove_security(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  if (!document::security(*t->doc).encrypted) {
    app.set_status(std::string(kNoSecurity));
    return;
  }
  if (protect::may_change_security(*t->doc)) {
    finish_remove(app);
    return;
  }
  state(app).owner_prompt.emplace();
}

void finish_remove(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  auto plain = [](const document::Document& d) -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto bytes = quorsel_core::save::rewrite(d);
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
  };
  if (auto landed = t->rewrite_whole(plain, std::nullopt); !landed) {
    app.dialogs.error = landed.error();
    return;
  }
  app.set_status(std::string(kRemoved));
}

void answer_owner(app::QuorselApp& app, std::string_view typed) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  // The owner password in any of its byte forms (opened_as_owner tries them).
  auto opened = document::Document::from_bytes(t->doc->data(), std::string(typed));
  const bool owner = opened && document::opened_as_owner(*opened);
  if (!owner) {
    app.dialogs.error = std::string(kWrongOwner);
    return;
  }
  finish_remove(app);
}

}  // namespace tirven::password
