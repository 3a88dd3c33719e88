/*
 * Scratch state for tests. TempDir makes a unique folder with mkdtemp and deletes it on
 * destruction. EnvGuard sets or unsets one environment variable and restores the earlier state
 * when destroyed. ScopedHome combines the two to point HOME and the XDG folders into a temporary
 * folder. read_file and write_file move whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ktc-test.XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern buffer becomes the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every filesystem call below takes an error_code, so the destructor never throws.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
  }
  // The iterator does not visit the root itself, so its permissions are widened separately before
  // removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

EnvGuard::EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is copied before setenv, because getenv's pointer may not survive the change;
  // with no old value the destructor unsets the variable.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// Members are built in declaration order, so dir_ exists before the guards read its path.
ScopedHome::ScopedHome()
    : home_("HOME", dir_.path().string()),
      data_("XDG_DATA_HOME", (dir_.path() / ".local/share").string()),
      cache_("XDG_CACHE_HOME", (dir_.path() / ".cache").string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / ".config").string()) {}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  // Missing parent folders are created first, and the write replaces any earlier content.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace testing_support
