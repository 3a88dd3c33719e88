#pragma once

#include <string>

namespace util {

/// The OS's text for an error number in the program's one form: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace util
