#pragma once
// Publishes the windows' accessibility trees to the desktop's accessibility service (AT-SPI
// over D-Bus), which the GUI toolkit does not do: one ATK object per node, kept in step with
// each frame's tree and exported by the ATK bridge of at-spi2. Objects keep their identity
// from frame to frame (a reader's references stay valid) and events go out only on change.
// Main thread only, but for Bridge::start's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gui/access_tree.h"

struct _AtkObject;

namespace tirven::platform::gui::access {

// The ATK objects of the windows' trees under one application object, whether or not they
// are exported.
class Mirror {
 public:
  explicit Mirror(std::string app_name);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  // Brings the objects in line with `windows` (a window left out is gone), emitting the
  // events of what changed.
  void update(std::span<const Window> windows);
  // The application object, parent of one object per window.
  _AtkObject* root() const;
  // The object of a node; null when the last update had none.
  _AtkObject* object(std::uint64_t window, std::uint64_t node) const;
  // The presses readers asked for since the last call, oldest first.
  std::vector<Press> take_presses();
  // Called when a reader asks for a press.
  void on_press(std::function<void()> asked);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class Bridge {
 public:
  struct Hooks {
    std::function<void()> wake;   // any thread: call pump soon; no frame is needed
    std::function<void()> frame;  // main thread: a frame is wanted (a reader pressed a control)
  };
  // Looks for the desktop's accessibility service on a thread of its own and returns at once:
  // start-up never waits on D-Bus. Without a session bus, or with accessibility turned off
  // there, nothing is exported and nothing more happens.
  static std::unique_ptr<Bridge> start(std::string app_name, Hooks hooks);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Whether readers may look: then the application hands its trees to update each frame.
  bool exporting() const;
  // Answers the readers' requests that came in, without blocking; sets the bridge up once the
  // service was found.
  void pump();
  void update(std::span<const Window> windows);
  std::vector<Press> take_presses();

  struct Impl;

 private:
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirven::platform::gui::access
