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

}  // namespace
}  // namespace shell
