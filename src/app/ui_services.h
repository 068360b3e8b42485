#pragma once
// What the application logic needs of the toolkit and the desktop, behind interfaces so that
// the logic runs without a window: the window layer implements them, tests use fakes.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tirven::app {

enum class BoxKind { Info, Warning, Error };

struct MessageBox {
  BoxKind kind = BoxKind::Warning;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // in display order; the first is the default
};

// Native message boxes; showing one blocks until the user answers.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // The index of the chosen button, or none when the box was dismissed.
  virtual std::optional<std::size_t> show(const MessageBox& box) = 0;
};

}  // namespace tirven::app
