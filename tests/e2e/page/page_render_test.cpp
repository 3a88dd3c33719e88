// The page's rendering in the real window: the status table, the activity list, the alert of a failed
// folder set-up as a native message box, the layout with a long list, and the three views against stored
// reference images.

#include <algorithm>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "page_helpers.h"
#include "png_compare.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kReferences = KTC_SOURCE_DIR "/tests/e2e/reference";

// What renderStatus leaves on the page: dot classes, label, detail, pause shown, resume shown.
nlohmann::json render(PageWorld& world, const nlohmann::json& state) {
  return js(world,
            "renderStatus(arguments[0]);"
            "const $ = (id) => document.getElementById(id);"
            "return [$('status-dot').className, $('status-text').textContent, $('status-sub').textContent,"
            "        !$('btn-pause').hidden, !$('btn-resume').hidden];",
            nlohmann::json::array({state}));
}

nlohmann::json state(const std::string& status, const std::string& message,
                     nlohmann::json activity = nlohmann::json::array()) {
  return {{"status", status}, {"last_message", message}, {"last_sync_at", nullptr}, {"recent_activity", activity}};
}

// Signs in with the demo account from the sign-in view and waits for the set-up view.
void sign_in(PageWorld& world) {
  ASSERT_TRUE(submit_sign_in(world, "demo", "korrin-demo"));
  ASSERT_TRUE(view_becomes(world, "setup"));
}

class PageRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.launch());
    ASSERT_TRUE(sign_in_ready(world));
  }
  PageWorld world;
};

// On the sign-in view no status timer runs, so each rendering stays as the table sets it.
TEST_F(PageRender, StatusTable) {
  struct Case {
    const char* name;
    nlohmann::json state;
    nlohmann::json seen;
  } cases[] = {
      {"offline", state("offline", "Not connected"), {"status-dot offline", "Offline", "Not connected", true, false}},
      {"offline own label", state("offline", "Offline"),
       {"status-dot offline", "Offline", "We'll sync again once you're back online", true, false}},
      {"connecting", state("connecting", "Setting up your folder…"),
       {"status-dot syncing", "Connecting…", "Setting up your folder…", true, false}},
      {"syncing three dots", state("syncing", "Syncing..."), {"status-dot syncing", "Syncing…", "Syncing...", true, false}},
      {"syncing own label", state("syncing", "Syncing…"), {"status-dot syncing", "Syncing…", "", true, false}},
      {"synced", state("synced", "Synced"), {"status-dot synced", "Synced", "", true, false}},
      {"paused", state("paused", "Sync paused"), {"status-dot paused", "Sync Paused", "Sync paused", false, true}},
      {"paused own label", state("paused", "Sync Paused"),
       {"status-dot paused", "Sync Paused", "Resume any time", false, true}},
      {"error", state("error", "Sync error — retrying"),
       {"status-dot error", "Sync Error", "Sync error — retrying", true, false}},
      {"error own label", state("error", "Sync Error"), {"status-dot error", "Sync Error", "Retrying automatically", true, false}},
      {"unknown", state("frozen", "Something"), {"status-dot offline", "Offline", "Something", true, false}},
      {"unknown own label", state("frozen", "Offline"),
       {"status-dot offline", "Offline", "We'll sync again once you're back online", true, false}},
      {"inherited name", state("constructor", "x"), {"status-dot offline", "Offline", "x", true, false}},
      {"no status", {{"last_message", "x"}, {"recent_activity", nullptr}}, {"status-dot offline", "Offline", "x", true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(world, c.state), c.seen);
  }
}

// While syncing the dot pulses from 1 down to 0.35 and back, through the steps of the ease-in-out curve;
// every other status holds it still.
TEST_F(PageRender, SyncingDotPulsesOtherStatusesHoldIt) {
  const std::string opacities =
      "const done = arguments[arguments.length - 1];"
      "const dot = document.getElementById('status-dot');"
      "const seen = []; let low = false; const end = performance.now() + arguments[0];"
      "const look = setInterval(() => {"
      "  const o = Number(getComputedStyle(dot).opacity);"
      "  if (seen[seen.length - 1] !== o) seen.push(o);"
      "  if (o === 0.35) low = true;"
      "  if ((low && o === 1) || performance.now() > end) { clearInterval(look); done(seen); }"
      "}, 10);";
  render(world, state("syncing", "Syncing…"));
  auto pulse = world.driver().execute_async(opacities, nlohmann::json::array({20000}));
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  const std::vector<double> seen = *pulse;
  const std::vector<double> steps = {1, 0.964, 0.849, 0.675, 0.501, 0.386, 0.35};
  ASSERT_GE(seen.size(), 3u) << *pulse;
  EXPECT_EQ(seen.back(), 1) << *pulse;
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0.35), seen.end()) << *pulse;
  for (double o : seen) EXPECT_NE(std::find(steps.begin(), steps.end(), o), steps.end()) << o << " in " << *pulse;

  for (const char* still : {"synced", "paused", "error", "offline"}) {
    SCOPED_TRACE(still);
    render(world, state("syncing", "Syncing…"));
    render(world, state(still, "x"));
    auto held = world.driver().execute_async(opacities, nlohmann::json::array({1500}));
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(*held, nlohmann::json::array({1})) << *held;
  }
}

TEST_F(PageRender, ActivityList) {
  const std::string items = "return [...document.getElementById('activity-list').children]"
                            ".map(e => [e.className, e.textContent]);";
  for (const nlohmann::json& none : {nlohmann::json::array(), nlohmann::json(nullptr)}) {
    render(world, state("synced", "Synced", none));
    EXPECT_EQ(js(world, items), nlohmann::json::array({{"empty", "No recent activity yet"}})) << none;
  }

  // Markup in a file name is shown as the characters it is made of.
  const std::string tricky = "Added: <img src=x onerror=\"document.title='owned'\"> & <b>bold</b>\u00a0.txt";
  render(world, state("synced", "Synced", {tricky, "Removed: old.txt"}));
  EXPECT_EQ(js(world, items), nlohmann::json::array({{"activity-item", tricky}, {"activity-item", "Removed: old.txt"}}));
  EXPECT_EQ(js(world, "return document.querySelectorAll('#activity-list img, #activity-list b').length;"), 0);
  EXPECT_EQ(js(world, "return document.title;"), "Korrin Tarvine Cloud");

  nlohmann::json many = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) many.push_back("Updated: docs/report-" + std::to_string(i) + ".txt");
  render(world, state("synced", "Synced", many));
  auto seen = js(world, items);
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen[0][1], "Updated: docs/report-0.txt");
  EXPECT_EQ(seen[24][1], "Updated: docs/report-24.txt");
}

// A folder that cannot be created: the set-up view stays, and the alert is a native message box.
TEST_F(PageRender, FolderThatCannotBeCreatedAlerts) {
  sign_in(world);
  testing_support::write_file(world.home() / "a-file", "not a folder");
  const std::string impossible = (world.home() / "a-file" / "inside").string();
  js(world, "document.getElementById('folder-path-display').textContent = arguments[0];", nlohmann::json::array({impossible}));
  ASSERT_TRUE(world.driver().click("#confirm-folder-btn"));
  const std::string expected = "Could not set up that folder: Couldn't create that folder: ";
  std::string boxes;
  EXPECT_TRUE(testing_support::wait_until(
      "a message box saying \"" + expected + "…\"",
      [&] {
        world.run_x_tool({"/usr/bin/python3", KTC_SOURCE_DIR "/tests/e2e/page/dialog_text.py"}, &boxes);
        return boxes.find(expected) != std::string::npos;
      },
      [&] { return "message boxes: [" + boxes + "]; " + page_state(world); }, testing_support::kUiHangBound, 500ms));
  EXPECT_NE(boxes.find("Not a directory"), std::string::npos) << boxes;
  EXPECT_EQ(current_view(world), "setup");
  EXPECT_EQ(js(world, "const b = document.getElementById('confirm-folder-btn'); return [b.disabled, b.textContent];"),
            nlohmann::json({false, "Start Syncing"}));
}

::testing::AssertionResult view_matches(PageWorld& world, const std::string& name) {
  // A change of view is in the page before it is painted: let two frames pass.
  (void)world.driver().execute_async(
      "const done = arguments[arguments.length - 1];"
      "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  std::this_thread::sleep_for(300ms);
  // The window paints only what changes, and a screenshot waits for the next paint: a still view would keep
  // it waiting. A transparent pixel that keeps changing its transparent colour gives it paints that change
  // nothing that is drawn.
  js(world,
     "const pixel = document.createElement('div'); pixel.id = 'test-repaint';"
     "pixel.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none;';"
     "document.body.appendChild(pixel);"
     "window.testRepaint = setInterval(() => { pixel.style.background ="
     "  pixel.style.background === 'rgba(0, 0, 0, 0)' ? 'rgba(255, 255, 255, 0)' : 'rgba(0, 0, 0, 0)'; }, 50);");
  auto png = world.driver().screenshot();
  js(world, "clearInterval(window.testRepaint); document.getElementById('test-repaint').remove();");
  if (!png) return ::testing::AssertionFailure() << png.error();
  testing_support::write_file(fs::current_path() / (name + ".png"), *png);
  return matches_reference(*png, kReferences / (name + ".png"));
}

// The three views as drawn at 380 x 560 with the fallback fonts, and the panel holding its frame when the
// activity list is long.
TEST_F(PageRender, ViewsMatchReferencesAndLongListScrollsInside) {
  EXPECT_EQ(js(world, "return [innerWidth, innerHeight];"), nlohmann::json({380, 560}));
  EXPECT_TRUE(view_matches(world, "login"));

  sign_in(world);
  EXPECT_TRUE(no_hidden_view_holds_the_caret(world));
  // The proposed folder lies in the test's random temporary home: show a fixed one in the picture.
  const std::string proposed = text_of(world, "folder-path-display");
  js(world, "document.getElementById('folder-path-display').textContent = '/home/demo/Korrin Tarvine Cloud';");
  EXPECT_TRUE(view_matches(world, "setup"));
  js(world, "document.getElementById('folder-path-display').textContent = arguments[0];",
     nlohmann::json::array({proposed}));

  ASSERT_TRUE(world.driver().click("#confirm-folder-btn"));
  ASSERT_TRUE(view_becomes(world, "panel"));
  EXPECT_TRUE(no_hidden_view_holds_the_caret(world));
  // Paused, the panel holds still: no pulsing dot, and the engine's pushes repeat the same state.
  ASSERT_TRUE(text_becomes(world, "status-text", "Synced", 180s))
      << testing_support::read_file(world.data_dir() / "sync.log") << logs_tail(world);
  ASSERT_TRUE(world.driver().click("#btn-pause"));
  ASSERT_TRUE(text_becomes(world, "status-text", "Sync Paused"));
  EXPECT_TRUE(view_matches(world, "panel"));

  // 25 entries: the list scrolls inside itself; header, status row and actions stay in the window.
  nlohmann::json many = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) many.push_back("Added: folder/file-" + std::to_string(i) + ".txt");
  auto layout = js(world,
                   "renderStatus(arguments[0]);"
                   "const box = (sel) => document.querySelector(sel).getBoundingClientRect();"
                   "const list = document.getElementById('activity-list');"
                   "return {"
                   "  page_scrolls: document.scrollingElement.scrollHeight > innerHeight,"
                   "  list_scrolls: list.scrollHeight > list.clientHeight,"
                   "  header_top: box('.panel-header').top, status_top: box('.status-row').top,"
                   "  actions_bottom: box('.actions').bottom, logout_bottom: box('#btn-logout').bottom,"
                   "  height: innerHeight};",
                   nlohmann::json::array({state("paused", "Sync paused", many)}));
  EXPECT_EQ(layout["page_scrolls"], false) << layout;
  EXPECT_EQ(layout["list_scrolls"], true) << layout;
  EXPECT_GE(layout["header_top"].get<double>(), 0) << layout;
  EXPECT_GT(layout["status_top"].get<double>(), layout["header_top"].get<double>()) << layout;
  EXPECT_LE(layout["actions_bottom"].get<double>(), layout["height"].get<double>()) << layout;
  EXPECT_LE(layout["logout_bottom"].get<double>(), layout["height"].get<double>()) << layout;
}

}  // namespace
}  // namespace e2e
