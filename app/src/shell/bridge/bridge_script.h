#pragma once
// The page side of the script bridge: defines `window.korrin` and takes over `window.alert`.

#include <string>
#include <string_view>

namespace shell {

/// Name of the script message handler, and of the page's global object.
inline constexpr std::string_view kBridgeName = "korrin";

/// The script world of the message handler. Pages' own scripts never run in it, so no frame's script can
/// reach the handler; only the relay below, injected into the main frame of the program's own pages, does.
inline constexpr std::string_view kBridgeWorld = "korrin-bridge";

/// The DOM event by which `window.korrin` hands a call message to the relay (a text in `detail`).
inline constexpr std::string_view kCallEvent = "korrin-bridge-call";

/// Largest call message the bridge sends or the shell reads, in bytes; a larger call fails in the page.
inline constexpr std::size_t kMaxCallMessage = 1 << 20;

/// The script injected at document start into the main frame of the program's own pages; `api_base` (the file
/// server's base address) is offered to the page as `korrin.apiBase`.
std::string bridge_script(std::string_view api_base);

/// The relay, injected at document start into the bridge world of the same frame: it passes each call
/// message of the main frame's own window to the handler.
std::string bridge_relay_script();

}  // namespace shell
