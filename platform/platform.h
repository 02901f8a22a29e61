// The thin layer between the system's code and the operating system. The Win32 side calls the
// narrow ("A") functions with the arguments the launcher needs; the host side is POSIX, where
// the path separator is '/' instead of '\'. Nothing here shows or logs anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorva {
namespace platform {

// Every path buffer holds at most this many bytes, the terminating zero included (MAX_PATH).
constexpr size_t PATH_BUFFER_SIZE = 260;

// A directory is listed through a pattern, its path followed by "\*.*", that must fit in one
// path buffer: a directory whose path is longer than this cannot be listed, so nothing in it
// can be walked or removed.
constexpr size_t LIST_PATTERN_LENGTH = 4;
constexpr size_t MAX_LISTABLE_PATH_LENGTH = PATH_BUFFER_SIZE - 1 - LIST_PATTERN_LENGTH;

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// The full path of the program's own file (GetModuleFileNameA with a null module). Returns the
// length written, 0 on failure; the result is always zero-terminated within `size`. A path that
// does not fit in `size` bytes is a failure: 0, and the buffer holds an empty string.
uint32_t GetModulePath(char* buffer, uint32_t size);

// `name` in the program's own folder: the folder of GetModulePath, the separator and `name`, in
// `path` (PATH_BUFFER_SIZE bytes). False, with an empty string, when the program's path cannot
// be read or the result does not fit. The files a setup ships with stand there, whatever the
// current directory is.
bool PathBesideProgram(char* path, const char* name);

// The temporary folder with its trailing separator (GetTempPathA). Returns the length, 0 on
// failure, or a value of `size` or more when the path does not fit (the buffer then does not
// hold it).
uint32_t GetTempFolder(uint32_t size, char* buffer);

// True when something stands at `path` (GetFileAttributesA gives an answer): a file, a
// directory, anything. A name is free when the system says nothing of it, for any reason.
bool PathIsTaken(const char* path);

// The error code the last failed call of this layer's file functions left (GetLastError on
// Win32, errno on POSIX). Read it at once, before any other call can overwrite it.
uint32_t LastSystemError();

// DeleteFileA. The result is only informative.
bool RemoveFile(const char* path);

// Puts the file `from` in the place of `to` in one step, replacing a file of that name
// (MoveFileExA with MOVEFILE_REPLACE_EXISTING; rename on POSIX). False on failure, with the
// system's error code (GetLastError, errno) in `error`.
bool MoveReplacing(const char* from, const char* to, uint32_t& error);

// Creates the file `path`, which must not exist yet, for writing in binary mode and returns its C
// runtime descriptor, or -1 with errno set (EEXIST when the name is taken). It may be deleted
// while it is open (on Win32 it is opened shared for deletion).
int CreateNewFile(const char* path);

class Directory;

// A file read or written in whole blocks (CreateFileA, ReadFile, WriteFile on Win32; a
// descriptor on POSIX), shared as the standard library's streams share theirs: others may read
// and write it meanwhile. Closed by Close, or when the object goes.
class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading, from its start ("rb").
  bool OpenToRead(const char* path);
  // The same, shared with readers only: while it is open nobody may write, rename or delete the
  // file (Win32; POSIX has no such sharing, and opens it plainly), so that what is read through
  // the handle is the file as it was opened, from the first read to the last.
  bool OpenToReadHeld(const char* path);
  // Creates the file for writing, or empties it when it exists ("wb").
  bool CreateToWrite(const char* path);
  // Reads up to `size` bytes: the number read, 0 at the end of the file, -1 on a read error.
  int32_t Read(void* buffer, uint32_t size);
  // Writes all `size` bytes; false when they could not all be written.
  bool Write(const void* data, uint32_t size);
  // Moves to `position` bytes from the start of the file (below 2^31).
  bool Seek(uint32_t position);
  // Closes the file; false when it was not open or the system reports a failure.
  bool Close();
  bool IsOpen() const { return handle_ != NO_FILE; }

 private:
  // A Directory opens and creates its files relative to itself and hands them over here; the
  // staged files are held as bare handles.
  friend class Directory;
  friend class StagedFiles;
  static constexpr intptr_t NO_FILE = -1;  // INVALID_HANDLE_VALUE, and no descriptor
  intptr_t handle_ = NO_FILE;
};

// A started program's process (a process HANDLE on Win32, the process id on POSIX), or
// NO_PROCESS when none was started.
using ProcessHandle = intptr_t;
constexpr ProcessHandle NO_PROCESS = 0;

// Waits, without a time limit, until the process has ended, then releases the handle. Does
// nothing for NO_PROCESS.
void WaitForProcess(ProcessHandle process);

}  // namespace platform
}  // namespace zorva
