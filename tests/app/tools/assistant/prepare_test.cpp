// What leaves the computer for one question: the chosen pages alone, their text, no files.
#include "app/tools/assistant/prepare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace ai_prepare_test {

namespace obj = quorsel_core::obj;
using quorsel_core::testing::TempFile;
namespace ai = tirven::assistant;

// Three pages; the second carries a file attachment and a sound beside a text note.
std::vector<std::uint8_t> with_attachment() {
  auto f = quorsel_core::testing::text_pages({"First page words", "Second page words", "Third page words"});
  const std::string secret = "SECRET-ATTACHED-FILE-DATA";
  const auto file = f.add(obj::Object(obj::Stream{obj::Dict::typed("EmbeddedFile"), obj::Bytes(secret.begin(), secret.end())}));
  const auto spec = f.add(obj::Object(obj::Dict::typed("Filespec")
                                          .with("F", obj::Object::string("notes.txt"))
                                          .with("EF", obj::Object(obj::Dict().with("F", obj::Object(file))))));
  const auto attach = f.add(obj::Object(obj::Dict::typed("Annot")
                                            .with("Subtype", obj::Object::name("FileAttachment"))
                                            .with("Rect", obj::Object(obj::Array{10, 10, 30, 30}))
                                            .with("FS", obj::Object(spec))));
  const auto sound = f.add(obj::Object(obj::Dict::typed("Annot")
                                           .with("Subtype", obj::Object::name("Sound"))
                                           .with("Rect", obj::Object(obj::Array{40, 10, 60, 30}))));
  const auto note = f.add(obj::Object(obj::Dict::typed("Annot")
                                          .with("Subtype", obj::Object::name("Text"))
                                          .with("Rect", obj::Object(obj::Array{70, 10, 90, 30}))
                                          .with("Contents", obj::Object::string("kept note"))));
  f.objects.at(quorsel_core::testing::kPage1).as_dict()->set(
      "Annots", obj::Object(obj::Array{obj::Object(attach), obj::Object(sound), obj::Object(note)}));
  return f.bytes();
}

std::string pdftotext(const std::vector<std::uint8_t>& bytes, const std::vector<std::string>& range = {}) {
  TempFile in{"in.pdf"};
  quorsel_core::testing::write_text(in.path(), quorsel_core::testing::text_of(bytes));
  std::vector<std::string> argv = {"pdftotext"};
  argv.insert(argv.end(), range.begin(), range.end());
  argv.insert(argv.end(), {in.path().string(), "-"});
  return quorsel_core::testing::program_output(argv).value_or("(failed)");
}

TEST(AiPrepare, PdfOfChosenPagesWithoutFilesPassesPeers) {
  const auto bytes = with_attachment();
  const auto doc = quorsel_core::testing::must_open(bytes);
  const auto request = ai::prepare_request(doc, {"doc.pdf", {1, 2}, {"ii", "3"}, quorsel_ai::Question{"q"}, 4, true});
  ASSERT_TRUE(request) << request.error();
  ASSERT_EQ(request->pages.size(), 2u);
  EXPECT_EQ(request->pages[0].label, "ii");
  EXPECT_EQ(request->pages[0].index, 1u);
  EXPECT_NE(request->pages[0].text.find("Second page words"), std::string::npos);
  EXPECT_EQ(request->revision, 4u);
  ASSERT_TRUE(request->pdf);
  const auto& pdf = *request->pdf;
  EXPECT_EQ(quorsel_core::testing::qpdf_check(pdf), 0);
  EXPECT_EQ(pdftotext(pdf), pdftotext(bytes, {"-f", "2", "-l", "3"}));
  const std::string raw = quorsel_core::testing::text_of(pdf);
  EXPECT_EQ(raw.find("SECRET-ATTACHED-FILE-DATA"), std::string::npos);
  EXPECT_EQ(raw.find("/FileAttachment"), std::string::npos);
  EXPECT_EQ(raw.find("/Sound"), std::string::npos);
  EXPECT_NE(raw.find("kept note"), std::string::npos);
  TempFile sent{"sent.pdf"};
  quorsel_core::testing::write_text(sent.path(), raw);
  const auto listed = quorsel_core::testing::program_output({"pdfdetach", "-list", sent.path().string()});
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->starts_with("0 embedded files")) << *listed;
}

TEST(AiPrepare, RewriteSendsNoPagesAndTextGoesWithoutPdf) {
  const auto doc = quorsel_core::testing::must_open(with_attachment());
  auto r = ai::prepare_request(doc, {"t", {0}, {"1"}, quorsel_ai::Rewrite{"p", "clearer"}, 0, true});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->pages.empty());
  EXPECT_FALSE(r->pdf);
  r = ai::prepare_request(doc, {"t", {0, 2}, {"1", "3"}, quorsel_ai::Summarize{}, 0, false});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pages.size(), 2u);
  EXPECT_FALSE(r->pdf);
}

TEST(AiPrepare, CopyForbiddenDocumentMayNotBeSent) {
  const auto plain = with_attachment();
  EXPECT_TRUE(ai::may_send(quorsel_core::testing::must_open(plain)));
  const auto locked = quorsel_core::testing::qpdf_transform(plain, {"--encrypt", "", "owner", "256", "--extract=n", "--"});
  ASSERT_FALSE(locked.empty());
  EXPECT_FALSE(ai::may_send(quorsel_core::testing::must_open(locked)));
}

}  // namespace ai_prepare_test
