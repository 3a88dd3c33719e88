#pragma once
// Start-up faults that the test-only executable can force, one per failure path of the start-up; the
// product executable reads no arguments and never has any.

#include <string_view>

namespace shell {

enum class StartupFault { none, thread, context, shell, tray };

/// The fault asked for by "--ktc-fault=<thread|context|shell|tray>" in the test-only build; none otherwise.
StartupFault startup_fault(int argc, char** argv);

}  // namespace shell
