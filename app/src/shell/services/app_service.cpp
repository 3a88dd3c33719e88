// The page's questions about the application itself, answered from the application context.

#include "shell/services/service_env.h"

namespace shell {

/// The version of this desktop shell, which the app service reports beside the application's own.
inline constexpr const char* kShellVersion = "1.0.0";

bool handle_app_call(ServiceEnv& env, std::string_view command, const json::Value&, Responder& reply) {
  const auto& identity = env.ctx->manifest.identity;
  if (command == "version") return reply(json::Value(identity.version)), true;
  if (command == "name") return reply(json::Value(identity.product_name)), true;
  if (command == "shell_version") return reply(json::Value(kShellVersion)), true;
  if (command == "identifier") return reply(json::Value(identity.identifier)), true;
  // Installed from a folder by the program's own installer, not from one of the known package kinds.
  if (command == "bundle_type") return reply(json::Value(nullptr)), true;
  if (command == "supports_multiple_windows") return reply(json::Value(false)), true;
  if (command == "register_listener" || command == "remove_listener") return reply(json::Value(nullptr)), true;
  return false;
}

}  // namespace shell
