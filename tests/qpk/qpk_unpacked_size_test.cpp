// What qpk list and verify say a package unpacks to: the declared sizes of the files the launcher
// stages, each name once, and a warning for a package that unpacks to far more than its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"
#include "tests/package/package_test_util.h"
#include "tests/platform/platform_test_util.h"
#include "tests/qpk/qpk_run.h"

namespace zorva {
namespace {

using testing::FileSpec;
using testing::QpkRun;
using testing::RunQpk;
using testing::ScratchDir;

// Each case packs its records into a real package, runs both commands on it and compares the total
// they print with a number worked out by hand. All records point at offset 0 of the same data, so
// a total depends only on which names count.
TEST(QpkUnpackedSize, CountsWhatTheLauncherUnpacks) {
  // The member declares 1000 bytes, so an expected total divided by 1000 is the number of files
  // counted.
  const std::vector<uint8_t> member = EncodeToMember(SampleText(1000));
  const uint32_t m = uint32_t(member.size());
  struct Case {
    const char* what;
    std::vector<std::string> directories;
    std::vector<FileSpec> files;
    uint64_t unpacked;
  };
  // Totals go by file, not by stored member: two names for one member give 2000, while three
  // records named \a give 1000. In the device case \CON and \aux.txt add nothing and \a and \A
  // count once, so four records still make 1000. A file below a directory that is passed over adds
  // nothing either.
  const Case cases[] = {
      {"two files of one member", {}, {{"\\a", 0, m}, {"\\b", 0, m}}, 2000},
      {"one name three times: the last record's file",
       {},
       {{"\\a", 0, m}, {"\\a", 0, m}, {"\\a", 0, m}},
       1000},
      {"a device name and letter-case twins, passed over",
       {},
       {{"\\CON", 0, m}, {"\\aux.txt", 0, m}, {"\\a", 0, m}, {"\\A", 0, m}},
       1000},
      {"a file without its directory's record", {}, {{"\\nodir\\f", 0, m}, {"\\a", 0, m}}, 1000},
      {"a file where a directory stands", {"\\d"}, {{"\\d", 0, m}, {"\\d\\f", 0, m}}, 1000},
      {"a directory passed over, and its file", {"\\lpt1"}, {{"\\lpt1\\f", 0, m}}, 0},
      {"a directory in a twin of another", {"\\d", "\\D\\e"}, {{"\\D\\e\\f", 0, m}}, 0},
      {"a member too short to declare a size", {}, {{"\\short", 0, 3}, {"\\a", 0, m}}, 1000},
      {"a name that climbs out", {}, {{"\\..\\up", 0, m}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir work;
    const std::string package = work.Path("Pack.qpk");
    WriteFile(package, testing::MakePackage(c.directories, c.files, member).bytes());
    const QpkRun list = RunQpk({"list", package});
    EXPECT_EQ(list.status, 0) << list.err;
    // The newline on each side pins the total to a line of its own; verify below puts the package
    // path in front instead.
    EXPECT_NE(list.out.find("\nunpacks to " + std::to_string(c.unpacked) + " bytes\n"),
              std::string::npos)
        << list.out;
    // Only the printed total is checked here, not the exit status of verify.
    const QpkRun verify = RunQpk({"verify", package});
    EXPECT_NE(verify.out.find(package + ": unpacks to " + std::to_string(c.unpacked) + " bytes\n"),
              std::string::npos)
        << verify.out;
  }
}

TEST(QpkUnpackedSize, APackageFarBeyondItsOwnSizeIsWarnedOf) {
  // A member of zeros declares 1 MiB in about 10 KB: one record unpacks to about 100 times its
  // package, 2000 records to tens of thousands of times theirs.
  const std::vector<uint8_t> member = EncodeToMember(std::vector<uint8_t>(1 << 20, 0));
  const uint32_t m = uint32_t(member.size());
  struct Case {
    const char* what;
    size_t records;
    bool warned;
  };
  const Case cases[] = {
      {"one record", 1, false},
      {"2000 records of one member", 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileSpec> files;
    // The names must differ, since repeated names would count once and the total would stay at 1
    // MiB.
    for (size_t i = 0; i < c.records; ++i) files.push_back({"\\f" + std::to_string(i), 0, m});
    ScratchDir work;
    const std::string package = work.Path("Pack.qpk");
    const testing::PackageBytes bytes = testing::MakePackage({}, files, member);
    WriteFile(package, bytes.bytes());
    // Widening before the shift keeps the product in 64 bits whatever the width of size_t. 2000
    // records give 2097152000 bytes.
    const std::string unpacked = std::to_string(uint64_t(c.records) << 20);
    // The ratio is an integer division, so it is rounded down.
    const std::string warning = package + ": warning: unpacks to " + unpacked + " bytes, " +
                                std::to_string((uint64_t(c.records) << 20) / bytes.size()) +
                                " times its own " + std::to_string(bytes.size()) + ":";
    for (const char* command : {"list", "verify"}) {
      SCOPED_TRACE(command);
      const QpkRun run = RunQpk({command, package});
      EXPECT_EQ(run.status, 0) << run.err;  // a warning, not a fault
      EXPECT_NE(run.out.find("unpacks to " + unpacked + " bytes"), std::string::npos) << run.out;
      // Comparing with c.warned tests both ways: the warning must be on the error stream for 2000
      // records and absent for one.
      EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warned) << run.err;
      // With -q the error stream must stay empty even for the package that is otherwise warned of.
      EXPECT_EQ(RunQpk({command, "-q", package}).err, "");
    }
  }
}

}  // namespace
}  // namespace zorva
