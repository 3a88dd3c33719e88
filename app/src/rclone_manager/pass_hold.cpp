#include "rclone_manager/pass_hold.h"

#include <condition_variable>
#include <mutex>

namespace rclone_manager {

namespace {

struct Passes {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned under_way = 0;
  bool held = false;
};

Passes& passes() {
  static Passes p;
  return p;
}

}  // namespace

void hold_passes() {
  Passes& p = passes();
  std::unique_lock lock(p.mutex);
  // A second hold waits for the first to be released: only one restart at a time holds the passes.
  p.changed.wait(lock, [&] { return !p.held; });
  p.held = true;
  p.changed.wait(lock, [&] { return p.under_way == 0; });
}

void release_passes() {
  Passes& p = passes();
  {
    std::lock_guard lock(p.mutex);
    p.held = false;
  }
  p.changed.notify_all();
}

PassTurn::PassTurn() {
  Passes& p = passes();
  std::unique_lock lock(p.mutex);
  p.changed.wait(lock, [&] { return !p.held; });
  ++p.under_way;
}

PassTurn::~PassTurn() {
  Passes& p = passes();
  {
    std::lock_guard lock(p.mutex);
    --p.under_way;
  }
  p.changed.notify_all();
}

}  // namespace rclone_manager
