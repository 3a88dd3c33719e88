#include "shell/bridge/bridge.h"

#include <atomic>
#include <mutex>

#include "config/deployment.h"
#include "shell/bridge/bridge_script.h"
#include "shell/bridge/page_message.h"
#include "shell/main_thread.h"

namespace shell {

std::string_view page_scheme() { return kBridgeName; }

context::Origin origin_of(std::string_view uri) {
  const std::string prefix = std::string(page_scheme()) + "://";
  return uri.substr(0, prefix.size()) == prefix ? context::Origin::local : context::Origin::remote;
}

namespace {

// A page without the resolver (one that is not the program's own) makes the call fail; nothing to do then.
void finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
}

}  // namespace

struct Bridge::Impl {
  WebKitWebView* view = nullptr;
  std::string label;
  CallHandler handler;
  // Touched on the GTK thread only: which page is loaded, counted up at every commit, so that an answer meant
  // for one page never reaches the next.
  std::uint64_t generation = 0;
  context::Origin origin = context::Origin::remote;

  // The one way out to the page, on the GTK thread.
  void call_page(const char* body, GVariant* args) {
    webkit_web_view_call_async_javascript_function(view, body, -1, args, nullptr, nullptr, nullptr, finished, nullptr);
  }

  void deliver_reply(std::uint64_t gen, std::int64_t id, const util::Result<json::Value>& outcome) {
    if (gen != generation || origin != context::Origin::local) return;
    const std::string text = outcome ? json::compact(*outcome) : json::compact(json::Value(outcome.error()));
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "id", "d", static_cast<double>(id));
    // Call arguments carry numbers and texts, not booleans.
    g_variant_dict_insert(&dict, "ok", "d", outcome.ok() ? 1.0 : 0.0);
    g_variant_dict_insert(&dict, "reply", "s", text.c_str());
    call_page("window.__korrin_ipc.resolve(id, ok, reply)", g_variant_dict_end(&dict));
  }

  void deliver_event(const std::string& event, const std::string& payload) {
    if (origin != context::Origin::local) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "name", "s", event.c_str());
    g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
    call_page("window.__korrin_ipc.event(name, payload)", g_variant_dict_end(&dict));
  }

  static Responder responder(const std::shared_ptr<Impl>& self, std::uint64_t gen, std::int64_t id) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Impl> weak = self;
    return [weak, gen, id, once](util::Result<json::Value> outcome) {
      if (once->exchange(true)) return;
      post_to_main([weak, gen, id, outcome = std::move(outcome)] {
        if (auto impl = weak.lock()) impl->deliver_reply(gen, id, outcome);
      });
    };
  }

  void on_message(const std::shared_ptr<Impl>& self, WebKitJavascriptResult* result) {
    // Who sent it comes first: nothing of a message from a page that is not the program's own is read.
    if (origin != context::Origin::local) {
      g_message("bridge: a call from a page outside the program's own scheme was refused");
      return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    std::string text(raw ? raw : "");
    g_free(raw);
    ReadMessage read = read_page_message(text);
    if (!read.id) return;
    Responder reply = responder(self, generation, *read.id);
    if (!read.call) {
      reply(util::Error{read.error});
      return;
    }
    handler(PageCall{std::move(read.call->cmd), std::move(read.call->args), label, origin}, std::move(reply));
  }

  void on_commit() {
    ++generation;
    const char* uri = webkit_web_view_get_uri(view);
    origin = origin_of(uri ? uri : "");
  }
};

namespace {

// Signal trampolines hold the Impl by a heap-allocated weak handle owned by the signal connection.
using WeakImpl = std::weak_ptr<Bridge::Impl>;

}  // namespace

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* manager, std::string window_label,
               CallHandler handler)
    : impl_(std::make_shared<Impl>()) {
  impl_->view = view;
  impl_->label = std::move(window_label);
  impl_->handler = std::move(handler);

  // Both scripts go into the main frame of the program's own pages only: the page's API into the page's
  // world, the relay into the bridge world where the handler is. This platform does not say which frame sent
  // a message, so the handler is put where no frame's own script can reach it: no script of a page runs in
  // that world.
  const std::string allow = std::string(page_scheme()) + "://*/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string world(kBridgeWorld);
  const std::string source = bridge_script(config::deployment().api_base);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string relay_source = bridge_relay_script();
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);

  auto* weak = new WeakImpl(impl_);
  auto destroy = [](gpointer data, GClosure*) { delete static_cast<WeakImpl*>(data); };
  const std::string signal = "script-message-received::" + std::string(kBridgeName);
  g_signal_connect_data(manager, signal.c_str(),
                        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                          if (auto impl = static_cast<WeakImpl*>(data)->lock()) impl->on_message(impl, result);
                        }),
                        weak, destroy, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_in_world(manager, std::string(kBridgeName).c_str(),
                                                                       world.c_str());

  auto* weak2 = new WeakImpl(impl_);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                          if (event != WEBKIT_LOAD_COMMITTED) return;
                          if (auto impl = static_cast<WeakImpl*>(data)->lock()) impl->on_commit();
                        }),
                        weak2, destroy, GConnectFlags{});
}

Bridge::~Bridge() = default;

void Bridge::emit(const std::string& event, const std::string& payload_json) {
  std::weak_ptr<Impl> weak = impl_;
  post_to_main([weak, event, payload_json] {
    if (auto impl = weak.lock()) impl->deliver_event(event, payload_json);
  });
}

}  // namespace shell
