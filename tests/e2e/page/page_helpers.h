#pragma once
// Short ways to ask the page in the real window what a user would see.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "page_world.h"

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

inline bool view_becomes(PageWorld& world, const std::string& view, std::chrono::milliseconds limit = 30s) {
  return eventually([&] { return current_view(world) == view; }, limit, 200ms);
}

inline bool text_becomes(PageWorld& world, const std::string& id, const std::string& text,
                         std::chrono::milliseconds limit = 30s) {
  return eventually([&] { return text_of(world, id) == text; }, limit, 200ms);
}

}  // namespace e2e
