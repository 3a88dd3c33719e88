/*
 * Answers the page's enable, disable and is_enabled calls for start at login, doing the file work
 * on a detached worker and replying from there.
 */
#include "shell/main_thread.h"
#include "shell/services/autostart.h"
#include "shell/services/service_env.h"
#include "util/executable_dir.h"

namespace shell {

bool handle_autostart_call(ServiceEnv& env, std::string_view command, const json::Value&, Responder& reply) {
  if (command != "enable" && command != "disable" && command != "is_enabled") return false;
  const auto& identity = env.ctx->manifest.identity;
  // The command view, identity strings and reply are copied or moved into the task, since it
  // outlives this call and must own what it touches.
  run_detached([command = std::string(command), id = identity.identifier, name = identity.product_name,
                reply = std::move(reply)] {
    if (command == "is_enabled") return reply(json::Value(autostart_enabled(id)));
    // Only enable and disable need the executable path; is_enabled has already replied.
    const auto exe = util::executable_path();
    if (!exe) return reply(util::Error{"cannot find the program's own executable"});
    auto status = command == "enable" ? enable_autostart(id, name, autostart_program(*exe)) : disable_autostart(id);
    reply(status ? util::Result<json::Value>(json::Value(nullptr)) : util::Error{status.error()});
  });
  return true;
}

}  // namespace shell
