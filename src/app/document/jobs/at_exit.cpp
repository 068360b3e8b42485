#include "app/document/jobs/at_exit.h"

#include <algorithm>

#include "app/document/tabs/owned_threads.h"
#include "platform/pdf/parser.h"
#include "share/util/task.h"

namespace tirven::jobs {

bool finish_at_exit(std::chrono::milliseconds bound) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const bool threads = app::detached::wait_all(bound);
  const auto left = std::max(std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()),
                             milliseconds(0));
  const bool tasks = quorsel_share::task::wait_all(left);
  platform::pdf::free_released_documents();
  return threads && tasks;
}

}  // namespace tirven::jobs
