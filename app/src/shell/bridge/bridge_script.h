#pragma once
// The page side of the script bridge: defines `window.korrin` and takes over `window.alert`.

#include <string>
#include <string_view>

namespace shell {

/// Name of the script message handler the page posts to, and of the page's global object.
inline constexpr std::string_view kBridgeName = "korrin";

/// Largest call message the bridge sends or the shell reads, in bytes; a larger call fails in the page.
inline constexpr std::size_t kMaxCallMessage = 1 << 20;

/// The script injected at document start into the main frame of the program's own pages; `api_base` (the file
/// server's base address) is offered to the page as `korrin.apiBase`.
std::string bridge_script(std::string_view api_base);

}  // namespace shell
