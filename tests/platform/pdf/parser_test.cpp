#include "platform/pdf/parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pdf_fixture.h"

namespace {

namespace pdf = tirven::platform::pdf;
namespace fixture = quorsel_core::testing;
using Bytes = std::vector<std::uint8_t>;

std::string text(pdf::ByteSpan b) { return std::string(b.begin(), b.end()); }

// Writes every call as one word, so a walk reads as a line.
struct Recorder final : pdf::ObjectVisitor {
  std::string log;
  void add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
  void null() override { add("null"); }
  void boolean(bool v) override { add(v ? "true" : "false"); }
  void integer(std::int64_t v) override { add("int:" + std::to_string(v)); }
  void real(double v) override { add("real:" + std::to_string(v)); }
  void string(pdf::ByteSpan b) override { add("str:" + text(b)); }
  void name(pdf::ByteSpan b) override { add("name:" + text(b)); }
  void reference(int num, int gen) override { add("ref:" + std::to_string(num) + "," + std::to_string(gen)); }
  void begin_array(std::size_t n) override { add("[" + std::to_string(n)); }
  void end_array() override { add("]"); }
  void begin_dict(std::size_t n) override { add("<<" + std::to_string(n)); }
  void key(pdf::ByteSpan b) override { add("/" + text(b)); }
  void end_dict() override { add(">>"); }
  void stream(pdf::ByteSpan b) override { add("stream:" + text(b)); }
};

std::shared_ptr<const pdf::View> open(const Bytes& bytes, const std::string* password = nullptr) {
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), password);
  EXPECT_TRUE(view) << (view ? "" : view.error().text);
  return view ? *view : nullptr;
}

TEST(ParserView, WalksAnObjectInOrderWithoutFollowingReferences) {
  fixture::PdfFixture f = fixture::page_document(1);
  f.set_raw(20, "[1 2.5 (s) /N 4 0 R true null [] << /K -3 >>]");
  f.set_raw(21, "<< /Length 3 >>\nstream\nabc\nendstream");
  auto view = open(f.bytes());
  ASSERT_TRUE(view);
  Recorder a;
  ASSERT_TRUE(view->visit_object(20, a, true));
  EXPECT_EQ(a.log, "[9 int:1 real:2.500000 str:s name:N ref:4,0 true null [0 ] <<1 /K int:-3 >> ]");
  Recorder s;
  ASSERT_TRUE(view->visit_object(21, s, true));
  EXPECT_EQ(s.log, "<<1 /Length int:3 >> stream:abc");
  Recorder dict_only;
  ASSERT_TRUE(view->visit_object(21, dict_only, false));
  EXPECT_EQ(dict_only.log, "<<1 /Length int:3 >>");
  Recorder none;
  EXPECT_FALSE(view->visit_object(22, none, true));
  EXPECT_FALSE(view->visit_object(-1, none, true));
  EXPECT_EQ(none.log, "");
}

TEST(ParserView, PageListTrailerAndVersion) {
  fixture::PdfFixture f = fixture::page_document(2);
  f.version = "1.4";
  auto view = open(f.bytes());
  ASSERT_TRUE(view);
  ASSERT_EQ(view->pages().size(), 2u);
  EXPECT_EQ(view->pages()[1].ref->num, 5);
  EXPECT_EQ(view->pages()[1].media_box.x1, 612);
  EXPECT_EQ(view->version(), "1.4");
  EXPECT_EQ(view->root()->num, 1);
  EXPECT_FALSE(view->info());
  EXPECT_FALSE(view->encrypted());
  Recorder page, trailer;
  ASSERT_TRUE(view->visit_page(1, page));
  EXPECT_NE(page.log.find("/Contents ref:6,0"), std::string::npos) << page.log;
  EXPECT_FALSE(view->visit_page(2, page));
  ASSERT_TRUE(view->visit_trailer(trailer));
  EXPECT_NE(trailer.log.find("/Root ref:1,0"), std::string::npos) << trailer.log;
}

// One page (objects 1 to 3), a free entry 4, a null object 5, object 6, and an unset gap up
// to object 40. `misplaced`: the table gives object 6 the offset of object 1, which the parser
// finds only when it loads object 6, and then repairs the file.
Bytes with_gaps(bool misplaced) {
  const std::vector<std::string> objects = {
      "1 0 obj\n<</Type /Catalog /Pages 2 0 R>>\nendobj\n",
      "2 0 obj\n<</Type /Pages /Kids [3 0 R] /Count 1>>\nendobj\n",
      "3 0 obj\n<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]>>\nendobj\n",
      "",
      "5 0 obj\nnull\nendobj\n",
      "6 0 obj\n<</Six true>>\nendobj\n",
  };
  std::string text = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(text.size());
    text += o;
  }
  offsets.push_back(text.size());
  text += "40 0 obj\n<</Forty true>>\nendobj\n";
  const std::size_t xref = text.size();
  text += "xref\n0 7\n0000000000 65535 f\r\n";
  for (std::size_t i = 0; i < 6; ++i) {
    std::string entry = std::to_string(i == 5 && misplaced ? offsets[0] : offsets[i]);
    entry.insert(0, 10 - entry.size(), '0');
    text += entry + (i == 3 ? " 00001 f\r\n" : " 00000 n\r\n");
  }
  std::string forty = std::to_string(offsets[6]);
  forty.insert(0, 10 - forty.size(), '0');
  text += "40 1\n" + forty + " 00000 n\r\n";
  text += "trailer\n<</Size 41 /Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(text.begin(), text.end());
}

// The objects in use skip free, unset and null entries; listing them reads every object, so a
// repair the parser makes lazily has happened afterwards, and the list is the rebuilt table's.
TEST(ParserView, ObjectsInUseSkipFreeUnsetAndNullEntries) {
  for (const bool misplaced : {false, true}) {
    SCOPED_TRACE(misplaced ? "object 6 misplaced" : "sound table");
    auto view = open(with_gaps(misplaced));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->pages().size(), 1u);
    EXPECT_FALSE(view->was_repaired());
    const auto in_use = view->objects_in_use();
    ASSERT_TRUE(in_use) << in_use.error();
    EXPECT_EQ(*in_use, (std::vector<int>{1, 2, 3, 6, 40}));
    EXPECT_EQ(view->was_repaired(), misplaced);
    Recorder six;
    ASSERT_TRUE(view->visit_object(6, six, false));
    EXPECT_EQ(six.log, "<<1 /Six true >>");
  }
}

std::atomic<int> g_warnings{0};

TEST(ParserView, MessagesGoToTheSinkNotToStderr) {
  std::string s;
  {
    Bytes good = fixture::page_document(2).bytes();
    s.assign(good.begin(), good.end());
  }
  s.replace(s.rfind("startxref\n") + 10, 3, "999");  // the table is not where it says
  pdf::set_message_sink([](pdf::MessageLevel, const char*) noexcept { ++g_warnings; });
  ::testing::internal::CaptureStderr();
  auto view = open(Bytes(s.begin(), s.end()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  pdf::set_message_sink(nullptr);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->was_repaired());
  EXPECT_GT(g_warnings.load(), 0);
  EXPECT_EQ(err, "");
}

TEST(ParserView, UnreadableBytesSayWhy) {
  for (std::string junk : {"just some words", "", "%PDF-1.7\n%%EOF\n"}) {
    auto view = pdf::View::open(tirven::platform::pdf::share_bytes(Bytes(junk.begin(), junk.end())), nullptr);
    ASSERT_FALSE(view) << junk;
    EXPECT_EQ(view.error().kind, pdf::OpenError::Kind::Unreadable);
    EXPECT_FALSE(view.error().text.empty());
  }
}

TEST(ParserView, PasswordWithNulByteIsRejected) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  fixture::TempFile in("in.pdf"), out("out.pdf");
  in.write(fixture::page_document(1).bytes());
  ASSERT_EQ(fixture::run_program({"qpdf", "--encrypt", "ab", "owner", "256", "--", in.path().string(),
                                  out.path().string()}),
            0);
  const Bytes bytes = out.read();
  const std::string right = "ab", with_nul("ab\0cd", 5);
  EXPECT_TRUE(open(bytes, &right));
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), &with_nul);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().kind, pdf::OpenError::Kind::PasswordRejected);
}

TEST(ParserView, ThreadsOpenAndReadConcurrently) {
  const Bytes bytes = fixture::page_document(20).bytes();
  auto shared = open(bytes);
  ASSERT_TRUE(shared);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      auto own = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), nullptr);
      if (!own || (*own)->pages().size() != 20) ++failures;
      for (int i = 0; i < 100; ++i) {
        const int page = (t + i) % 20;
        auto data = shared->stream_data(4 + 2 * page, true, 1 << 20);
        if (!data || std::string(data->begin(), data->end()).find("(Page " + std::to_string(page + 1) + ")") ==
                         std::string::npos)
          ++failures;
        Recorder r;
        if (!shared->visit_page(static_cast<std::size_t>(page), r)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// A page tree node listed under two parents is walked under each (as other readers count it);
// a node among its own ancestors is a loop and is not walked again; and a tree whose nodes
// list the next ones twice over stays bounded.
TEST(ParserView, ANodeListedTwiceIsWalkedTwiceButLoopsAndBlowUpsStop) {
  fixture::PdfFixture f;
  f.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.set_raw(2, "<< /Type /Pages /Kids [3 0 R 3 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  f.set_raw(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 2 0 R] /Count 1 >>");
  f.set_raw(4, "<< /Type /Page /Parent 3 0 R >>");
  f.set_raw(5, "<< /Type /Page /Parent 2 0 R >>");
  auto twice = open(f.bytes());
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->pages().size(), 3u);
  EXPECT_EQ(twice->pages()[0].ref->num, 4);
  EXPECT_EQ(twice->pages()[1].ref->num, 4);
  EXPECT_EQ(twice->pages()[2].ref->num, 5);

  // Forty levels, each node listing the next twice: 2^40 pages if walked in full.
  fixture::PdfFixture bomb;
  bomb.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  constexpr int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    const int next = 3 + i;
    bomb.set_raw(static_cast<std::uint32_t>(2 + i), "<< /Type /Pages /Kids [" + std::to_string(next) + " 0 R " +
                                                        std::to_string(next) + " 0 R] /Count 2 >>");
  }
  bomb.set_raw(2 + kLevels, "<< /Type /Page /MediaBox [0 0 100 100] >>");
  auto bounded = open(bomb.bytes());
  ASSERT_TRUE(bounded);
  EXPECT_GT(bounded->pages().size(), 0u);
  EXPECT_LT(bounded->pages().size(), 1000u);
}

}  // namespace
