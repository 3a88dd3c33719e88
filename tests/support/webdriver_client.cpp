#include "support/webdriver_client.h"

#include <curl/curl.h>
#include <sodium.h>

namespace testing_support {

namespace {

// The W3C name of the key that holds an element reference in replies.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// libcurl write callback: appends each chunk to the string given as WRITEDATA. Returning the full
// size tells curl the chunk was taken.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

WebDriverClient::~WebDriverClient() {
  if (in_session()) (void)end_session();
}

util::Result<nlohmann::json> WebDriverClient::call(const char* method, const std::string& path,
                                                   const nlohmann::json* body, std::chrono::seconds timeout) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return util::Error{"curl_easy_init failed"};
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string reply;
  // sent must outlive curl_easy_perform, because POSTFIELDS only points at its buffer.
  std::string sent = body ? body->dump() : std::string();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  // NOPROXY "*" keeps these loopback requests away from any proxy set in the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The timeout is in whole seconds: 60 by default, 2 for the status query and 90 for starting a
  // session.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return util::Error{std::string(method) + " " + path + ": " + curl_easy_strerror(rc)};
  // With exceptions off, bad JSON yields a discarded value instead of a throw.
  auto json = nlohmann::json::parse(reply, nullptr, false);
  // The shape is checked before the status, so an error reply in readable JSON reports the
  // driver's own value text.
  if (json.is_discarded() || !json.is_object() || !json.contains("value")) {
    return util::Error{std::string(method) + " " + path + ": unreadable reply " + reply};
  }
  if (status != 200) {
    return util::Error{std::string(method) + " " + path + ": " + json["value"].dump()};
  }
  return json["value"];
}

bool WebDriverClient::ready() {
  auto status = call("GET", "/status", nullptr, std::chrono::seconds(2));
  // Not ready when the call fails or the value has no true ready field.
  return status.ok() && status->value("ready", false);
}

util::Status WebDriverClient::start_session(const std::string& binary, const std::vector<std::string>& args) {
  // The program binary and its arguments travel as webkitgtk:browserOptions inside alwaysMatch.
  nlohmann::json caps = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  auto reply = call("POST", "/session", &caps, std::chrono::seconds(90));
  if (!reply) return util::Error{reply.error()};
  // A missing sessionId gives an empty string, which is reported as a failure.
  session_ = reply->value("sessionId", "");
  if (session_.empty()) return util::Error{"no session id in " + reply->dump()};
  return {};
}

util::Status WebDriverClient::end_session() {
  auto reply = call("DELETE", session_path(""), nullptr);
  // The id is cleared even when the delete fails, so in_session turns false and the destructor
  // does not try again.
  session_.clear();
  if (!reply) return util::Error{reply.error()};
  return {};
}

util::Result<nlohmann::json> WebDriverClient::execute(const std::string& script, const nlohmann::json& args) {
  nlohmann::json body = {{"script", script}, {"args", args}};
  return call("POST", session_path("/execute/sync"), &body);
}

util::Result<nlohmann::json> WebDriverClient::execute_async(const std::string& script, const nlohmann::json& args) {
  nlohmann::json body = {{"script", script}, {"args", args}};
  return call("POST", session_path("/execute/async"), &body);
}

util::Status WebDriverClient::navigate(const std::string& url) {
  nlohmann::json body = {{"url", url}};
  auto reply = call("POST", session_path("/url"), &body);
  if (!reply) return util::Error{reply.error()};
  return {};
}

util::Result<std::string> WebDriverClient::find(const std::string& css) {
  nlohmann::json body = {{"using", "css selector"}, {"value", css}};
  auto reply = call("POST", session_path("/element"), &body);
  if (!reply) return util::Error{reply.error()};
  // A reply without the element key carries no reference, so it is treated as a failure.
  if (!reply->contains(kElementKey)) return util::Error{"no element reference for " + css};
  return (*reply)[kElementKey].get<std::string>();
}

util::Status WebDriverClient::click(const std::string& css) {
  auto element = find(css);
  if (!element) return util::Error{element.error()};
  // An empty object is sent because call attaches no body at all when given nullptr.
  nlohmann::json body = nlohmann::json::object();
  auto reply = call("POST", session_path("/element/" + *element + "/click"), &body);
  if (!reply) return util::Error{reply.error()};
  return {};
}

util::Status WebDriverClient::type(const std::string& css, const std::string& text) {
  auto element = find(css);
  if (!element) return util::Error{element.error()};
  nlohmann::json body = {{"text", text}};
  auto reply = call("POST", session_path("/element/" + *element + "/value"), &body);
  if (!reply) return util::Error{reply.error()};
  return {};
}

util::Result<std::string> WebDriverClient::text(const std::string& css) {
  auto element = find(css);
  if (!element) return util::Error{element.error()};
  auto reply = call("GET", session_path("/element/" + *element + "/text"), nullptr);
  if (!reply) return util::Error{reply.error()};
  return reply->get<std::string>();
}

util::Result<std::string> WebDriverClient::screenshot() {
  auto reply = call("GET", session_path("/screenshot"), nullptr);
  if (!reply) return util::Error{reply.error()};
  const std::string b64 = reply->get<std::string>();
  // Decoded base64 is never longer than its text (8 characters give at most 6 bytes), so this
  // buffer is big enough; it is then cut to the decoded length.
  std::string png(b64.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), b64.data(), b64.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return util::Error{"screenshot: not base64"};
  }
  png.resize(length);
  return png;
}

}  // namespace testing_support
