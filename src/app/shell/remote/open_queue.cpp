#include "app/shell/remote/open_queue.h"

#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/window/ui_services.h"

namespace tirven::open_queue {

void Queue::push(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    paths_.insert(paths_.end(), paths.begin(), paths.end());
  }
  // Before the first frame there is nothing to wake: that frame opens them anyway.
  if (app::Toolkit* toolkit = toolkit_.load()) toolkit->request();
}

std::vector<std::filesystem::path> Queue::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(paths_, {});
}

void Queue::attach(app::Toolkit* toolkit) {
  app::Toolkit* none = nullptr;
  toolkit_.compare_exchange_strong(none, toolkit);
}

Queue& pending() {
  static Queue queue;
  return queue;
}

void queue(const std::vector<std::filesystem::path>& paths) { pending().push(paths); }

void frame(Queue& queue, app::QuorselApp& app) {
  queue.attach(app.toolkit);
  for (const auto& path : queue.take()) app.open_path(path);
}

void frame(app::QuorselApp& app) { frame(pending(), app); }

namespace mac {
void install() {}
}  // namespace mac

}  // namespace tirven::open_queue
