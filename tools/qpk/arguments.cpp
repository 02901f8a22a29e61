/*
 * Turns the words after a command's name into options and operands, then lets later steps read
 * settings out of them. Parsing first scans every word against a table made of the common options
 * and the command's own, then checks the collected values and acts on help, quiet and verbose. The
 * level and jobs steps work from the parsed result, so they come after a parse that returned -1.
 * All three steps share that convention: -1 means go on, and anything else is the exit status.
 */
#include "tools/qpk/arguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/qpk/commands.h"

namespace qpk {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to its own file. The third field completes a message,
// as in "--level needs a level".
const OptionSpec LEVEL_OPTION = {"level", 0, "a level"};
const OptionSpec BEST_OPTION = {"best", 0, nullptr};
const OptionSpec FOLLOW_LINKS_OPTION = {"follow-links", 0, nullptr};
const OptionSpec FAST_OPTION = {"fast", 0, nullptr};
const OptionSpec JOBS_OPTION = {"jobs", 'j', "a number of threads"};

namespace {

const OptionSpec HELP_OPTION = {"help", 'h', nullptr};
const OptionSpec QUIET_OPTION = {"quiet", 'q', nullptr};
const OptionSpec VERBOSE_OPTION = {"verbose", 'v', nullptr};

}  // namespace

// Leaves `level` untouched unless the whole text is a number in range.
bool ParseLevel(const char* text, int& level) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // `end == text` catches text without digits, and `*end != 0` catches a tail: "2x" stops at the x
  // and is refused. A number too big for long comes back as LONG_MAX or LONG_MIN, which the range
  // check turns away.
  if (end == text || *end != 0) return false;
  if (value < zorva::MIN_LEVEL || value > zorva::MAX_LEVEL) return false;
  level = int(value);
  return true;
}

bool Arguments::Has(const char* name) const {
  // Works for options without a value too: they are stored with an empty string, whose address is
  // still not null.
  return Value(name) != nullptr;
}

const std::string* Arguments::Value(const char* name) const {
  // Searching backwards makes the first hit the last use. The pointer leads into `options`, so it
  // holds only until that vector changes.
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    if (std::strcmp(it->spec.name, name) == 0) return &it->value;
  }
  return nullptr;
}

// `argv` must begin at the first word after the command's name, since index 0 is parsed like the
// rest.
int ParseArguments(const char* command, int argc, char** argv,
                   const std::vector<OptionSpec>& commandSpecs, Arguments& parsed) {
  // The common options stand first, so they win over a command's option of the same name. The
  // pointers lead into `commandSpecs`, which is why each parsed option keeps a copy of its spec
  // instead.
  std::vector<const OptionSpec*> specs = {&HELP_OPTION, &QUIET_OPTION, &VERBOSE_OPTION};
  for (const OptionSpec& spec : commandSpecs) specs.push_back(&spec);
  auto byName = [&specs](const std::string& name) -> const OptionSpec* {
    for (const OptionSpec* spec : specs) {
      if (name == spec->name) return spec;
    }
    return nullptr;
  };
  auto byLetter = [&specs](char letter) -> const OptionSpec* {
    for (const OptionSpec* spec : specs) {
      if (spec->letter != 0 && spec->letter == letter) return spec;
    }
    return nullptr;
  };

  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Words shorter than two characters, the empty one included, go this way, so `arg[1]` below is
    // there to read. After "--" every word does, a second "--" too, yet a lone "-" is still
    // refused.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (arg == "-") {
        return UsageError(command,
                          "'-': qpk reads and writes named files only, not standard input or "
                          "output (./- names a file called '-')");
      }
      parsed.operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      // For "--level=2" the '=' is at 7, so the name is the 5 characters from 2 on, "level". Only
      // the first '=' splits; later ones belong to the value.
      const std::string name =
          arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* spec = byName(name);
      if (spec == nullptr) return UsageError(command, "unknown option '--%s'", name.c_str());
      Arguments::Option option = {*spec, ""};
      if (spec->valueName == nullptr) {
        if (equals != std::string::npos) {
          return UsageError(command, "--%s takes no value", name.c_str());
        }
      } else if (equals != std::string::npos) {
        option.value = arg.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next word is taken whatever it looks like, even "--" or another option, and the
        // increment keeps the loop from parsing it again.
        option.value = argv[++i];
      } else {
        return UsageError(command, "--%s needs %s", name.c_str(), spec->valueName);
      }
      parsed.options.push_back(option);
    } else {
      // One or more letters; a letter that takes a value takes the rest of the word, or the
      // next argument.
      for (size_t k = 1; k < arg.size(); ++k) {
        const OptionSpec* spec = byLetter(arg[k]);
        if (spec == nullptr) {
          return UsageError(command, "unknown option '-%c'", arg[k]);
        }
        Arguments::Option option = {*spec, ""};
        if (spec->valueName != nullptr) {
          // With a value-taking letter o, "-qofile" gives q, then o with "file"; the break then
          // keeps the letters of "file" from being read as options.
          if (k + 1 < arg.size()) {
            option.value = arg.substr(k + 1);
          } else if (i + 1 < argc) {
            option.value = argv[++i];
          } else {
            return UsageError(command, "-%c needs %s", arg[k], spec->valueName);
          }
          parsed.options.push_back(option);
          break;
        }
        parsed.options.push_back(option);
      }
    }
  }

  // Runs only once every word has parsed, so an unknown option is reported even when --help is
  // also given. Within this loop the order given decides: an empty value before --help is an
  // error, one after it is not reached.
  for (const Arguments::Option& option : parsed.options) {
    if (std::strcmp(option.spec.name, HELP_OPTION.name) == 0) {
      std::fputs(CommandHelp(command), stdout);
      return 0;
    }
    if (option.spec.valueName != nullptr && option.value.empty()) {
      return UsageError(command, "--%s needs %s, not an empty word", option.spec.name,
                        option.spec.valueName);
    }
    if (option.spec.namesFile && option.value == "-") {
      return UsageError(command,
                        "--%s '-': qpk reads and writes named files only, not standard input "
                        "or output (./- names a file called '-')",
                        option.spec.name);
    }
  }
  // A separate pass, so that a command line refused above, or one that asked for help, never
  // changes the verbosity.
  for (const Arguments::Option& option : parsed.options) {
    if (std::strcmp(option.spec.name, QUIET_OPTION.name) == 0) SetVerbosity(Verbosity::kQuiet);
    if (std::strcmp(option.spec.name, VERBOSE_OPTION.name) == 0) {
      SetVerbosity(Verbosity::kVerbose);
    }
  }
  return -1;
}

// "--best --level 1" ends at level 1. Each --level is checked as it is met, so a bad one fails
// even if a later --best would replace it.
int ApplyLevelOptions(const char* command, const Arguments& parsed, zorva::EncodeOptions& options) {
  options.level = QPK_DEFAULT_LEVEL;
  for (const Arguments::Option& option : parsed.options) {
    if (std::strcmp(option.spec.name, BEST_OPTION.name) == 0) {
      options.level = zorva::MAX_LEVEL;
    } else if (std::strcmp(option.spec.name, FAST_OPTION.name) == 0) {
      options.level = zorva::MIN_LEVEL;
    } else if (std::strcmp(option.spec.name, LEVEL_OPTION.name) == 0) {
      if (!ParseLevel(option.value.c_str(), options.level)) {
        return UsageError(command, "--level takes %d to %d, not '%s'", zorva::MIN_LEVEL,
                          zorva::MAX_LEVEL, option.value.c_str());
      }
    }
  }
  return -1;
}

// Only the last --jobs is looked at: "--jobs x --jobs 4" gives 4. Without the option, `threads`
// keeps the caller's value.
int ApplyJobsOption(const char* command, const Arguments& parsed, unsigned& threads) {
  const std::string* value = parsed.Value(JOBS_OPTION.name);
  if (value == nullptr) return -1;
  char* end = nullptr;
  const long n = std::strtol(value->c_str(), &end, 10);
  if (end == value->c_str() || *end != 0 || n < 1 || n > long(MAX_JOBS)) {
    return UsageError(command, "--jobs takes 1 to %u, not '%s'", MAX_JOBS, value->c_str());
  }
  threads = unsigned(n);
  return -1;
}

}  // namespace qpk
