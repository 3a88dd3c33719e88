#pragma once
// What the test-only executable reads from its arguments: start-up faults to force, one per failure path of
// the start-up, and a folder of test pages. The product executable reads no arguments and has neither.

#include <string>
#include <string_view>

namespace shell {

enum class StartupFault { none, thread, context, shell, tray };

/// The fault asked for by "--ktc-fault=<thread|context|shell|tray>" in the test-only build; none otherwise.
StartupFault startup_fault(int argc, char** argv);

/// The folder named by "--ktc-page-dir=<folder>" in the test-only build, whose files the page scheme then
/// serves in place of the embedded ones (tests load pages of their own); empty otherwise.
std::string test_page_dir(int argc, char** argv);

}  // namespace shell
