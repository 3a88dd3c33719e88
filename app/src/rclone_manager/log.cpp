#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "config/settings.h"
#include "rclone_manager/log.h"
#include "util/write_all.h"

namespace rclone_manager::log {

void append(std::string_view text) {
  const std::string path = (config::app_data_dir() / "sync.log").string();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  std::string entry;
  entry.reserve(text.size() + 24);
  entry.append("[").append(stamp).append("] ").append(text).append("\n");

  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per entry, so that entries of two engines writing at once stay whole. A failed write is
  // not reported: the log never stops a pass.
  (void)util::write_all(fd, entry);
  ::close(fd);
}

}  // namespace rclone_manager::log
