// Links in a folder that qpk pack and bundle pack: every link to a file is named with where it
// leads and packed as that file; one that leads outside the folder is refused unless
// --follow-links is given; links to directories, and links that lead nowhere, are left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"
#include "tests/platform/platform_test_util.h"
#include "tests/qpk/qpk_run.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using testing::QpkRun;
using testing::RunQpk;
using testing::ScratchDir;

enum class Outcome {
  kPacked,   // warned of, packed as the file it leads to
  kRefused,  // pack fails naming it; with --follow-links it is packed
  kLeftOut,  // warned of, not packed, whatever the option
};

struct Link {
  std::string name;    // below the folder
  std::string target;  // as written in the link; "@" is replaced by the scratch folder's path
};

struct LinkCase {
  const char* what;
  std::vector<Link> links;
  Outcome outcome;
  std::string says;     // in the warning or the refusal of the first link
  std::string leadsTo;  // the file whose bytes the first link stands for, below the scratch folder
};

TEST(QpkLinks, FileLinksAreNamedAndThoseLeadingOutsideRefused) {
  const LinkCase cases[] = {
      {"relative, inside",
       {{"file link", "d/f"}},
       Outcome::kPacked,
       "a link to d/f; packed",
       "src/d/f"},
      {"absolute, inside",
       {{"abs link", "@/src/d/f"}},
       Outcome::kPacked,
       "a link to @/src/d/f; packed",
       "src/d/f"},
      {"in a subdirectory, up and inside",
       {{"d/up", "../Installer.exe"}},
       Outcome::kPacked,
       "a link to ../Installer.exe; packed",
       "src/Installer.exe"},
      {"out through the folder's parent and back in",
       {{"back", "../src/d/f"}},
       Outcome::kPacked,
       "a link to ../src/d/f; packed",
       "src/d/f"},
      {"a chain inside",
       {{"a", "b"}, {"b", "d/f"}},
       Outcome::kPacked,
       "a link to b -> d/f; packed",
       "src/d/f"},
      {"relative, outside",
       {{"shadow", "../outside/secret"}},
       Outcome::kRefused,
       "a link to ../outside/secret, which leads outside",
       "outside/secret"},
      {"absolute, outside",
       {{"abs shadow", "@/outside/secret"}},
       Outcome::kRefused,
       "a link to @/outside/secret, which leads outside",
       "outside/secret"},
      {"a chain through an inside link to outside",
       {{"c1", "c2"}, {"c2", "../outside/secret"}},
       Outcome::kRefused,
       "a link to c2 -> ../outside/secret, which leads outside",
       "outside/secret"},
      {"a chain through an outside link to outside",
       {{"c3", "../outside/hop"}, {"../outside/hop", "secret"}},
       Outcome::kRefused,
       "a link to ../outside/hop -> secret, which leads outside",
       "outside/secret"},
      {"a directory inside",
       {{"dir link", "d"}},
       Outcome::kLeftOut,
       "a link to d, a directory, never followed; left out",
       ""},
      {"a directory outside",
       {{"out dir", "../outside"}},
       Outcome::kLeftOut,
       "a link to ../outside, a directory, never followed; left out",
       ""},
      {"nowhere",
       {{"broken", "nowhere"}},
       Outcome::kLeftOut,
       "a link to nowhere, which leads to nothing; left out",
       ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir work;
    const fs::path src = work.path() / "src";
    Put(src / "Installer.exe", RandomBytes(300, 1));
    Put(src / "d" / "f", SampleText(400));
    Put(work.path() / "outside" / "secret", RandomBytes(200, 2));
    for (const Link& link : c.links) {
      std::string target = link.target;
      if (target[0] == '@') target = work.path().string() + target.substr(1);
      fs::create_symlink(target, src / link.name);
    }
    const fs::path first = src / c.links[0].name;
    std::string says = c.says;
    if (says.find('@') != std::string::npos) {
      says.replace(says.find('@'), 1, work.path().string());
    }
    const std::string package = work.Path("Pack.qpk");
    const QpkRun run = RunQpk({"pack", src.string(), "-o", package});
    const std::string named =
        "qpk: " + std::string(c.outcome == Outcome::kRefused ? "" : "warning: ") + first.string() +
        ": ";
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(first.string() + ": " + says), std::string::npos) << run.err;
    if (c.outcome == Outcome::kRefused) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("outside " + src.string() + "; refused (--follow-links packs"),
                std::string::npos)
          << run.err;
      EXPECT_FALSE(fs::exists(package));
      // Every link that leads outside is named, not only the first.
      for (const Link& link : c.links) {
        if (link.name.rfind("../", 0) == 0) continue;
        EXPECT_NE(run.err.find("qpk: " + (src / link.name).string() + ": a link to "),
                  std::string::npos)
            << run.err;
      }
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
    }
    const QpkRun followed = c.outcome == Outcome::kRefused
                                ? RunQpk({"pack", "--follow-links", src.string(), "-o", package})
                                : run;
    ASSERT_EQ(followed.status, 0) << followed.err;
    if (c.outcome == Outcome::kRefused) {
      EXPECT_NE(followed.err.find("warning: " + first.string() + ": a link to "), std::string::npos)
          << followed.err;
    }
    const QpkRun extract = RunQpk({"extract", package, work.Path("x")}, "");
    ASSERT_EQ(extract.status, 0) << extract.err;
    const fs::path unpacked = work.path() / "x" / c.links[0].name;
    if (c.outcome == Outcome::kLeftOut) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(unpacked)));
    } else {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(unpacked)));
      EXPECT_EQ(ReadFileBytes(unpacked.string()), ReadFileBytes(work.Path(c.leadsTo)));
    }
  }
}

// bundle checks the folder before it writes anything, and hands --follow-links to the packer.
TEST(QpkLinks, BundleRefusesALinkLeadingOutsideUnlessToFollowLinks) {
  ScratchDir work;
  const fs::path app = work.path() / "app";
  Put(app / "Installer.exe", testing::SmallWindowsProgram());
  Put(work.path() / "outside" / "secret", RandomBytes(200, 4));
  fs::create_symlink("../outside/secret", app / "shadow");
  std::vector<uint8_t> launcher = RandomBytes(1000, 5);
  launcher[0] = 'M';
  launcher[1] = 'Z';
  WriteFile(work.Path("Setup.exe"), launcher);
  const std::vector<std::string> bundle = {
      "bundle", app.string(), "-o", work.Path("setup"), "--launcher", work.Path("Setup.exe")};
  const QpkRun refused = RunQpk(bundle);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find((app / "shadow").string() +
                             ": a link to ../outside/secret, which leads outside"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(work.path() / "setup"));
  std::vector<std::string> following = bundle;
  following.push_back("--follow-links");
  const QpkRun followed = RunQpk(following);
  ASSERT_EQ(followed.status, 0) << followed.err;
  EXPECT_NE(followed.err.find("warning: " + (app / "shadow").string() + ": a link to "),
            std::string::npos)
      << followed.err;
  ASSERT_EQ(RunQpk({"extract", work.Path("setup/Pack.qpk"), work.Path("x")}).status, 0);
  EXPECT_EQ(ReadFileBytes(work.Path("x/shadow")), ReadFileBytes(work.Path("outside/secret")));
}

}  // namespace
}  // namespace zorva
