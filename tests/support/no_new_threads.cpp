#include "support/no_new_threads.h"

#include <unistd.h>

#include <fstream>

namespace testing_support {

namespace {

// Pages mapped by this process now, from /proc/self/statm; 0 when unknown.
unsigned long long mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (!(statm >> pages)) return 0;
  return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

NoNewThreads::NoNewThreads() {
  if (::getrlimit(RLIMIT_AS, &old_) != 0) return;
  const unsigned long long mapped = mapped_bytes();
  if (mapped == 0) return;
  // Room for small allocations, but not for a thread's stack (8 MiB by default).
  rlimit tight = old_;
  tight.rlim_cur = mapped + (2u << 20);
  active_ = ::setrlimit(RLIMIT_AS, &tight) == 0;
}

NoNewThreads::~NoNewThreads() {
  if (active_) ::setrlimit(RLIMIT_AS, &old_);
}

}  // namespace testing_support
