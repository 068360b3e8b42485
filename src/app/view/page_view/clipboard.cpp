// The desktop clipboard through the toolkit (text) and the desktop's clipboard programs
// (pictures), and the Snapshot tool's copy of a page area.

#include "app/view/page_view/clipboard.h"

#include <imgui.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/document/tabs/fd_owner.h"
#include "core/content/render.h"
#include "core/syntax/try.h"
#include "platform/gui/gui.h"
#include "platform/gui/image.h"
#include "platform/os/process.h"

namespace tirven::app {

namespace {

namespace os = platform::os;

constexpr std::chrono::milliseconds kTimeout{5000};
constexpr const char* kUnreachable = "the clipboard cannot be reached: ";

// A program on PATH as an absolute path: the spawner never searches.
std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool set_in_env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The clipboard program's command for data of `mime` (none: text); wl-copy on Wayland, xclip
// on X11.
std::expected<std::vector<std::string>, std::string> command_for(std::optional<std::string_view> mime) {
  if (set_in_env("WAYLAND_DISPLAY")) {
    if (auto program = find_on_path("wl-copy")) {
      std::vector<std::string> argv{*program};
      if (mime) argv.insert(argv.end(), {"--type", std::string(*mime)});
      return argv;
    }
  }
  if (set_in_env("DISPLAY")) {
    if (auto program = find_on_path("xclip")) {
      std::vector<std::string> argv{*program, "-selection", "clipboard"};
      if (mime) argv.insert(argv.end(), {"-t", std::string(*mime)});
      argv.push_back("-i");
      return argv;
    }
  }
  if (!set_in_env("WAYLAND_DISPLAY") && !set_in_env("DISPLAY"))
    return std::unexpected(std::string(kUnreachable) + "no display");
  return std::unexpected(std::string(kUnreachable) + "neither xclip nor wl-copy is installed");
}

// An anonymous in-memory file holding `data`, rewound; -1 on failure.
int memory_file(const char* name, const void* data, std::size_t size) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return -1;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// In the child: its output and errors go to the in-memory file. Both clipboard programs stay
// in the background to serve the data; that background process must not hold pipes we wait on.
int redirect_output(const void* context) {
  const int fd = *static_cast<const int*>(context);
  if (::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return errno;
  return 0;
}

std::string read_back(int fd) {
  std::string out;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
    if (out.size() > 4096) break;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

using detail::Fd;

// Hands `data` to the clipboard program on its standard input and waits for the program's
// first process to end (it forks a server and exits once it owns the selection).
std::expected<void, std::string> pipe_to_clipboard(std::optional<std::string_view> mime,
                                                   const void* data, std::size_t size) {
  auto argv = TRY(command_for(mime));
  Fd input{memory_file("tirven-clipboard", data, size)};
  auto output = std::make_shared<int>(memfd_create("tirven-clipboard-out", MFD_CLOEXEC));
  Fd output_owner{*output};
  if (input.fd < 0 || *output < 0) return std::unexpected(std::string(kUnreachable) + os::errno_text(errno));

  os::SpawnOptions options;
  options.argv = std::move(argv);
  options.env = os::environment_subset(
      {"PATH", "HOME", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, true);
  options.stdin_fd = input.fd;
  // The server it leaves behind must outlive the spawning thread.
  options.die_with_parent = false;
  options.pre_exec = redirect_output;
  options.pre_exec_context = output;
  auto spawned = os::spawn(options);
  if (!spawned) return std::unexpected(std::string(kUnreachable) + spawned.error());
  os::Child child = std::move(*spawned);

  const auto start = std::chrono::steady_clock::now();
  std::optional<os::ExitStatus> status;
  while (!(status = child.try_wait())) {
    if (std::chrono::steady_clock::now() - start > kTimeout) {
      child.kill_and_wait();
      return std::unexpected(std::string(kUnreachable) + "the clipboard program did not answer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (status->signaled)
    return std::unexpected(std::string(kUnreachable) + os::signal_name(status->signal));
  if (status->code != 0) {
    std::string why = read_back(*output);
    if (why.empty()) why = "the clipboard program failed with status " + std::to_string(status->code);
    return std::unexpected(std::string(kUnreachable) + why);
  }
  return {};
}

// The largest clipboard data read; a bigger picture counts as none.
constexpr std::size_t kMaxPaste = std::size_t{256} << 20;

// What the paste program prints, when it ends well within the time limit.
std::optional<std::string> paste(std::optional<std::string_view> mime) {
  auto argv = clipboard::paste_command(mime);
  if (!argv) return std::nullopt;
  os::SpawnOptions options;
  options.argv = std::move(*argv);
  options.env = os::environment_subset(
      {"PATH", "HOME", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, true);
  os::Watch watch;
  watch.timeout = kTimeout;
  watch.max_capture = kMaxPaste + 1;
  auto result = os::run(options, watch);
  // Both programs end with a failure status when the clipboard has no data of the type.
  if (!result || result->outcome != os::RunResult::Outcome::Exited || result->status.signaled ||
      result->status.code != 0 || result->out.size() > kMaxPaste)
    return std::nullopt;
  return std::move(result->out);
}

class SystemClipboard final : public Clipboard {
 public:
  void set_text(const std::string& text) override {
    if (ImGui::GetCurrentContext()) {
      ImGui::SetClipboardText(text.c_str());
      return;
    }
    // Without a window nobody can be told of a failure; the clipboard stays as it was.
    (void)pipe_to_clipboard(std::nullopt, text.data(), text.size());
  }

  std::expected<void, std::string> set_image(std::uint32_t width, std::uint32_t height,
                                             const std::vector<std::uint8_t>& rgba) override {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4)
      return std::unexpected(std::string("the picture's pixels do not match its size"));
    platform::gui::Image image{static_cast<int>(width), static_cast<int>(height), rgba};
    const auto png = TRY(platform::gui::encode_png(image));
    return pipe_to_clipboard("image/png", png.data(), png.size());
  }

  std::optional<std::string> text() override {
    if (ImGui::GetCurrentContext()) {
      const char* text = ImGui::GetClipboardText();
      if (!text) return std::nullopt;
      return std::string(text);
    }
    return paste(std::nullopt);
  }

  std::optional<std::vector<std::uint8_t>> image_png() override {
    if (ImGui::GetCurrentContext()) {
      // Our own window owns the selection: it holds our text, no picture, and could not
      // answer the program before this frame ends.
      const char* text = ImGui::GetClipboardText();
      const auto ours = platform::gui::text_put_on_clipboard();
      if (text && ours && *ours == text) return std::nullopt;
    }
    auto data = paste("image/png");
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    if (!data || !data->starts_with(kSignature)) return std::nullopt;
    return std::vector<std::uint8_t>(data->begin(), data->end());
  }
};

}  // namespace

Clipboard& system_clipboard() {
  static SystemClipboard clipboard;
  return clipboard;
}

}  // namespace tirven::app

namespace tirven::clipboard {

std::optional<std::vector<std::string>> paste_command(std::optional<std::string_view> mime) {
  if (app::set_in_env("WAYLAND_DISPLAY")) {
    if (auto program = app::find_on_path("wl-paste")) {
      std::vector<std::string> argv{*program};
      if (mime) argv.insert(argv.end(), {"--type", std::string(*mime)});
      else argv.push_back("--no-newline");
      return argv;
    }
  }
  if (app::set_in_env("DISPLAY")) {
    if (auto program = app::find_on_path("xclip")) {
      std::vector<std::string> argv{*program, "-selection", "clipboard"};
      if (mime) argv.insert(argv.end(), {"-t", std::string(*mime)});
      argv.push_back("-o");
      return argv;
    }
  }
  return std::nullopt;
}

namespace {

// The pixels turned clockwise by a quarter turn: the last row becomes the first column.
quorsel_core::render::Bitmap turn_clockwise(const quorsel_core::render::Bitmap& in) {
  quorsel_core::render::Bitmap out;
  out.width = in.height;
  out.height = in.width;
  out.pixels.resize(in.pixels.size());
  for (std::uint32_t y = 0; y < in.height; ++y)
    for (std::uint32_t x = 0; x < in.width; ++x) {
      const std::size_t from = (std::size_t{y} * in.width + x) * 4;
      const std::size_t to = (std::size_t{x} * out.width + (in.height - 1 - y)) * 4;
      std::copy_n(in.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(to));
    }
  return out;
}

}  // namespace

std::expected<void, std::string> copy_snapshot(app::Clipboard& clipboard,
                                               const quorsel_core::document::Document& doc,
                                               const geom::PageXf& xf, const geom::Rect& screen) {
  namespace render = quorsel_core::render;
  if (!doc.pdf()) return std::unexpected(std::string("the page cannot be rendered"));
  const float wanted = std::min(2.0f * xf.scale, 8.0f);
  // The renderer may lower the scale for a very large page; the crop follows what it used.
  auto pixels = render::page_pixels(*doc.pdf(), xf.page, wanted);
  if (!pixels) return std::unexpected(pixels.error().message());
  const double s = pixels->scale;

  // The screen corners in the page's unrotated display space.
  const geom::DPoint a = xf.s2d(screen.min()), b = xf.s2d(screen.max());
  const double bw = pixels->width, bh = pixels->height;
  const double x0 = std::clamp(std::min(a.x, b.x) * s, 0.0, bw), x1 = std::clamp(std::max(a.x, b.x) * s, 0.0, bw);
  const double y0 = std::clamp(std::min(a.y, b.y) * s, 0.0, bh), y1 = std::clamp(std::max(a.y, b.y) * s, 0.0, bh);
  if (!(x0 < x1) || !(y0 < y1)) return std::unexpected(std::string("empty snapshot"));
  // Outward to whole pixels, so the picture holds all of the chosen area.
  const auto px0 = static_cast<std::uint32_t>(std::floor(x0)), py0 = static_cast<std::uint32_t>(std::floor(y0));
  const auto px1 = static_cast<std::uint32_t>(std::ceil(x1)), py1 = static_cast<std::uint32_t>(std::ceil(y1));

  // Only the chosen area is rendered: the whole page at up to 8 times its size would hold the
  // window for as long as it takes, for pixels that are thrown away.
  render::RenderOptions options;
  options.scale = static_cast<float>(s);
  options.with_annotations = true;
  auto rendered = render::render_tile(*doc.pdf(), xf.page, options,
                                      render::PixelRect{px0, py0, px1 - px0, py1 - py0});
  if (!rendered) return std::unexpected(rendered.error().message());
  render::Bitmap crop = std::move(*rendered);
  if (crop.width != px1 - px0 || crop.height != py1 - py0 ||
      crop.pixels.size() < std::size_t{crop.width} * crop.height * 4)
    return std::unexpected(std::string("bitmap"));
  for (std::uint32_t turn = 0; turn < (xf.rotation / 90) % 4; ++turn) crop = turn_clockwise(crop);
  return clipboard.set_image(crop.width, crop.height, crop.pixels);
}

}  // namespace tirven::clipboard
