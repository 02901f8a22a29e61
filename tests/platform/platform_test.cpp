// The platform layer: each operation's answers for the cases the launcher meets.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/platform_test_util.h"

namespace zorva {
namespace {
namespace fs = std::filesystem;
using testing::Join;
using testing::ReadTextFile;
using testing::ScratchDir;
using testing::TempFolderSetting;
using testing::WriteTextFile;

TEST(ModulePath, IsThisProgramsOwnFile) {
  char path[platform::PATH_BUFFER_SIZE];
  const uint32_t length = platform::GetModulePath(path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(path));
  EXPECT_TRUE(platform::PathIsTaken(path)) << path;
  // PathIsTaken also answers true for a directory, so this second check is what shows that the
  // path names a file.
  EXPECT_FALSE(testing::IsDirectory(path)) << path;
  const std::string name = fs::path(path).filename().string();
  // rfind with position 0 can match only at the start, so this is a prefix test and whatever
  // follows the prefix, such as an extension, is accepted.
  EXPECT_EQ(name.rfind("platform_tests", 0), 0u) << name;
  EXPECT_NE(std::strchr(path, platform::PATH_SEPARATOR), nullptr);
}

TEST(ModulePath, ThatDoesNotFitIsAFailure) {
  char path[platform::PATH_BUFFER_SIZE];
  const uint32_t length = platform::GetModulePath(path, sizeof path);
  // More than two characters keeps the three sizes below distinct and above zero: a length of 3
  // would give 3, 2 and 1.
  ASSERT_GT(length, 2u);
  for (uint32_t size : {length, length - 1, 1u}) {
    char small[platform::PATH_BUFFER_SIZE];
    // The fill makes a stray write visible: each size is at most the length that fitted above, so
    // small[size] is still inside the array and must keep its 'x'.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(platform::GetModulePath(small, size), 0u) << size;
    EXPECT_EQ(small[0], '\0') << size;
    EXPECT_EQ(small[size], 'x') << "wrote past the buffer, size " << size;
  }
  // One byte more than the length is enough, since the returned length leaves out the terminator.
  EXPECT_EQ(platform::GetModulePath(path, length + 1), length);
}

TEST(TempPath, EndsWithOneSeparator) {
  ScratchDir folder;
  const std::string withSeparator = folder.Path() + platform::PATH_SEPARATOR;
  // A missing separator is added and one already there is not doubled, so both settings must give
  // the same text.
  for (const std::string& setting : {folder.Path(), withSeparator}) {
    TempFolderSetting use(setting);
    char path[platform::PATH_BUFFER_SIZE];
    const uint32_t length = platform::GetTempFolder(sizeof path, path);
    EXPECT_EQ(std::string(path, length), withSeparator) << setting;
    EXPECT_EQ(path[length], '\0');
  }
}

// A result smaller than the size passed in means success and is the length without the terminator;
// a result equal to or above that size means that the path did not fit.
TEST(TempPath, ThatDoesNotFitReportsTheSizeItNeeds) {
  ScratchDir folder;
  TempFolderSetting use(folder.Path());
  const std::string expected = folder.Path() + platform::PATH_SEPARATOR;
  char path[platform::PATH_BUFFER_SIZE];
  const uint32_t fitting = platform::GetTempFolder(sizeof path, path);
  ASSERT_EQ(fitting, expected.size());
  // Exactly the length leaves no room for the terminator.
  EXPECT_GE(platform::GetTempFolder(fitting, path), fitting);
  EXPECT_EQ(platform::GetTempFolder(fitting + 1, path), fitting);
}

TEST(TempPath, LongerThanAPathBuffer) {
  // The temporary ScratchDir ends with this statement and only its path text is used. The last
  // component alone is as long as a whole path buffer, so the folder cannot fit whatever stands
  // before it.
  const std::string longFolder =
      ScratchDir().Path() + platform::PATH_SEPARATOR + std::string(platform::PATH_BUFFER_SIZE, 'x');
  TempFolderSetting use(longFolder);
  char path[platform::PATH_BUFFER_SIZE];
  // No usable folder: either the size it needs (the host, and Windows) or a failure (Wine).
  const uint32_t result = platform::GetTempFolder(sizeof path, path);
  // Both accepted answers lie outside 1 to PATH_BUFFER_SIZE - 1, the range in which a result would
  // mean a usable path.
  EXPECT_TRUE(result == 0 || result >= platform::PATH_BUFFER_SIZE) << result;
#ifndef _WIN32
  EXPECT_EQ(result, longFolder.size() + 2);  // separator and terminator
#endif
}

TEST(PathIsTaken, ByFilesAndDirectoriesAlike) {
  ScratchDir dir;
  WriteTextFile(dir.Path("file.txt"), "x");
  fs::create_directory(dir.Path("sub"));
  EXPECT_TRUE(platform::PathIsTaken(dir.Path("file.txt").c_str()));
  EXPECT_TRUE(platform::PathIsTaken(dir.Path("sub").c_str()));
  EXPECT_FALSE(platform::PathIsTaken(dir.Path("missing").c_str()));
  // A parent that does not exist counts as not taken too.
  EXPECT_FALSE(platform::PathIsTaken(Join(dir.Path("missing"), "deeper").c_str()));
}

TEST(RemoveFile, FilesOnly) {
  ScratchDir dir;
  WriteTextFile(dir.Path("file"), "x");
  fs::create_directory(dir.Path("empty"));
  EXPECT_TRUE(platform::RemoveFile(dir.Path("file").c_str()));
  EXPECT_FALSE(testing::Exists(dir.Path("file")));
  // Removing a file that is already gone is a failure, not a quiet success.
  EXPECT_FALSE(platform::RemoveFile(dir.Path("file").c_str()));
  // The directory is empty, so the refusal is due to its kind and not to something inside it.
  EXPECT_FALSE(platform::RemoveFile(dir.Path("empty").c_str()));
  EXPECT_TRUE(testing::IsDirectory(dir.Path("empty")));
}

TEST(CreateNewFile, OnlyWhereNothingIsAndDeletableWhileOpen) {
  ScratchDir dir;
  const std::string path = dir.Path("new.tmp");
  const int fd = platform::CreateNewFile(path.c_str());
  ASSERT_GE(fd, 0);
  // A name that is taken, by the file just made or by a directory, is refused as such.
  errno = 0;
  EXPECT_EQ(platform::CreateNewFile(path.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  fs::create_directory(dir.Path("sub"));
  // Cleared again so that the EEXIST left by the previous call cannot satisfy the next check.
  errno = 0;
  EXPECT_EQ(platform::CreateNewFile(dir.Path("sub").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  // A missing parent folder gives a different errno, so a caller can tell it from a name that is
  // taken.
  EXPECT_EQ(platform::CreateNewFile(dir.Path("missing/new.tmp").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  // From here the stream owns the descriptor, and fclose closes both.
  std::FILE* stream = fdopen(fd, "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fwrite("abc", 1, 3, stream), 3u);
  EXPECT_TRUE(platform::RemoveFile(path.c_str()));
  // The three bytes normally wait in the stream's buffer until now, so a zero result shows that
  // writing still works after the file was removed. The name is checked only after this, because
  // Windows may keep it until the last handle closes.
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_FALSE(testing::Exists(path));
}

TEST(File, CreateToWriteMakesOrEmptiesTheFile) {
  ScratchDir dir;
  const std::string fresh = dir.Path("fresh.bin");
  const std::string existing = dir.Path("existing.txt");
  // These 35 characters are longer than the 9 of "new bytes", so a file that was overwritten
  // without being emptied would show a leftover tail.
  WriteTextFile(existing, "a longer text than what replaces it");
  for (const std::string& path : {fresh, existing}) {
    platform::File file;
    ASSERT_TRUE(file.CreateToWrite(path.c_str())) << path;
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("new ", 4));
    EXPECT_TRUE(file.Write("bytes", 5));
    EXPECT_TRUE(file.Write("", 0));
    // Others may read the file while it is being written, as with the C runtime's streams.
    EXPECT_EQ(ReadTextFile(path), "new bytes") << path;
    // The text was readable before this call, so Write leaves nothing waiting in the File for
    // Close to put out.
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadTextFile(path), "new bytes") << path;
  }
  // Created again, the file is empty.
  platform::File again;
  ASSERT_TRUE(again.CreateToWrite(fresh.c_str()));
  EXPECT_TRUE(again.Close());
  EXPECT_EQ(ReadTextFile(fresh), "");
}

TEST(File, ReadsInPiecesAndSeeks) {
  ScratchDir dir;
  const std::string path = dir.Path("data.txt");
  WriteTextFile(path, "0123456789");
  platform::File file;
  ASSERT_TRUE(file.OpenToRead(path.c_str()));
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Asking for 16 bytes with 6 left returns 6: a short count is no error, and 0 means the end.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0) << "the end of the file";
  // The offset counts from the start of the file, not from the current position, so 7 leaves
  // "789".
  EXPECT_TRUE(file.Seek(7));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  // Seeking beyond the 10 bytes succeeds; only the following Read shows it, with 0 and not -1.
  EXPECT_TRUE(file.Seek(100));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0) << "past the end";
  // A second reader at the same time.
  platform::File second;
  EXPECT_TRUE(second.OpenToRead(path.c_str()));
}

// The package is held this way while it is unpacked: others may read it, but nobody may write,
// rename or delete it until it is closed (Win32 sharing; POSIX has none to ask for).
TEST(File, HeldForReadingIsSharedWithReadersOnly) {
  ScratchDir dir;
  const std::string path = dir.Path("Pack.qpk");
  WriteTextFile(path, "package");
  platform::File held;
  ASSERT_TRUE(held.OpenToReadHeld(path.c_str()));
  char buffer[16];
  EXPECT_EQ(held.Read(buffer, sizeof buffer), 7);
  platform::File reader;
  EXPECT_TRUE(reader.OpenToRead(path.c_str())) << "readers are welcome";
#ifdef _WIN32
  platform::File writer;
  EXPECT_FALSE(writer.CreateToWrite(path.c_str()));
  EXPECT_FALSE(platform::RemoveFile(path.c_str()));
  uint32_t error = 0;
  EXPECT_FALSE(platform::MoveReplacing(path.c_str(), dir.Path("moved").c_str(), error));
  // CreateToWrite empties an existing file, so the unchanged text shows that it was refused before
  // it touched the contents.
  EXPECT_EQ(ReadTextFile(path), "package");
#endif
  EXPECT_TRUE(held.Close());
}

TEST(File, Failures) {
  ScratchDir dir;
  fs::create_directory(dir.Path("sub"));
  platform::File file;
  EXPECT_FALSE(file.OpenToRead(dir.Path("missing").c_str()));
  EXPECT_FALSE(file.CreateToWrite(dir.Path("no/such/file").c_str()));
  EXPECT_FALSE(file.CreateToWrite(dir.Path("sub").c_str())) << "a directory of that name";
  EXPECT_TRUE(testing::IsDirectory(dir.Path("sub")));
  // The same object went through three failed opens, and none may leave it holding a file.
  EXPECT_FALSE(file.IsOpen());
  char byte = 0;
  // Without an open file Read gives -1, which keeps failure apart from the 0 of a file's end.
  EXPECT_EQ(file.Read(&byte, 1), -1);
  EXPECT_FALSE(file.Write(&byte, 1));
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Close());
  // A file opened for reading cannot be written.
  WriteTextFile(dir.Path("read.txt"), "x");
  // Earlier failures do not spoil the object: it can still open a file.
  ASSERT_TRUE(file.OpenToRead(dir.Path("read.txt").c_str()));
  EXPECT_FALSE(file.Write("y", 1));
  // The refused write leaves the file open, so Close succeeds here, unlike the call above on a
  // File that held nothing.
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadTextFile(dir.Path("read.txt")), "x");
}

}  // namespace
}  // namespace zorva
