/*
 * Builds the folders, environment settings and file checks that the platform tests run on. Scratch
 * directories get unique names from the process id and a shared counter, and their destructors
 * delete them. The temporary folder is redirected through environment variables, which the whole
 * process shares, so overlapping settings must end in reverse order of their creation. Link
 * helpers call the system directly on POSIX. Under Wine they translate paths, start a host program
 * and poll until its effect shows.
 */
#include "tests/platform/platform_test_util.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include "platform/win32_api.h"
#else
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace zorva {
namespace testing {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char* const TEMP_VARIABLES[] = {"TMP", "TEMP"};

bool GetVariable(const std::string& name, std::string* value) {
  char buffer[32768];
  const DWORD length = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
  // The call returns 0 when there is nothing to copy, and the needed size when the buffer is too
  // small, so neither result leaves text to use.
  if (length == 0 || length >= sizeof buffer) return false;
  value->assign(buffer, length);
  return true;
}
void SetVariable(const std::string& name, const std::string* value) {
  // A null value removes the variable, which differs from setting it to an empty string.
  SetEnvironmentVariableA(name.c_str(), value == nullptr ? nullptr : value->c_str());
}
int ProcessId() {
  return static_cast<int>(GetCurrentProcessId());
}
#else
const char* const TEMP_VARIABLES[] = {"TMPDIR"};

bool GetVariable(const std::string& name, std::string* value) {
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return false;
  *value = text;
  return true;
}
void SetVariable(const std::string& name, const std::string* value) {
  if (value == nullptr) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value->c_str(), 1);
  }
}
int ProcessId() {
  return static_cast<int>(getpid());
}
#endif

// `relative` ('/' separated) under `root`, in the platform's separators; `root` itself for "".
std::string PathIn(const fs::path& root, const std::string& relative) {
  if (relative.empty()) return root.string();
  return (root / fs::path(relative).make_preferred()).string();
}

}  // namespace

ScratchDir::ScratchDir() {
  // Shared by all instances in the process and atomic, so threads constructing at the same time
  // try different names.
  static std::atomic<int> counter{0};
  // Read at each construction, so a directory made while a TempFolderSetting is alive lands inside
  // the folder it set.
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    const fs::path candidate =
        base / ("zorva-plat-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++));
    std::error_code error;
    // True only if this call made the directory. A name left by an earlier process with the same
    // id yields false, and the next number is tried.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, error);
}

std::string ScratchDir::Path(const std::string& relative) const {
  return PathIn(path_, relative);
}

TempFolderSetting::TempFolderSetting(const std::string& folder) {
  for (const char* name : TEMP_VARIABLES) {
    Saved saved{name, false, {}};
    // The old value must be read before SetVariable overwrites it below.
    saved.present = GetVariable(name, &saved.value);
    saved_.push_back(saved);
    SetVariable(name, &folder);
  }
}

TempFolderSetting::~TempFolderSetting() {
  // A variable that was absent is removed again, not left behind empty.
  for (const Saved& saved : saved_) SetVariable(saved.name, saved.present ? &saved.value : nullptr);
}

// Static because it runs in the constructor's initializer list, where only the scratch directory
// has been built.
fs::path FreshTempFolder::MakeFolder(const ScratchDir& dir, size_t pathLength) {
  if (pathLength == 0) return dir.path();
  const std::string base = dir.path().string();
  // The base, a separator and at least one byte of name.
  if (pathLength < base.size() + 2) return dir.path();
  // With a 30-byte base and a length of 50, the name is 19 bytes: 30 + 1 + 19 = 50. The check
  // above keeps this unsigned subtraction from reaching zero or wrapping.
  const fs::path folder = dir.path() / std::string(pathLength - base.size() - 1, 'p');
  fs::create_directory(folder);
  return folder;
}

std::string FreshTempFolder::Path(const std::string& relative) const {
  return PathIn(folder_, relative);
}

std::vector<std::string> FreshTempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes the result comparable with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory + platform::PATH_SEPARATOR + name;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  // Binary mode keeps line endings as given, so the bytes on disk match the text on Windows too.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadAll(platform::File& file) {
  std::string text;
  char buffer[256];
  // A count of zero or less ends the loop, so a failed read returns what was gathered before it.
  for (int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
  return text;
}

bool Exists(const std::string& path) {
  std::error_code error;
  // Looks at the link itself, so a link whose target is missing still exists here.
  return fs::exists(fs::symlink_status(path, error));
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  // A link to a directory answers false, because the link is not followed.
  return fs::is_directory(fs::symlink_status(path, error));
}

std::vector<std::string> TreeListing(const std::string& root) {
  std::vector<std::string> paths;
  std::error_code error;
  // A missing root gives an empty list, the same as an empty directory.
  if (!fs::is_directory(root, error)) return paths;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    paths.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

#ifdef _WIN32
namespace {

// Wine's own kernel32 export: the host's path for a Windows path (allocated on the process
// heap), or null.
using UnixFileNameFunction = char*(__cdecl*)(const WCHAR*);

UnixFileNameFunction UnixFileName() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<UnixFileNameFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

std::string HostPath(const std::string& path) {
  if (UnixFileName() == nullptr) return path;
  WCHAR wide[MAX_PATH];
  // The length -1 converts the terminator too. Zero means failure, for instance a path that does
  // not fit in MAX_PATH characters.
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0) return "";
  char* unix = UnixFileName()(wide);
  if (unix == nullptr) return "";
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

bool StartHostProgram(const std::string& program, const std::string& arguments) {
  if (!RunningUnderWine()) return false;
  std::string command = program + " " + arguments;
  // The host's root is reached through drive Z:, so /bin/ln becomes Z:\bin\ln. The command line
  // keeps the host form.
  std::string where = "Z:" + program;
  for (char& c : where) c = c == '/' ? '\\' : c;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(where.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Closing the handles does not end the program, it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

namespace {

// Runs a host program (/bin/ln, /bin/rm) on the given host paths, then waits until `path`
// exists or not, as `exists` says: Wine does not follow a host program to its end (its handle
// is signalled at once), so the outcome itself is waited for.
bool RunHost(const char* program, const std::string& arguments, const std::string& path,
             bool exists) {
  if (!StartHostProgram(std::string("/bin/") + program, arguments)) return false;
  for (int i = 0; i < 1000; ++i) {
    // Compares presence with the wanted state: true waits for ln's link to appear, false for rm's
    // to vanish. The 1000 tries, 10 ms apart, give up after about ten seconds.
    if ((GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) == exists) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

bool RunningUnderWine() {
  return UnixFileName() != nullptr;
}

bool MakeHostLink(const std::string& target, const std::string& link) {
  if (!RunningUnderWine()) return false;
  const std::string from = HostPath(target);
  const std::string to = HostPath(link);
  // An empty string means the path could not be translated. The quotes below keep paths with
  // spaces as single arguments.
  if (from.empty() || to.empty()) return false;
  // Wine reports a host's link to a file as a plain file, and one to a directory as a directory.
  return RunHost("ln", "-s \"" + from + "\" \"" + to + "\"", link, true);
}

bool RemoveHostLink(const std::string& link) {
  const std::string path = HostPath(link);
  return !path.empty() && RunHost("rm", "-f \"" + path + "\"", link, false);
}
#else
bool RunningUnderWine() {
  return false;
}

std::string HostPath(const std::string& path) {
  return path;
}

bool StartHostProgram(const std::string&, const std::string&) {
  return false;
}

bool MakeHostLink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool RemoveHostLink(const std::string& link) {
  // Unlink removes the link itself and leaves its target alone.
  return unlink(link.c_str()) == 0;
}
#endif

}  // namespace testing
}  // namespace zorva
