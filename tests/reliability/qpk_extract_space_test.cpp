// qpk extract of a package that unpacks to more than its destination's file system can take (a
// "bomb": records sharing one small member that declares a large size): refused before anything
// is written, DEST not even made, with both figures named. Packages that fit are extracted, and
// the records the launcher passes over or replaces count for nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "tests/qpk/qpk_run.h"
#include "tests/reliability/launcher_run.h"

namespace zorva {
namespace reliability {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t SMALL_BYTES = 1 << 20;
constexpr size_t MEMBER_BYTES = 256 * 1024;  // what the shared member declares

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void PutNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char(uint8_t(value >> (8 * i)));
}

// A package whose file records all share one member: MEMBER_BYTES zeros, encoded.
std::string SharedMemberPackage(const std::vector<std::string>& files) {
  const std::vector<uint8_t> zeros(MEMBER_BYTES, 0);
  std::vector<uint8_t> member;
  EXPECT_EQ(EncodeBuffer(zeros.data(), zeros.size(), member).status, EncodeStatus::kOk);
  std::string bytes;
  PutNumber(bytes, 0);
  PutNumber(bytes, uint32_t(files.size()));
  for (const std::string& name : files) {
    PutNumber(bytes, uint32_t(name.size()));
    bytes += name;
    PutNumber(bytes, 0);
    PutNumber(bytes, uint32_t(member.size()));
  }
  return bytes + std::string(member.begin(), member.end());
}

// A small file system for DEST, made in the first way this machine allows: a tmpfs (as root), a
// loop-mounted ext2 image of its own (as root, where tmpfs is refused), or a tmpfs in a user and
// mount namespace of its own (without root, where the system allows those), in which qpk then
// runs.
class SmallDestination {
 public:
  explicit SmallDestination(const testing::ScratchDir& scratch)
      : scratch_(scratch), path_(scratch.Path("small")) {
    tmpfs_ = std::make_unique<SmallFileSystem>(path_, SMALL_BYTES);
    if (tmpfs_->ok()) {
      how_ = "a tmpfs";
      return;
    }
    tmpfs_.reset();
    fs::create_directories(path_);
    if (geteuid() == 0) {
      const std::string image = scratch.Path("small.img");
      const std::string make = "truncate -s " + std::to_string(SMALL_BYTES) + " " + Quote(image) +
                               " && mkfs.ext2 -q -F " + Quote(image) +
                               " >/dev/null 2>&1 && mount -o loop " + Quote(image) + " " +
                               Quote(path_) + " 2>/dev/null";
      if (std::system(make.c_str()) == 0) {
        loop_ = true;
        how_ = "a loop-mounted ext2 image";
        // Its lost+found stays; the tests look at what else it holds.
        return;
      }
    }
    const std::string probe =
        "unshare -Urm sh -c " +
        Quote("mount -t tmpfs -o size=" + std::to_string(SMALL_BYTES) + " tmpfs " + Quote(path_)) +
        " 2>/dev/null";
    if (std::system(probe.c_str()) == 0) {
      namespaced_ = true;
      how_ = "a tmpfs in a namespace of its own";
    }
  }
  ~SmallDestination() {
    if (loop_) {
      const std::string unmount = "umount -d " + Quote(path_);
      if (std::system(unmount.c_str()) != 0) std::printf("cannot unmount %s\n", path_.c_str());
    }
  }
  SmallDestination(const SmallDestination&) = delete;
  SmallDestination& operator=(const SmallDestination&) = delete;

  const std::string& how() const { return how_; }
  const std::string& path() const { return path_; }

  // Runs qpk extract of `package` into `dest` below the small file system; `left` gets what the
  // file system holds afterwards (lost+found aside).
  testing::QpkRun Extract(const std::string& package, const std::string& dest,
                          std::vector<std::string>& left) {
    const std::string temp = scratch_.Path("temp");
    fs::create_directories(temp);
    testing::QpkRun run;
    if (!namespaced_) {
      run = testing::RunQpk({"extract", package, path_ + "/" + dest}, temp);
      left = Listing(path_);
      return run;
    }
    const std::string listing = scratch_.Path("listing");
    const std::string inside = "mount -t tmpfs -o size=" + std::to_string(SMALL_BYTES) + " tmpfs " +
                               Quote(path_) + " || exit 125; TMPDIR=" + Quote(temp) + " " +
                               Quote(QPK_PATH) + " extract " + Quote(package) + " " +
                               Quote(path_ + "/" + dest) + " >" + Quote(scratch_.Path("out")) +
                               " 2>" + Quote(scratch_.Path("err")) + "; s=$?; (cd " + Quote(path_) +
                               " && find . -mindepth 1 | sort) >" + Quote(listing) + "; exit $s";
    const int raw = std::system(("unshare -Urm sh -c " + Quote(inside)).c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = testing::ReadTextFile(scratch_.Path("out"));
    run.err = testing::ReadTextFile(scratch_.Path("err"));
    left.clear();
    const std::string found = testing::ReadTextFile(listing);
    for (size_t at = 0, end; (end = found.find('\n', at)) != std::string::npos; at = end + 1) {
      left.push_back(found.substr(at + 2, end - at - 2));  // without "./"
    }
    return run;
  }

 private:
  static std::vector<std::string> Listing(const std::string& root) {
    std::vector<std::string> names;
    for (const std::string& name : testing::TreeListing(root)) {
      if (name.rfind("lost+found", 0) != 0) names.push_back(name);
    }
    return names;
  }

  const testing::ScratchDir& scratch_;
  std::string path_;
  std::unique_ptr<SmallFileSystem> tmpfs_;
  bool loop_ = false;
  bool namespaced_ = false;
  std::string how_;
};

std::vector<std::string> Names(const char* stem, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string("\\") + stem + std::to_string(i));
  return names;
}

TEST(QpkExtractSpace, APackageThatCannotFitIsRefusedBeforeAnythingIsWritten) {
  testing::ScratchDir scratch;
  SmallDestination small(scratch);
  if (small.how().empty()) {
    GTEST_SKIP() << "no small file system can be made here (no tmpfs or loop mount as root, no "
                    "user namespace without it)";
  }
  std::printf("the destination is on %s of %llu bytes\n", small.how().c_str(),
              (unsigned long long)SMALL_BYTES);
  // 1000 records of a member of a few KB that declares 256 KiB: 250 MiB from a package of about
  // 20 KB.
  const std::string bomb = scratch.Path("bomb.qpk");
  testing::WriteTextFile(bomb, SharedMemberPackage(Names("f", 1000)));
  std::vector<std::string> left;
  testing::QpkRun run = small.Extract(bomb, "dest", left);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(bomb + ": unpacks to " + std::to_string(1000 * MEMBER_BYTES) +
                         " bytes, more than the "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" bytes free at " + small.path() + "; nothing extracted"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_TRUE(fs::is_empty(scratch.Path("temp"))) << "the staging directory was left";

  // What the launcher would unpack fits: two files, or one name recorded 1000 times (each record
  // replaces the one before), beside names it passes over (a device, a letter-case twin).
  struct Fits {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> unpacked;
    int status;
  };
  std::vector<std::string> again(1000, "\\again");
  std::vector<std::string> passedOver = Names("CON.", 500);
  passedOver.insert(passedOver.begin(), {"\\twin", "\\TWIN", "\\Twin"});
  const Fits fits[] = {
      {"two files", {"\\a", "\\b"}, {"dest", "dest/a", "dest/b"}, 0},
      {"one name 1000 times", again, {"dest", "dest/again"}, 0},
      {"records passed over", passedOver, {"dest", "dest/twin"}, 1},
  };
  for (const Fits& f : fits) {
    SCOPED_TRACE(f.what);
    const std::string package = scratch.Path("fits.qpk");
    testing::WriteTextFile(package, SharedMemberPackage(f.files));
    const std::string dest = std::string("dest");
    run = small.Extract(package, dest, left);
    EXPECT_EQ(run.status, f.status) << run.err;
    EXPECT_EQ(run.err.find("more than the"), std::string::npos) << run.err;
    EXPECT_EQ(left, f.unpacked);
    // The next case starts from an empty file system again.
    if (!left.empty() && small.how() != "a tmpfs in a namespace of its own") {
      fs::remove_all(small.path() + "/dest");
    }
  }
}

}  // namespace
}  // namespace reliability
}  // namespace zorva
