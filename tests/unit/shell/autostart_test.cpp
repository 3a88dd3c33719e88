#include <gtest/gtest.h>

#include "shell/services/autostart.h"
#include "support/temp_dir.h"

namespace shell {
namespace {

TEST(Autostart, EnableWritesAnEntryDisableRemovesItAndNothingIsOnByItself) {
  testing_support::ScopedHome home;
  const std::string id = "com.example.ktc";
  EXPECT_FALSE(autostart_enabled(id));
  ASSERT_TRUE(enable_autostart(id, "Korrin Tarvine Cloud", "/opt/k t c/bin/prog"));
  EXPECT_TRUE(autostart_enabled(id));
  const auto path = autostart_entry_path(id);
  EXPECT_EQ(path, home.home() / ".config" / "autostart" / "com.example.ktc.desktop");
  EXPECT_EQ(testing_support::read_file(path),
            "[Desktop Entry]\nType=Application\nName=Korrin Tarvine Cloud\nExec=\"/opt/k t c/bin/prog\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(disable_autostart(id));
  EXPECT_FALSE(autostart_enabled(id));
  EXPECT_TRUE(disable_autostart(id));  // already off
}

TEST(Autostart, ExecQuotesWhatTheDesktopWouldOtherwiseReadAsCodeOrFields) {
  // An install path holding quotes, a dollar, a back-quote, a backslash, a percent and a line break must
  // still name exactly one program and no field code.
  const auto entry = autostart_entry("N", "/x/\"q\"$HOME`id`\\%u\nInjected=1");
  EXPECT_NE(entry.find("Exec=\"/x/\\\\\"q\\\\\"\\\\$HOME\\\\`id\\\\`\\\\\\\\%%u Injected=1\"\n"), std::string::npos)
      << entry;
  EXPECT_EQ(entry.find("\nInjected"), std::string::npos);
}

TEST(Autostart, AnInstalledProgramStartsThroughItsLauncherAnyOtherCopyItself) {
  // The launcher is what puts back a program folder left aside by an interrupted update, so an installed
  // program must start at login through it; only the layout on disk tells an installed copy.
  testing_support::TempDir root;
  const auto make = [&](const std::string& relative, bool folder = false) {
    const auto path = root.path() / relative;
    std::filesystem::create_directories(folder ? path : path.parent_path());
    if (!folder) testing_support::write_file(path, "#!/bin/sh\n");
  };
  make("usr/bin/korrin-tarvine-cloud");
  make("opt/bin/korrin-tarvine-cloud");
  make("bare/bin/korrin-tarvine-cloud", true);
  make("bare/lib/korrin-tarvine-cloud", true);
  make("build/app", true);

  const struct {
    std::string executable;
    std::string expected;  // empty: the executable itself
  } cases[] = {
      {"usr/lib/korrin-tarvine-cloud/korrin-tarvine-cloud", "usr/bin/korrin-tarvine-cloud"},
      {"usr/lib/korrin-tarvine-cloud/korrin-tarvine-cloud-webdriver", "usr/bin/korrin-tarvine-cloud"},
      {"build/app/korrin-tarvine-cloud", ""},                  // run from its build folder
      {"opt/korrin-tarvine-cloud/korrin-tarvine-cloud", ""},   // right folder name, not under lib/
      {"opt/lib/other/korrin-tarvine-cloud", ""},              // under lib/, another folder
      {"nowhere/lib/korrin-tarvine-cloud/korrin-tarvine-cloud", ""},  // no launcher beside the prefix
      {"bare/lib/korrin-tarvine-cloud/korrin-tarvine-cloud", ""},     // the launcher's name is a folder
  };
  for (const auto& c : cases) {
    const auto executable = root.path() / c.executable;
    EXPECT_EQ(autostart_program(executable), c.expected.empty() ? executable : root.path() / c.expected)
        << c.executable;
  }
}

}  // namespace
}  // namespace shell
