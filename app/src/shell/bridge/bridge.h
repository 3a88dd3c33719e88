#pragma once
// The two-way script bridge of one web view: page calls in through a script message handler, replies and
// events out through the page's resolver. Every reply and every event reaches the page through this class,
// on the GTK thread.

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "context/permission_grant.h"
#include "json/json.h"
#include "util/result.h"

namespace shell {

/// One call as the page made it, with what the shell knows of its sender (the page loaded when it came).
struct PageCall {
  std::string cmd;
  json::Value args;
  std::string window_label;
  context::Origin origin = context::Origin::remote;
};

/// Answers one call. Callable once, from any thread; an answer for a page that has gone (reloaded or
/// navigated away) is dropped.
using Responder = std::function<void(util::Result<json::Value>)>;

/// Receives every well-formed call, on the GTK thread; must not block.
using CallHandler = std::function<void(PageCall, Responder)>;

class Bridge {
 public:
  /// Injects the bridge script (main frame, pages of the program's own scheme only) into `manager` and
  /// listens for calls. `view` must use `manager` and live as long as the program.
  Bridge(WebKitWebView* view, WebKitUserContentManager* manager, std::string window_label, CallHandler handler);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  Bridge(Bridge&&) = delete;
  Bridge& operator=(Bridge&&) = delete;

  /// Sends an event to every listener of the page; from any thread. Dropped when the page is not one of the
  /// program's own.
  void emit(const std::string& event, const std::string& payload_json);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

/// The program's own page scheme: "korrin".
std::string_view page_scheme();
/// The origin kind of a page address: local for the program's own scheme, remote for anything else.
context::Origin origin_of(std::string_view uri);

}  // namespace shell
