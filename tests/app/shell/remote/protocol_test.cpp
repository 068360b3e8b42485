#include "app/shell/remote/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// In the namespace: a directive would reach every later file of a unity build.
namespace tirven::remote {
namespace {

using Status = LineReader::Status;

TEST(RemoteInfo, WrittenCompactAndReadInAnyOrder) {
  const Info info{4711, std::string(48, 'a'), 99};
  EXPECT_EQ(write_info(info), "{\"port\":4711,\"token\":\"" + std::string(48, 'a') + "\",\"pid\":99}");
  EXPECT_EQ(parse_info(write_info(info)), info);
  EXPECT_EQ(parse_info(R"({"pid":99,"extra":[1],"token":")" + std::string(48, 'a') + R"(","port":4711})"),
            info);
}

TEST(RemoteInfo, RefusedWithTheReadersPosition) {
  const std::vector<std::string> bad{
      "", "[]", R"({"port":1,"token":"t"})", R"({"port":70000,"token":"t","pid":1})",
      R"({"port":-1,"token":"t","pid":1})", R"({"port":1,"token":5,"pid":1})",
      R"({"port":1,"token":"t","pid":4294967296})", "{\"port\":1,\n\"token\":}"};
  for (const auto& text : bad) EXPECT_FALSE(parse_info(text).has_value()) << text;
  const auto broken = parse_info("{\"port\":1,\n\"token\":}");
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find(" at line 2 column "), std::string::npos) << broken.error();
}

TEST(RemoteLineReader, CutsLinesAcrossFeedsAndCapsTheirLength) {
  LineReader reader(8);
  std::string line;
  EXPECT_EQ(reader.next(line), Status::NeedMore);
  reader.feed("ab");
  EXPECT_EQ(reader.next(line), Status::NeedMore);
  reader.feed("c\nd\n\nefg");
  EXPECT_EQ(reader.next(line), Status::Line);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(reader.next(line), Status::Line);
  EXPECT_EQ(line, "d");
  EXPECT_EQ(reader.next(line), Status::Line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(reader.next(line), Status::NeedMore);
  EXPECT_EQ(reader.pending(), 3u);
  reader.feed("hijkl");  // 8 bytes without a line feed: still allowed
  EXPECT_EQ(reader.next(line), Status::NeedMore);
  reader.feed("m");
  EXPECT_EQ(reader.next(line), Status::TooLong);

  LineReader whole(8);
  whole.feed("123456789\n");  // a line feed after too many bytes does not help
  EXPECT_EQ(whole.next(line), Status::TooLong);
  LineReader exact(8);
  exact.feed("12345678\n");
  EXPECT_EQ(exact.next(line), Status::Line);

  LineReader utf8;
  utf8.feed("caf\xc3\xa9\n\xff\n");
  EXPECT_EQ(utf8.next(line), Status::Line);
  EXPECT_EQ(utf8.next(line), Status::Invalid);
}

TEST(RemoteToken, OnlyTheExactTokenBeforeTheFirstTab) {
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string one_off = token;
  one_off[47] = 'e';
  struct Case {
    std::string line;
    std::optional<std::string> command;
  };
  const std::vector<Case> cases{
      {token + "\tdocuments", "documents"},
      {token + "\topen a\tb.pdf  \r", "open a\tb.pdf"},
      {token + "\t", std::nullopt},  // the tab is trailing white space
      {token + " documents", std::nullopt},
      {one_off + "\tdocuments", std::nullopt},
      {token.substr(1) + "\tdocuments", std::nullopt},
      {token + "0\tdocuments", std::nullopt},
      {"\tdocuments", std::nullopt},
      {"documents", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(authorised_command(c.line, token), c.command) << c.line;
  EXPECT_TRUE(same_token("", ""));
  EXPECT_FALSE(same_token("a", "ab"));
}

TEST(RemoteReplies, LinesReadBack) {
  EXPECT_EQ(reply_line(Reply("a\"b\nc")), "{\"ok\":true,\"result\":\"a\\\"b\\nc\"}\n");
  EXPECT_EQ(reply_line(Reply(std::unexpected(std::string("not authorised")))),
            "{\"error\":\"not authorised\",\"ok\":false}\n");
  // Compared through the value: an expected of an expected compares oddly with one.
  auto read = [](std::string_view line) {
    auto r = parse_reply(line);
    return r ? *r : Reply(std::unexpected("(unreadable) " + r.error()));
  };
  for (const Reply& r : {Reply("x\ty"), Reply(""), Reply(std::unexpected(std::string("bad \u201cword\u201d")))}) {
    std::string line = reply_line(r);
    line.pop_back();
    EXPECT_EQ(read(line), r);
  }
  EXPECT_EQ(read(R"({"ok":true,"result":5})"), Reply(""));
  EXPECT_EQ(read(R"({"ok":"yes","result":"r"})"), Reply(std::unexpected(std::string("error"))));
  EXPECT_EQ(read(R"({"ok":false,"error":"e"})"), Reply(std::unexpected(std::string("e"))));
  EXPECT_FALSE(parse_reply("").has_value());
  EXPECT_FALSE(parse_reply("{").has_value());
  EXPECT_EQ(hex_token(std::string_view("\x00\x9f\xff", 3)), "009fff");
}

}  // namespace
}  // namespace tirven::remote
