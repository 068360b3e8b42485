// Writing certificate security: the whole document rewritten under the file key. Apart from
// the readers, so that builds needing only those (the fuzz targets) need no writer.

#include <utility>

#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "core/write/save.h"

namespace quorsel_core::pubsec {
namespace {

crypt::SecurityHandler handler_for(ByteView key, bool encrypt_metadata) {
  crypt::SecurityHandler h;
  h.file_key.assign(key.begin(), key.end());
  h.revision = 6;
  h.encrypt_metadata = encrypt_metadata;
  h.strings = h.streams = h.embedded_files = crypt::Method::Aes256;
  return h;
}

}  // namespace

std::expected<Bytes, Error> protect(const document::Document& doc, ByteView seed,
                                    std::span<const Bytes> envelopes, bool encrypt_metadata) {
  if (envelopes.empty()) return std::unexpected(Error::unsupported("add at least one recipient"));
  const SecretBytes key = file_key(seed, envelopes, encrypt_metadata);
  if (key.size() != 32) return std::unexpected(Error::unsupported("the crypto library failed"));
  crypt::NewEncryption enc{handler_for(key.view(), encrypt_metadata), encrypt_dict(envelopes, encrypt_metadata)};
  return save::rewrite(doc, std::move(enc));
}

std::expected<Bytes, Error> reprotect(const document::Document& doc, const PubSecInfo& info, ByteView key) {
  if (key.size() != 32) return std::unexpected(Error::unsupported("the file key must be 32 bytes"));
  crypt::NewEncryption enc{handler_for(key, info.encrypt_metadata), info.encrypt};
  return save::rewrite(doc, std::move(enc));
}

}  // namespace quorsel_core::pubsec
