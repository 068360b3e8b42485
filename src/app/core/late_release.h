#pragma once
// Letting go of large objects off the UI thread.

#include <memory>

namespace tirven::late_release {

// Drops `last` on a background thread. When it is the last reference to a document, the
// parsed objects of a large file take a visible pause to tear down (about 200 ms for a
// 6,000-page manual whose every page dictionary was read at opening). Queued objects are
// dropped in order; the queue is drained at process exit, and a child process after fork
// drops them at once.
void release(std::shared_ptr<const void> last);

// Blocks until everything queued before the call has been dropped.
void drain();

}  // namespace tirven::late_release
