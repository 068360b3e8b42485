#include "core/syntax/error.h"

#include <gtest/gtest.h>

namespace {

using quorsel_core::Error;

struct MessageCase {
  Error error;
  const char* message;
  const char* debug;
};

class ErrorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessages, DisplayAndDiagnosticForms) {
  EXPECT_EQ(GetParam().error.message(), GetParam().message);
  EXPECT_EQ(GetParam().error.debug(), GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(
    AllVariants, ErrorMessages,
    ::testing::Values(
        MessageCase{Error::password_required(), "the document is password protected", "PasswordRequired"},
        MessageCase{Error::wrong_password(), "the password is incorrect", "WrongPassword"},
        MessageCase{Error::unsupported_encryption(), "the document uses an unsupported encryption method",
                    "UnsupportedEncryption"},
        MessageCase{Error::invalid(), "the file is not a valid PDF document", "Invalid"},
        MessageCase{Error::no_such_page(5), "page 5 does not exist", "NoSuchPage(5)"},
        MessageCase{Error::unsupported(""), "", "Unsupported(\"\")"},
        MessageCase{Error::unsupported("no fonts"), "no fonts", "Unsupported(\"no fonts\")"},
        MessageCase{Error::malformed("no trailer"), "malformed PDF structure: no trailer",
                    "Malformed(\"no trailer\")"}));

TEST(Error, IoCarriesItsSource) {
  const std::error_code ec = std::make_error_code(std::errc::no_such_file_or_directory);
  const Error e = Error::io(ec);
  EXPECT_EQ(e.kind(), Error::Kind::Io);
  EXPECT_EQ(e.message(), "the file could not be read: " + ec.message());
  ASSERT_TRUE(e.source().has_value());
  EXPECT_EQ(*e.source(), ec);
  EXPECT_FALSE(Error::invalid().source().has_value());
  EXPECT_EQ(Error::no_such_page(2).page_index(), 2u);
}

}  // namespace
