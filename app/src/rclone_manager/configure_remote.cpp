
#include <filesystem>
#include <string>
#include <string_view>

#include "rclone_manager/child_process.h"
#include "rclone_manager/credential_text.h"
#include "rclone_manager/remote_config.h"
#include "util/create_folders.h"
#include "util/utf8.h"
#include "util/os_error.h"
#include "util/owner_only_file.h"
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

}  // namespace

util::Status configure_remote(const std::string& webdav_url, const std::string& user, const std::string& pass) {
  if (auto status = check_storage_credential(user, pass); !status) return status;
  const std::filesystem::path path = rclone_config_path();
  auto obscured = obscure(pass);
  if (!obscured) return util::Error{obscured.error()};

  if (auto made = util::create_dir_all(path.parent_path().string()); !made) return made;

  const std::string content = "[" + std::string(REMOTE_NAME) + "]\n" + "type = webdav\n" + "url = " + webdav_url +
                              "\n" + "vendor = other\n" + "user = " + user + "\n" + "pass = " + *obscured + "\n";
  return util::write_owner_only(path, content);
}

}  // namespace rclone_manager
