// A Win32 installer for the reliability tests under Wine. It reads id.txt beside itself and
// writes %ZORVA_REPORT_DIR%\report-<id>.txt: its own path ("module="), the id ("id=") and every
// file below its directory ("file=<relative path> <size>"). Then it stays 3 s, so that
// launchers started together all have their installers running at once.
#include <cstdio>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

void ListFiles(const std::string& root, const std::string& relative, std::FILE* out) {
  WIN32_FIND_DATAA found;
  const std::string dir = relative.empty() ? root : root + "\\" + relative;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ListFiles(root, path, out);
    } else {
      std::fprintf(out, "file=%s %lu\n", path.c_str(),
                   static_cast<unsigned long>(found.nFileSizeLow));
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

int main() {
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string dir = module;
  dir.resize(dir.rfind('\\'));

  char id[64] = {0};
  if (std::FILE* f = std::fopen((dir + "\\id.txt").c_str(), "rb")) {
    size_t n = std::fread(id, 1, sizeof id - 1, f);
    id[n] = 0;
    std::fclose(f);
  }
  char reportDir[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZORVA_REPORT_DIR", reportDir, sizeof reportDir);
  if (n == 0 || n >= sizeof reportDir) return 1;
  const std::string report = std::string(reportDir) + "\\report-" + id + ".txt";
  const std::string part = report + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "module=%s\nid=%s\n", module, id);
  ListFiles(dir, "", out);
  std::fclose(out);
  Sleep(3000);
  MoveFileA(part.c_str(), report.c_str());
  return 0;
}
