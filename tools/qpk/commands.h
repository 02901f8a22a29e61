// The commands of qpk and the messages they share. Each command takes the arguments after its
// name and returns the exit status: 0 for success, EXIT_FAILED when the work failed,
// EXIT_USAGE when the command line was wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#ifdef __GNUC__
#define QPK_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define QPK_PRINTF(format_index, first_arg)
#endif

namespace qpk {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int CommandEncode(int argc, char** argv);
int CommandDecode(int argc, char** argv);
int CommandPack(int argc, char** argv);
int CommandList(int argc, char** argv);
int CommandExtract(int argc, char** argv);
int CommandVerify(int argc, char** argv);
int CommandBundle(int argc, char** argv);
int CommandTry(int argc, char** argv);

// Walks the folder that `pack` would pack and says, one message each, what names and links it
// refuses (links that lead outside the folder unless `followLinks`); true when there are none.
// Writes nothing, so that `bundle` can check before it writes.
bool CheckFolderNames(const std::string& dir, bool followLinks);
// qpk verify DIST: a bundle folder's package, its launcher's seal and its SHA256SUMS.
int VerifyBundle(const std::string& dist, const std::string* against);

// Reads a level given as text: a whole number from MIN_LEVEL to MAX_LEVEL.
bool ParseLevel(const char* text, int& level);

// How much qpk says: -q keeps only errors, -v adds a line for every file handled.
enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// Where the messages go (null: stdout and stderr), for programs that run the commands in-process.
void SetMessageStreams(std::FILE* out, std::FILE* err);

// Prints "qpk: " and the message to stderr; returns EXIT_FAILED, the status of a failed command.
int Fail(const char* format, ...) QPK_PRINTF(1, 2);

// Prints "qpk: COMMAND: " and the message to stderr, then where the command's usage is shown;
// returns EXIT_USAGE.
int UsageError(const char* command, const char* format, ...) QPK_PRINTF(2, 3);

// Prints "qpk: ", the message and a newline to stderr, for a command that goes on; nothing with -q.
void Warn(const char* format, ...) QPK_PRINTF(1, 2);

// A command's report, a line on stdout; nothing with -q.
void Say(const char* format, ...) QPK_PRINTF(1, 2);

// "1 directory", "2 directories": the count and the noun that goes with it.
std::string Count(uint64_t n, const char* one, const char* many);

// Why the file cannot be opened or read: "is a directory", or the system's reason.
std::string CannotReadReason(const std::string& path);

// The system's text for an error code of the platform layer (errno on the host, GetLastError
// under Windows).
std::string SystemReason(uint32_t error);

// The system's text for the error that the platform layer's last failing file call left
// (GetLastError on Win32, errno on POSIX); to be read at once.
std::string LastPlatformErrorText();

// Flushes and closes standard output, and says so when anything written to it was lost (a full
// disk, /dev/full, a closed descriptor). Returns `status`, or EXIT_FAILED for a command that
// succeeded but whose output did not reach its reader.
int CloseStandardOutput(int status);

// Why `path` is no folder to read: "no such folder", "not a directory", or the system's reason.
std::string NotAFolderReason(const std::string& path);

// A line on stdout with -v only.
void Detail(const char* format, ...) QPK_PRINTF(1, 2);

}  // namespace qpk
