#pragma once
// What the application logic needs of the toolkit and the desktop, behind interfaces so that
// the logic runs without a window: the window layer implements them, tests use fakes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tirven::app {

enum class BoxKind { Info, Warning, Error };

struct MessageBox {
  BoxKind kind = BoxKind::Warning;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // in display order
  std::size_t default_button = 0;    // taken by Return
  // Taken by Escape and by closing the box; none leaves closing as a dismissal.
  std::optional<std::size_t> cancel_button;
};

// Native message boxes; showing one blocks until the user answers.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // The index of the chosen button, or none when the box was dismissed.
  virtual std::optional<std::size_t> show(const MessageBox& box) = 0;
};

// The toolkit's wake-up of the user interface.
class Repaint {
 public:
  virtual ~Repaint() = default;
  // Any thread: draw a new frame soon.
  virtual void request() = 0;
  // Draw a new frame within `delay`.
  virtual void request_after(std::chrono::milliseconds delay) = 0;
};

// The GUI toolkit's services that logic outside the drawing code relies on.
class Toolkit : public Repaint {
 public:
  // The current frame's input time: seconds since the GUI started. UI thread only; takes the
  // toolkit's lock for the read, so callers must not hold it.
  virtual double input_time() = 0;
  // Whether the application's window has the keyboard focus. UI thread.
  virtual bool focused() = 0;
  // Asks the desktop to draw the user's eye to the window without taking the focus (news
  // arrived while he works elsewhere). UI thread.
  virtual void request_attention() = 0;
};

// The desktop's clipboard. Nothing is partly copied: a failure leaves the clipboard as it was.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void set_text(const std::string& text) = 0;
  // Straight RGBA, width × height × 4 bytes; the error says why the desktop refused it.
  virtual std::expected<void, std::string> set_image(std::uint32_t width, std::uint32_t height,
                                                     const std::vector<std::uint8_t>& rgba) = 0;
  // The clipboard's text; none when it holds none or cannot be read.
  virtual std::optional<std::string> text() { return std::nullopt; }
  // The clipboard's picture as the bytes of a PNG file; none when it holds no picture or
  // cannot be read (no clipboard program installed, none answering in time). UI thread; may
  // block for a few seconds.
  virtual std::optional<std::vector<std::uint8_t>> image_png() { return std::nullopt; }
};

// One entry of a file dialog's type list, e.g. {"PDF", {"pdf"}}; extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Native open, save and folder panels; each blocks until the user answers.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen files; empty when the user cancelled.
  virtual std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>& filters,
                                                        bool multiple) = 0;
  // The same panel under its own title ("Attach File"); a panel that cannot be titled shows
  // the plain one.
  virtual std::vector<std::filesystem::path> open_files_titled(const std::string& title,
                                                               const std::vector<FileFilter>& filters,
                                                               bool multiple) {
    (void)title;
    return open_files(filters, multiple);
  }
  // The chosen target, proposed as `default_name`; none when the user cancelled.
  virtual std::optional<std::filesystem::path> save_file(const std::string& default_name,
                                                         const std::vector<FileFilter>& filters) = 0;
  // An existing folder chosen in a panel titled `title`; none when the user cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(const std::string& title) = 0;
};

}  // namespace tirven::app
