// Runs setups side by side, as a user starting them would: each setup stands in a folder of its
// own, is started with the temporary folder that the benchmark gives it, and is waited for; its
// installer (setup_probe.exe as Installer.exe) ends at once. First one checking round: each
// setup's installer lists what it finds beside it (ZORVA_BENCH_LIST), which must be the payload
// exactly. Then interleaved timed rounds, the order turning by one each round. After every run
// the temporary folder must be empty again. Prints each setup's median, minimum and maximum time
// over the rounds, the bytes it ships (everything in its folder), and its median over the
// reference's.
//
// usage: setup_bench.exe --temp DIR --work DIR --expect FILE --rounds N --reference NAME
//                        NAME|PROGRAM|ARGUMENTS ...
// DIR, FILE and PROGRAM are Windows paths; ARGUMENTS may be empty. Exit status 1 when a check
// fails, 2 for usage.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Setup {
  std::string name;
  std::string program;
  std::string arguments;
  unsigned long long shippedBytes = 0;
  std::vector<double> seconds;
};

struct Options {
  std::string temp;
  std::string work;
  std::string expect;
  std::string reference;
  int rounds = 9;
  std::vector<Setup> setups;
};

int Usage() {
  std::fprintf(stderr,
               "usage: setup_bench.exe --temp DIR --work DIR --expect FILE --rounds N "
               "--reference NAME NAME|PROGRAM|ARGUMENTS ...\n");
  return 2;
}

bool ParseSetup(const std::string& text, Setup& setup) {
  const size_t first = text.find('|');
  const size_t second = first == std::string::npos ? first : text.find('|', first + 1);
  if (second == std::string::npos) return false;
  setup.name = text.substr(0, first);
  setup.program = text.substr(first + 1, second - first - 1);
  setup.arguments = text.substr(second + 1);
  return !setup.name.empty() && !setup.program.empty();
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Everything below `directory`, each entry's path relative to it, depth first.
void ListEntries(const std::string& directory, const std::string& relative,
                 std::vector<std::string>& entries, unsigned long long* bytes) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
    const std::string below =
        relative.empty() ? entry.cFileName : relative + "\\" + entry.cFileName;
    entries.push_back(below);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListEntries(directory + "\\" + entry.cFileName, below, entries, bytes);
    } else if (bytes != nullptr) {
      *bytes += (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

// The lines of a text file, without their line ends, sorted.
bool ReadSortedLines(const std::string& path, std::vector<std::string>& lines) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n > 0) lines.emplace_back(line);
  }
  std::fclose(in);
  std::sort(lines.begin(), lines.end());
  return true;
}

// Starts the setup and waits for it; the seconds it ran, or a negative value when it did not
// start.
double RunOnce(const Setup& setup) {
  std::string commandLine = "\"" + setup.program + "\"";
  if (!setup.arguments.empty()) commandLine += " " + setup.arguments;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(setup.program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      Folder(setup.program).c_str(), &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// True when the temporary folder is empty; otherwise names what was left there.
bool TempIsClean(const Options& options, const Setup& setup) {
  std::vector<std::string> left;
  ListEntries(options.temp, "", left, nullptr);
  if (left.empty()) return true;
  std::fprintf(stderr, "setup_bench: %s left %zu entries in the temporary folder, first %s\n",
               setup.name.c_str(), left.size(), left[0].c_str());
  return false;
}

// The checking round: each setup's installer must find exactly the payload beside it.
bool CheckPayloads(Options& options) {
  std::vector<std::string> expected;
  if (!ReadSortedLines(options.expect, expected)) {
    std::fprintf(stderr, "setup_bench: %s: cannot read\n", options.expect.c_str());
    return false;
  }
  bool ok = true;
  for (Setup& setup : options.setups) {
    const std::string list = options.work + "\\" + setup.name + "-list.txt";
    DeleteFileA(list.c_str());
    SetEnvironmentVariableA("ZORVA_BENCH_LIST", list.c_str());
    const double seconds = RunOnce(setup);
    SetEnvironmentVariableA("ZORVA_BENCH_LIST", nullptr);
    std::vector<std::string> found;
    if (seconds < 0) {
      std::fprintf(stderr, "setup_bench: %s: cannot start %s\n", setup.name.c_str(),
                   setup.program.c_str());
      ok = false;
      continue;
    }
    if (!ReadSortedLines(list, found)) {
      std::fprintf(stderr, "setup_bench: %s: its installer did not run (no %s)\n",
                   setup.name.c_str(), list.c_str());
      ok = false;
    } else if (found != expected) {
      auto mismatch = std::mismatch(expected.begin(), expected.end(), found.begin(), found.end());
      std::fprintf(
          stderr,
          "setup_bench: %s unpacked other files than the payload: expected '%s', found '%s'\n",
          setup.name.c_str(), mismatch.first == expected.end() ? "(end)" : mismatch.first->c_str(),
          mismatch.second == found.end() ? "(end)" : mismatch.second->c_str());
      ok = false;
    } else {
      std::printf("%s: the installer found the payload exactly (%zu entries)\n", setup.name.c_str(),
                  found.size());
    }
    if (!TempIsClean(options, setup)) ok = false;
    std::vector<std::string> ignored;
    ListEntries(Folder(setup.program), "", ignored, &setup.shippedBytes);
  }
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--temp" && hasValue) {
      options.temp = argv[++i];
    } else if (arg == "--work" && hasValue) {
      options.work = argv[++i];
    } else if (arg == "--expect" && hasValue) {
      options.expect = argv[++i];
    } else if (arg == "--reference" && hasValue) {
      options.reference = argv[++i];
    } else if (arg == "--rounds" && hasValue) {
      options.rounds = std::atoi(argv[++i]);
    } else {
      Setup setup;
      if (!ParseSetup(arg, setup)) return Usage();
      options.setups.push_back(setup);
    }
  }
  if (options.temp.empty() || options.work.empty() || options.expect.empty() ||
      options.setups.empty() || options.rounds < 1) {
    return Usage();
  }
  // Wine takes TEMP and TMP from its registry, not from the calling shell: they are set here,
  // in the environment the setups inherit.
  SetEnvironmentVariableA("TEMP", options.temp.c_str());
  SetEnvironmentVariableA("TMP", options.temp.c_str());
  CreateDirectoryA(options.temp.c_str(), nullptr);
  if (!TempIsClean(options, options.setups[0])) return 1;
  if (!CheckPayloads(options)) return 1;

  const size_t count = options.setups.size();
  for (int round = 0; round < options.rounds; ++round) {
    for (size_t k = 0; k < count; ++k) {
      Setup& setup = options.setups[(size_t(round) + k) % count];
      const double seconds = RunOnce(setup);
      if (seconds < 0) return 1;
      if (!TempIsClean(options, setup)) return 1;
      setup.seconds.push_back(seconds);
    }
  }

  double reference = 0;
  for (const Setup& setup : options.setups) {
    if (setup.name == options.reference) reference = Median(setup.seconds);
  }
  std::printf(
      "\n%d interleaved rounds, seconds from the start of the setup to the end of its "
      "process\n\n",
      options.rounds);
  std::printf("| setup | median s | min s | max s | bytes shipped | median / %s |\n",
              options.reference.c_str());
  std::printf("|---|--:|--:|--:|--:|--:|\n");
  for (const Setup& setup : options.setups) {
    const double median = Median(setup.seconds);
    std::printf("| %s | %.3f | %.3f | %.3f | %llu | %.2f |\n", setup.name.c_str(), median,
                *std::min_element(setup.seconds.begin(), setup.seconds.end()),
                *std::max_element(setup.seconds.begin(), setup.seconds.end()), setup.shippedBytes,
                reference > 0 ? median / reference : 0.0);
  }
  return 0;
}
