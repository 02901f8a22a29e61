/*
 * Turns each reported fact into one text line and appends it to the file that the environment
 * names. Numbers and file listings become strings first and then take the same path as plain text.
 * The report is opened and closed for every line and nothing is kept between calls, so no setup or
 * closing call is needed. A line that cannot be written is dropped without telling the caller.
 */
#include "tests/e2e/programs/e2e_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {

namespace {

void AppendLine(const char* line) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ZORVA_E2E_REPORT", path, sizeof(path));
  // Zero means unset or empty; a value that does not fit returns the size it needs, so 259
  // characters pass and 260 do not.
  if (n == 0 || n >= sizeof(path)) return;
  // Several programs of one case write to the same report; a share-friendly append keeps their
  // lines whole.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
      CloseHandle(file);
      return;
    }
    // Fifty tries 20 ms apart wait about a second for a file that cannot be opened yet.
    Sleep(20);
  }
}

void ReportFilesBelow(const char* directory, const char* relative) {
  char pattern[MAX_PATH];
  std::snprintf(pattern, sizeof(pattern), "%s\\*", directory);
  WIN32_FIND_DATAA found;
  HANDLE listing = FindFirstFileA(pattern, &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    // Following these two entries would recurse without end.
    if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) {
      continue;
    }
    char path[MAX_PATH];
    char name[MAX_PATH];
    std::snprintf(path, sizeof(path), "%s\\%s", directory, found.cFileName);
    // The top level has no prefix, which avoids a leading backslash: "a" first, then "a\b.txt"
    // below it.
    if (relative[0] == '\0') {
      std::snprintf(name, sizeof(name), "%s", found.cFileName);
    } else {
      std::snprintf(name, sizeof(name), "%s\\%s", relative, found.cFileName);
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ReportFilesBelow(path, name);
    } else {
      char value[MAX_PATH + 32];
      // The high half is widened before the shift: high 1 and low 5 give 4294967301.
      unsigned long long size =
          (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      std::snprintf(value, sizeof(value), "%s %llu", name, size);
      Report("file", value);
    }
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
}

}  // namespace

void Report(const char* key, const char* value) {
  char line[2048];
  std::snprintf(line, sizeof(line), "%s=%s\n", key, value);
  AppendLine(line);
}

void ReportNumber(const char* key, long long value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%lld", value);
  Report(key, text);
}

void ReportFiles(const char* directory) {
  ReportFilesBelow(directory, "");
}

void GetProgramDirectory(char* buffer, DWORD size) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, size);
  // A path that does not fit yields an empty string, not a cut one.
  if (n == 0 || n >= size) {
    buffer[0] = '\0';
    return;
  }
  char* last = std::strrchr(buffer, '\\');
  if (last != nullptr) *last = '\0';
}

long long EnvironmentNumber(const char* name, long long otherwise) {
  char text[32];
  DWORD n = GetEnvironmentVariableA(name, text, sizeof(text));
  if (n == 0 || n >= sizeof(text)) return otherwise;
  // Text that is set but holds no number gives 0, not the fallback.
  return std::strtoll(text, nullptr, 10);
}

}  // namespace e2e
