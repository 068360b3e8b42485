#include "app/commands/remote.h"

namespace tirven::remote {

// This build has no remote-control server to talk to, so every attempt finds no instance and
// start-up carries on as the only one.
std::expected<std::vector<Reply>, std::string> send(const std::vector<std::string>&) {
  return std::unexpected(std::string("no running Tirven instance can be reached"));
}

}  // namespace tirven::remote
