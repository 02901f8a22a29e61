// The catalogue reader: where each field lies, counts with the top bit set, and catalogues that
// cannot be read whole (the reader must say where, and stop at the end of the file).
#include "package/catalogue_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/package/package_test_util.h"

namespace zorva {
namespace {

using testing::PackageBytes;

// Reads the catalogue of in-memory bytes through a temporary file.
struct Read {
  explicit Read(const PackageBytes& package) {
    std::FILE* f = std::tmpfile();
    // An empty package is left as an empty file, without handing fwrite a data pointer that may be
    // null.
    if (package.size() > 0) std::fwrite(package.bytes().data(), 1, package.size(), f);
    // The stream still stands at the end of what was written. ReadCatalogue has to go to the start
    // itself, which is also what C requires between writing and reading on one stream.
    result = ReadCatalogue(f, directories, files);
    std::fclose(f);
  }
  // Follows the links from the head, so the names come in list order and an empty list gives an
  // empty vector.
  static std::vector<std::string> Names(const EntryList& list) {
    std::vector<std::string> names;
    for (const PackEntry* e = list.head; e != nullptr; e = e->next) names.push_back(e->name);
    return names;
  }
  EntryList directories;
  EntryList files;
  CatalogueResult result;
};

TEST(CatalogueReader, FieldsFollowEachOtherDirectly) {
  // One directory record with a 2-byte name, one file record with a 4-byte name.
  PackageBytes p;
  // A record is a name length, the name, an offset and a size, or 12 bytes plus the name: 4 for
  // the count and 14 for this record make 18. The large values show that a directory's offset and
  // size do not disturb what follows.
  p.Number(1).Record("\\d", 0xDEADBEEF, 0xFFFFFFFF);
  ASSERT_EQ(p.size(), 18u);  // the file count's position
  // The file count takes 4 bytes and the record 12 + 4, so the catalogue ends at 18 + 20 = 38. The
  // offset has four different bytes, so a shifted read would show.
  p.Number(1).Record("\\d\\f", 0x12345678, 77);
  ASSERT_EQ(p.size(), 38u);
  // Bytes behind the catalogue, so that dataStart is seen to be the catalogue's end and not the
  // file's, which is 42.
  p.Text("data");
  Read r(p);
  ASSERT_EQ(r.result.status, CatalogueStatus::kOk);
  EXPECT_EQ(r.result.dataStart, 38u);
  EXPECT_EQ(r.result.directoryCount, 1);
  EXPECT_EQ(r.result.fileCount, 1);
  EXPECT_EQ(Read::Names(r.directories), std::vector<std::string>{"\\d"});
  ASSERT_EQ(Read::Names(r.files), std::vector<std::string>{"\\d\\f"});
  EXPECT_EQ(r.files.head->offset, 0x12345678);
  EXPECT_EQ(r.files.head->size, 77u);
  // In a list of one entry, head and tail are the same and nothing follows.
  EXPECT_EQ(r.files.tail, r.files.head);
  EXPECT_EQ(r.files.head->next, nullptr);
}

TEST(CatalogueReader, CountsOfZeroOrLessReadNoRecords) {
  struct Case {
    uint32_t directoryCount;
    uint32_t fileCount;
  };
  // Taken as signed 32-bit numbers, 0x80000000 is the lowest value, 0x80000001 the one above it
  // and 0xFFFFFFFF is -1.
  const Case cases[] = {{0, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}, {0, 0x80000001u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.directoryCount) + " " + std::to_string(c.fileCount));
    // Whatever follows the counts would be records if they were read.
    Read r(PackageBytes().Number(c.directoryCount).Number(c.fileCount).Record("\\x", 1, 2));
    ASSERT_EQ(r.result.status, CatalogueStatus::kOk);
    // The two counts alone, 4 bytes each.
    EXPECT_EQ(r.result.dataStart, 8u);
    EXPECT_EQ(r.directories.head, nullptr);
    EXPECT_EQ(r.files.head, nullptr);
  }
  // After a negative directory count, the next four bytes are the file count.
  Read r(PackageBytes().Number(0x80000000u).Number(1).Record("\\f", 3, 4));
  ASSERT_EQ(r.result.status, CatalogueStatus::kOk);
  // Two counts, 8 bytes, and one record of 12 + 2.
  EXPECT_EQ(r.result.dataStart, 22u);
  EXPECT_EQ(Read::Names(r.files), std::vector<std::string>{"\\f"});
}

TEST(CatalogueReader, NamesOfZeroAndOfTheLongestLength) {
  // The backslash counts towards the length, so the name is exactly MAX_NAME_LENGTH bytes.
  const std::string longest = "\\" + std::string(MAX_NAME_LENGTH - 1, 'n');
  Read r(PackageBytes().Number(2).Record("").Record(longest).Number(0));
  ASSERT_EQ(r.result.status, CatalogueStatus::kOk);
  // An empty name is kept as an entry of its own and does not end the list.
  EXPECT_EQ(Read::Names(r.directories), (std::vector<std::string>{"", longest}));
  EXPECT_EQ(r.result.dataStart, 8u + 12 + 12 + MAX_NAME_LENGTH);
}

TEST(CatalogueReader, MalformedCatalogueSaysWhereItBreaks) {
  // The fields start at 0 for the count, 4 for the name length, 8 for the name, 12 for the offset
  // and 16 for the size. The cuts below are chosen from these positions.
  const PackageBytes oneDirectory = PackageBytes().Number(1).Record("\\dir", 1, 2);  // 20 bytes
  struct Case {
    const char* what;
    PackageBytes package;
    CatalogueStatus status;
    CatalogueField field;
    CatalogueSection section;
    // Counted from 0 within its section, so the first file record is 0 again.
    uint32_t record;
    // Where the unreadable field begins, not where the bytes run out: a cut at 6 falls inside the
    // name length and is reported at 4.
    uint64_t offset;
    // Records read whole before the break stay in the lists.
    size_t directoriesRead;
    size_t filesRead;
  };
  const auto S = CatalogueStatus::kTruncated;
  const auto DIRS = CatalogueSection::kDirectories;
  const auto FILES = CatalogueSection::kFiles;
  // The cases extend copies of oneDirectory, which must stay as it is for the others. In "cut in a
  // file record" the file count ends at 24 and the first record at 38; the second has its length
  // at 38, its name at 42 and its offset at 44, so keeping 45 bytes leaves one byte of that
  // offset. The huge counts must end at the first missing record, at 4 + 14 + 14 = 32 and 8 + 14 =
  // 22. In "name length 260" enough bytes follow, so the length itself is refused, not a short
  // file.
  const Case cases[] = {
      {"empty file", PackageBytes(), S, CatalogueField::kDirectoryCount, DIRS, 0, 0, 0, 0},
      {"cut in the directory count", PackageBytes().Number(1).Cut(3), S,
       CatalogueField::kDirectoryCount, DIRS, 0, 0, 0, 0},
      {"cut in a name length", PackageBytes(oneDirectory).Cut(6), S, CatalogueField::kNameLength,
       DIRS, 0, 4, 0, 0},
      {"cut in a name", PackageBytes(oneDirectory).Cut(10), S, CatalogueField::kName, DIRS, 0, 8, 0,
       0},
      {"cut in an offset", PackageBytes(oneDirectory).Cut(13), S, CatalogueField::kOffset, DIRS, 0,
       12, 0, 0},
      {"cut in a size", PackageBytes(oneDirectory).Cut(19), S, CatalogueField::kSize, DIRS, 0, 16,
       0, 0},
      {"no file count", oneDirectory, S, CatalogueField::kFileCount, FILES, 0, 20, 1, 0},
      {"cut in a file record",
       PackageBytes(oneDirectory).Number(2).Record("\\a").Record("\\b").Cut(45), S,
       CatalogueField::kOffset, FILES, 1, 44, 1, 1},
      {"huge directory count, short file",
       PackageBytes().Number(0x7FFFFFFF).Record("\\a").Record("\\b"), S,
       CatalogueField::kNameLength, DIRS, 2, 32, 2, 0},
      {"huge file count, short file", PackageBytes().Number(0).Number(0x7FFFFFFF).Record("\\a"), S,
       CatalogueField::kNameLength, FILES, 1, 22, 0, 1},
      {"name length 260",
       PackageBytes(oneDirectory).Number(1).Number(260).Text(std::string(300, 'x')),
       CatalogueStatus::kNameTooLong, CatalogueField::kNameLength, FILES, 0, 24, 1, 0},
      {"name length 0xFFFFFFFF", PackageBytes().Number(1).Number(0xFFFFFFFF).Number(0).Number(0),
       CatalogueStatus::kNameTooLong, CatalogueField::kNameLength, DIRS, 0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read r(c.package);
    EXPECT_EQ(r.result.status, c.status);
    EXPECT_EQ(r.result.errorField, c.field);
    EXPECT_EQ(r.result.errorSection, c.section);
    EXPECT_EQ(r.result.errorRecord, c.record);
    EXPECT_EQ(r.result.errorOffset, c.offset);
    // Checks that a failed read neither drops the complete records nor adds the broken one.
    EXPECT_EQ(Read::Names(r.directories).size(), c.directoriesRead);
    EXPECT_EQ(Read::Names(r.files).size(), c.filesRead);
  }
}

}  // namespace
}  // namespace zorva
