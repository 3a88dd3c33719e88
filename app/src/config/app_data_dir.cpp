#include <cstdlib>

#include "config/home_dir.h"
#include "config/settings.h"
#include "util/create_folders.h"

namespace config {

namespace {

// The per-user data folder of the XDG base directories: XDG_DATA_HOME when it holds an absolute path (a
// relative one is to be ignored), else ".local/share" in the home folder, else the working folder.
std::filesystem::path data_base() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] != '\0') {
    std::filesystem::path base(xdg);
    if (base.is_absolute()) return base;
  }
  if (auto home = home_dir()) return *home / ".local/share";
  return ".";
}

}  // namespace

std::filesystem::path app_data_dir() {
  std::filesystem::path dir = data_base() / "KorrinTarvineCloud";
  // A folder that cannot be made shows up as the failure of the read or write that follows.
  (void)util::create_dir_all(dir.string());
  return dir;
}

std::filesystem::path settings_path() { return app_data_dir() / "settings.json"; }

}  // namespace config
