#include "shell/startup_faults.h"

namespace shell {

StartupFault startup_fault([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef KTC_WEBDRIVER
  constexpr std::string_view flag = "--ktc-fault=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(flag)) return std::string(argv[i] + flag.size());
#endif
  return {};
}

}  // namespace shell
