#pragma once
// The end of the program's background work. The threads nothing joins (jobs, searches, the
// sharing library's tasks) may hold the last reference to a document; only the main thread
// frees documents, so what they let go of is freed once they have stopped.

#include <chrono>

namespace tirven::jobs {

// Main thread only, once the application state is gone (its jobs cancelled): waits up to
// `bound` in all for those threads, then frees the documents let go of by then. False when
// one still ran at the bound.
bool finish_at_exit(std::chrono::milliseconds bound);

}  // namespace tirven::jobs
