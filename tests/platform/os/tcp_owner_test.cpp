#include "platform/os/tcp_owner.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace os = tirven::platform::os;

namespace {

// 127.0.0.1 as this machine's kernel prints it.
std::string loopback_hex() {
  const unsigned char bytes[4] = {127, 0, 0, 1};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

std::string row(const std::string& local, const std::string& state, const std::string& uid) {
  return "   3: " + local + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000  " + uid + "        0 4711 1 0000000000000000 100 0 0 10 0\n";
}

const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(LoopbackListenerUid, ReadsTheListenerOfThePortOnLoopbackOnly) {
  const std::string lo = loopback_hex();
  const std::string table = kHeader + row("00000000:1F90", "0A", "7") +  // 0.0.0.0:8080
                            row(lo + ":1F91", "01", "8") +               // connected, not listening
                            row(lo + ":1F90", "0A", "1000") + row(lo + ":0050", "0A", "0");
  struct Case {
    std::uint16_t port;
    std::optional<std::uint32_t> uid;
  };
  for (const Case& c : {Case{8080, 1000u}, Case{80, 0u}, Case{8081, std::nullopt}, Case{9, std::nullopt}})
    EXPECT_EQ(os::loopback_listener_uid(table, c.port), c.uid) << c.port;
}

TEST(LoopbackListenerUid, DamagedTablesFindNothing) {
  const std::string lo = loopback_hex();
  for (const std::string& table : {std::string(), kHeader, row(lo + ":1F90", "0A", "5"),  // no header
                                   kHeader + row(lo + "1F90", "0A", "5"),               // no colon
                                   kHeader + row(lo + ":1F90", "0A", "x5"),             // uid
                                   kHeader + row(lo + ":1G90", "0A", "5"),              // port
                                   kHeader + "   3: " + lo + ":1F90 00000000:0000 0A\n"})
    EXPECT_EQ(os::loopback_listener_uid(table, 0x1F90), std::nullopt) << table;
}

TEST(LoopbackListenerUid, FindsOurOwnListener) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::uint16_t port = ntohs(a.sin_port);
  // Bound but not listening yet: not a server.
  EXPECT_EQ(os::loopback_listener_uid(port), std::nullopt);
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_EQ(os::loopback_listener_uid(port), std::optional<std::uint32_t>(getuid()));
  close(fd);
}

}  // namespace
