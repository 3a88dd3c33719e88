#pragma once
// Makes starting a thread fail in this process for the guard's lifetime, the way a system out of resources
// does: the address space is capped just above what is mapped now, so no new thread stack fits. Child
// processes started meanwhile inherit the cap, which small programs (a shell script) stay well within.

#include <sys/resource.h>

namespace testing_support {

class NoNewThreads {
 public:
  NoNewThreads();
  ~NoNewThreads();
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  /// False when the cap could not be set; the test should then not rely on it.
  bool active() const { return active_; }

 private:
  rlimit old_{};
  bool active_ = false;
};

}  // namespace testing_support
