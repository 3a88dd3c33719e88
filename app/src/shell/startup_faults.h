#pragma once
// What the test-only executable reads from its arguments: start-up faults to force, one per failure path of
// the start-up, a folder of test pages, and a moment of an update's folder swap to be killed at. The product executable reads no arguments and has neither.

#include <string>
#include <string_view>

#include "updater/program_folder.h"

namespace shell {

enum class StartupFault { none, thread, context, shell, tray };

/// The fault asked for by "--ktc-fault=<thread|context|shell|tray>" in the test-only build; none otherwise.
StartupFault startup_fault(int argc, char** argv);

/// The folder named by "--ktc-page-dir=<folder>" in the test-only build, whose files the page scheme then
/// serves in place of the embedded ones (tests load pages of their own); empty otherwise.
std::string test_page_dir(int argc, char** argv);

/// For "--ktc-kill-update-at=<staged|between-renames|swapped>" in the test-only build: the process kills itself
/// (SIGKILL, no clean-up of any kind) at that moment of an update's folder swap, as a user's kill would.
/// "--ktc-swap-by-renames" swaps by two renames, as on a file system that cannot exchange folders (implied by
/// "between-renames"). The defaults otherwise.
updater::SwapOptions test_swap_options(int argc, char** argv);

}  // namespace shell
