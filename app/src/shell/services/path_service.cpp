// Path questions of the page: the well-known folders and pure path arithmetic, no file access.

#include <glib.h>

#include <filesystem>

#include "config/settings.h"
#include "shell/services/service_env.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Maps a folder name from the page to a location from GLib's XDG lookups. The app-specific names
// append the manifest identifier: for identifier "x.y", "appLog" gives <user data dir>/x.y/logs.
// Some names share a place (data and localData, appData and appLocalData). An unknown name gives
// none.
std::optional<fs::path> directory(const ServiceEnv& env, std::string_view name) {
  const std::string id = env.ctx->manifest.identity.identifier;
  // g_get_user_special_dir gives null for a user folder that is not configured. That case becomes
  // none rather than an empty path.
  auto special = [](GUserDirectory d) -> std::optional<fs::path> {
    const char* p = g_get_user_special_dir(d);
    if (!p) return std::nullopt;
    return fs::path(p);
  };
  if (name == "home") return fs::path(g_get_home_dir());
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "data" || name == "localData") return fs::path(g_get_user_data_dir());
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "appConfig") return fs::path(g_get_user_config_dir()) / id;
  if (name == "appData" || name == "appLocalData") return fs::path(g_get_user_data_dir()) / id;
  if (name == "appCache") return fs::path(g_get_user_cache_dir()) / id;
  if (name == "appLog") return fs::path(g_get_user_data_dir()) / id / "logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  return std::nullopt;
}

// Keeps only the string entries of the array at `key`, in order, and skips the others. A missing
// key or a non-array value gives an empty list.
std::vector<std::string> text_list(const json::Value& args, const char* key) {
  std::vector<std::string> out;
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

bool handle_path_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  // `key` only prefixes error texts, e.g. "plugin:path|dirname: missing path".
  const std::string key = "plugin:path|" + std::string(command);
  const auto path = text_arg(args, "path");
  if (command == "resolve_directory") {
    // A missing "directory" argument becomes "", which matches no name, so the reply is "unknown
    // folder".
    auto dir = directory(env, text_arg(args, "directory").value_or(""));
    if (!dir) return reply(util::Error{key + ": unknown folder"}), true;
    auto sub = text_arg(args, "path");
    // A missing or empty path answers the folder itself. Otherwise the path is appended and
    // normalized lexically: home "/home/u" with "a/../b" gives "/home/u/b". An absolute path
    // replaces the folder under std::filesystem's `/`, so "/etc" gives "/etc".
    reply(json::Value((sub && !sub->empty() ? *dir / *sub : *dir).lexically_normal().string()));
    return true;
  }
  if (command == "resolve" || command == "join") {
    std::error_code ec;
    // resolve starts from the working directory; if that cannot be read, the error is ignored and
    // the path stays empty. join starts empty. Each part is appended with `/=`, so an absolute
    // part drops what came before: ["a","/b","c"] gives "/b/c".
    fs::path out = command == "resolve" ? fs::current_path(ec) : fs::path();
    for (const auto& p : text_list(args, "paths")) out /= p;
    reply(json::Value(out.lexically_normal().string()));
    return true;
  }
  using PathQuestion = json::Value (*)(const fs::path&);
  // Each remaining command takes the single "path" argument. Each answer is a capture-less lambda
  // converted to a function pointer, so the table can be static.
  static const std::pair<std::string_view, PathQuestion> questions[] = {
      {"normalize", [](const fs::path& p) { return json::Value(p.lexically_normal().string()); }},
      {"dirname", [](const fs::path& p) { return json::Value(p.parent_path().string()); }},
      {"basename", [](const fs::path& p) { return json::Value(p.filename().string()); }},
      {"extname",
       [](const fs::path& p) {
         const auto ext = p.extension().string();
         // extension() keeps the leading dot, which is dropped here: "a.tar.gz" gives "gz", and
         // "a" or ".bashrc" gives "".
         return json::Value(ext.empty() ? ext : ext.substr(1));
       }},
      {"is_absolute", [](const fs::path& p) { return json::Value(p.is_absolute()); }},
  };
  for (const auto& [name, question] : questions) {
    if (name != command) continue;
    // A known command without a text path answers an error. A command not in the table falls
    // through to false.
    if (!path) return reply(util::Error{key + ": missing path"}), true;
    reply(question(*path));
    return true;
  }
  return false;
}

}  // namespace shell
