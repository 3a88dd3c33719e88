/*
 * Writes, removes and checks a per-user XDG autostart entry. The entry path comes from the
 * environment, the launched program from the executable's place in the installed layout, and the
 * entry text from quoting that program for the "Exec" key. Writing goes through a temporary file
 * and a rename, so the entry is always either the old text or the new one.
 */
#include "shell/services/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "util/os_error.h"

namespace shell {
namespace {

// The installed layout's names; packaging/install.cmake lays them out.
constexpr const char* kProgramFolderName = "korrin-tarvine-cloud";
constexpr const char* kLauncherName = "korrin-tarvine-cloud";

// Desktop entry "Exec" quoting: the whole path in double quotes, with the characters that stay special inside
// them escaped, and "%" doubled so that no field code is seen.
std::string quote_exec(const std::string& path) {
  // Backslash becomes four backslashes (doubled once for Exec quoting, again for desktop-entry
  // string escaping), and `"`, backquote and `$` get two before them; for example /a$b%c becomes
  // "/a\\$b%%c".
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\') {
      out += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Values of a desktop entry are single lines.
std::string one_line(std::string text) {
  // A newline in the name or path would end the key and start a line of its own.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

std::filesystem::path autostart_entry_path(const std::string& identifier) {
  std::filesystem::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over, as the XDG rules require; with HOME unset
  // too, the path is relative to the working folder.
  if (xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    config = std::filesystem::path(home ? home : ".") / ".config";
  }
  return config / "autostart" / (identifier + ".desktop");
}

std::filesystem::path autostart_program(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  // For example /usr/lib/korrin-tarvine-cloud/app gives /usr/bin/korrin-tarvine-cloud, but only if
  // that is a regular file (symlinks followed); any other layout keeps the executable.
  if (folder.filename() != kProgramFolderName || folder.parent_path().filename() != "lib") return executable;
  const auto launcher = folder.parent_path().parent_path() / "bin" / kLauncherName;
  std::error_code ec;
  return std::filesystem::is_regular_file(launcher, ec) ? launcher : executable;
}

std::string autostart_entry(const std::string& name, const std::filesystem::path& executable) {
  return "[Desktop Entry]\nType=Application\nName=" + one_line(name) + "\nExec=" + quote_exec(one_line(executable)) +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

util::Status enable_autostart(const std::string& identifier, const std::string& name,
                              const std::filesystem::path& executable) {
  const auto path = autostart_entry_path(identifier);
  std::error_code ec;
  // Its error is not checked here: a missing folder shows up as the temporary file failing to open
  // below.
  std::filesystem::create_directories(path.parent_path(), ec);
  const auto temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << autostart_entry(name, executable);
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return util::Error{"cannot write " + temp};
    }
  }
  // The rename replaces an existing entry in one step, so a reader never sees a half-written file;
  // on failure the temporary file is removed.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(temp.c_str());
    return util::Error{"cannot write " + path.string() + ": " + util::os_error_text(err)};
  }
  return {};
}

util::Status disable_autostart(const std::string& identifier) {
  const auto path = autostart_entry_path(identifier);
  // A missing entry counts as already disabled, so disabling twice succeeds.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    return util::Error{"cannot remove " + path.string() + ": " + util::os_error_text(errno)};
  return {};
}

bool autostart_enabled(const std::string& identifier) {
  std::ifstream in(autostart_entry_path(identifier));
  if (!in) return false;
  std::string line;
  // Only these exact lines switch the entry off; a missing or unreadable file reads as disabled.
  while (std::getline(in, line))
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return true;
}

}  // namespace shell
