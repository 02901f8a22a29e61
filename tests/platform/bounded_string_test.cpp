// The bounded strings every path is composed in: appends that fit, appends that would not and
// leave the string as it was, and the numbers and entries of work directory names.
#include "platform/bounded_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zorva {
namespace {

using platform::BoundedString;
using platform::PATH_BUFFER_SIZE;
using platform::PATH_SEPARATOR;
using platform::PathBuffer;

// A string of `length` bytes, each a digit, so that a cut would show.
std::string Filler(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += char('0' + i % 10);
  return text;
}

// The string's text and its length must agree, and the terminator must stand inside the buffer.
template <size_t N>
void ExpectText(const BoundedString<N>& s, const std::string& expected) {
  EXPECT_EQ(std::string(s.Text()), expected);
  EXPECT_EQ(s.Length(), expected.size());
  EXPECT_LT(s.Length(), N);
  EXPECT_EQ(s.Empty(), expected.empty());
}

TEST(BoundedString, AppendsUpToTheLastByteBeforeTheTerminator) {
  struct Case {
    size_t start;   // bytes in the string before the append
    size_t append;  // bytes appended
    bool fits;
  };
  const Case cases[] = {
      {0, 0, true},   {0, 259, true},  {0, 260, false}, {0, 1000, false}, {258, 1, true},
      {259, 0, true}, {259, 1, false}, {200, 59, true}, {200, 60, false}, {1, 259, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " + " << c.append);
    PathBuffer path;
    const std::string start = Filler(c.start);
    ASSERT_TRUE(path.Append(start.c_str()));
    const std::string more(c.append, 'x');
    EXPECT_EQ(path.Append(more.c_str()), c.fits);
    ExpectText(path, c.fits ? start + more : start);
    // The counted form answers the same, for bytes that are no zero-terminated string.
    PathBuffer counted;
    ASSERT_TRUE(counted.Append(start.c_str(), start.size()));
    EXPECT_EQ(counted.Append(more.data(), more.size()), c.fits);
    ExpectText(counted, c.fits ? start + more : start);
  }
}

TEST(BoundedString, OneCharacterAndTheCapacityOfEachType) {
  BoundedString<4> small;
  EXPECT_TRUE(small.Append('a'));
  EXPECT_TRUE(small.Append("bc"));
  EXPECT_FALSE(small.Append('d'));
  ExpectText(small, "abc");

  // The installer's command line: a whole path between two quotes.
  BoundedString<PATH_BUFFER_SIZE + 2> commandLine;
  const std::string path = Filler(PATH_BUFFER_SIZE - 1);
  EXPECT_TRUE(commandLine.Append('"'));
  EXPECT_TRUE(commandLine.Append(path.c_str()));
  EXPECT_TRUE(commandLine.Append('"'));
  EXPECT_FALSE(commandLine.Append('x'));
  ExpectText(commandLine, '"' + path + '"');
}

TEST(BoundedString, DecimalNumbersWithoutLeadingZeros) {
  const struct {
    uint32_t number;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {2147483647u, "2147483647"}, {4294967295u, "4294967295"}};
  for (const auto& c : cases) {
    PathBuffer path;
    ASSERT_TRUE(path.Append("ZorviInst"));
    EXPECT_TRUE(path.AppendDecimal(c.number));
    ExpectText(path, std::string("ZorviInst") + c.text);
  }
  // A number whose digits do not all fit writes none of them.
  PathBuffer path;
  const std::string start = Filler(PATH_BUFFER_SIZE - 3);
  ASSERT_TRUE(path.Append(start.c_str()));
  EXPECT_FALSE(path.AppendDecimal(123));
  ExpectText(path, start);
  EXPECT_TRUE(path.AppendDecimal(12));
  ExpectText(path, start + "12");
}

TEST(BoundedString, AnEntryIsTheSeparatorAndTheNameOrNeither) {
  for (size_t start : {size_t(0), size_t(250), size_t(257), size_t(258), size_t(259)}) {
    for (size_t name : {size_t(0), size_t(1), size_t(2)}) {
      SCOPED_TRACE(::testing::Message() << start << " + separator + " << name);
      PathBuffer path;
      const std::string directory = Filler(start);
      ASSERT_TRUE(path.Append(directory.c_str()));
      const std::string entry(name, 'n');
      const bool fits = start + 1 + name <= PATH_BUFFER_SIZE - 1;
      EXPECT_EQ(path.AppendEntry(entry.c_str()), fits);
      ExpectText(path, fits ? directory + PATH_SEPARATOR + entry : directory);
    }
  }
}

TEST(BoundedString, TruncateAndCopy) {
  PathBuffer path;
  ASSERT_TRUE(path.Append("dir"));
  ASSERT_TRUE(path.AppendEntry("name"));
  char out[PATH_BUFFER_SIZE];
  path.CopyTo(out);
  EXPECT_EQ(std::string(out), std::string("dir") + PATH_SEPARATOR + "name");

  path.Truncate(10);  // longer than the string: nothing changes
  ExpectText(path, out);
  path.Truncate(3);
  ExpectText(path, "dir");
  path.Clear();
  ExpectText(path, "");
  // A copy is a string of its own.
  ASSERT_TRUE(path.Append("a"));
  PathBuffer copy = path;
  ASSERT_TRUE(copy.Append("b"));
  ExpectText(path, "a");
  ExpectText(copy, "ab");
}

}  // namespace
}  // namespace zorva
