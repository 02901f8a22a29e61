// The rules for stored names (traversal, the names Windows changes or takes for devices, case
// twins), and the bounded joining of paths.
#include "package/name_rules.h"

#include <gtest/gtest.h>

#include <iterator>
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

// Names Windows would not store as they stand. Every other name, odd as it may look, is kept.
TEST(NameRules, NamesWindowsTakesForDevicesOrChangesArePassedOver) {
  struct Case {
    const char* name;
    PassOverReason reason;
  };
  const Case cases[] = {
      {"\\Installer.exe", PassOverReason::kNone},
      {"\\a\\b\\c.txt", PassOverReason::kNone},
      {"\\", PassOverReason::kNone},
      {"\\.hidden", PassOverReason::kNone},
      {"\\a..b", PassOverReason::kNone},
      {"\\CONSOLE", PassOverReason::kNone},
      {"\\COM10", PassOverReason::kNone},
      {"\\LPT", PassOverReason::kNone},
      {"\\xCON", PassOverReason::kNone},
      {"\\con_", PassOverReason::kNone},
      {"\\NULL.txt", PassOverReason::kNone},
      {"\\COMA", PassOverReason::kNone},
      {"\\ lead space", PassOverReason::kNone},
      {"\\in side", PassOverReason::kNone},
      {"\\caf\xe9", PassOverReason::kNone},
      {"\\a&b;c=d'e[f]g{h}i%j#k@l!", PassOverReason::kNone},
      {"\\..\\x", PassOverReason::kUnsafeName},
      {"x", PassOverReason::kUnsafeName},
      // Device names in each form: alone, in any case, with an extension, in a directory.
      {"\\CON", PassOverReason::kDeviceName},
      {"\\con", PassOverReason::kDeviceName},
      {"\\Prn", PassOverReason::kDeviceName},
      {"\\aux.c", PassOverReason::kDeviceName},
      {"\\AUX.tar.gz", PassOverReason::kDeviceName},
      {"\\nul.txt", PassOverReason::kDeviceName},
      {"\\con .txt", PassOverReason::kDeviceName},
      {"\\COM1", PassOverReason::kDeviceName},
      {"\\com9.log", PassOverReason::kDeviceName},
      {"\\COM0", PassOverReason::kDeviceName},
      {"\\src\\LPT1.txt", PassOverReason::kDeviceName},
      {"\\lpt9", PassOverReason::kDeviceName},
      {"\\COM\xb9", PassOverReason::kDeviceName},
      {"\\LPT\xb3.txt", PassOverReason::kDeviceName},
      {"\\CONIN$", PassOverReason::kDeviceName},
      {"\\conout$.x", PassOverReason::kDeviceName},
      {"\\aux\\f", PassOverReason::kDeviceName},
      // Characters no Windows file name holds.
      {"\\a<b", PassOverReason::kForbiddenCharacter},
      {"\\a>b", PassOverReason::kForbiddenCharacter},
      {"\\c:x", PassOverReason::kForbiddenCharacter},
      {"\\file.txt:stream", PassOverReason::kForbiddenCharacter},
      {"\\a\"b", PassOverReason::kForbiddenCharacter},
      {"\\a|b", PassOverReason::kForbiddenCharacter},
      {"\\q?.txt", PassOverReason::kForbiddenCharacter},
      {"\\*", PassOverReason::kForbiddenCharacter},
      {"\\a\x01", PassOverReason::kForbiddenCharacter},
      {"\\\x1f", PassOverReason::kForbiddenCharacter},
      {"\\d\\\r\x1b[K", PassOverReason::kForbiddenCharacter},
      // Components that end in a dot or a space: Windows drops them, so the name means another.
      {"\\trail.", PassOverReason::kTrailingDotOrSpace},
      {"\\space ", PassOverReason::kTrailingDotOrSpace},
      {"\\dir.\\f", PassOverReason::kTrailingDotOrSpace},
      {"\\dir \\f", PassOverReason::kTrailingDotOrSpace},
      {"\\...", PassOverReason::kTrailingDotOrSpace},
      {"\\.\\x", PassOverReason::kTrailingDotOrSpace},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEntryName(c.name), c.reason) << '"' << c.name << '"';
  }
}

// The later of two spellings that differ only in case is a twin, and so is everything below a
// twin directory; the same spelling again is not.
TEST(NameRules, CaseTwinsAreTheLaterSpellings) {
  struct Case {
    const char* name;
    const char* twinOf;  // null: taken
  };
  const Case cases[] = {
      {"\\Readme.txt", nullptr},
      {"\\readme.txt", "\\Readme.txt"},
      {"\\README.TXT", "\\Readme.txt"},
      {"\\Readme.txt", nullptr},
      {"\\D", nullptr},
      {"\\d", "\\D"},
      {"\\d\\x", "\\D"},
      {"\\D\\x", nullptr},
      {"\\D\\X", "\\D\\x"},
      {"\\D/x", nullptr},  // one file on every system alike: it replaces, as a repeat does
      {"\\caf\xe9", nullptr},
      {"\\CAF\xc9", nullptr},  // only ASCII letters are compared without case
      {"\\a-b", nullptr},
      {"\\A-B\\c", "\\a-b"},
      {"\\other", nullptr},
  };
  CaseTwins twins(std::size(cases));
  for (const Case& c : cases) {
    const char* twinOf = twins.Take(c.name);
    EXPECT_EQ(std::string(twinOf != nullptr ? twinOf : "-"), c.twinOf != nullptr ? c.twinOf : "-")
        << '"' << c.name << '"';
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
