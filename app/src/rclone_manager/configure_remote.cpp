#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "rclone_manager/child_process.h"
#include "rclone_manager/remote_config.h"
#include "util/fd.h"
#include "util/lossy_utf8.h"
#include "util/os_error.h"
#include "util/white_space.h"

namespace rclone_manager {

namespace {

util::Error os_error(int errnum) { return util::Error{util::os_error_text(errnum)}; }

// Runs `rclone obscure -`, which reads the password from its standard input: the password never appears on
// a command line. The tool's exit status is not looked at; what it printed is the obscured form.
util::Result<std::string> obscure(const std::string& password) {
  const ChildOutput child = run_child_with_input({rclone_binary(), "obscure", "-"}, password);
  if (child.run.start_error != 0) return os_error(child.run.start_error);
  if (child.run.wait_error != 0) return os_error(child.run.wait_error);
  // The obscured form is ASCII, but the tool's output is trimmed of Unicode white space like any other text.
  return std::string(util::trim_white_space(util::lossy_utf8(child.out)));
}

util::Status write_owner_only(const std::filesystem::path& path, const std::string& content) {
  // Opened without truncation and narrowed to the owner first, so an older, wider file never shows the new
  // content; a new file is owner-only from the start.
  util::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error(errno);
  if (::fchmod(fd.get(), 0600) != 0) return os_error(errno);
  if (::ftruncate(fd.get(), 0) != 0) return os_error(errno);
  std::string_view rest = content;
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd.release()) != 0) return os_error(errno);
  return {};
}

}  // namespace

util::Status configure_remote(const std::string& webdav_url, const std::string& user, const std::string& pass) {
  const std::filesystem::path path = rclone_config_path();
  auto obscured = obscure(pass);
  if (!obscured) return util::Error{obscured.error()};

  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return os_error(ec.value());

  const std::string content = "[" + std::string(REMOTE_NAME) + "]\n" + "type = webdav\n" + "url = " + webdav_url +
                              "\n" + "vendor = other\n" + "user = " + user + "\n" + "pass = " + *obscured + "\n";
  return write_owner_only(path, content);
}

}  // namespace rclone_manager
