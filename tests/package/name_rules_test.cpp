// The rules for stored names (traversal, the names Windows changes or takes for devices, case
// twins), and the bounded joining of paths.
#include "package/name_rules.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "platform/case_fold.h"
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
      // A short name's shape (1 to 8 bytes, at most one dot, at most 3 bytes after it) with a
      // '~': the file system may resolve it to another file whose alias it is.
      {"\\INSTAL~1.EXE", PassOverReason::kShortNameAlias},
      {"\\instal~1.exe", PassOverReason::kShortNameAlias},
      {"\\INST~YYG.EXE", PassOverReason::kShortNameAlias},
      {"\\PROGRA~1\\x", PassOverReason::kShortNameAlias},
      {"\\d\\READ~2", PassOverReason::kShortNameAlias},
      {"\\~1", PassOverReason::kShortNameAlias},
      {"\\abcdefg~.t~x", PassOverReason::kShortNameAlias},
      {"\\a.~", PassOverReason::kShortNameAlias},
      {"\\Installer~1.exe", PassOverReason::kNone},  // 11 bytes before the dot
      {"\\INSTAL~1.EXEC", PassOverReason::kNone},    // 4 after it
      {"\\a.b~c.d", PassOverReason::kNone},          // two dots
      {"\\~$report.docx", PassOverReason::kNone},
      {"\\.~ab", PassOverReason::kNone},  // nothing before the dot
      {"\\INSTAL~1.EXE\\", PassOverReason::kShortNameAlias},
      {"\\abcdefghi~", PassOverReason::kNone},
      {"\\INSTAL1.EXE", PassOverReason::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEntryName(c.name), c.reason) << '"' << c.name << '"';
  }
}

// Windows-1252's letter case, written from the code page: every pair that the file system's
// Unicode upper-case table folds, where both characters are in the code page, and none else.
TEST(NameRules, Windows1252FoldsItsLettersOnly) {
  uint8_t fold[platform::CASE_FOLD_SIZE];
  platform::Windows1252CaseFold(fold);
  std::set<std::pair<int, int>> pairs;  // (lower, upper) of every byte that folds to another
  for (int b = 0; b < 256; ++b) {
    if (fold[b] != b) pairs.insert({b, fold[b]});
    EXPECT_EQ(fold[fold[b]], fold[b]) << b;  // an upper-case byte folds to itself
  }
  std::set<std::pair<int, int>> expected = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (int b = 'a'; b <= 'z'; ++b) expected.insert({b, b - 0x20});
  for (int b = 0xE0; b <= 0xFE; ++b) {
    if (b != 0xF7) expected.insert({b, b - 0x20});  // not the division sign to the times sign
  }
  EXPECT_EQ(pairs, expected);
  // Letters whose upper case the code page lacks fold to nothing: sharp s, micro sign, f hook.
  for (int b : {0xDF, 0xB5, 0x83, 0xAA, 0xBA}) EXPECT_EQ(fold[b], b) << b;
}

// The later of two spellings that differ only in case (through the code page's fold) is a twin,
// and so is everything below a twin directory; the same spelling again is not.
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
      {"\\CAF\xc9", "\\caf\xe9"},  // \xE9 and \xC9 are one letter in Windows-1252
      {"\\\xc9"
       "d",
       nullptr},
      {"\\\xe9"
       "d\\in.txt",
       "\\\xc9"
       "d"},
      {"\\\x9a", nullptr},
      {"\\\x8a", "\\\x9a"},
      {"\\\xff", nullptr},
      {"\\\x9f", "\\\xff"},
      {"\\\xf7", nullptr},
      {"\\\xd7", nullptr},  // signs, no letters
      {"\\stra\xdf", nullptr},
      {"\\STRASS", nullptr},  // sharp s has no upper case in the code page
      {"\\\xb5", nullptr},
      {"\\M", nullptr},
      {"\\a-b", nullptr},
      {"\\A-B\\c", "\\a-b"},
      {"\\other", nullptr},
  };
  uint8_t fold[platform::CASE_FOLD_SIZE];
  platform::Windows1252CaseFold(fold);
  CaseTwins twins(std::size(cases), fold);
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
