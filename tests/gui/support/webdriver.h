#pragma once
// A WebKitWebDriver of the session's own, driving the test-only executable's window through the W3C
// WebDriver protocol on loopback.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/support/gui_session.h"
#include "support/webdriver_client.h"

namespace gui_testing {

/// Which page the window shows: the fixture page folder, or the program's own embedded page.
enum class Page { fixture, embedded };

class WebDriver {
 public:
  /// Starts the driver and a session on the test-only executable with `args` and extra environment.
  /// `binary`: the test-only executable, or a copy of it (to give it a deployment file of its own).
  WebDriver(GuiSession& session, std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
            std::filesystem::path binary = webdriver_executable(), Page page = Page::fixture);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  /// Whether the session is up; the failure says why not.
  ::testing::AssertionResult ok() const;

  // A call the driver fails gives "driver: <its error>" in place of the page's value, so that the assertion
  // on the value shows what went wrong.

  /// Runs `script` (a function body) in the page with `args`; its return value.
  nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  /// Runs `script` as an asynchronous function body whose last argument is the callback; what it passes.
  nlohmann::json execute_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  /// Awaits `expression` (a promise) in the page: {"ok": value} or {"error": text}.
  nlohmann::json await(const std::string& expression);
  void navigate(const std::string& url);
  /// Clicks the first element matching `css` the way a user's mouse does.
  util::Status click(const std::string& css);
  /// Waits until the page has loaded (its scripts have run) with the program's bridge.
  ::testing::AssertionResult wait_for_bridge();

  /// What the driver has written so far, the program's standard output and error among it.
  std::string output() const;

  /// The program's process id (the driver's child).
  pid_t program_pid() const;

 private:
  std::unique_ptr<Child> driver_;
  testing_support::WebDriverClient client_;
  std::string error_;
};

}  // namespace gui_testing
