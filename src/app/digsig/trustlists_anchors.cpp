// The certificates of the enabled trust-list sources, for the trust store.

#include <string>

#include "app/digsig/trustlists.h"
#include "sign/certs/certs.h"

namespace tirven::sign_extra::trustlists {

std::vector<quorsel_sign::Certificate> anchors() {
  std::vector<quorsel_sign::Certificate> out;
  const Stored stored = load();
  for (const json::Value& source : stored.sources) {
    const json::Value* enabled = source.find("enabled");
    if (!enabled || enabled->kind != json::Value::Kind::Bool || !enabled->boolean) continue;
    const json::Value* list = source.find("anchors");
    if (!list || list->kind != json::Value::Kind::Array) continue;
    std::string pem;
    for (const json::Value& anchor : list->items) {
      const json::Value* der = anchor.find("der");
      if (!der || der->kind != json::Value::Kind::String) continue;
      pem += "-----BEGIN CERTIFICATE-----\n" + der->text + "\n-----END CERTIFICATE-----\n";
    }
    if (pem.empty()) continue;
    auto certs = quorsel_sign::certificates_in(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
    for (auto& c : certs) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tirven::sign_extra::trustlists
