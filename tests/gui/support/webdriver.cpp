/*
 * Drives the program through a WebKitWebDriver started inside a GuiSession, talking to it with a
 * client on a free loopback port. The constructor launches the driver, waits for it to answer, and
 * then opens a WebDriver session that starts the given binary with its arguments; any failure is
 * kept in error_ for ok() to report. Script calls return JSON, with driver errors turned into
 * strings, and the destructor ends the session before stopping the driver.
 */
#include "gui/support/webdriver.h"

#include "support/webdav_server.h"

#include <fstream>

namespace gui_testing {
namespace {

nlohmann::json value_or_error(const util::Result<nlohmann::json>& reply) {
  // A driver error becomes a JSON string starting with "driver: ", so callers compare one value; a
  // script returning such a string looks the same.
  return reply.ok() ? *reply : nlohmann::json("driver: " + reply.error());
}

}  // namespace

WebDriver::WebDriver(GuiSession& session, std::vector<std::string> args, std::map<std::string, std::string> env,
                     std::filesystem::path binary, Page page)
    : client_(testing_support::free_loopback_port()) {
  // The client_ port is chosen first, in the initializer, and then passed to the driver.
  if (page == Page::fixture) args.push_back("--ktc-page-dir=" + fixture_page_dir().string());
  driver_ = session.launch({"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(client_.port())}, env);
  if (auto up = wait_until("WebKitWebDriver to answer", [&] { return client_.ready(); },
                            [&] { return "its output: " + driver_->output(); });
      !up) {
    error_ = up.message();
    return;
  }
  if (auto started = client_.start_session(binary.string(), args); !started) {
    error_ = "no WebDriver session: " + started.error() + "\n" + driver_->output();
  }
}

WebDriver::~WebDriver() {
  // The driver ends the program it started when the session is deleted; the driver itself is ours to end.
  if (client_.in_session()) (void)client_.end_session();
  driver_.reset();
}

::testing::AssertionResult WebDriver::ok() const {
  // Success means start_session worked; otherwise error_ says which step failed.
  if (!client_.in_session()) return ::testing::AssertionFailure() << error_;
  return ::testing::AssertionSuccess();
}

nlohmann::json WebDriver::execute(const std::string& script, const nlohmann::json& args) {
  return value_or_error(client_.execute(script, args));
}

nlohmann::json WebDriver::execute_async(const std::string& script, const nlohmann::json& args) {
  return value_or_error(client_.execute_async(script, args));
}

nlohmann::json WebDriver::await(const std::string& expression) {
  // The expression is spliced into a promise chain whose last argument is the completion callback.
  // A value resolves to {ok: v}, with undefined turned into null, and a rejection resolves to
  // {error: text}; for example "1 + 1" gives {"ok": 2}. The text must be a single expression.
  return execute_async("const done = arguments[arguments.length - 1];\n"
                       "Promise.resolve().then(() => " + expression + ").then(\n"
                       "  (v) => done({ok: v === undefined ? null : v}),\n"
                       "  (e) => done({error: typeof e === 'string' ? e : String(e)}));");
}

// The navigation result is dropped.
void WebDriver::navigate(const std::string& url) { (void)client_.navigate(url); }

util::Status WebDriver::click(const std::string& css) { return client_.click(css); }

::testing::AssertionResult WebDriver::wait_for_bridge() {
  nlohmann::json seen;
  return wait_until(
      "the page loaded with the bridge",
      [&] {
        // seen keeps the last reply so a failed wait can show it.
        seen = execute("return [document.readyState, typeof window.korrin];");
        return seen == nlohmann::json({"complete", "object"});
      },
      [&] { return "[readyState, typeof korrin] " + seen.dump() + "; driver output: " + driver_->output(); });
}

std::string WebDriver::output() const { return driver_ ? driver_->output() : std::string(); }

// The first pid listed among the children of the driver's main thread, or 0 when there is none or
// the file can't be read.
pid_t WebDriver::program_pid() const {
  std::ifstream in("/proc/" + std::to_string(driver_->pid()) + "/task/" + std::to_string(driver_->pid()) +
                   "/children");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

}  // namespace gui_testing
