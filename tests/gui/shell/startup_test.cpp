/*
 * Checks how startup failures end the program. Each fault injected into the test-only executable
 * through --ktc-fault, and an unparsable deployment.json beside a copy of the product executable,
 * must end it with status 101 and a fixed message. The product executable must ignore the fault
 * argument and open its window. StartupTest only starts the private session; each test launches
 * its own process.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gui/shell/running_program.h"

namespace gui_testing {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.start()); }
  GuiSession session;
};

TEST_F(StartupTest, EachFailedStepEndsWithItsMessageAndStatus101) {
  struct Case {
    const char* fault;
    const char* message;
  };
  // Each message is compared with the whole output, trailing newline included.
  const Case cases[] = {
      {"thread", "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n"},
      {"context", "failed to create the generated context: injected fault\n"},
      {"shell", "error while running Korrin Tarvine Cloud: injected fault\n"},
      {"tray", "Failed to setup app: tray icon: injected fault\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // For the case "thread" the argument is "--ktc-fault=thread".
    auto program = session.launch({webdriver_executable().string(), std::string("--ktc-fault=") + c.fault});
    EXPECT_EQ(program->wait_exit(kUiHangBound), 101) << program->output();
    EXPECT_EQ(program->output(), c.message);
  }
}

TEST_F(StartupTest, AnInvalidDeploymentFileBesideTheProgramEndsWithStatus101) {
  // The file is read from beside the executable: run a copy in a folder of the test's own.
  const auto folder = session.home() / "installed";
  fs::create_directories(folder);
  // The copy sits in the test's own folder, so the deployment file read from beside it is the one
  // written next.
  fs::copy_file(product_executable(), folder / "korrin-tarvine-cloud");
  // The text stops after the key, so it cannot parse as JSON.
  std::ofstream(folder / "deployment.json") << "{\"api_base\": ";
  auto program = session.launch({(folder / "korrin-tarvine-cloud").string()});
  EXPECT_EQ(program->wait_exit(kUiHangBound), 101) << program->output();
  const auto out = program->output();
  // Only the prefix is fixed; the parser's own error text after it is not compared.
  EXPECT_TRUE(out.starts_with("error while running Korrin Tarvine Cloud: deployment settings file " +
                              (folder / "deployment.json").string() + ": "))
      << out;
  // The failure comes before any window opens.
  EXPECT_TRUE(session.windows_titled(kTitle).empty());
}

TEST_F(StartupTest, TheProductExecutableIgnoresTheTestOnlyFaultArgument) {
  auto program = session.launch({product_executable().string(), "--ktc-fault=shell"});
  EXPECT_TRUE(wait_until("the program's window", [&] { return session.windows_titled(kTitle).size() == 1; },
                         [&] { return "it said: " + program->output(); }));
  // Still running with its window means the fault argument had no effect.
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace gui_testing
