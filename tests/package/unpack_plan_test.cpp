// The unpacking's plan: what it decides for every record, in the launcher's order; and the compact
// catalogue that qpk reads packages into, which must hold the launcher's records and meet its
// faults.
#include "package/unpack_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/compact_catalogue.h"
#include "platform/case_fold.h"
#include "tests/codec/codec_test_util.h"
#include "tests/package/package_test_util.h"

namespace zorva {
namespace {

using testing::PackageBytes;

struct Names : CatalogueNames {
  const char* Name(uint32_t record) const override { return names[record].c_str(); }
  std::vector<std::string> names;
};

struct Record {
  std::string name;
  PassOverReason fate;
  std::string earlier;  // for a twin or a file of a directory's name: the record it meets
};

void ExpectPlan(const std::vector<Record>& directories, const std::vector<Record>& files,
                size_t rootLength = 13) {
  Names names;
  for (const Record& r : directories) names.names.push_back(r.name);
  for (const Record& r : files) names.names.push_back(r.name);
  uint8_t fold[platform::CASE_FOLD_SIZE];
  platform::Windows1252CaseFold(fold);
  UnpackPlan plan;
  ASSERT_TRUE(
      plan.Make(names, uint32_t(directories.size()), uint32_t(files.size()), rootLength, fold));
  std::vector<Record> all = directories;
  all.insert(all.end(), files.begin(), files.end());
  for (uint32_t r = 0; r < all.size(); ++r) {
    SCOPED_TRACE(all[r].name);
    EXPECT_EQ(plan.Fate(r), all[r].fate);
    const uint32_t earlier = plan.EarlierOf(r);
    EXPECT_EQ(earlier == UnpackPlan::NONE ? std::string("-") : names.names[earlier],
              all[r].earlier.empty() ? std::string("-") : all[r].earlier);
    // A staged record is found by its name; nothing else is found for it.
    const uint32_t found = plan.Find(all[r].name.c_str());
    if (all[r].fate == PassOverReason::kNone) {
      EXPECT_EQ(found, r);
    } else if (found != UnpackPlan::NONE) {
      EXPECT_TRUE(plan.Staged(found));
      EXPECT_NE(found, r);
    }
  }
}

using R = PassOverReason;

TEST(UnpackPlan, EveryRecordHasItsFateInTheLaunchersOrder) {
  ExpectPlan(
      {
          {"\\a", R::kNone, ""},
          {"\\a\\b", R::kNone, ""},
          {"\\a", R::kRepeated, ""},
          {"\\c\\d", R::kNoParent, ""},  // listed before its parent
          {"\\c", R::kNone, ""},
          {"\\A", R::kCaseTwin, "\\a"},
          {"\\A\\e", R::kCaseTwin, "\\a"},  // its directory is a twin
          {"\\a\\B\\f", R::kCaseTwin, "\\a\\b"},
          {"\\\xc9", R::kNone, ""},
          {"\\\xe9", R::kCaseTwin, "\\\xc9"},
          {"\\con", R::kDeviceName, ""},
          {"\\PROGRA~1", R::kShortNameAlias, ""},
          {"\\..\\up", R::kUnsafeName, ""},
          {"\\trail.", R::kTrailingDotOrSpace, ""},
          {"\\q?", R::kForbiddenCharacter, ""},
          {"\\con\\x", R::kDeviceName, ""},
      },
      {
          {"\\Installer.exe", R::kReplaced, ""},
          {"\\INSTAL~1.EXE", R::kShortNameAlias, ""},
          {"\\a\\f", R::kNone, ""},
          {"\\Installer.exe", R::kNone, ""},  // the later of the same name is staged
          {"\\installer.exe", R::kCaseTwin, "\\Installer.exe"},
          {"\\a", R::kNameOfDirectory, "\\a"},
          {"\\A", R::kCaseTwin, "\\a"},
          {"\\missing\\f", R::kNoParent, ""},
          {"\\a\\f\\g", R::kNoParent, ""},   // its directory is a file
          {"\\con\\x", R::kDeviceName, ""},  // no directory was made for it either
          {"\\a/b\\g", R::kReplaced, ""},    // '/' is a separator too: in the directory \a\b,
          {"\\a\\b/g", R::kNone, ""},        // the same file again, which replaces it
          {"\\\xe9\\h", R::kCaseTwin, "\\\xc9"},
          {"\\\xc9\\h", R::kNone, ""},
          {"\\\x9a", R::kNone, ""},
          {"\\\x8a", R::kCaseTwin, "\\\x9a"},
          {"\\stra\xdf", R::kNone, ""},
          {"\\STRASS", R::kNone, ""},  // no upper case of the sharp s in the code page
      });
}

// The file system reads a run of separators as one and none at the end: so does the plan.
TEST(UnpackPlan, NamesAreReadAsTheFileSystemReadsAPath) {
  ExpectPlan({{"\\a\\", R::kNone, ""},
              {"\\a\\\\b", R::kNone, ""},  // in \a
              {"\\a", R::kRepeated, ""},
              {"\\A\\", R::kCaseTwin, "\\a\\"}},
             {{"\\a//b\\f", R::kReplaced, ""},
              {"\\a\\b\\f", R::kNone, ""},
              {"\\a\\\\g", R::kNone, ""},
              {"\\a\\b\\", R::kNameOfDirectory, "\\a\\\\b"}});
}

TEST(UnpackPlan, PathsThatDoNotFitTheStagingRootArePassedOver) {
  // Under a root of 13 bytes a file's name may have 246 bytes, a directory's 242 (its listing's
  // pattern must fit as well); whatever lies in a directory passed over has no parent.
  const std::string dir242 = "\\" + std::string(241, 'd');
  const std::string dir243 = "\\" + std::string(242, 'e');
  ExpectPlan({{dir242, R::kNone, ""}, {dir243, R::kPathTooLong, ""}},
             {{"\\" + std::string(245, 'f'), R::kNone, ""},
              {"\\" + std::string(246, 'g'), R::kPathTooLong, ""},
              {dir243 + "\\x", R::kNoParent, ""},
              {dir242 + "\\x", R::kNone, ""}});
  ExpectPlan({{"\\e", R::kPathTooLong, ""}}, {{"\\e\\f", R::kNoParent, ""}}, 254);
}

TEST(UnpackPlan, FaultsAreTheFatesThatLoseARecord) {
  EXPECT_FALSE(IsFault(R::kNone));
  EXPECT_FALSE(IsFault(R::kReplaced));
  EXPECT_FALSE(IsFault(R::kRepeated));
  for (R fate :
       {R::kUnsafeName, R::kDeviceName, R::kForbiddenCharacter, R::kTrailingDotOrSpace,
        R::kShortNameAlias, R::kCaseTwin, R::kPathTooLong, R::kNoParent, R::kNameOfDirectory}) {
    EXPECT_TRUE(IsFault(fate)) << int(fate);
  }
}

// Both readers over the same bytes through temporary files.
struct BothReadings {
  explicit BothReadings(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    launcher = ReadCatalogue(f, directories, files);
    compact = catalogue.Read(f);
    std::fclose(f);
  }
  EntryList directories;
  EntryList files;
  CatalogueResult launcher;
  CompactCatalogue catalogue;
  CatalogueResult compact;
};

void ExpectSameRecords(const std::vector<uint8_t>& bytes) {
  BothReadings r(bytes);
  EXPECT_EQ(r.compact.status, r.launcher.status);
  EXPECT_EQ(r.compact.dataStart, r.launcher.dataStart);
  EXPECT_EQ(r.compact.directoryCount, r.launcher.directoryCount);
  EXPECT_EQ(r.compact.fileCount, r.launcher.fileCount);
  EXPECT_EQ(r.compact.errorOffset, r.launcher.errorOffset);
  EXPECT_EQ(r.compact.errorField, r.launcher.errorField);
  EXPECT_EQ(r.compact.errorSection, r.launcher.errorSection);
  EXPECT_EQ(r.compact.errorRecord, r.launcher.errorRecord);
  ASSERT_EQ(r.catalogue.directoryCount(), r.directories.Count());
  ASSERT_EQ(r.catalogue.fileCount(), r.files.Count());
  uint32_t record = 0;
  for (const EntryList* list : {&r.directories, &r.files}) {
    for (const PackEntry* e = list->head; e != nullptr; e = e->next, ++record) {
      EXPECT_STREQ(r.catalogue.Name(record), e->name) << record;
      EXPECT_EQ(r.catalogue.Offset(record), e->offset) << record;
      EXPECT_EQ(r.catalogue.Size(record), e->size) << record;
      EXPECT_EQ(r.catalogue.IsDirectory(record), list == &r.directories);
    }
  }
}

TEST(CompactCatalogue, HoldsTheLaunchersRecordsAndMeetsItsFaults) {
  const std::string longest = "\\" + std::string(MAX_NAME_LENGTH - 1, 'n');
  const PackageBytes good = testing::MakePackage(
      {"\\a", "\\a\\b"}, {{"\\a\\f", 3, 4}, {"\\g", 0x80000000u, 0xFFFFFFFFu}, {"", 1, 2}}, {1});
  struct Case {
    const char* what;
    PackageBytes package;
  };
  const Case cases[] = {
      {"well formed", good},
      {"empty file", PackageBytes()},
      {"two counts of 0", PackageBytes().Number(0).Number(0)},
      {"negative counts", PackageBytes().Number(0x80000000u).Number(0xFFFFFFFFu).Record("\\x")},
      {"a name of 259 bytes", PackageBytes().Number(1).Record(longest, 5, 6).Number(0)},
      {"a name with a zero byte",
       PackageBytes().Number(0).Number(1).Record(std::string("\\a\0b", 4), 1, 2)},
      {"cut inside the directory count", PackageBytes(good).Cut(2)},
      {"cut inside a directory record's length", PackageBytes(good).Cut(6)},
      {"cut inside a directory record's name", PackageBytes(good).Cut(9)},
      {"cut inside a directory record's offset", PackageBytes(good).Cut(11)},
      {"cut inside the file count", PackageBytes(good).Cut(8 + 14 + 16 - 4 + 2)},
      {"cut inside a file record's name", PackageBytes(good).Cut(8 + 14 + 16 + 6)},
      {"cut inside the last size", PackageBytes(good).Cut(good.size() - 3)},
      {"huge directory count on a short file",
       PackageBytes().Number(0x7FFFFFFF).Record("\\a").Record("\\b")},
      {"huge file count", PackageBytes().Number(1).Record("\\a").Number(0x7FFFFFFF).Record("\\f")},
      {"name length 260",
       PackageBytes().Number(2).Record("\\a").Number(260).Text(std::string(300, 'b'))},
      {"name length 0xFFFFFFFF", PackageBytes().Number(0).Number(1).Number(0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameRecords(c.package.bytes());
  }
  // The catalogue that fuzzing found.
  SCOPED_TRACE("fuzz finding");
  ExpectSameRecords(ReadFileBytes(
      ZORVA_FUZZ_FINDINGS "/unpack_package/crash-69d4cdf44106d42036ffe4a70d1b9a43a1b7df21"));
}

// A catalogue of many records is held in a few bytes over the catalogue's own.
TEST(CompactCatalogue, HoldsAboutTheCataloguesOwnBytes) {
  PackageBytes package;
  package.Number(0).Number(100000);
  for (uint32_t i = 0; i < 100000; ++i) package.Record("\\f" + std::to_string(i), i, 1);
  BothReadings r(package.bytes());
  ASSERT_EQ(r.compact.status, CatalogueStatus::kOk);
  ASSERT_EQ(r.catalogue.fileCount(), 100000u);
  EXPECT_LE(r.catalogue.bytesHeld(), r.compact.dataStart + 2 * 100000u);
}

}  // namespace
}  // namespace zorva
