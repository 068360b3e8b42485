#pragma once
// A file that open_path has a job read and check before it opens: kept per window, in the
// order asked for.

#include <filesystem>
#include <memory>

#include "app/core/jobs.h"

namespace tirven::app {

// The rest of an open once its job is done (open.cpp).
struct OpenFinish;

struct PendingOpen {
  std::filesystem::path path;
  std::shared_ptr<const jobs::Shared> job;
  // Set once the job is done; run when every open asked for before it has run.
  std::shared_ptr<OpenFinish> ready;
};

}  // namespace tirven::app
