// The updater's page calls and the relaunch that follows an update. The updater library does the work on a
// thread of its own per call; this file only routes the calls and shapes the replies.

#include "rclone_manager/pass_hold.h"
#include "shell/main_thread.h"
#include "shell/services/service_env.h"
#include "updater/service.h"

namespace shell {
namespace {

// One for the whole run, made at the first call: the program's folder is read from the running executable
// then, before an update can have replaced it.
updater::Service& updater_service(const ServiceEnv& env) {
  const context::AppContext& ctx = *env.ctx;
  static updater::Service service(updater::Settings{ctx.manifest.updater.endpoints, ctx.manifest.updater.pubkey},
                                  ctx.package.version, updater::running_install_target(), updater::Limits{},
                                  env.update_swap);
  return service;
}

util::Result<json::Value> null_or_error(const util::Status& status) {
  if (!status) return util::Error{status.error()};
  return json::Value(nullptr);
}

}  // namespace

bool handle_updater_call(ServiceEnv& env, std::string_view command, const json::Value&, Responder& reply) {
  updater::Service& service = updater_service(env);
  // The page's offer comes back as the arguments of the installing calls; the service installs the offer it
  // found itself, so nothing the page sends can change what is downloaded.
  if (command == "check") {
    run_detached([&service, reply = std::move(reply)] { reply(service.check()); });
  } else if (command == "download_and_install") {
    run_detached([&service, reply = std::move(reply)] { reply(null_or_error(service.download_and_install())); });
  } else if (command == "download") {
    run_detached([&service, reply = std::move(reply)] { reply(null_or_error(service.download())); });
  } else if (command == "install") {
    run_detached([&service, reply = std::move(reply)] { reply(null_or_error(service.install())); });
  } else {
    return false;
  }
  return true;
}

bool handle_process_restart(ServiceEnv& env, const json::Value&, Responder& reply) {
  updater::Service& service = updater_service(env);
  // A pass under way finishes first, while the page goes on showing its status: cut by the new image, it
  // would leave a lock that stops the new image's passes. Only a failed exec comes back, and lets the passes
  // run again.
  run_detached([&service, reply = std::move(reply)] {
    rclone_manager::hold_passes();
    const util::Status restarted = service.restart();
    rclone_manager::release_passes();
    reply(util::Error{restarted.error()});
  });
  return true;
}

}  // namespace shell
