#include "app/core/recovery.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>

namespace tirven::recovery {

std::string new_session_id() {
  std::array<std::uint8_t, 12> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(24);
  for (auto b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

}  // namespace tirven::recovery
