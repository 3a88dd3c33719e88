/*
 * Reads the test-only flags from the command line, but only when built with KTC_WEBDRIVER;
 * otherwise each function ignores its arguments and returns the default: no fault, an empty
 * folder, or untouched swap options. Each scan starts at argv[1], past the program name.
 */
#include "shell/startup_faults.h"

#include <signal.h>

namespace shell {

StartupFault startup_fault([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef KTC_WEBDRIVER
  constexpr std::string_view flag = "--ktc-fault=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The first recognised fault flag wins; a flag with an unknown value is skipped, and the scan
    // goes on.
    if (!arg.starts_with(flag)) continue;
    const auto which = arg.substr(flag.size());
    if (which == "thread") return StartupFault::thread;
    if (which == "context") return StartupFault::context;
    if (which == "shell") return StartupFault::shell;
    if (which == "tray") return StartupFault::tray;
  }
#endif
  return StartupFault::none;
}

}  // namespace shell

namespace shell {

std::string test_page_dir([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef KTC_WEBDRIVER
  constexpr std::string_view flag = "--ktc-page-dir=";
  // The first page-dir flag wins; "--ktc-page-dir=" with nothing after it gives an empty string,
  // the same as no flag.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(flag)) return std::string(argv[i] + flag.size());
#endif
  return {};
}

}  // namespace shell

namespace shell {

updater::SwapOptions test_swap_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  updater::SwapOptions options;
#ifdef KTC_WEBDRIVER
  constexpr std::string_view kill_flag = "--ktc-kill-update-at=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ktc-swap-by-renames") options.exchange = false;
    if (!arg.starts_with(kill_flag)) continue;
    const auto which = arg.substr(kill_flag.size());
    updater::SwapPoint point = updater::SwapPoint::staged;
    if (which == "between-renames") {
      point = updater::SwapPoint::between_renames;
      // A stop between renames can only happen when swapping by renames, so this value turns
      // exchange off too.
      options.exchange = false;
    } else if (which == "swapped") {
      point = updater::SwapPoint::swapped;
    } else if (which != "staged") {
      // An unknown kill point leaves any earlier continue_at in place.
      continue;
    }
    // A later valid kill flag replaces an earlier one; at every other point the callback returns
    // true and the swap goes on.
    options.continue_at = [point](updater::SwapPoint at) {
      if (at == point) ::raise(SIGKILL);
      return true;
    };
  }
#endif
  return options;
}

}  // namespace shell
