#include "util/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "util/os_error.h"

namespace util {

struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable work_or_close;
  std::deque<std::function<void()>> queue;
  std::size_t idle = 0;
  std::size_t idle_limit = 0;
  bool closing = false;
};

namespace {

// Each worker holds the shared part, so the pool may go while a task still runs.
void serve(const std::shared_ptr<WorkerPool::Shared>& shared, std::function<void()> first) {
  first();
  first = nullptr;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (!shared->queue.empty()) {
      std::function<void()> task = std::move(shared->queue.front());
      shared->queue.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      continue;
    }
    if (shared->closing || shared->idle >= shared->idle_limit) return;
    ++shared->idle;
    shared->work_or_close.wait(lock, [&] { return !shared->queue.empty() || shared->closing; });
    --shared->idle;
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t idle_limit) : shared_(std::make_shared<Shared>()) {
  shared_->idle_limit = idle_limit;
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
  shared_->work_or_close.notify_all();
}

Status WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mutex);
    // Only as many tasks wait in the queue as there are idle workers to take them, so none waits on a
    // busy worker.
    if (shared_->idle > shared_->queue.size()) {
      shared_->queue.push_back(std::move(task));
      shared_->work_or_close.notify_one();
      return {};
    }
  }
  try {
    // Detached: nothing joins a worker; one still busy when the process ends simply ends with it.
    std::thread([shared = shared_, task = std::move(task)]() mutable { serve(shared, std::move(task)); }).detach();
  } catch (const std::system_error& e) {
    return Error{os_error_text(e.code().value())};
  }
  return {};
}

std::size_t WorkerPool::idle_workers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle;
}

WorkerPool& shared_worker_pool() {
  // Never destroyed: workers may still be running at exit.
  static WorkerPool* const pool = new WorkerPool(4);
  return *pool;
}

}  // namespace util
