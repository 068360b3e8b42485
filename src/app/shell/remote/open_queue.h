#pragma once
// Documents the desktop hands to the running application (on macOS, the open-documents event
// at launch and while it runs): queued from wherever they arrive and opened at the next frame
// on the UI thread, through the same opener as File > Open, without open parameters.
// On Linux nothing feeds the queue: file managers start `tirven FILE...`, which reaches the
// running instance by the second-launch hand-off.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

namespace tirven::app {
class QuorselApp;
class Toolkit;
}  // namespace tirven::app

namespace tirven::open_queue {

// Paths waiting to be opened, and the toolkit that wakes the UI for them.
class Queue {
 public:
  // Appends the paths in order and asks for a frame once a frame has attached the toolkit.
  // An empty list does nothing. Any thread.
  void push(const std::vector<std::filesystem::path>& paths);
  // Everything waiting, in arrival order; the queue is left empty.
  std::vector<std::filesystem::path> take();
  // The first toolkit given stays: later calls change nothing. It must outlive the queue's
  // last push.
  void attach(app::Toolkit* toolkit);

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
  std::atomic<app::Toolkit*> toolkit_{nullptr};
};

// The process's queue.
Queue& pending();

// Queues paths on the process's queue.
void queue(const std::vector<std::filesystem::path>& paths);

// Per frame: attaches the application's toolkit (the first time), then opens every waiting
// path in order with QuorselApp::open_path. The lock is never held while opening.
void frame(Queue& queue, app::QuorselApp& app);
// The same on the process's queue; the extension host calls it every frame.
void frame(app::QuorselApp& app);

namespace mac {
// Registers the open-documents handler with the system. Nothing to register on Linux.
void install();
}  // namespace mac

}  // namespace tirven::open_queue
