// The pool never makes a task wait on another, keeps finished workers for the next tasks, and says so when a
// task could be given to no worker.

#include "util/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/no_new_threads.h"

namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_for_waiting(int n) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Counts finished tasks and the threads they ran on.
class Done {
 public:
  void add() {
    std::lock_guard lock(m_);
    threads_.insert(std::this_thread::get_id());
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, 10s, [&] { return count_ >= n; });
  }
  std::size_t threads() {
    std::lock_guard lock(m_);
    return threads_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  int count_ = 0;
  std::set<std::thread::id> threads_;
};

bool wait_for_idle(const util::WorkerPool& pool, std::size_t n) {
  for (int i = 0; i < 1000; ++i) {
    if (pool.idle_workers() == n) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// First of the file: the stack of a thread that has ended is kept for the next one, which the address-space
// cap cannot refuse.
TEST(WorkerPool, WithoutAnIdleWorkerOrANewThreadTheTaskIsRefused) {
  util::WorkerPool pool(1);
  Done done;
  ASSERT_TRUE(pool.post([&] { done.add(); }).ok());
  ASSERT_TRUE(done.wait_for(1));
  ASSERT_TRUE(wait_for_idle(pool, 1));

  Gate gate;
  std::atomic<bool> ran{false};
  util::Status kept_worker, refused;
  {
    testing_support::NoNewThreads no_threads;
    ASSERT_TRUE(no_threads.active());
    // The idle worker takes this one without a new thread...
    kept_worker = pool.post([&] { gate.wait(); });
    ASSERT_TRUE(gate.wait_for_waiting(1));
    // ...and with it busy, the next cannot be started.
    refused = pool.post([&] { ran = true; });
  }
  EXPECT_TRUE(kept_worker.ok());
  EXPECT_EQ(refused.error(), "Resource temporarily unavailable (os error 11)");
  gate.open();
  // The refused task was dropped, not queued behind the busy worker.
  ASSERT_TRUE(wait_for_idle(pool, 1));
  EXPECT_FALSE(ran);
}

TEST(WorkerPool, BlockedTasksStarveNoOtherTask) {
  util::WorkerPool pool(2);
  Gate gate;
  Done blocked_done;
  // More blocked tasks than idle workers kept: each still gets a worker of its own.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.post([&] {
      gate.wait();
      blocked_done.add();
    }).ok());
  }
  ASSERT_TRUE(gate.wait_for_waiting(5));

  Done done;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(pool.post([&] { done.add(); }).ok());
  EXPECT_TRUE(done.wait_for(200));

  gate.open();
  EXPECT_TRUE(blocked_done.wait_for(5));
  // Only as many workers as the limit stay for later work.
  EXPECT_TRUE(wait_for_idle(pool, 2));
}

TEST(WorkerPool, TasksOneAfterAnotherReuseOneWorker) {
  util::WorkerPool pool(4);
  Done done;
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(pool.post([&] { done.add(); }).ok());
    ASSERT_TRUE(done.wait_for(i));
    ASSERT_TRUE(wait_for_idle(pool, 1));
  }
  EXPECT_EQ(done.threads(), 1u);
}

}  // namespace
