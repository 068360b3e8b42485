#include "ocr/neural.h"

#include <sys/stat.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/syntax/utf8.h"
#include "platform/os/process.h"

// libgomp's, which libtesseract runs on; declared here since only GCC ships omp.h for it.
extern "C" void omp_set_max_active_levels(int max_levels);

namespace quorsel_ocr::neural {

namespace neural_detail {

constexpr std::string_view kSuffix = ".traineddata";

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::filesystem::path>& check_program_override() {
  static std::optional<std::filesystem::path> p;
  return p;
}

// A file as checked: path, size and modification time.
using FileStamp = std::tuple<std::string, std::uintmax_t, std::int64_t>;
std::set<FileStamp>& checked_files() {
  static std::set<FileStamp> s;
  return s;
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return FileStamp{file.lexically_normal().string(), static_cast<std::uintmax_t>(st.st_size), ns};
}

bool is_regular(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string join_languages(std::span<const std::string> languages) {
  std::string out;
  for (const auto& code : languages) {
    if (!out.empty()) out += '+';
    out += code;
  }
  return out.empty() ? std::string("eng") : out;
}

// Runs recognition, which may start OpenMP threads inside libtesseract: pages already run in
// parallel, so nested teams would only oversubscribe the machine.
void limit_openmp_once() {
  thread_local bool done = false;
  if (!done) {
    omp_set_max_active_levels(0);
    done = true;
  }
}

struct Instance {
  std::uint64_t engine = 0;
  std::string languages;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

std::expected<tesseract::TessBaseAPI*, std::string> instance_for(std::uint64_t engine, const std::filesystem::path& folder,
                                                                  const std::string& languages) {
  thread_local Instance mine;
  if (mine.api && mine.engine == engine && mine.languages == languages) return mine.api.get();
  mine.api.reset();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    return std::unexpected("the OCR models for " + languages + " could not be loaded");
  api->SetPageSegMode(tesseract::PSM_AUTO);
  // Its progress notes ("Estimating resolution as ...") would go to our standard error.
  api->SetVariable("debug_file", "/dev/null");
  mine = Instance{engine, languages, std::move(api)};
  return mine.api.get();
}

std::vector<Word> read_words(tesseract::TessBaseAPI& api) {
  std::vector<Word> words;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return words;
  std::uint32_t line = 0;
  bool first_line = true;
  do {
    if (it->Empty(tesseract::RIL_WORD)) continue;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      if (!first_line) ++line;
      first_line = false;
    }
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    if (!text) continue;
    const auto trimmed = quorsel_core::utf8::trim_white_space(text.get());
    if (trimmed.empty()) continue;
    int l = 0, t = 0, r = 0, b = 0;
    if (!it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
    Word w;
    w.text = std::string(trimmed);
    w.bbox = {double(l), double(t), double(r), double(b)};
    const float conf = it->Confidence(tesseract::RIL_WORD);
    if (conf >= 0) w.confidence = std::min(conf, 100.0f);
    w.line = line;
    words.push_back(std::move(w));
  } while (it->Next(tesseract::RIL_WORD));
  return words;
}

std::expected<std::vector<Word>, std::string> recognize_rgb(tesseract::TessBaseAPI& api, const std::vector<std::uint8_t>& rgb,
                                                            std::uint32_t width, std::uint32_t height) {
  api.SetImage(rgb.data(), static_cast<int>(width), static_cast<int>(height), 3, static_cast<int>(width) * 3);
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return std::unexpected(std::string("the page could not be recognised"));
  }
  auto words = read_words(api);
  api.Clear();
  return words;
}

std::filesystem::path check_program() {
  {
    std::lock_guard lock(state_mutex());
    if (check_program_override()) return *check_program_override();
  }
  const auto self = tirven::platform::os::self_executable();
  if (!self) return "tirven-ocr-check";
  return std::filesystem::path(*self).parent_path() / "tirven-ocr-check";
}

}  // namespace neural_detail

std::filesystem::path package_models_dir() {
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata"})
    if (neural_detail::is_regular(std::filesystem::path(dir) / "eng.traineddata")) return dir;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

bool models_present(const std::filesystem::path& folder) {
  return neural_detail::is_regular(folder / "eng.traineddata");
}

std::vector<std::string> languages_in(const std::filesystem::path& folder) {
  std::vector<std::string> codes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(neural_detail::kSuffix) || name.size() == neural_detail::kSuffix.size()) continue;
    const std::string code = name.substr(0, name.size() - neural_detail::kSuffix.size());
    if (code == "osd" || code == "eng" || !neural_detail::is_regular(entry.path())) continue;
    codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  if (models_present(folder)) codes.insert(codes.begin(), "eng");
  return codes;
}

void set_check_program(std::filesystem::path program) {
  std::lock_guard lock(neural_detail::state_mutex());
  neural_detail::check_program_override() = std::move(program);
}

std::expected<void, OcrError> check_model_file(const std::filesystem::path& file) {
  const auto fail = [](std::string why) {
    return std::unexpected(OcrError::message("not a usable OCR model: " + std::move(why)));
  };
  if (!file.filename().string().ends_with(neural_detail::kSuffix))
    return fail("the file name does not end in .traineddata");
  if (!neural_detail::is_regular(file)) return fail("no such file");
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return fail(ec.message());
  tirven::platform::os::SpawnOptions options;
  options.argv = {neural_detail::check_program().string(), absolute.string()};
  options.env = tirven::platform::os::environment_subset({}, false);
  options.env.emplace_back("OMP_THREAD_LIMIT=1");
  options.limits.address_space = std::uint64_t{4} << 30;
  tirven::platform::os::Watch watch;
  watch.timeout = std::chrono::seconds(60);
  const auto result = tirven::platform::os::run(options, watch);
  if (!result) return fail("the model check could not be started: " + result.error());
  using Outcome = tirven::platform::os::RunResult::Outcome;
  if (result->outcome == Outcome::TimedOut) return fail("loading it did not finish in time");
  if (result->outcome == Outcome::OutOfMemory) return fail("loading it ran out of memory");
  if (result->status.signaled)
    return fail("loading it crashed (" + tirven::platform::os::signal_name(result->status.signal) + ")");
  if (result->status.code != 0) return fail("Tesseract refused it");
  return {};
}

std::expected<std::shared_ptr<NeuralEngine>, OcrError> NeuralEngine::load(const std::filesystem::path& folder) {
  const auto failed = [](const std::string& name, const std::string& why) {
    return std::unexpected(OcrError::message("the OCR model " + name + " could not be loaded: " + why));
  };
  if (!models_present(folder)) return failed("eng.traineddata", "no such file");
  const auto languages = languages_in(folder);
  std::error_code ec;
  // The package's own files count as checked.
  const bool trusted = std::filesystem::equivalent(folder, package_models_dir(), ec);
  for (const auto& code : languages) {
    if (trusted) break;
    const auto file = folder / (code + std::string(neural_detail::kSuffix));
    const auto stamp = neural_detail::stamp_of(file);
    if (!stamp) return failed(file.filename().string(), "no such file");
    {
      std::lock_guard lock(neural_detail::state_mutex());
      if (neural_detail::checked_files().contains(*stamp)) continue;
    }
    if (auto ok = check_model_file(file); !ok) return failed(file.filename().string(), ok.error().message());
    std::lock_guard lock(neural_detail::state_mutex());
    neural_detail::checked_files().insert(*stamp);
  }
  static std::atomic<std::uint64_t> next_id{1};
  auto engine = std::make_shared<NeuralEngine>(folder, languages, next_id.fetch_add(1));
  // English once here, so a folder libtesseract cannot use fails now and not on every page.
  {
    tesseract::TessBaseAPI api;
    if (api.Init(folder.c_str(), "eng", tesseract::OEM_LSTM_ONLY) != 0)
      return failed("eng.traineddata", "Tesseract refused it");
    api.End();
  }
  return engine;
}

std::expected<std::vector<Word>, OcrError> NeuralEngine::recognize(const Image& image,
                                                                   std::span<const std::string> languages) const {
  const std::size_t count = std::size_t{image.width} * image.height;
  if (image.width == 0 || image.height == 0 || image.pixels.size() / 4 < count || image.width > 1u << 20)
    return std::unexpected(OcrError::message("bad page image"));
  for (const auto& code : languages)
    if (std::find(languages_.begin(), languages_.end(), code) == languages_.end())
      return std::unexpected(OcrError::missing_language(code));
  neural_detail::limit_openmp_once();
  auto api = neural_detail::instance_for(id_, folder_, neural_detail::join_languages(languages));
  if (!api) return std::unexpected(OcrError::message(api.error()));
  std::vector<std::uint8_t> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    rgb[3 * i] = image.pixels[4 * i];
    rgb[3 * i + 1] = image.pixels[4 * i + 1];
    rgb[3 * i + 2] = image.pixels[4 * i + 2];
  }
  auto words = neural_detail::recognize_rgb(**api, rgb, image.width, image.height);
  if (!words) return std::unexpected(OcrError::message(words.error()));
  return std::move(*words);
}

int check_model_main(const char* file) {
  const std::filesystem::path path(file);
  const std::string name = path.filename().string();
  if (!name.ends_with(neural_detail::kSuffix)) return 2;
  const std::string code = name.substr(0, name.size() - neural_detail::kSuffix.size());
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI api;
  if (api.Init(path.parent_path().c_str(), code.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return 2;
  api.SetPageSegMode(tesseract::PSM_AUTO);
  // A few dark bars on white, enough to run layout analysis and the network once.
  const std::uint32_t w = 240, h = 60;
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 255);
  for (std::uint32_t y = 20; y < 40; ++y)
    for (std::uint32_t x = 20; x < 220; ++x)
      if ((x / 6) % 3 != 0) {
        const std::size_t i = (std::size_t{y} * w + x) * 3;
        rgb[i] = rgb[i + 1] = rgb[i + 2] = 0;
      }
  if (!neural_detail::recognize_rgb(api, rgb, w, h)) return 2;
  api.End();
  return 0;
}

}  // namespace quorsel_ocr::neural
