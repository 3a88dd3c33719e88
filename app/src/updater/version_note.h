#pragma once
// The version an executable of this program carries in itself: an ELF note the build writes from the
// application manifest's version, so that the updater can tell, from the file alone and without running it,
// that a staged executable is this program and which version it is.
//
// The note sits in an allocated note section (a PT_NOTE segment of the executable), which stripping keeps:
// owner name "korrin-tarvine-cloud", type 1, the version text (without a terminating zero) as its
// descriptor.

#include <cstdint>
#include <string_view>

namespace updater {

inline constexpr std::string_view kVersionNoteOwner = "korrin-tarvine-cloud";
inline constexpr std::uint32_t kVersionNoteType = 1;

}  // namespace updater

/// Writes the version note for `version`, a string literal of the characters a semantic version may hold
/// (they need no escaping in an assembler string). Use once per executable, at namespace scope, followed
/// by a semicolon.
#define KTC_VERSION_NOTE(version)                                                           \
  __asm__(".pushsection \".note.korrin-tarvine-cloud.version\", \"a\", %note\n"             \
          ".balign 4\n"                                                                     \
          ".long 2f - 1f\n"                                                                 \
          ".long 4f - 3f\n"                                                                 \
          ".long 1\n"                                                                       \
          "1: .asciz \"korrin-tarvine-cloud\"\n"                                            \
          "2: .balign 4\n"                                                                  \
          "3: .ascii \"" version "\"\n"                                                     \
          "4: .balign 4\n"                                                                  \
          ".popsection\n")
