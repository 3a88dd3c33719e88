#include "gui/support/webdriver.h"

#include "support/webdav_server.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace gui_testing {
namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

WebDriver::WebDriver(GuiSession& session, std::vector<std::string> args, std::map<std::string, std::string> env,
                     std::filesystem::path binary, Page page)
    : session_(session) {
  port_ = testing_support::free_loopback_port();
  if (page == Page::fixture) args.push_back("--ktc-page-dir=" + fixture_page_dir().string());
  driver_ = session.launch({"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port_)}, env);
  nlohmann::json status;
  if (!eventually([&] {
        status = request("GET", "/status", nullptr);
        return status.contains("value");
      }, 20s)) {
    error_ = "WebKitWebDriver did not answer: " + driver_->output();
    return;
  }
  nlohmann::json caps = {{"capabilities",
                          {{"alwaysMatch",
                            {{"webkitgtk:browserOptions",
                              {{"binary", binary.string()}, {"args", args}}}}}}}};
  auto created = request("POST", "/session", caps);
  if (!created.contains("value") || !created["value"].contains("sessionId")) {
    error_ = "no WebDriver session: " + created.dump() + "\n" + driver_->output();
    return;
  }
  session_id_ = created["value"]["sessionId"];
}

WebDriver::~WebDriver() {
  // The driver ends the program it started when the session is deleted; the driver itself is ours to end.
  if (!session_id_.empty()) request("DELETE", "/session/" + session_id_, nullptr);
  driver_.reset();
}

::testing::AssertionResult WebDriver::ok() const {
  if (session_id_.empty()) return ::testing::AssertionFailure() << error_;
  return ::testing::AssertionSuccess();
}

nlohmann::json WebDriver::request(const std::string& method, const std::string& path, const nlohmann::json& body) {
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string response, payload = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(response, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

nlohmann::json WebDriver::execute(const std::string& script, const nlohmann::json& args) {
  auto r = request("POST", "/session/" + session_id_ + "/execute/sync", {{"script", script}, {"args", args}});
  return r.contains("value") ? r["value"] : nlohmann::json();
}

nlohmann::json WebDriver::execute_async(const std::string& script, const nlohmann::json& args) {
  auto r = request("POST", "/session/" + session_id_ + "/execute/async", {{"script", script}, {"args", args}});
  return r.contains("value") ? r["value"] : nlohmann::json();
}

nlohmann::json WebDriver::await(const std::string& expression) {
  return execute_async("const done = arguments[arguments.length - 1];\n"
                       "Promise.resolve().then(() => " + expression + ").then(\n"
                       "  (v) => done({ok: v === undefined ? null : v}),\n"
                       "  (e) => done({error: typeof e === 'string' ? e : String(e)}));");
}

void WebDriver::navigate(const std::string& url) {
  request("POST", "/session/" + session_id_ + "/url", {{"url", url}});
}

std::string WebDriver::url() {
  auto r = request("GET", "/session/" + session_id_ + "/url", nullptr);
  return r.contains("value") && r["value"].is_string() ? r["value"].get<std::string>() : "";
}

pid_t WebDriver::program_pid() const {
  std::ifstream in("/proc/" + std::to_string(driver_->pid()) + "/task/" + std::to_string(driver_->pid()) +
                   "/children");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

}  // namespace gui_testing
