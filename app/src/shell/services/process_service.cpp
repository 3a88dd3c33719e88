/*
 * Answers the process service: "restart" goes to the updater's relaunch, and "exit" ends the
 * program through env.exit with the page's integer code, or 0 by default.
 */
#include "shell/services/service_env.h"

namespace shell {

bool handle_process_restart(ServiceEnv& env, const json::Value& args, Responder& reply);

bool handle_process_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  if (command == "restart") return handle_process_restart(env, args, reply);
  if (command != "exit") return false;
  int code = 0;
  // Only an integer "code" in an object is used. A missing key, any other type or non-object args
  // all keep 0.
  if (auto it = args.find("code"); args.is_object() && it != args.end() && it->is_number_integer())
    code = static_cast<int>(it->get<std::int64_t>());
  env.exit(code);
  return true;
}

}  // namespace shell
