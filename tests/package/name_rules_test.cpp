// The traversal rule for stored names, and the bounded joining of paths.
#include "package/name_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace zorva {
namespace {

TEST(NameRules, OnlyNamesThatStayBelowTheRootAreSafe) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"\\Installer.exe", true},
      {"\\a\\b\\c.txt", true},
      {"\\...", true},
      {"\\a..b\\..c", true},
      {"\\.\\x", true},
      {"\\", true},
      {"", false},
      {"x", false},
      {"..\\x", false},
      {"/..", false},
      {"/x", false},
      {"\\..", false},
      {"\\..\\x", false},
      {"\\a\\..", false},
      {"\\a\\..\\..\\x", false},
      {"\\a/../x", false},
      {"\\a\\../x", false},
      {"\\a\\..\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << '"' << c.name << '"';
  }
}

TEST(NameRules, JoinedPathsUseThePlatformSeparatorAndNeverPassTheBuffer) {
  char out[platform::PATH_BUFFER_SIZE];
  ASSERT_TRUE(JoinEntryPath(out, "root", "\\a\\b"));
  const std::string sep(1, platform::PATH_SEPARATOR);
  EXPECT_EQ(std::string(out), "root" + sep + "a" + sep + "b");
  ASSERT_TRUE(JoinPath(out, "dir", "name"));
  EXPECT_EQ(std::string(out), "dir" + sep + "name");

  // 259 bytes fit; 260 do not, and the buffer is left empty rather than cut.
  const std::string root(250, 'r');
  EXPECT_TRUE(JoinEntryPath(out, root.c_str(), "\\12345678"));
  EXPECT_EQ(std::string(out).size(), 259u);
  EXPECT_FALSE(JoinEntryPath(out, root.c_str(), "\\123456789"));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(JoinPath(out, root.c_str(), "12345678"));
  EXPECT_FALSE(JoinPath(out, root.c_str(), "123456789"));
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace zorva
