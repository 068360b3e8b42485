#include "ocr/tesseract.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "core/syntax/utf8.h"
#include "platform/os/private_folder.h"
#include "platform/os/process.h"
#include "platform/os/program_finder.h"

namespace quorsel_ocr::tesseract {

namespace tsv_detail {

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string_view> lines_of(std::string_view text) {
  auto lines = split(text, '\n');
  for (auto& line : lines)
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return lines;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n' ||
                        s.front() == '\v' || s.front() == '\f'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

double number(std::string_view column) {
  column = quorsel_core::utf8::trim_white_space(column);
  if (!column.empty() && column.front() == '+') column.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(column.data(), column.data() + column.size(), value);
  if (ec != std::errc{} || end != column.data() + column.size() || !std::isfinite(value)) return 0;
  return value;
}

std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The last line of the text that holds anything, line end removed.
std::string last_line(std::string_view text) {
  auto lines = lines_of(text);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!trim_ascii(*it).empty()) return std::string(*it);
  return {};
}

}  // namespace tsv_detail

std::vector<Word> parse_tsv(std::string_view text) {
  using Key = std::array<std::uint32_t, 4>;
  std::vector<Word> words;
  std::vector<Key> keys;
  for (const auto line : tsv_detail::lines_of(text)) {
    const auto cols = tsv_detail::split(line, '\t');
    if (cols.size() < 12 || cols[0] != "5") continue;
    std::string joined(cols[11]);
    for (std::size_t i = 12; i < cols.size(); ++i) {
      joined += '\t';
      joined += cols[i];
    }
    const auto trimmed = quorsel_core::utf8::trim_white_space(joined);
    if (trimmed.empty()) continue;
    const Key key{tsv_detail::to_u32(tsv_detail::number(cols[1])), tsv_detail::to_u32(tsv_detail::number(cols[2])),
                  tsv_detail::to_u32(tsv_detail::number(cols[3])), tsv_detail::to_u32(tsv_detail::number(cols[4]))};
    auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      keys.push_back(key);
      found = keys.end() - 1;
    }
    Word w;
    w.text = std::string(trimmed);
    const double left = tsv_detail::number(cols[6]), top = tsv_detail::number(cols[7]);
    const double width = tsv_detail::number(cols[8]), height = tsv_detail::number(cols[9]);
    w.bbox = {left, top, left + width, top + height};
    const double conf = tsv_detail::number(cols[10]);
    if (conf >= 0) w.confidence = static_cast<float>(conf);
    w.line = static_cast<std::uint32_t>(found - keys.begin());
    words.push_back(std::move(w));
  }
  return words;
}

std::string name_from_version(std::string_view out, std::string_view err) {
  const std::string_view chosen = out.empty() ? err : out;
  if (chosen.empty()) return "Tesseract";
  const std::string text = quorsel_core::utf8::decode_lossy(chosen);
  return std::string(tsv_detail::lines_of(text).front());
}

std::vector<std::string> languages_from_list(std::string_view out, std::string_view err) {
  const std::string text = quorsel_core::utf8::decode_lossy(out) + quorsel_core::utf8::decode_lossy(err);
  std::vector<std::string> codes;
  bool listed = false;
  for (const auto line : tsv_detail::lines_of(text)) {
    if (!listed) {
      listed = line.starts_with("List of");
      continue;
    }
    const auto code = quorsel_core::utf8::trim_white_space(line);
    if (code.empty() || code == "osd") continue;
    codes.emplace_back(code);
  }
  return codes;
}

std::vector<std::filesystem::path> candidates(const char* tesseract_env, const char* path_env) {
  std::vector<std::filesystem::path> out;
  // A relative TESSERACT would be resolved against whatever folder we run in.
  if (tesseract_env && tesseract_env[0] == '/') out.emplace_back(tesseract_env);
  if (path_env)
    for (auto& folder : tirven::platform::os::search_folders(path_env)) out.push_back(folder / "tesseract");
  return out;
}

std::optional<Tesseract> Tesseract::find() {
  const auto list = candidates(std::getenv("TESSERACT"), std::getenv("PATH"));
  auto found = tirven::platform::os::first_executable(list);
  if (!found) return std::nullopt;
  return Tesseract(std::move(*found));
}

namespace {

std::vector<std::string> tesseract_child_env() {
  auto env = tirven::platform::os::environment_subset({"HOME", "PATH", "TMPDIR", "TESSDATA_PREFIX"}, true);
  // Pages already run in parallel; Tesseract's own OpenMP threads would only fight them.
  env.emplace_back("OMP_THREAD_LIMIT=1");
  return env;
}

std::expected<tirven::platform::os::RunResult, std::string> run_tesseract(const std::filesystem::path& program,
                                                                          std::vector<std::string> args,
                                                                          std::chrono::milliseconds timeout) {
  tirven::platform::os::SpawnOptions options;
  options.argv.push_back(program.string());
  for (auto& a : args) options.argv.push_back(std::move(a));
  options.env = tesseract_child_env();
  tirven::platform::os::Watch watch;
  watch.timeout = timeout;
  watch.max_capture = 64u << 20;
  return tirven::platform::os::run(options, watch);
}

}  // namespace

std::vector<std::uint8_t> pnm_of(const Image& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  bool grey = true;
  for (std::size_t i = 0; grey && i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    grey = p[0] == p[1] && p[1] == p[2];
  }
  const std::string header =
      std::string(grey ? "P5\n" : "P6\n") + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.reserve(header.size() + count * (grey ? 1 : 3));
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    if (grey) out.push_back(p[0]);
    else out.insert(out.end(), p, p + 3);
  }
  return out;
}

std::string Tesseract::name() const {
  const auto result = run_tesseract(program_, {"--version"}, std::chrono::seconds(30));
  if (!result) return "Tesseract";
  return name_from_version(result->out, result->err);
}

std::vector<std::string> Tesseract::languages() const {
  const auto result = run_tesseract(program_, {"--list-langs"}, std::chrono::seconds(30));
  if (!result) return {};
  return languages_from_list(result->out, result->err);
}

std::expected<std::vector<Word>, OcrError> Tesseract::recognize(const Image& image,
                                                                std::span<const std::string> languages) const {
  const std::size_t need = std::size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.pixels.size() < need)
    return std::unexpected(OcrError::message("bad page image"));

  // A folder of our own per call: no other user can plant or read the page image.
  auto folder = tirven::platform::os::PrivateFolder::create({}, "quorsel-ocr-");
  if (!folder) return std::unexpected(OcrError::message(folder.error()));

  // Uncompressed: deflating a page of this size costs more than the program's start-up, and
  // alpha is dropped as the program would read it as opaque anyway.
  const auto file = folder->write_file("page.pnm", pnm_of(image));
  if (!file) return std::unexpected(OcrError::message(file.error()));

  std::string langs;
  for (const auto& code : languages) {
    if (!langs.empty()) langs += '+';
    langs += code;
  }
  if (langs.empty()) langs = "eng";

  const auto result =
      run_tesseract(program_, {file->string(), "stdout", "-l", langs, "--psm", "3", "tsv"}, std::chrono::minutes(10));
  if (!result) return std::unexpected(OcrError::message("Tesseract could not be started: " + result.error()));
  if (result->outcome == tirven::platform::os::RunResult::Outcome::TimedOut)
    return std::unexpected(OcrError::message("Tesseract did not finish in time"));
  if (result->status.signaled || result->status.code != 0) {
    auto line = tsv_detail::last_line(quorsel_core::utf8::decode_lossy(result->err));
    return std::unexpected(OcrError::message(line.empty() ? std::string("Tesseract failed") : std::move(line)));
  }
  return parse_tsv(quorsel_core::utf8::decode_lossy(result->out));
}

}  // namespace quorsel_ocr::tesseract
