#pragma once
// Short ways to ask the page in the real window what a user would see.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "page_world.h"
#include "support/wait.h"

namespace e2e {

using namespace std::chrono_literals;

/// Runs `script` in the page and returns its value; a failed call fails the test and gives null.
inline nlohmann::json js(PageWorld& world, const std::string& script,
                         const nlohmann::json& args = nlohmann::json::array()) {
  auto r = world.driver().execute(script, args);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : nlohmann::json();
}

/// The element's text content ("" when it does not exist).
inline std::string text_of(PageWorld& world, const std::string& id) {
  auto v = js(world, "const e = document.getElementById(arguments[0]); return e ? e.textContent : '';", nlohmann::json::array({id}));
  return v.is_string() ? v.get<std::string>() : "";
}

/// True when the element is drawn: no `hidden`, and neither it nor a parent takes no room.
inline bool shown(PageWorld& world, const std::string& id) {
  auto v = js(world,
              "const e = document.getElementById(arguments[0]);"
              "return !!e && !e.hidden && e.getClientRects().length > 0;",
              nlohmann::json::array({id}));
  return v.is_boolean() && v.get<bool>();
}

/// Which of the three views is drawn ("login", "setup", "panel"), or "" when not exactly one.
inline std::string current_view(PageWorld& world) {
  std::string found;
  int count = 0;
  for (const char* name : {"login", "setup", "panel"}) {
    if (shown(world, std::string(name) + "-view")) {
      found = name;
      ++count;
    }
  }
  return count == 1 ? found : "";
}

/// What a failure message needs of the page: the views drawn, the focused field, the sign-in box, the status.
inline std::string page_state(PageWorld& world) {
  auto r = world.driver().execute(
      "const $ = (id) => document.getElementById(id);"
      "const drawn = (id) => !!$(id) && !$(id).hidden && $(id).getClientRects().length > 0;"
      "return {drawn: ['login-view', 'setup-view', 'panel-view'].filter(drawn),"
      "  focused: document.activeElement ? document.activeElement.id || document.activeElement.tagName : null,"
      "  email: $('email') && $('email').value, password_length: $('password') && $('password').value.length,"
      "  login_button: $('login-btn') && $('login-btn').textContent,"
      "  login_error: drawn('login-error') ? $('login-error').textContent : null,"
      "  status: $('status-text') && $('status-text').textContent + ' / ' + $('status-sub').textContent};");
  return r.ok() ? r->dump() : "(the page did not answer: " + r.error() + ")";
}

/// The last part of the processes' logs, for a failure message.
inline std::string logs_tail(PageWorld& world) {
  const std::string all = world.logs();
  constexpr std::size_t kTail = 6000;
  return all.size() <= kTail ? all : "…" + all.substr(all.size() - kTail);
}

inline ::testing::AssertionResult view_becomes(PageWorld& world, const std::string& view,
                                               std::chrono::milliseconds limit = testing_support::kUiHangBound) {
  return testing_support::wait_until(
      "the " + view + " view", [&] { return current_view(world) == view; },
      [&] { return page_state(world) + "\n" + logs_tail(world); }, limit, 200ms);
}

inline ::testing::AssertionResult text_becomes(PageWorld& world, const std::string& id, const std::string& text,
                                               std::chrono::milliseconds limit = testing_support::kUiHangBound) {
  return testing_support::wait_until(
      "#" + id + " to read \"" + text + "\"", [&] { return text_of(world, id) == text; },
      [&] { return page_state(world); }, limit, 200ms);
}

/// The sign-in view ready for typing: the page has put the keyboard focus into the user name field, which
/// it does once drawn. Typing before that could lose keys to the focus moving.
inline ::testing::AssertionResult sign_in_ready(PageWorld& world) {
  if (auto shown = view_becomes(world, "login"); !shown) return shown;
  return testing_support::wait_until(
      "the user name field focused",
      [&] { return js(world, "return document.activeElement && document.activeElement.id;") == "email"; },
      [&] { return page_state(world); });
}

/// Types `text` into the field as a user would and waits until the field holds it.
inline ::testing::AssertionResult type_into(PageWorld& world, const std::string& id, const std::string& text) {
  if (auto typed = world.driver().type("#" + id, text); !typed) {
    return ::testing::AssertionFailure() << "typing into #" << id << ": " << typed.error();
  }
  return testing_support::wait_until(
      "#" + id + " to hold what was typed",
      [&] { return js(world, "return document.getElementById(arguments[0]).value;", nlohmann::json::array({id})) == text; },
      [&] { return page_state(world); });
}

/// Types the user name and the password into the sign-in view and presses "Sign In"; succeeds once the page
/// has taken the sign-in (the button busy, an error, or another view).
inline ::testing::AssertionResult submit_sign_in(PageWorld& world, const std::string& user, const std::string& password) {
  if (auto typed = type_into(world, "email", user); !typed) return typed;
  if (auto typed = type_into(world, "password", password); !typed) return typed;
  if (auto clicked = world.driver().click("#login-btn"); !clicked) {
    return ::testing::AssertionFailure() << "clicking Sign In: " << clicked.error();
  }
  return testing_support::wait_until(
      "the page to take the sign-in (button busy, an error, or another view)",
      [&] {
        return js(world, "return document.getElementById('login-btn').disabled ||"
                         " !document.getElementById('login-error').hidden ||"
                         " document.getElementById('login-view').hidden;") == true;
      },
      [&] { return page_state(world) + "\n" + logs_tail(world); });
}

/// Neither the focus nor a caret may stay in a hidden view: a caret there keeps blinking, and the window
/// keeps repainting for it.
inline ::testing::AssertionResult no_hidden_view_holds_the_caret(PageWorld& world) {
  auto seen = js(world,
                 "const hidden = (n) => !!n && (n.nodeType === 1 ? n : n.parentElement).closest('[hidden]') !== null;"
                 "const f = document.activeElement; const s = getSelection();"
                 "return {focus: f.id || f.tagName, selection: s.type,"
                 "        in_hidden: hidden(f) || (s.rangeCount > 0 && hidden(s.anchorNode))};");
  if (seen["in_hidden"] == false) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a hidden view holds the focus or the caret: " << seen;
}

}  // namespace e2e
