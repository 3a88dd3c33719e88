/*
 * Mounts a tmpfs of a set size over a test folder so writes really run out of space. mount first
 * moves the process into its own private mount namespace (done once), then mounts. resize remounts
 * the same point with a new size, and the byte queries read statvfs of that point. All of them act
 * on where_, which is set only by a successful mount.
 */
#include "support/small_file_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

namespace {

// Reads errno when called, so it must come straight after the failing system call.
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Once per process: a mount namespace of its own whose mounts do not propagate back to the machine's.
std::string own_mount_namespace() {
  // The lambda runs once per process, so a failed unshare is reported again to every later mount
  // rather than retried.
  static const std::string outcome = [] {
    if (unshare(CLONE_NEWNS) != 0) return failed("cannot make a mount namespace of the test's own");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("cannot make mounts private");
    return std::string();
  }();
  return outcome;
}

}  // namespace

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unmounts lazily, so files still open under the mount do not keep the detach from
  // happening; an object never mounted does nothing.
  if (!where_.empty()) umount2(where_.c_str(), MNT_DETACH);
}

std::string SmallFileSystem::mount(const std::filesystem::path& where, std::uint64_t bytes) {
  if (std::string why = own_mount_namespace(); !why.empty()) return why;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("ktc-small", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return failed("cannot mount a tmpfs on " + where.string());
  }
  where_ = where;
  return {};
}

std::string SmallFileSystem::resize(std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return failed("cannot resize the tmpfs on " + where_.string());
  }
  return {};
}

std::uint64_t SmallFileSystem::used_bytes() const {
  struct statvfs v {};
  statvfs(where_.c_str(), &v);
  // Blocks in use times the fragment size: for example, 100 blocks with 60 free at 4096 bytes each
  // give 40 × 4096 = 163840 bytes.
  return std::uint64_t{v.f_blocks - v.f_bfree} * v.f_frsize;
}

std::uint64_t SmallFileSystem::free_bytes() const {
  struct statvfs v {};
  statvfs(where_.c_str(), &v);
  return std::uint64_t{v.f_bavail} * v.f_frsize;
}

}  // namespace testing_support
