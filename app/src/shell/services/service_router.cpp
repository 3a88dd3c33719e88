/*
 * Routes each "plugin:<service>|<command>" call to its service's handler and answers "not
 * supported" when no handler takes it. It also defines text_arg, which every handler uses to read
 * text arguments.
 */
#include "shell/services/service_env.h"

namespace shell {

// Non-object args, a missing key and a non-string value all give none, so handlers treat them
// alike as missing.
std::optional<std::string> text_arg(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(std::string(key));
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void handle_service_call(ServiceEnv& env, std::string_view key, const json::Value& args, Responder reply) {
  constexpr std::string_view prefix = "plugin:";
  const auto bar = key.find('|');
  // The service is the text between the "plugin:" length and the bar: "plugin:path|join" gives
  // service "path" and command "join". A key with no '|' leaves both empty, so no handler matches.
  const std::string_view service = bar == std::string_view::npos ? "" : key.substr(prefix.size(), bar - prefix.size());
  const std::string_view command = bar == std::string_view::npos ? "" : key.substr(bar + 1);
  using Handler = bool (*)(ServiceEnv&, std::string_view, const json::Value&, Responder&);
  static const std::pair<std::string_view, Handler> table[] = {
      {"event", handle_event_call},       {"dialog", handle_dialog_call}, {"opener", handle_opener_call},
      {"shell", handle_shell_call},       {"process", handle_process_call}, {"updater", handle_updater_call},
      {"autostart", handle_autostart_call}, {"app", handle_app_call},     {"path", handle_path_call},
      {"window", handle_window_call},     {"webview", handle_webview_call},
  };
  // The loop stops at the first handler that takes the command. A handler that returns false has
  // not called `reply`, so the fallback below is the only answer.
  for (const auto& [name, handler] : table)
    if (name == service && handler(env, command, args, reply)) return;
  // Menus, trays, images and resources built by the page have no place in this shell.
  reply(util::Error{"not supported by this desktop shell: " + std::string(key)});
}

}  // namespace shell
