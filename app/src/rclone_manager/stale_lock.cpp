#include "rclone_manager/stale_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "rclone_manager/log.h"
#include "util/fd.h"
#include "util/os_error.h"
#include "util/read_all.h"
#include "util/white_space.h"

namespace rclone_manager {

namespace {

// At most this much of a file is read: a lock holds a process id, anything longer is not a lock.
constexpr std::size_t kMaxReadBytes = 64;
// A process's status line: its name (at most 16 bytes, in brackets) comes before the state.
constexpr std::size_t kMaxStatBytes = 4096;

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max = kMaxReadBytes) {
  const util::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::nullopt;
  auto text = util::read_all(fd.get(), max);
  if (!text) return std::nullopt;
  return std::move(text.value());
}

std::optional<pid_t> parse_pid(std::string_view text) {
  text = util::trim_white_space(text);
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool has_lock_shape(const std::filesystem::path& lock) {
  std::error_code ec;
  return lock.is_absolute() && lock.extension() == ".lck" && lock.parent_path().filename() == "bisync" &&
         std::filesystem::symlink_status(lock, ec).type() == std::filesystem::file_type::regular;
}

// A process that has ended but not been reaped yet (a zombie) still has its id and its name; its parent may
// never reap it (a pass under way when the program replaced its image), so it counts as ended.
bool has_ended(pid_t pid) {
  const auto stat = read_small_file("/proc/" + std::to_string(pid) + "/stat", kMaxStatBytes);
  if (!stat) return false;
  const auto close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (stat->at(close + 2) == 'Z' || stat->at(close + 2) == 'X');
}

}  // namespace

std::optional<std::filesystem::path> prior_lock_path(std::string_view line) {
  // The tool's final line carries its date and time but no level; a line naming a file has a level, so a
  // file name holding these words can never match here.
  constexpr std::size_t kStampLength = std::string_view("YYYY/MM/DD HH:MM:SS ").size();
  constexpr std::string_view kFound = "Failed to bisync: prior lock file found: ";
  if (line.size() <= kStampLength || line.substr(kStampLength, kFound.size()) != kFound) return std::nullopt;
  return std::filesystem::path(line.substr(kStampLength + kFound.size()));
}

LockOwner lock_owner(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return LockOwner::gone;
  if (has_ended(pid)) return LockOwner::gone;
  const auto comm = read_small_file("/proc/" + std::to_string(pid) + "/comm");
  if (!comm) return ::kill(pid, 0) != 0 && errno == ESRCH ? LockOwner::gone : LockOwner::unknown;
  return util::trim_white_space(*comm) == "rclone" ? LockOwner::rclone : LockOwner::other_program;
}

bool remove_stale_lock(const std::filesystem::path& lock) {
  const auto content = has_lock_shape(lock) ? read_small_file(lock) : std::nullopt;
  const auto pid = content ? parse_pid(*content) : std::nullopt;
  if (!pid) {
    log::append("prior lock file " + lock.string() + " is not a lock of the sync engine; left alone");
    return false;
  }
  const std::string owner = "process " + std::to_string(*pid);
  const LockOwner holder = lock_owner(*pid);
  if (holder == LockOwner::rclone) {
    log::append("prior lock file " + lock.string() + " belongs to the running sync engine " + owner + "; left alone");
    return false;
  }
  if (holder == LockOwner::unknown) {
    log::append("prior lock file " + lock.string() + " belongs to " + owner + ", which cannot be inspected; left alone");
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(lock, ec);
  if (ec) {
    log::append("could not remove stale lock file " + lock.string() + ": " + util::os_error_text(ec.value()));
    return false;
  }
  log::append("removed stale lock file " + lock.string() + " of " + owner +
              (holder == LockOwner::gone ? ", which has ended" : ", which is no longer the sync engine"));
  return true;
}

}  // namespace rclone_manager
