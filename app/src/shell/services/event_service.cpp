// The page's event subscription. Listeners live in the page: the shell sends every event to the window's
// page and the bridge script hands it to the handlers of that name.

#include <atomic>

#include "shell/services/service_env.h"
#include "shell/window/main_window.h"

namespace shell {

bool handle_event_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  static std::atomic<std::int64_t> next_listener{1};
  if (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to") {
    auto event = text_arg(args, "event");
    if (!event || event->empty()) {
      reply(util::Error{"plugin:event|" + std::string(command) + ": missing event name"});
      return true;
    }
    if (command == "listen") {
      reply(json::Value(next_listener++));
      return true;
    }
    if (command != "unlisten" && env.window) {
      auto payload = args.find("payload");
      env.window->bridge().emit(*event, payload == args.end() ? "null" : json::compact(*payload));
    }
    reply(json::Value(nullptr));
    return true;
  }
  return false;
}

}  // namespace shell
