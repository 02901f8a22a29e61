// qpk: packs folders into packages for the setup launcher, and inspects and unpacks them.
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/output_file.h"

namespace qpk {
namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command COMMANDS[] = {
    {"encode", CommandEncode}, {"decode", CommandDecode},   {"pack", CommandPack},
    {"list", CommandList},     {"extract", CommandExtract}, {"verify", CommandVerify},
    {"bundle", CommandBundle}, {"try", CommandTry},
};

}  // namespace
}  // namespace qpk

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(qpk::CommandHelp(nullptr), stderr);
    return qpk::EXIT_USAGE;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
      std::strcmp(first, "help") == 0) {
    // "qpk help pack" is "qpk pack --help".
    std::fputs(qpk::CommandHelp(argc > 2 ? argv[2] : nullptr), stdout);
    return qpk::CloseStandardOutput(0);
  }
  if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
    std::printf("qpk (Zorva Setup) %s\n", ZORVA_VERSION);
    return qpk::CloseStandardOutput(0);
  }
  for (const qpk::Command& c : qpk::COMMANDS) {
    if (std::strcmp(first, c.name) != 0) continue;
    qpk::InstallOutputCleanup();
    int status = qpk::EXIT_FAILED;
    try {
      status = c.run(argc - 2, argv + 2);
    } catch (const std::bad_alloc&) {
      // Unwinding has removed the temporary outputs.
      status = qpk::Fail("%s: out of memory", c.name);
    }
    // A report that did not reach its reader is a failure too.
    return qpk::CloseStandardOutput(status);
  }
  if (first[0] == '-') return qpk::UsageError(nullptr, "unknown option '%s'", first);
  return qpk::UsageError(nullptr, "unknown command '%s'", first);
}
