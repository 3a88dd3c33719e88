#pragma once
// The user's home folder, the one input the settings defaults and the data folder take from the account.

#include <filesystem>
#include <optional>

namespace config {

/// The home folder as the OS reports it: HOME when it is set and not empty, otherwise the home folder of the
/// process user's account record; none when neither gives one (an empty record entry counts as none).
std::optional<std::filesystem::path> home_dir();

/// The account-record half of `home_dir`. Tests steer it because they cannot take the home folder out of
/// the account record they run under; nullptr restores the real lookup.
using AccountHomeLookup = std::optional<std::filesystem::path> (*)();
void set_account_home_lookup(AccountHomeLookup lookup);

}  // namespace config
