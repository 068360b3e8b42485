#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/write/edit.h"
#include "ocr/layer.h"
#include "ocr/recognize.h"
#include "ocr/words.h"
#include "ocr_pages.h"
#include "pdf_fixture.h"

namespace quorsel_ocr::recognize_tests {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;

// An engine that answers from a function of the image, and counts how many calls overlap.
class FakeEngine final : public Engine {
 public:
  using Answer = std::function<std::expected<std::vector<Word>, OcrError>(const Image&)>;
  explicit FakeEngine(Answer answer, std::chrono::milliseconds delay = {}) : answer_(std::move(answer)), delay_(delay) {}

  std::string name() const override { return "Fake"; }
  std::vector<std::string> languages() const override { return {"eng", "deu"}; }
  std::expected<std::vector<Word>, OcrError> recognize(const Image& image,
                                                       std::span<const std::string>) const override {
    calls_.fetch_add(1);
    const int now = running_.fetch_add(1) + 1;
    int seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    auto r = answer_(image);
    running_.fetch_sub(1);
    return r;
  }
  int calls() const { return calls_.load(); }
  int most_at_once() const { return most_.load(); }

 private:
  Answer answer_;
  std::chrono::milliseconds delay_;
  mutable std::atomic<int> calls_{0}, running_{0}, most_{0};
};

Word word(std::string text, std::array<double, 4> bbox, std::optional<float> conf = 90.0f, std::uint32_t line = 0) {
  return Word{std::move(text), conf, bbox, line};
}

// Pages without text, page i 300 + 10 i units wide, so an engine can tell them apart at 72 dpi.
qt::PdfFixture blank_pages(std::size_t n) {
  auto f = qt::page_document(n, {0, 0, 300, 400});
  for (std::size_t i = 0; i < n; ++i) {
    f.objects.at(qt::page_obj(i)).as_dict()->set("MediaBox", obj::Object::rect({0, 0, 300.0 + 10.0 * static_cast<double>(i), 400}));
    const std::string blank = "BT /F1 12 Tf 72 300 Td (  ) Tj ET";
    f.set(static_cast<std::uint32_t>(4 + 2 * i), obj::Object(obj::Stream{obj::Dict(), obj::Bytes(blank.begin(), blank.end())}));
  }
  return f;
}
std::size_t page_of(const Image& image) { return (image.width - 300) / 10; }

Options at72() {
  Options o;
  o.dpi = 72;
  return o;
}

std::vector<PageOutcome> outcomes_of(const DocumentResult& r) {
  std::vector<PageOutcome> out;
  for (const auto& [page, outcome] : r.outcomes) out.push_back(outcome);
  return out;
}

std::size_t count_of(const std::vector<std::uint8_t>& bytes, std::string_view what) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

void expect_near(const Vec2& got, const Vec2& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

TEST(ToPageWords, MapsPixelsOntoThePage) {
  const auto doc = qt::must_open(qt::page_document(1).bytes());
  const std::vector<Word> words{word("  Hello ", {100, 200, 300, 240}, 80.0f, 3), word("  ", {0, 0, 5, 5}),
                                word("", {0, 0, 5, 5})};
  const auto got = to_page_words(doc, 0, words, 2.0);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].text, "Hello");
  EXPECT_EQ((*got)[0].confidence, 80.0f);
  EXPECT_EQ((*got)[0].line, 3u);
  expect_near((*got)[0].origin, {50, 675.6}, "origin");
  expect_near((*got)[0].run, {100, 0}, "run");
  expect_near((*got)[0].rise, {0, 20}, "rise");

  const auto missing = to_page_words(doc, 1, words, 2.0);
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().pdf_error(), nullptr);
  EXPECT_EQ(missing.error().pdf_error()->kind(), quorsel_core::Error::Kind::NoSuchPage);
}

TEST(ToPageWords, RotatedAndCroppedPagesMatchTheirDisplay) {
  const auto doc = qt::must_open(testing::scanned_pages().bytes());
  const double scale = 300.0 / 72;
  const auto cases = testing::scanned_words();
  for (std::size_t page = 0; page < cases.size(); ++page) {
    SCOPED_TRACE(cases[page].what);
    std::vector<Word> words;
    std::vector<PageWord> want;
    for (const auto& p : cases[page].words) {
      words.push_back(word(p.text, {p.x0 * scale, (p.baseline - 0.82 * p.height) * scale, p.x1 * scale,
                                    (p.baseline + 0.18 * p.height) * scale}));
      want.push_back(testing::page_word(doc, page, p, 90.0f));
    }
    const auto got = to_page_words(doc, page, words, scale);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      expect_near((*got)[i].origin, want[i].origin, "origin");
      expect_near((*got)[i].run, want[i].run, "run");
      expect_near((*got)[i].rise, want[i].rise, "rise");
    }
  }
}

TEST(PageHasText, OnlyRealCharactersCount) {
  auto f = qt::text_pages({"Hello", "   ", "x"});
  f.set(8, obj::Object(obj::Stream{obj::Dict(), obj::Bytes()}));  // page 3 without content
  const auto doc = qt::must_open(f.bytes());
  EXPECT_TRUE(page_has_text(doc, 0));
  EXPECT_FALSE(page_has_text(doc, 1));
  EXPECT_FALSE(page_has_text(doc, 2));
  EXPECT_FALSE(page_has_text(doc, 3));  // out of range

  // Text of an earlier recognition does not count.
  const auto blank = qt::must_open(blank_pages(1).bytes());
  auto bytes = quorsel_core::edit::apply(blank, [&](quorsel_core::edit::Edit& e) {
    return testing::as_pdf_error(write_layer(e, 0, std::vector<PageWord>{PageWord{"Old", 90.0f, {10, 10}, {30, 0}, {0, 10}, 0}}));
  });
  ASSERT_TRUE(bytes);
  const auto layered = qt::must_open(*bytes);
  ASSERT_TRUE(ocr_layer(layered, 0));
  EXPECT_FALSE(page_has_text(layered, 0));
}

TEST(RecognizeDocument, EveryPageInOrderWithOutcomes) {
  const auto doc = qt::must_open(blank_pages(3).bytes());
  const FakeEngine engine([](const Image& image) -> std::expected<std::vector<Word>, OcrError> {
    const auto p = page_of(image);
    if (p == 1) return std::unexpected(OcrError::message("engine broke"));
    return std::vector<Word>{word("Page" + std::to_string(p), {10, 10, 60, 30}, 50.0f),
                             word("two", {70, 10, 100, 30}, 70.0f), word("none", {110, 10, 150, 30}, std::nullopt),
                             word(" ", {0, 0, 1, 1}, 10.0f)};
  });
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  const auto result = recognize_document(doc, {}, engine, at72(), [&](std::size_t i, std::size_t n) {
    asked.emplace_back(i, n);
    return true;
  });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(outcomes_of(*result), (std::vector<PageOutcome>{Recognized{3, 1}, Failed{"engine broke"}, Recognized{3, 1}}));
  EXPECT_EQ(result->outcomes[2].first, 2u);
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  const auto out = qt::must_open(result->bytes);
  for (const std::size_t page : {0u, 2u}) {
    const auto layer = ocr_layer(out, page);
    ASSERT_TRUE(layer) << page;
    ASSERT_EQ(layer->words.size(), 3u);
    EXPECT_EQ(layer->words[0].text, "Page" + std::to_string(page));
  }
  EXPECT_FALSE(ocr_layer(out, 1));
  EXPECT_EQ(qt::qpdf_check(result->bytes), 0);
}

TEST(RecognizeDocument, LanguagesAreCheckedBeforeAnyPage) {
  const auto doc = qt::must_open(blank_pages(2).bytes());
  const FakeEngine engine([](const Image&) { return std::vector<Word>{}; });
  Options o = at72();
  o.languages = {"eng", "fra", "ita"};
  const auto result = recognize_document(doc, {}, engine, o, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "the language resources for fra are not installed");
  EXPECT_EQ(engine.calls(), 0);
}

TEST(RecognizeDocument, SkipsTextPagesButNotOldLayers) {
  auto f = blank_pages(3);
  const std::string text = "BT /F1 12 Tf 72 300 Td (Real) Tj ET";
  f.set(6, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(text.begin(), text.end())}));  // page 2
  const auto first = qt::must_open(f.bytes());
  const FakeEngine engine([](const Image& image) {
    return std::vector<Word>{word("W" + std::to_string(page_of(image)), {10, 10, 60, 30})};
  });
  const auto once = recognize_document(first, {}, engine, at72(), {});
  ASSERT_TRUE(once);
  EXPECT_EQ(outcomes_of(*once), (std::vector<PageOutcome>{Recognized{1, 0}, Skipped{}, Recognized{1, 0}}));

  // Again over the result: the layered pages are read again and their layers replaced.
  const auto second = qt::must_open(once->bytes);
  const auto twice = recognize_document(second, {}, engine, at72(), {});
  ASSERT_TRUE(twice);
  EXPECT_EQ(outcomes_of(*twice), outcomes_of(*once));
  const auto out = qt::must_open(twice->bytes);
  EXPECT_EQ(ocr_layer(out, 0)->words.at(0).text, "W0");
  EXPECT_EQ(ocr_layer(out, 0)->ref, ocr_layer(second, 0)->ref);

  Options all = at72();
  all.include_text_pages = true;
  const auto with_text = recognize_document(first, std::vector<std::size_t>{1}, engine, all, {});
  ASSERT_TRUE(with_text);
  EXPECT_EQ(outcomes_of(*with_text), (std::vector<PageOutcome>{Recognized{1, 0}}));
}

TEST(RecognizeDocument, NothingWrittenGivesTheSameBytes) {
  const auto fixture = blank_pages(2);
  const auto doc = qt::must_open(fixture.bytes());
  const FakeEngine engine([](const Image&) { return std::unexpected(OcrError::message("no")); });
  const std::vector<std::size_t> pages{0, 7, 1};
  const auto result = recognize_document(doc, pages, engine, at72(), {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->bytes, fixture.bytes());
  ASSERT_EQ(result->outcomes.size(), 3u);
  EXPECT_EQ(result->outcomes[1].first, 7u);
  EXPECT_TRUE(std::holds_alternative<Failed>(result->outcomes[1].second));

  const auto stopped = recognize_document(doc, {}, engine, at72(), [](std::size_t, std::size_t) { return false; });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(outcomes_of(*stopped), (std::vector<PageOutcome>{Cancelled{}, Cancelled{}}));
  EXPECT_EQ(stopped->bytes, fixture.bytes());
  EXPECT_EQ(engine.calls(), 2);
}

TEST(RecognizeDocument, CancelBeforeTheThirdPageKeepsTheFirstTwo) {
  const auto doc = qt::must_open(blank_pages(5).bytes());
  const FakeEngine engine([](const Image&) { return std::vector<Word>{word("A", {10, 10, 30, 30})}; },
                          std::chrono::milliseconds(20));
  for (const std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    const auto result = recognize_document(
        doc, {}, engine, at72(), [](std::size_t i, std::size_t n) { return i < 2 || i == n; }, workers);
    ASSERT_TRUE(result);
    EXPECT_EQ(outcomes_of(*result), (std::vector<PageOutcome>{Recognized{1, 0}, Recognized{1, 0}, Cancelled{},
                                                              Cancelled{}, Cancelled{}}));
    const auto out = qt::must_open(result->bytes);
    EXPECT_TRUE(ocr_layer(out, 0) && ocr_layer(out, 1));
    EXPECT_FALSE(ocr_layer(out, 2));
  }
}

TEST(RecognizeDocument, WorkersChangeNeitherOutcomesNorBytes) {
  const auto doc = qt::must_open(blank_pages(8).bytes());
  const FakeEngine engine(
      [](const Image& image) -> std::expected<std::vector<Word>, OcrError> {
        const auto p = page_of(image);
        if (p == 5) return std::unexpected(OcrError::message("page five"));
        return std::vector<Word>{word("P" + std::to_string(p), {10, 10, 40, 30}, 40.0f + 5.0f * static_cast<float>(p))};
      },
      std::chrono::milliseconds(30));
  Options o = at72();
  o.editable = true;
  const auto one = recognize_document(doc, {}, engine, o, {}, 1);
  const auto four = recognize_document(doc, {}, engine, o, {}, 4);
  ASSERT_TRUE(one && four);
  EXPECT_EQ(one->bytes, four->bytes);
  EXPECT_EQ(outcomes_of(*one), outcomes_of(*four));
  EXPECT_GT(engine.most_at_once(), 1);
}

TEST(RecognizeDocument, EditableUnlessWinAnsiLacksACharacter) {
  const auto doc = qt::must_open(blank_pages(3).bytes());
  const FakeEngine engine([](const Image& image) {
    const char* texts[] = {"\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x94", "\xc5\x82" "odz", "plain"};
    return std::vector<Word>{word(texts[page_of(image)], {10, 10, 90, 30})};
  });
  Options o = at72();
  o.editable = true;
  const auto result = recognize_document(doc, {}, engine, o, {});
  ASSERT_TRUE(result);
  const auto out = qt::must_open(result->bytes);
  EXPECT_FALSE(ocr_layer(out, 0)) << "curly quotes and dashes have WinAnsi codes";
  EXPECT_TRUE(ocr_layer(out, 1)) << "U+0142 falls back to the invisible layer";
  EXPECT_FALSE(ocr_layer(out, 2));
  const auto t0 = quorsel_core::text::extract(out, 0);
  ASSERT_TRUE(t0);
  EXPECT_NE(t0->text().find("\xe2\x80\x9cquoted\xe2\x80\x9d"), std::string::npos) << t0->text();
  EXPECT_EQ(qt::qpdf_check(result->bytes), 0);
}

TEST(RecognizeDocument, APageListedTwiceIsWrittenOnce) {
  const auto doc = qt::must_open(blank_pages(1).bytes());
  const FakeEngine engine([](const Image&) { return std::vector<Word>{word("Once", {10, 10, 60, 30})}; });
  const std::vector<std::size_t> pages{0, 0};
  const auto result = recognize_document(doc, pages, engine, at72(), {});
  ASSERT_TRUE(result);
  EXPECT_EQ(outcomes_of(*result), (std::vector<PageOutcome>{Recognized{1, 0}, Recognized{1, 0}}));
  EXPECT_EQ(count_of(result->bytes, "/QuorselOCRWords"), 1u);
}

TEST(RecognizeDocument, ClampedRenderKeepsWordsInPlace) {
  // 5000 units at 300 dpi would be 20833 pixels; the render keeps 16000.
  const auto doc = qt::must_open(qt::page_document(1, {0, 0, 5000, 100}).bytes());
  std::atomic<std::uint32_t> width{0};
  const FakeEngine engine([&](const Image& image) {
    width = image.width;
    const double s = image.width / 5000.0;  // the word sits at 2500..3000 across, 40..60 down
    return std::vector<Word>{word("Far", {2500 * s, 40 * s, 3000 * s, 60 * s})};
  });
  Options o;
  o.dpi = 300;
  o.include_text_pages = true;
  const auto result = recognize_document(doc, {}, engine, o, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(width.load(), 16000u);
  const auto layer = ocr_layer(qt::must_open(result->bytes), 0);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->words.size(), 1u);
  EXPECT_NEAR(layer->words[0].origin.x, 2500, 0.01);
  EXPECT_NEAR(layer->words[0].run.x, 500, 0.01);
  EXPECT_NEAR(layer->words[0].origin.y, 100 - 60 + 0.18 * 20, 0.01);
}

TEST(RecognizeDocument, EditablePagesKeepJpegNotBitmaps) {
  // 40 Letter pages at 300 dpi are 1.3 GB of pixels; what waits for the edit is JPEG.
  auto f = qt::page_document(40);
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string blank = "0.8 g 72 72 468 648 re f";
    f.set(static_cast<std::uint32_t>(4 + 2 * i), obj::Object(obj::Stream{obj::Dict(), obj::Bytes(blank.begin(), blank.end())}));
  }
  const auto doc = qt::must_open(f.bytes());
  const FakeEngine engine([](const Image&) {
    return std::vector<Word>{word("Scanned", {400, 400, 900, 480}), word("\xe2\x80\x9cpage\xe2\x80\x9d", {950, 400, 1300, 480})};
  });
  Options o;
  o.editable = true;
  const auto result = recognize_document(doc, {}, engine, o, {}, 2);
  ASSERT_TRUE(result) << result.error().message();
  for (const auto& [page, outcome] : result->outcomes) ASSERT_EQ(outcome, (PageOutcome{Recognized{2, 0}})) << page;
  const auto peak = qt::peak_rss();
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak, std::uint64_t{1} << 30);
  const auto out = qt::must_open(result->bytes);
  EXPECT_FALSE(ocr_layer(out, 39));
  EXPECT_EQ(count_of(result->bytes, "/DCTDecode"), 40u);
}

}  // namespace quorsel_ocr::recognize_tests
