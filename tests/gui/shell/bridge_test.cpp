#include <gtest/gtest.h>

#include "gui/shell/running_program.h"
#include "gui/support/webdriver.h"

namespace gui_testing {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    driver = std::make_unique<WebDriver>(session);
    ASSERT_TRUE(driver->ok());
  }
  GuiSession session;
  std::unique_ptr<WebDriver> driver;
};

TEST_F(BridgeTest, TheBridgeIsThereBeforeThePageScriptAndAnswersACommand) {
  EXPECT_EQ(driver->execute("return window.bridgeAtFirstScript;"), true);
  const auto reply = driver->await("window.korrin.invoke('get_sync_status')");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["status"], "offline");
}

}  // namespace
}  // namespace gui_testing
