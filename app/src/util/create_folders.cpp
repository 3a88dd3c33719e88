#include "util/create_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "util/os_error.h"

namespace util {

namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// errno of the failure, or 0.
int make_all(const std::filesystem::path& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err != ENOENT) {
    // Checked after the attempt rather than before, so a folder made meanwhile by someone else is no error;
    // a file in the way keeps mkdir's own error (EEXIST), not "not a folder".
    return is_folder(path) ? 0 : err;
  }
  std::filesystem::path parent = path.parent_path();
  if (parent == path) return err;
  if (int parent_err = make_all(parent); parent_err != 0) return parent_err;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  return is_folder(path) ? 0 : err;
}

}  // namespace

util::Status create_dir_all(const std::string& path) {
  if (path.find('\0') != std::string::npos) return util::Error{"The path contains a NUL byte"};
  if (int err = make_all(std::filesystem::path(path)); err != 0) return util::Error{util::os_error_text(err)};
  return {};
}

}  // namespace util
