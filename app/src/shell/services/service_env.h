#pragma once
// What the window shell's services reach while they answer the page. Lives on the GTK thread for the whole
// run; the window is null until it has been created.

#include <functional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "context/app_context.h"
#include "json/json.h"
#include "shell/bridge/bridge.h"
#include "updater/program_folder.h"

namespace shell {

class MainWindow;

struct ServiceEnv {
  const context::AppContext* ctx = nullptr;
  MainWindow* window = nullptr;
  /// Ends the program with the status, at once.
  std::function<void(int)> exit;
  /// How an update swaps the program folder in (the defaults but in the test-only build).
  updater::SwapOptions update_swap;
};

/// Answers one service call that the grant allowed, on the GTK thread: `key` is "plugin:<service>|<command>".
/// Work that waits or touches files or processes runs on a worker thread; `reply` is called exactly once,
/// from any thread. An allowed command that this shell does not offer answers
/// "not supported by this desktop shell: <key>".
void handle_service_call(ServiceEnv& env, std::string_view key, const json::Value& args, Responder reply);

// One handler per service; each returns false, leaving `reply` uncalled, for a command it does not know.
bool handle_event_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_dialog_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_opener_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_shell_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_process_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_updater_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_autostart_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_app_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_path_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_window_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);
bool handle_webview_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply);

/// The text argument `key` of a service call; none when missing or not a text.
std::optional<std::string> text_arg(const json::Value& args, std::string_view key);

}  // namespace shell
