/*
 * Maps the page's dialog calls (message, open, save) to the native dialogs, parenting them to the
 * main window when it exists, and turns the chosen paths into JSON replies.
 */
#include "shell/services/dialog.h"
#include "shell/services/service_env.h"
#include "shell/window/main_window.h"
#include "util/utf8.h"

namespace shell {
namespace {

bool bool_arg(const json::Value& args, const char* key) {
  auto it = args.find(key);
  // A missing key or a non-boolean value such as the string "true" counts as false.
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

GtkMessageType message_type(const std::optional<std::string>& kind) {
  // Any other kind, or none, gives an information box.
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

}  // namespace

// Returns false, without replying, for a command it does not handle.
bool handle_dialog_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  GtkWindow* parent = env.window ? env.window->window() : nullptr;
  if (command == "message") {
    // The page's alert returns at once: the box stays up on its own.
    show_message(parent, text_arg(args, "title").value_or(env.ctx->manifest.identity.product_name),
                 text_arg(args, "message").value_or(""), message_type(text_arg(args, "kind")));
    reply(json::Value(nullptr));
    return true;
  }
  if (command == "open" || command == "save") {
    ChooserRequest request;
    const bool save = command == "save";
    // "save" wins over "directory"; directory only chooses between folder and file selection for
    // "open".
    request.action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                     : bool_arg(args, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
    request.multiple = bool_arg(args, "multiple");
    request.title = text_arg(args, "title").value_or("");
    request.start = text_arg(args, "defaultPath").value_or("");
    // The reply is moved into the callback because the chooser answers after this call returns;
    // "multiple" is copied since the request is a local.
    choose_files(parent, request, [reply = std::move(reply), multiple = request.multiple](std::vector<std::string> chosen) {
      if (chosen.empty()) return reply(json::Value(nullptr));
      // File names are bytes; util::lossy_utf8 turns them into text JSON can carry. With
      // "multiple" set on a save, the reply is an array of one path, since the chooser itself
      // allows one.
      if (!multiple) return reply(json::Value(util::lossy_utf8(chosen.front())));
      json::Value list = json::Value::array();
      for (const auto& c : chosen) list.push_back(util::lossy_utf8(c));
      reply(std::move(list));
    });
    return true;
  }
  return false;
}

}  // namespace shell
