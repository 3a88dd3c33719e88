#pragma once
// A small client of the W3C WebDriver protocol, enough to drive the program's window through
// WebKitWebDriver on loopback. It talks to a driver someone else started and ends only the session it
// started. Not thread-safe. Every call returns the protocol's error as text on failure.

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace testing_support {

class WebDriverClient {
 public:
  /// Talks to the driver listening on 127.0.0.1:`port`; connects nothing yet.
  explicit WebDriverClient(int port) : port_(port) {}
  ~WebDriverClient();
  WebDriverClient(const WebDriverClient&) = delete;
  WebDriverClient& operator=(const WebDriverClient&) = delete;

  int port() const { return port_; }
  /// True once the driver answers its status query.
  bool ready();

  /// Starts the program `binary` with `args` in a new session; it ends with `end_session` (or on destruction),
  /// and the driver then ends the program.
  util::Status start_session(const std::string& binary, const std::vector<std::string>& args = {});
  util::Status end_session();
  bool in_session() const { return !session_.empty(); }

  /// Runs `script` as a function body in the page with `args` as `arguments`; its return value.
  util::Result<nlohmann::json> execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  /// Same, for a script that ends by calling `arguments[arguments.length - 1]` with its value.
  util::Result<nlohmann::json> execute_async(const std::string& script,
                                             const nlohmann::json& args = nlohmann::json::array());
  /// Loads `url` in the window.
  util::Status navigate(const std::string& url);

  /// The element reference of the first match of `css`.
  util::Result<std::string> find(const std::string& css);
  util::Status click(const std::string& css);
  /// Types `text` into the element as a user would.
  util::Status type(const std::string& css, const std::string& text);
  /// The rendered text of the element.
  util::Result<std::string> text(const std::string& css);
  /// PNG bytes of the page area.
  util::Result<std::string> screenshot();

 private:
  util::Result<nlohmann::json> call(const char* method, const std::string& path, const nlohmann::json* body,
                                    std::chrono::seconds timeout = std::chrono::seconds(60));
  std::string session_path(const std::string& rest) const { return "/session/" + session_ + rest; }

  int port_;
  std::string session_;
};

}  // namespace testing_support
