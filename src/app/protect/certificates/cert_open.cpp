#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/files/open.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/certificates/cert_files.h"
#include "app/protect/policies/state.h"
#include "core/document/crypt.h"
#include "core/syntax/lexer.h"
#include "sign/certs/certs.h"
#include "sign/envelope/envelope.h"
#include "sign/ids/digital_id.h"

namespace tirven::protect::cert {

namespace pubsec = quorsel_core::pubsec;

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

std::expected<std::vector<std::uint8_t>, std::string> read_whole(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(quoted(path) + " could not be read: " + std::strerror(errno ? errno : ENOENT));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(quoted(path) + " could not be read: " + std::strerror(errno ? errno : EIO));
  return bytes;
}

std::string shown_name(const std::filesystem::path& path) {
  // Invalid UTF-8 in the name is replaced for messages.
  std::string name = path.filename().string();
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n != 0 && i + n <= name.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(name[i + k]) >> 6) == 2;
    if (ok) {
      out.append(name, i, n);
      i += n;
    } else {
      out += "\uFFFD";
      ++i;
    }
  }
  return out;
}

bool offer(app::QuorselApp& app, const std::filesystem::path& path, const SharedBytes& bytes, Deliver deliver) {
  if (!bytes) return false;
  auto info = pubsec::info(bytes->span());
  if (!info) return false;
  if (!info->aes256) {
    app.dialogs.error = "\u201C" + shown_name(path) +
                        "\u201D is protected with certificates using an older encryption method (not 256-bit AES) "
                        "that Tirven cannot open yet.";
    return true;
  }
  OpenPrompt prompt;
  prompt.path = path;
  prompt.file_bytes = bytes;
  prompt.info = std::move(*info);
  if (!app.prefs.digital_ids.empty()) prompt.id_path = app.prefs.digital_ids.front();
  prompt.focus_password = true;
  prompt.deliver = std::move(deliver);
  state(app).open_prompt = std::move(prompt);
  return true;
}

bool open_protected(app::QuorselApp& app, const std::filesystem::path& path) {
  auto read = app::read_document_file(path);
  if (!read) return false;
  return offer(app, path, read->bytes);
}

namespace {

// The outcome of one Open; an error text or the opened readable copy.
std::expected<Document, std::string> try_open(const OpenPrompt& prompt) {
  if (!prompt.id_path) return std::unexpected(std::string("Choose your digital ID."));
  auto file = read_whole(*prompt.id_path);
  if (!file) return std::unexpected(file.error());
  auto id = quorsel_sign::DigitalId::from_pkcs12(*file, prompt.password.text);
  if (!id) return std::unexpected(id.error().message());
  for (const auto& envelope : prompt.info.recipients) {
    auto opened = quorsel_sign::envelope::open(envelope, *id);
    if (!opened) return std::unexpected(opened.error().message());
    if (!*opened) continue;
    auto content = pubsec::parse_envelope_content((*opened)->view());
    if (!content) return std::unexpected(std::string("The document's recipient data is damaged."));
    const auto key = pubsec::file_key(content->seed.view(), prompt.info.recipients, prompt.info.encrypt_metadata);
    auto unlocked = unlock(prompt.file_bytes, prompt.info, key.view(), content->permissions);
    if (!unlocked) return std::unexpected(unlocked.error());
    // A wrong key leaves the page tree readable but nothing on the pages.
    if (unlocked->doc.page_count() == 0 || !first_page_decodes(unlocked->doc, key.view()))
      return std::unexpected(std::string("The document could not be decrypted with this digital ID."));
    return std::move(unlocked->doc);
  }
  const auto info = quorsel_sign::cert_info(id->chain.front());
  return std::unexpected("The digital ID \u201C" + info.name + "\u201D is not one of this document's recipients.");
}

bool listed(const std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
  return std::any_of(list.begin(), list.end(), [&](const std::filesystem::path& p) {
    return p.lexically_normal() == path.lexically_normal();
  });
}

}  // namespace

bool open_with_id(app::QuorselApp& app, OpenPrompt& prompt) {
  auto doc = try_open(prompt);
  if (!doc) {
    prompt.error = std::move(doc).error();
    prompt.password.wipe();
    prompt.focus_password = true;
    return false;
  }
  // Before the tab: showing it saves the preferences.
  if (!listed(app.prefs.digital_ids, *prompt.id_path)) app.prefs.digital_ids.push_back(*prompt.id_path);
  if (prompt.deliver) prompt.deliver(app, std::move(*doc), prompt.path);
  else push_tab(app, std::move(*doc), prompt.path);
  app.set_status("Opened with your digital ID. Saving keeps the certificate security.");
  return true;
}

}  // namespace tirven::protect::cert

namespace tirven::protect::cert {

namespace {

// The content streams of page `index`; false when its page entries cannot be read.
bool content_refs(const Document& doc, std::size_t index, std::vector<quorsel_core::obj::ObjRef>& refs) {
  const auto page = doc.page_entries(index, {"Contents"});
  if (!page) return false;
  const auto* contents = page->get("Contents");
  if (!contents) return true;  // an empty page
  if (const auto* ref = contents->as_ref()) {
    if (const auto resolved = doc.resolve(*contents); const auto* array = resolved.as_array()) {
      for (const auto& item : *array)
        if (const auto* r = item.as_ref()) refs.push_back(*r);
    } else {
      refs.push_back(*ref);
    }
  } else if (const auto* array = contents->as_array()) {
    for (const auto& item : *array)
      if (const auto* r = item.as_ref()) refs.push_back(*r);
  }
  return true;
}

// Pages whose content streams' padding is checked: each wrong-key stream passes about one time
// in 256, so one stream alone lets a wrong key through now and then.
constexpr std::size_t kPaddingPages = 8;

}  // namespace

bool first_page_decodes(const Document& doc, quorsel_core::crypt::ByteView key) {
  std::vector<quorsel_core::obj::ObjRef> first;
  if (!content_refs(doc, 0, first)) return false;
  // Later pages count only for their padding: a damaged stream there is no sign of the key.
  std::vector<quorsel_core::obj::ObjRef> later;
  for (std::size_t i = 1; i < std::min(doc.page_count(), kPaddingPages); ++i) content_refs(doc, i, later);
  namespace crypt = quorsel_core::crypt;
  crypt::SecurityHandler handler;
  handler.file_key.assign(key.begin(), key.end());
  handler.revision = 6;
  handler.strings = handler.streams = handler.embedded_files = crypt::Method::Aes256;
  // The stored bytes must decrypt with whole blocks and sound padding under the key. On the
  // later pages a stream that is not whole blocks (empty, cut short) says nothing of the key,
  // whatever it is, so it is passed over rather than taken as a wrong key.
  auto padding_holds = [&](const quorsel_core::obj::ObjRef& ref, bool whole_blocks_only) {
    const auto raw = quorsel_core::lexer::raw_indirect(doc.data()->span(), ref);
    if (!raw || !raw->as_stream()) return true;
    const auto& data = raw->as_stream()->data;
    if (whole_blocks_only && (data.size() < 32 || data.size() % 16 != 0)) return true;
    auto plain = handler.decrypt_bytes(ref.num, ref.generation, crypt::Target::Stream, data);
    if (!plain) return false;
    crypt::SecretBytes wiped(std::move(*plain));
    return true;
  };
  for (const auto& ref : first)
    if (!padding_holds(ref, false) || !doc.stream_data(ref)) return false;
  return std::ranges::all_of(later, [&](const auto& ref) { return padding_holds(ref, true); });
}

}  // namespace tirven::protect::cert
