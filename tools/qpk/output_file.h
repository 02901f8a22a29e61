// Outputs that are never left half-written: each is written to a temporary file beside it and
// renamed into place once complete. A command that fails, or a qpk that is interrupted
// (SIGINT, SIGTERM, SIGHUP) or ends abnormally, removes the temporary file and leaves what was
// at the output's name as it was.
#pragma once

#include <cstdio>
#include <string>

namespace qpk {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards the temporary file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file in the target's folder, open for writing (binary). A target that
  // is a symbolic link stands for the file it leads to, which is then the one replaced. False,
  // with the reason in error(), when no file can be created there.
  bool Create(const std::string& target);

  // The temporary file: written through stream(), or by name once stream() is closed. A target
  // that exists and is neither a file nor a directory (a device, a pipe) is itself the
  // "temporary file", written in place.
  std::FILE* stream() const { return stream_; }
  const std::string& temporaryPath() const { return temporary_; }
  void CloseStream();

  // Closes and flushes the temporary file and renames it to the target. False, with the reason
  // in error(), when that fails; the temporary file is removed then.
  bool Commit();

  const std::string& error() const { return error_; }

 private:
  void Discard();

  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  int slot_ = -1;        // the cleanup's record of the temporary file
  bool direct_ = false;  // the target is written in place
  std::string error_;
};

// Removes the temporary outputs when qpk is interrupted or ends abnormally; called once at start.
void InstallOutputCleanup();

// True when `inner` names `outer` or something below it, links resolved.
bool IsWithin(const std::string& inner, const std::string& outer);

// True when both names lead to one existing file (the same device and file number, so hard and
// symbolic links count).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace qpk
