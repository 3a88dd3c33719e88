#pragma once
// A pool of worker threads that never makes a task wait for another: a task goes to an idle worker, or to a
// new one when every worker is busy. A task that blocks for good (a folder picker left open) therefore holds
// only its own worker, while the workers kept between bursts spare the cost of a thread per task.

#include <cstddef>
#include <functional>
#include <memory>

#include "util/result.h"

namespace util {

class WorkerPool {
 public:
  /// `idle_limit`: how many workers stay waiting for work once their task is done; the others end.
  explicit WorkerPool(std::size_t idle_limit);
  /// Idle workers end; busy ones finish their task first. Nothing waits for them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Starts `task` at once on an idle worker or a new thread; never waits for a running task. Fails with the
  /// system's reason when no worker was idle and no thread could be started; `task` is then destroyed
  /// without running. Safe from any thread. `task` must not throw.
  Status post(std::function<void()> task);

  /// Workers now waiting for work (for tests).
  std::size_t idle_workers() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

/// The program's one pool (four idle workers kept): the page's command calls and the shell's short tasks.
/// Lives until the process ends.
WorkerPool& shared_worker_pool();

}  // namespace util
