#include "config/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "config/home_dir.h"
#include "util/atomic_replace.h"
#include "util/fd.h"
#include "util/read_all.h"
#include "util/utf8.h"

namespace config {

namespace {

std::optional<Settings> parse(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  auto fields = json::record_fields(*value, {"remembered_username", "sync_folder", "remote_subpath", "paused",
                                             "autostart_enabled", "folder_confirmed"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto remembered_username = json::optional_text(f[0]);
  auto sync_folder = json::optional_text(f[1]);
  auto remote_subpath = json::required_text(f[2]);
  auto paused = json::required_bool(f[3]);
  auto autostart_enabled = json::required_bool(f[4]);
  auto folder_confirmed = json::required_bool(f[5]);
  if (!remembered_username || !sync_folder || !remote_subpath || !paused || !autostart_enabled ||
      !folder_confirmed) {
    return std::nullopt;
  }
  return Settings{*remembered_username, *sync_folder, *remote_subpath, *paused, *autostart_enabled,
                  *folder_confirmed};
}

/// The whole file, or none when it cannot be opened or read to its end.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  const util::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  auto text = util::read_all(fd.get());
  if (!text) return std::nullopt;
  return std::move(text.value());
}

}  // namespace

Settings Settings::default_() {
  Settings s;
  if (auto home = home_dir()) s.sync_folder = util::lossy_utf8((*home / "Korrin Tarvine Cloud").native());
  s.remote_subpath = "KORRIN-CLOUD-TEST";
  return s;
}

Settings Settings::load() {
  auto text = read_whole(settings_path());
  if (!text) return default_();
  // Invalid UTF-8 needs no check of its own: the strict reader rejects it inside strings, and outside them
  // any byte above 7F is already a syntax error.
  auto parsed = parse(*text);
  return parsed ? std::move(*parsed) : default_();
}

util::Status Settings::save() const {
  const std::string text = json::pretty(to_json(*this));
  const std::filesystem::path target = settings_path();

  // Replaced in one step, so that a crash or a full disk midway leaves the previous settings in place rather
  // than an empty or partial file.
  return util::replace_file_atomically(target, text);
}

json::Value to_json(const Settings& settings) {
  json::Value v = json::Value::object();
  v["remembered_username"] = json::optional_text_value(settings.remembered_username);
  v["sync_folder"] = json::optional_text_value(settings.sync_folder);
  v["remote_subpath"] = settings.remote_subpath;
  v["paused"] = settings.paused;
  v["autostart_enabled"] = settings.autostart_enabled;
  v["folder_confirmed"] = settings.folder_confirmed;
  return v;
}

}  // namespace config
