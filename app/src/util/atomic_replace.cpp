#include "util/atomic_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "util/os_error.h"
#include "util/write_all.h"

namespace util {

namespace {

/// Creates a new, empty temporary file beside `target`. The name holds the process id and a counter, so
/// that saves running at the same time never share one.
int create_temp_beside(const std::filesystem::path& target, std::filesystem::path& temp) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    temp = target;
    temp += "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    // A leftover of an earlier process with the same id: take the next number.
  }
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path temp;
  const int fd = create_temp_beside(target, temp);
  if (fd < 0) return Error{os_error_text(errno)};

  auto fail = [&](Status failed, bool still_open) {
    if (still_open) ::close(fd);
    ::unlink(temp.c_str());
    return failed;
  };
  if (auto written = write_all(fd, content); !written) return fail(written, true);
  if (::fsync(fd) != 0) return fail(Error{os_error_text(errno)}, true);
  if (::close(fd) != 0) return fail(Error{os_error_text(errno)}, false);
  if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(Error{os_error_text(errno)}, false);
  return {};
}

}  // namespace util
