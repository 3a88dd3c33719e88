#pragma once

#include <string>

#include "util/result.h"

namespace util {

/// Creates the folder with every missing parent, new folders with mode 0777 less the umask. A folder that
/// is already there is no error, and the empty path creates nothing and succeeds. On failure the OS's text,
/// e.g. "File exists (os error 17)" for a file standing at the path. A path holding a NUL byte is refused:
/// the OS would see only the part before it and create some other folder.
util::Status create_dir_all(const std::string& path);

}  // namespace util
