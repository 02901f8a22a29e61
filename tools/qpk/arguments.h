// GNU-style command lines for qpk's commands: "--level 2" and "--level=2", "-o FILE" and "-oFILE",
// letters together ("-qv"), "--" before operands that begin with '-'. Every command also takes
// --help (-h), -q (--quiet) and -v (--verbose).
#pragma once

#include <string>
#include <vector>

#include "codec/stream_encoder.h"

namespace qpk {

struct OptionSpec {
  const char* name;        // the long name, without "--"
  char letter;             // the short name, or 0
  const char* valueName;   // null for an option that takes no value; else what it needs,
                           // as in "-o needs a file name"
  bool namesFile = false;  // its value is a file's name, so "-" is refused
};

struct Arguments {
  struct Option {
    const OptionSpec spec;  // a copy: the command's table may be gone
    std::string value;
  };
  std::vector<Option> options;  // in the order given
  std::vector<std::string> operands;

  bool Has(const char* name) const;
  // The value of the last use of the option, or null when it was not given.
  const std::string* Value(const char* name) const;
};

// The level encode, pack and bundle use when none is given: level 2, which writes members about
// 8 % smaller than level 1 at about half its speed; a package is packed once and downloaded
// many times.
constexpr int QPK_DEFAULT_LEVEL = 2;

// The compression level options of encode, pack and bundle: --level N, --best (3) and --fast (1).
extern const OptionSpec LEVEL_OPTION;
extern const OptionSpec BEST_OPTION;
// pack's and bundle's --follow-links: links to files outside the folder are packed too.
extern const OptionSpec FOLLOW_LINKS_OPTION;
extern const OptionSpec FAST_OPTION;
// --jobs N: how many threads encode members (pack and bundle); 0 or none, one per processor.
extern const OptionSpec JOBS_OPTION;

// Parses a command's arguments. Returns -1 when the command is to go on; otherwise the status
// to exit with: 0 after printing the command's help, EXIT_USAGE after reporting the mistake.
// An operand "-" is refused: qpk reads and writes named files only.
int ParseArguments(const char* command, int argc, char** argv, const std::vector<OptionSpec>& specs,
                   Arguments& parsed);

// Applies --level, --best and --fast in the order given (the last one counts) over
// QPK_DEFAULT_LEVEL. -1 or EXIT_USAGE.
int ApplyLevelOptions(const char* command, const Arguments& parsed, zorva::EncodeOptions& options);

// Reads --jobs N (a whole number from 1 to MAX_JOBS) into `threads`, which stays 0 (one thread
// per processor) without it. -1 or EXIT_USAGE.
constexpr unsigned MAX_JOBS = 256;
int ApplyJobsOption(const char* command, const Arguments& parsed, unsigned& threads);

// The command's help text: its usage line, what it does, its options.
const char* CommandHelp(const char* command);

}  // namespace qpk
