#pragma once
// The one owner of a file descriptor: closed when the owner goes, unless released first.

#include <unistd.h>

namespace util {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  /// The descriptor; negative when none is held.
  int get() const { return fd_; }
  /// Closes the descriptor held, if any, and holds `fd` instead. A failed close is not reported: use
  /// `release` and close it yourself where that matters.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Hands the descriptor to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace util
