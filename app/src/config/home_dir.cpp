/*
 * Finds the home folder from HOME first, then from the process user's account record, whose lookup
 * tests can replace through an atomic function pointer.
 */
#include "config/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace config {

namespace {

std::optional<std::filesystem::path> account_record_home() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  passwd record{};
  passwd* found = nullptr;
  int rc = 0;
  // getpwuid_r returns ERANGE when the buffer is too small; the buffer starts at the sysconf hint
  // (or 1024) and doubles, 1024, 2048 and onward, until the call fits or the size reaches 1 MiB.
  while ((rc = getpwuid_r(getuid(), &record, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::atomic<AccountHomeLookup> account_home_lookup{nullptr};

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  AccountHomeLookup lookup = account_home_lookup.load();
  return lookup != nullptr ? lookup() : account_record_home();
}

void set_account_home_lookup(AccountHomeLookup lookup) { account_home_lookup.store(lookup); }

}  // namespace config
