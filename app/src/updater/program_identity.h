#pragma once
// Whether a staged executable is this program, and of which version, read from the file alone. A package
// signed by the right key can still carry the wrong file (a library, another tool, an older build under a
// newer name): each starts on this machine, and installing one would leave a program that never starts
// again, or one that is not the version the update offered.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

struct ProgramIdentity {
  /// A position-independent ELF object without a program interpreter: something to load, not to run.
  bool shared_library = false;
  /// The version note's text (see version_note.h); none when the file carries no such note.
  std::optional<std::string> version;
};

/// Reads the ELF header, program headers and note segments of `file` (64-bit, this machine's byte order),
/// with every offset and size checked against the file. Fails when the file cannot be read or its headers
/// do not hold together; the error says why.
util::Result<ProgramIdentity> read_program_identity(const std::filesystem::path& file);

/// Succeeds when the program `executable_name` in `staged` is this program of `offered_version`. Fails
/// with "the update's program NAME is a shared library, not a program", "… is another program, not Korrin
/// Tarvine Cloud", or "… is version X, not the offered Y".
util::Status check_program_identity(const std::filesystem::path& staged, std::string_view executable_name,
                                    std::string_view offered_version);

}  // namespace updater
