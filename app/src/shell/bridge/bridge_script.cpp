#include "shell/bridge/bridge_script.h"

#include "json/json.h"

namespace shell {

// The shell answers through `__korrin_ipc.resolve(id, ok, replyJson)` and `__korrin_ipc.event(name,
// payloadJson)`, handing the values as arguments: a reply is never spliced into script text. Both entry
// points are fixed properties, so a page script cannot swap them for its own.
std::string bridge_script(std::string_view api_base) {
  // The address arrives as a JSON text literal, which is also a valid script literal; the block keeps its name
  // out of the page's global scope.
  return "{\nconst KORRIN_API_BASE = " + json::compact(json::Value(std::string(api_base))) +
         ";\nconst KORRIN_CALL_EVENT = " + json::compact(json::Value(std::string(kCallEvent))) + ";\n" + R"js((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "korrin")) return;
  // Taken before the page's own script runs, so that the page cannot reroute its calls by replacing them.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CallEvent = CustomEvent;
  const channel = { postMessage: (text) => dispatch.call(window, new CallEvent(KORRIN_CALL_EVENT, { detail: text })) };
  const MAX_MESSAGE = 1048576;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== "string") { reject("the command name must be a text"); return; }
      const id = nextId++;
      let text;
      try {
        text = JSON.stringify({ id, cmd, args: args === undefined ? {} : args });
      } catch (e) {
        reject("the arguments of " + cmd + " cannot be sent: " + e);
        return;
      }
      if (text.length > MAX_MESSAGE) { reject("the call " + cmd + " is too large to send"); return; }
      pending.set(id, { resolve, reject });
      channel.postMessage(text);
    });
  }

  function resolve(id, ok, replyJson) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value;
    try { value = JSON.parse(replyJson); } catch (e) { call.reject("the reply could not be read"); return; }
    if (ok) call.resolve(value); else call.reject(value);
  }

  function event(name, payloadJson) {
    const handlers = listeners.get(name);
    if (!handlers) return;
    let payload;
    try { payload = JSON.parse(payloadJson); } catch (e) { return; }
    for (const handler of [...handlers]) {
      try { handler(payload); } catch (e) { console.error(e); }
    }
  }

  function listen(name, handler) {
    if (typeof handler !== "function") return Promise.reject("the handler must be a function");
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return invoke("plugin:event|listen", { event: name }).then((eventId) => () => {
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(handler);
      return invoke("plugin:event|unlisten", { event: name, eventId });
    }, (error) => {
      listeners.get(name).delete(handler);
      throw error;
    });
  }

  function check() {
    return invoke("plugin:updater|check", {}).then((offer) => {
      if (offer === null || offer === undefined) return null;
      return Object.freeze({
        version: offer.version,
        currentVersion: offer.currentVersion,
        downloadAndInstall: () => invoke("plugin:updater|download_and_install", offer),
      });
    });
  }

  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__korrin_ipc", fixed(Object.freeze({ resolve, event })));
  Object.defineProperty(window, "korrin", fixed(Object.freeze({
    apiBase: KORRIN_API_BASE,
    invoke,
    listen,
    updater: Object.freeze({ check }),
    process: Object.freeze({ relaunch: () => invoke("plugin:process|restart", {}) }),
  })));
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) }).catch(() => {});
  };
})();
}
)js";
}

// The handler lives in the bridge world, where no page script runs; this relay is its only user. It takes
// call messages from its own frame's window only: a frame's script cannot reach another frame's relay
// except through the DOM of a frame of its own origin.
std::string bridge_relay_script() {
  return "{\nconst KORRIN_CALL_EVENT = " + json::compact(json::Value(std::string(kCallEvent))) + ";\n" + R"js((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.korrin;
  window.addEventListener(KORRIN_CALL_EVENT, (event) => {
    if (event.target !== window || typeof event.detail !== "string") return;
    handler.postMessage(event.detail);
  });
})();
}
)js";
}

}  // namespace shell
