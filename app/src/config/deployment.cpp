/*
 * Keeps the deployment in force as one process-wide value behind a mutex, holding the build's
 * defaults until install_deployment replaces it; deployment() hands out copies. load_deployment
 * overlays a strict JSON file on the defaults key by key, and refuses a wrong type, a malformed
 * credential or a bad api_base with an error naming the file.
 */
#include "config/deployment.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "json/json.h"
#include "util/executable_dir.h"
#include "util/os_error.h"

namespace config {

namespace {

std::mutex& deployment_mutex() {
  static std::mutex m;
  return m;
}

// A function-local static is built on first use, so the defaults exist before any caller reads
// them, whatever the order of static initialisation.
Deployment& installed() {
  static Deployment d = deployment_defaults();
  return d;
}

util::Error file_error(const std::filesystem::path& file, const std::string& what) {
  return util::Error{"deployment settings file " + file.string() + ": " + what};
}

}  // namespace

Deployment deployment_defaults() {
  return Deployment{KTC_DEFAULT_API_BASE, {}, KTC_DEFAULT_APP_IDENTIFIER, KTC_DEFAULT_UPDATER_PUBKEY};
}

util::Result<Deployment> load_deployment(const std::filesystem::path& file) {
  Deployment d = deployment_defaults();
  std::error_code ec;
  // Only a definite "does not exist" gives the defaults; an error while checking (ec set) falls
  // through to the open, which then reports the failure.
  if (!std::filesystem::exists(file, ec) && !ec) return d;

  std::ifstream in(file, std::ios::binary);
  if (!in) return file_error(file, util::os_error_text(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return file_error(file, util::os_error_text(errno));

  auto value = json::parse_strict(text.str());
  if (!value || !value->is_object()) return file_error(file, "not a strict JSON object");
  const json::Value& v = *value;

  auto text_key = [&](const char* key, std::string& out) -> std::optional<util::Error> {
    auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    if (!it->is_string()) return file_error(file, std::string("\"") + key + "\" must be a string");
    out = it->get<std::string>();
    return std::nullopt;
  };
  for (auto [key, out] : {std::pair{"api_base", &d.api_base}, std::pair{"app_identifier", &d.app_identifier},
                          std::pair{"updater_pubkey", &d.updater_pubkey}}) {
    // The first wrongly typed key ends the load; an absent key keeps its default.
    if (auto err = text_key(key, *out)) return *err;
  }
  if (auto it = v.find("default_storage_credential"); it != v.end()) {
    auto credential = credential::parse_storage_credential(json::compact(*it));
    if (!credential || !it->is_object()) {
      return file_error(file, "\"default_storage_credential\" must be an object with texts \"user\" and \"pass\"");
    }
    d.default_storage_credential = *credential;
  }
  if (d.api_base.empty() || d.api_base.ends_with('/')) {
    return file_error(file, "\"api_base\" must be an address without a trailing slash");
  }
  return d;
}

std::filesystem::path deployment_path() {
  std::error_code ec;
  return util::executable_dir().value_or(std::filesystem::current_path(ec)) / "deployment.json";
}

Deployment deployment() {
  std::lock_guard lock(deployment_mutex());
  return installed();
}

void install_deployment(Deployment d) {
  std::lock_guard lock(deployment_mutex());
  installed() = std::move(d);
}

}  // namespace config
