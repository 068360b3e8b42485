#pragma once
// A file that open_path has a job read and check before it opens: kept per window, in the
// order asked for.

#include <filesystem>
#include <memory>

#include "app/document/jobs/jobs.h"

namespace tirven::app {

// The rest of an open once its job is done, and what callers asked to run with its tab (open.cpp).
struct OpenFinish;
struct OpenFollowUps;

struct PendingOpen {
  std::filesystem::path path;
  std::shared_ptr<const jobs::Shared> job;
  // Set once the job is done; run when every open asked for before it has run.
  std::shared_ptr<OpenFinish> ready;
  std::shared_ptr<OpenFollowUps> follow_ups;
};

}  // namespace tirven::app
