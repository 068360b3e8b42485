// The certificates of the enabled trust-list sources, for the trust store.

#include <string>

#include "app/sign/trust_lists/trustlists.h"
#include "sign/certs/certs.h"

namespace tirven::sign::trustlists {

std::vector<quorsel_sign::Certificate> anchors() {
  std::vector<quorsel_sign::Certificate> out;
  const Stored stored = load();
  for (const Source& source : stored.sources) {
    if (!source.enabled) continue;
    std::string pem;
    for (const StoredAnchor& anchor : source.anchors)
      pem += "-----BEGIN CERTIFICATE-----\n" + anchor.der + "\n-----END CERTIFICATE-----\n";
    if (pem.empty()) continue;
    auto certs = quorsel_sign::certificates_in(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
    for (auto& c : certs) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tirven::sign::trustlists
