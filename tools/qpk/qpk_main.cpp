// qpk: packs folders into packages for the setup launcher, and inspects and unpacks them.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codec/stream_encoder.h"
#include "tools/qpk/commands.h"

namespace qpk {

namespace {

void PrintMessage(const char* format, va_list args) {
  std::fputs("qpk: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintMessage(format, args);
  va_end(args);
  return 1;
}

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintMessage(format, args);
  va_end(args);
}

namespace {

static_assert(zorva::DEFAULT_LEVEL == 1 && zorva::MAX_LEVEL == 3, "USAGE names the levels");

const char USAGE[] =
    "usage: qpk COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  encode [--level N | --best] IN OUT\n"
    "                     compress the file IN into one member, written to OUT; level 1 is\n"
    "                     the fastest, 3 (--best) the smallest; the default is level 1\n"
    "  decode IN OUT      decompress the member IN into the file OUT\n"
    "  pack DIR -o Pack.qpk [--level N | --best]\n"
    "                     pack every file and directory below DIR into a package\n"
    "  list Pack.qpk      show the package's catalogue, with sizes and totals\n"
    "  extract Pack.qpk DEST\n"
    "                     unpack the package into DEST, as the launcher does\n"
    "  verify Pack.qpk    decode every member in memory; exit 0 only when all is sound\n"
    "  bundle DIR -o OUT [--splash IMAGE.bmp] [--launcher SETUP.EXE] [--level N | --best]\n"
    "                     write a ready-to-ship setup folder OUT: Setup.exe, Pack.qpk packed\n"
    "                     from DIR (which must hold Installer.exe), and setup.bmp; without\n"
    "                     --launcher, Setup.exe is taken from beside qpk, else from the win32\n"
    "                     build's bin/ (build/win32/bin for build/host/bin/qpk)\n"
    "\n"
    "  qpk --help         show this help\n";

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command COMMANDS[] = {
    {"encode", CommandEncode},
    {"decode", CommandDecode},
    {"pack", CommandPack},
    {"list", CommandList},
    {"extract", CommandExtract},
    {"verify", CommandVerify},
    {"bundle", CommandBundle},
};

}  // namespace
}  // namespace qpk

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(qpk::USAGE, stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    std::fputs(qpk::USAGE, stdout);
    return 0;
  }
  for (const qpk::Command& c : qpk::COMMANDS) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "qpk: unknown command '%s'\n\n%s", argv[1], qpk::USAGE);
  return 2;
}
