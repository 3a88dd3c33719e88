// The updater's page calls and the relaunch that follows an update.

#include "shell/services/service_env.h"

namespace shell {

bool handle_updater_call(ServiceEnv&, std::string_view command, const json::Value&, Responder& reply) {
  reply(util::Error{"not supported by this desktop shell: plugin:updater|" + std::string(command)});
  return true;
}

bool handle_process_restart(ServiceEnv&, const json::Value&, Responder& reply) {
  reply(util::Error{"not supported by this desktop shell: plugin:process|restart"});
  return true;
}

}  // namespace shell
