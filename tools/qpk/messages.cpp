// qpk's messages: errors and warnings on stderr, reports on stdout, each line "qpk: " first for
// the diagnostics. -q keeps only the errors, -v adds the details.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/host_system.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/host_file.h"

namespace qpk {
namespace {

Verbosity verbosity = Verbosity::kNormal;
std::FILE* outStream = nullptr;  // null: stdout
std::FILE* errStream = nullptr;  // null: stderr

std::FILE* Out() {
  return outStream != nullptr ? outStream : stdout;
}
std::FILE* Err() {
  return errStream != nullptr ? errStream : stderr;
}

void PrintDiagnostic(const char* command, const char* format, va_list args) {
  std::fputs("qpk: ", Err());
  if (command != nullptr) std::fprintf(Err(), "%s: ", command);
  std::vfprintf(Err(), format, args);
  std::fputc('\n', Err());
}

}  // namespace

void SetVerbosity(Verbosity v) {
  verbosity = v;
}
Verbosity CurrentVerbosity() {
  return verbosity;
}

void SetMessageStreams(std::FILE* out, std::FILE* err) {
  outStream = out;
  errStream = err;
}

int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDiagnostic(nullptr, format, args);
  va_end(args);
  return EXIT_FAILED;
}

int UsageError(const char* command, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintDiagnostic(command, format, args);
  va_end(args);
  if (command != nullptr) {
    std::fprintf(Err(), "Try 'qpk %s --help'.\n", command);
  } else {
    std::fputs("Try 'qpk --help'.\n", Err());
  }
  return EXIT_USAGE;
}

void Warn(const char* format, ...) {
  if (verbosity == Verbosity::kQuiet) return;
  va_list args;
  va_start(args, format);
  PrintDiagnostic(nullptr, format, args);
  va_end(args);
}

void Say(const char* format, ...) {
  if (verbosity == Verbosity::kQuiet) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(Out(), format, args);
  va_end(args);
  std::fputc('\n', Out());
}

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void Detail(const char* format, ...) {
  if (verbosity != Verbosity::kVerbose) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(Out(), format, args);
  va_end(args);
  std::fputc('\n', Out());
}

std::string CannotReadReason(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "is a directory";
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return ErrnoText(errno);
  // It opens: the first read tells what keeps it from being read.
  errno = 0;
  const bool failed = std::fgetc(f) == EOF && std::ferror(f) != 0;
  const int readError = errno;
  std::fclose(f);
  return failed ? ErrnoText(readError) : "cannot be read";
}

std::string SystemReason(uint32_t error) {
  char text[256];
  zorva::platform::SystemErrorText(error, text, sizeof text);
  return text;
}

std::string LastPlatformErrorText() {
  const uint32_t error = zorva::platform::LastSystemError();
  return error == 0 ? ErrnoText(0) : SystemReason(error);
}

int CloseStandardOutput(int status) {
  errno = 0;
  bool failed = std::fflush(stdout) != 0;
  int error = errno;
  failed = std::ferror(stdout) != 0 || failed;
  errno = 0;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (!failed) return status;
  // A write that failed before and whose bytes the stream dropped leaves no reason behind.
  Fail("standard output: %s", error != 0 ? std::strerror(error) : "a write failed");
  return status == 0 ? EXIT_FAILED : status;
}

std::string NotAFolderReason(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return "cannot be listed";
  if (std::filesystem::exists(status)) return "not a directory";
  if (error && error != std::errc::no_such_file_or_directory) return error.message();
  return "no such folder";
}

}  // namespace qpk
