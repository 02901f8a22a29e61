// The help texts of qpk and of each of its commands.
#include <cstring>

#include "codec/stream_encoder.h"
#include "tools/qpk/arguments.h"

namespace qpk {
namespace {

// The texts below spell the levels out as digits: "1 (the fastest)", "2 (the default", "level 3"
// for --best, "1 to 3" in the general help. If a constant changes, for example a MAX_LEVEL of 4,
// the build stops here until the texts and this condition are brought into line. The speeds and
// sizes quoted for the levels are not covered by this check.
static_assert(QPK_DEFAULT_LEVEL == 2 && zorva::MIN_LEVEL == 1 && zorva::MAX_LEVEL == 3,
              "the help names the levels");

// A macro rather than a constant, because only string literals standing side by side are joined by
// the compiler into one text. The text before it must end with a newline, or the -q line would run
// on from it. It closes every entry of HELPS, so the shared options come last in each help.
#define QPK_COMMON_OPTIONS                                     \
  "  -q, --quiet        print errors only\n"                   \
  "  -v, --verbose      print a line for every file handled\n" \
  "  -h, --help         show this help\n"

// Option descriptions start after 21 characters. This option's name fills 20 of them, which leaves
// the single space; a longer one, such as --screenshot FILE.png, has its description on the next
// line instead.
#define QPK_FOLLOW_LINKS_OPTION \
  "      --follow-links pack the files that links lead to outside DIR too\n"

// Shared by encode, pack and bundle. The percent sign is single because the text is meant to be
// printed as it stands: passed to printf as the format itself, "% s" in "8 % smaller" would be
// taken for a conversion and read an argument that is not there.
#define QPK_LEVEL_OPTIONS                                                                       \
  "      --level N      1 (the fastest), 2 (the default: about 8 % smaller members than 1,\n"   \
  "                     at half its speed) or 3 (the smallest members, a fifth of 1's speed)\n" \
  "      --best         level 3\n"                                                              \
  "      --fast         level 1\n"

// For pack and bundle only. encode words its own -j line, since a single member is encoded on one
// thread and the promise made here would mislead.
#define QPK_JOBS_OPTION                                                                     \
  "  -j, --jobs N       encode on N threads (default: one per processor); the same bytes\n" \
  "                     for every N\n"

// Both pointers refer to string literals, which last as long as the program, so nothing is copied
// or freed.
struct Help {
  // The command's name exactly as typed, in lower case; it should occur once in the table, as the
  // search stops at the first match.
  const char* command;
  // The complete help, its last newline included.
  const char* text;
};

// The order of the entries does not matter to the lookup. A new command needs its entry here:
// without one nothing fails to build, and asking for its help gives the general usage. Figures
// such as the 60 seconds of --timeout or the 1000 times of list are plain text, so they have to be
// changed by hand together with the code they describe.
const Help HELPS[] = {
    {"encode",
     "usage: qpk encode [--level N | --best | --fast] IN OUT\n"
     "\n"
     "Compress the file IN into one member, written to OUT.\n"
     "\n" QPK_LEVEL_OPTIONS
     "  -j, --jobs N       taken as pack takes it; one member is encoded on one thread\n"
     "                     (level 3 makes its two members side by side in one "
     "pass)\n" QPK_COMMON_OPTIONS},
    {"decode",
     "usage: qpk decode IN OUT\n"
     "\n"
     "Decompress the member IN into the file OUT.\n"
     "\n" QPK_COMMON_OPTIONS},
    {"pack",
     "usage: qpk pack DIR -o Pack.qpk [--level N | --best | --fast] [--jobs N]\n"
     "                [--follow-links]\n"
     "\n"
     "Pack every file and directory below DIR into a package. DIR should hold Installer.exe,\n"
     "the program the launcher starts. Pack.qpk must not lie inside DIR; it is replaced only\n"
     "once the new package is complete. A link to a file is packed as the file it leads to,\n"
     "with a warning; one that leads outside DIR is refused without --follow-links. Links to\n"
     "directories are left out.\n"
     "\n"
     "  -o, --output FILE  the package to write\n" QPK_LEVEL_OPTIONS QPK_JOBS_OPTION
         QPK_FOLLOW_LINKS_OPTION QPK_COMMON_OPTIONS},
    {"list",
     "usage: qpk list Pack.qpk\n"
     "\n"
     "Show the package's catalogue: every directory and file, the members' stored and\n"
     "declared sizes, the totals and what the package unpacks to (with a warning when that is\n"
     "more than 1000 times its own size).\n"
     "\n" QPK_COMMON_OPTIONS},
    {"verify",
     "usage: qpk verify Pack.qpk [--against DIR]\n"
     "       qpk verify SETUP_FOLDER [--against DIR]\n"
     "\n"
     "Decode every member in memory and report what the launcher would not unpack as it was\n"
     "packed. Exit status 0 only when all is sound.\n"
     "\n"
     "Given a setup folder that qpk bundle wrote, check its Pack.qpk so, the seal of its\n"
     "Setup.exe against the package (when sealed), and every file against its SHA256SUMS;\n"
     "each file that differs is named.\n"
     "\n"
     "      --against DIR  also compare the tree the launcher would unpack with DIR: the same\n"
     "                     directories and files, every file's bytes the same (the package\n"
     "                     has no checksum: this proves it exact)\n" QPK_COMMON_OPTIONS},
    {"extract",
     "usage: qpk extract Pack.qpk DEST\n"
     "\n"
     "Unpack the package into DEST (made when missing) as the launcher does: through a\n"
     "staging directory in the temporary folder, then decoding every file. A package that\n"
     "unpacks to more bytes than are free at DEST is refused before anything is written.\n"
     "\n" QPK_COMMON_OPTIONS},
    {"bundle",
     "usage: qpk bundle DIR -o OUT [--splash IMAGE.bmp] [--launcher SETUP.EXE] [--seal]\n"
     "                  [--force] [--level N | --best | --fast] [--jobs N] [--follow-links]\n"
     "\n"
     "Write a ready-to-ship setup folder OUT: Setup.exe, Pack.qpk packed from DIR (which must\n"
     "hold Installer.exe, a 32-bit Windows program, at its top), setup.bmp, and SHA256SUMS\n"
     "(the SHA-256 of each, as sha256sum -c reads them). Without --launcher, Setup.exe is\n"
     "taken from beside qpk, else from ../share/zorva-setup/ of an installed qpk, else from\n"
     "the win32 build's bin/ (build/win32/bin for build/host/bin/qpk).\n"
     "\n"
     "  -o, --output OUT   the setup folder to write (made when missing); a folder that holds\n"
     "                     anything but an earlier bundle is refused\n"
     "      --seal         write the package's SHA-256 into Setup.exe: it then unpacks this\n"
     "                     package only, and a signature of Setup.exe covers the package\n"
     "      --force        bundle into a folder that holds other files (they stay)\n"
     "      --splash IMAGE.bmp\n"
     "                     the splash bitmap: an uncompressed Windows bitmap; without it,\n"
     "                     no setup.bmp is written and one left from before is removed\n"
     "      --launcher SETUP.EXE\n"
     "                     the launcher program to ship\n" QPK_LEVEL_OPTIONS QPK_JOBS_OPTION
         QPK_FOLLOW_LINKS_OPTION QPK_COMMON_OPTIONS},
    {"try",
     "usage: qpk try SETUP_FOLDER [--timeout S] [--screenshot FILE.png]\n"
     "\n"
     "Run SETUP_FOLDER/Setup.exe once as a smoke test, with a temporary folder of its own, and\n"
     "report: the install folder appeared, the files unpacked into it compared with the\n"
     "package (count and bytes), Installer.exe started and how long it ran, the folder removed\n"
     "afterwards, the launcher's exit status and the whole time. Exit status 0 only when the\n"
     "installer started and the folder was removed.\n"
     "\n"
     "On Linux the setup runs under Wine: in $WINEPREFIX when it is set, else in a prefix of\n"
     "qpk's own (made once, under ~/.cache/zorva-setup/), on an Xvfb display of its own when\n"
     "there is no DISPLAY. On Windows it runs directly and reports the same; the installer is\n"
     "the process whose program file is the install folder's Installer.exe. --screenshot is\n"
     "not taken on Windows.\n"
     "\n"
     "      --timeout S    close the installer after S seconds (default 60), for one that\n"
     "                     waits for its user\n"
     "      --screenshot FILE.png\n"
     "                     save the display while the installer runs (ImageMagick's "
     "import)\n" QPK_COMMON_OPTIONS},
};

// Descriptions start after 26 characters here, and a longer synopsis puts its description on the
// next line. The exit statuses 0, 1 and 2 repeat the values of commands.h as text, with nothing to
// tie the two together.
const char USAGE[] =
    "usage: qpk COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Commands:\n"
    "  encode IN OUT           compress one file into one member\n"
    "  decode IN OUT           decompress one member\n"
    "  pack DIR -o Pack.qpk    pack a folder into a package\n"
    "  list Pack.qpk           show the package's catalogue, with sizes and totals\n"
    "  verify Pack.qpk [--against DIR]\n"
    "                          decode every member in memory; exit 0 only when all is sound\n"
    "                          (and, with DIR, the same as DIR's tree)\n"
    "  verify SETUP_FOLDER     also the launcher's seal and the folder's SHA256SUMS\n"
    "  extract Pack.qpk DEST   unpack the package into DEST, as the launcher does\n"
    "  bundle DIR -o OUT [--splash IMAGE.bmp] [--launcher SETUP.EXE] [--seal]\n"
    "                          write a ready-to-ship setup folder\n"
    "  try SETUP_FOLDER        run the setup once (under Wine on Linux) and report\n"
    "\n"
    "encode, pack and bundle take --level N (1 to 3; 2 is the default), --best (3) or --fast\n"
    "(1), and --jobs N; pack and bundle take --follow-links (pack the files that links lead\n"
    "to outside DIR, which they refuse otherwise). Every command takes -q (errors only), -v\n"
    "(a line for every file) and --help.\n"
    "Exit status: 0 for success, 1 when the work failed, 2 for a mistake on the command line.\n"
    "\n"
    "  qpk COMMAND --help  show a command's options\n"
    "  qpk --help          show this help\n"
    "  qpk --version       show qpk's version\n";

}  // namespace

// The help of one command, or the general usage when the name is null or unknown; the result is
// never null. "pack" gives the third entry's text, while "Pack" or "pac" gives USAGE. A caller
// cannot tell from the text that a name was unknown, so it has to find that out itself.
const char* CommandHelp(const char* command) {
  // Null stands for no command at all and must not reach strcmp, which needs two real strings.
  if (command != nullptr) {
    for (const Help& help : HELPS) {
      if (std::strcmp(help.command, command) == 0) return help.text;
    }
  }
  // Reached both without a command and after a search that matched nothing.
  return USAGE;
}

}  // namespace qpk
