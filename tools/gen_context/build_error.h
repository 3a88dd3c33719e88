#pragma once

#include <stdexcept>

namespace gen_context {

/// Stops the generator with a message that names the file and the fault; `main` prints it and fails the build.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace gen_context
