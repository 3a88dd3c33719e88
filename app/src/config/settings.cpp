#include "config/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "config/home_dir.h"
#include "util/lossy_utf8.h"
#include "util/os_error.h"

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
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Creates a new, empty temporary file beside `target` with the default permissions of a new file. The
/// name holds the process id and a counter, so that saves running at the same time never share one.
int create_temp_beside(const std::filesystem::path& target, std::filesystem::path& temp) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    temp = target;
    temp += "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    // A leftover of an earlier process with the same id: take the next number.
  }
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

  // Write a temporary file and rename it over the old one, so that a crash or a full disk midway leaves
  // the previous settings in place rather than an empty or partial file.
  std::filesystem::path temp;
  int fd = create_temp_beside(target, temp);
  if (fd < 0) return util::Error{util::os_error_text(errno)};

  auto fail = [&](int errnum, bool still_open) {
    if (still_open) ::close(fd);
    ::unlink(temp.c_str());
    return util::Error{util::os_error_text(errnum)};
  };
  if (!write_all(fd, text)) return fail(errno, true);
  if (::fsync(fd) != 0) return fail(errno, true);
  if (::close(fd) != 0) return fail(errno, false);
  if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(errno, false);
  return {};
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
