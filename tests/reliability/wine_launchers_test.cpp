// Two Setup.exe started at the same moment under Wine, on one temporary folder: each works in
// an install directory of its own, each installer sees exactly its own package, and the
// temporary folder is empty afterwards. Both processes are created suspended and resumed one
// right after the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "codec/stream_encoder.h"

namespace {

// A Unix path as Wine's Z: drive shows it.
std::string WinePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file, so callers have to test the content: a missing report later
// shows up as an id that does not match.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// ASSERT_NE returns from this helper alone; the calling test records the failure and carries on.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Appends four bytes, lowest first: 200000 is 0x00030D40 and goes out as 40 0D 03 00.
void PutNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A name starts with a backslash and is relative to the package's root; ExpectedFiles relies on
// that when it drops the first character.
struct PackFile {
  std::string name;
  std::string content;
};

// The catalogue comes first: the folder count and folders, then the file count and files, each
// name preceded by its length. The encoded members follow it back to back.
std::string BuildPackage(const std::vector<std::string>& dirs, const std::vector<PackFile>& files) {
  std::string catalogue, data;
  PutNumber(catalogue, uint32_t(dirs.size()));
  for (const std::string& d : dirs) {
    PutNumber(catalogue, uint32_t(d.size()));
    catalogue += d;
    PutNumber(catalogue, 0);
    PutNumber(catalogue, 0);
  }
  PutNumber(catalogue, uint32_t(files.size()));
  for (const PackFile& f : files) {
    std::vector<uint8_t> member;
    zorva::EncodeBuffer(reinterpret_cast<const uint8_t*>(f.content.data()), f.content.size(),
                        member);
    PutNumber(catalogue, uint32_t(f.name.size()));
    catalogue += f.name;
    // The offset counts from the start of the member data, not of the package, so it is taken
    // before this member is appended: 0 for the first file, the first member's encoded size for
    // the second.
    PutNumber(catalogue, uint32_t(data.size()));
    PutNumber(catalogue, uint32_t(member.size()));
    data.append(reinterpret_cast<const char*>(member.data()), member.size());
  }
  return catalogue + data;
}

// The id and the only-<i>.txt name differ between packages, so a file that strays from one into
// the other changes the listing and not just some bytes.
std::vector<PackFile> PackageFiles(int i, const std::string& installer) {
  std::string bulk;
  for (int line = 0; bulk.size() < 200000; ++line) {
    // The multiplication scatters the line numbers: 0, 7919, then 15838 % 10007 = 5831.
    bulk += "package " + std::to_string(i) + " line " + std::to_string(line * 7919 % 10007) + "\n";
  }
  return {{"\\Installer.exe", installer},
          {"\\id.txt", std::to_string(i)},
          {"\\only-" + std::to_string(i) + ".txt", "mine"},
          {"\\data\\bulk.txt", bulk}};
}

// "relative path size" for every file of the package, sorted.
std::set<std::string> ExpectedFiles(const std::vector<PackFile>& files) {
  // Same form as the installer's "file=" lines after their prefix: "\id.txt" holding "0" becomes
  // "id.txt 1".
  std::set<std::string> lines;
  for (const PackFile& f : files)
    lines.insert(f.name.substr(1) + " " + std::to_string(f.content.size()));
  return lines;
}

// Lines starting with "file=" go into `files`; others are split at their first '=', so a value may
// itself contain one. An empty report gives an empty map.
std::map<std::string, std::string> Values(const std::string& report, std::set<std::string>& files) {
  std::map<std::string, std::string> values;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("file=", 0) == 0) {
      files.insert(line.substr(5));
    } else if (line.find('=') != std::string::npos) {
      values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return values;
}

bool IsEmptyDirectory(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  // A directory that cannot be searched, a missing one included, does not count as empty.
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") empty = false;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return empty;
}

// Goes depth first, because RemoveDirectoryA takes only an empty directory. Results are ignored,
// so what cannot be deleted stays.
void RemoveAll(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveAll(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(dir.c_str());
}

TEST(WineLaunchers, TwoAtOnceEachWithItsOwnDirectoriesAndPackage) {
  char tempBase[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof tempBase, tempBase), 0u);
  // Wine hands out small process ids again and again: the tick count keeps the name fresh.
  const std::string root = std::string(tempBase) + "zorva-reliability-" +
                           std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount64());
  const std::string temp = root + "\\temp";
  const std::string reports = root + "\\reports";
  ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(reports.c_str(), nullptr));
  const std::string installer = ReadAll(WinePath(ZORVA_REPORT_INSTALLER));
  // ReadAll reports a failed open only as an empty string, so it is caught here.
  ASSERT_FALSE(installer.empty());

  constexpr int COUNT = 2;
  std::vector<std::vector<PackFile>> packages;
  for (int i = 0; i < COUNT; ++i) {
    const std::string dir = root + "\\setup" + std::to_string(i);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(WinePath(ZORVA_SETUP_EXE).c_str(), (dir + "\\Setup.exe").c_str(), FALSE));
    packages.push_back(PackageFiles(i, installer));
    WriteAll(dir + "\\Pack.qpk", BuildPackage({"\\data"}, packages.back()));
  }

  // The launchers inherit this environment: the shared temporary folder and the report folder.
  SetEnvironmentVariableA("TMP", (temp + "\\").c_str());
  SetEnvironmentVariableA("TEMP", (temp + "\\").c_str());
  SetEnvironmentVariableA("ZORVA_REPORT_DIR", reports.c_str());
  std::vector<PROCESS_INFORMATION> processes(COUNT);
  for (int i = 0; i < COUNT; ++i) {
    std::string program = root + "\\setup" + std::to_string(i) + "\\Setup.exe";
    // The quotes keep a path with spaces together as one argument.
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED, nullptr, nullptr, &startup, &processes[i]));
  }
  // Nothing runs until every process exists, so the time spent creating them does not separate the
  // starts.
  for (PROCESS_INFORMATION& p : processes) ResumeThread(p.hThread);
  std::vector<HANDLE> handles;
  for (PROCESS_INFORMATION& p : processes) handles.push_back(p.hProcess);
  EXPECT_EQ(WaitForMultipleObjects(COUNT, handles.data(), TRUE, 180000), WAIT_OBJECT_0);
  for (int i = 0; i < COUNT; ++i) {
    // Starts as a failure, so a query that fails is not taken for exit code 0. A launcher still
    // running gives STILL_ACTIVE, which fails too.
    DWORD code = 1;
    GetExitCodeProcess(processes[i].hProcess, &code);
    EXPECT_EQ(code, 0u) << "launcher " << i;
    CloseHandle(processes[i].hThread);
    CloseHandle(processes[i].hProcess);
  }

  std::set<std::string> modules;
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE("launcher " + std::to_string(i));
    std::set<std::string> files;
    // The installer gives its report this name only after its pause, and nothing here polls for
    // it, so the launcher must not exit before its installer does.
    auto values = Values(ReadAll(reports + "\\report-" + std::to_string(i) + ".txt"), files);
    EXPECT_EQ(values["id"], std::to_string(i));
    const std::string module = values["module"];
    // rfind from position 0 is a prefix test: the installer must have run from below the shared
    // temporary folder.
    EXPECT_EQ(module.rfind(temp + "\\ZorviInst", 0), 0u) << module;
    modules.insert(module);
    // Set equality catches a missing file, a wrong size and a file of the other package alike.
    EXPECT_EQ(files, ExpectedFiles(packages[i]));
  }
  EXPECT_EQ(modules.size(), size_t(COUNT)) << "two launchers shared an install directory";
  // Has to come before RemoveAll. The setup and report folders lie beside `temp`, not in it, so
  // they do not disturb the check.
  EXPECT_TRUE(IsEmptyDirectory(temp)) << "a directory was left in the temporary folder";
  RemoveAll(root);
}

}  // namespace
