#include "util/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/fd.h"
#include "util/os_error.h"
#include "util/write_all.h"

namespace util {

Status write_owner_only(const std::filesystem::path& path, std::string_view content) {
  // Opened without truncation and narrowed to the owner first, so an older, wider file never shows the new
  // content; a new file is owner-only from the start.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Error{os_error_text(errno)};
  if (::fchmod(fd.get(), 0600) != 0) return Error{os_error_text(errno)};
  if (::ftruncate(fd.get(), 0) != 0) return Error{os_error_text(errno)};
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (::close(fd.release()) != 0) return Error{os_error_text(errno)};
  return {};
}

}  // namespace util
