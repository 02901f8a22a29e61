// The installer of the setup benchmark: every setup under test starts it from the root of what it
// unpacked. It ends at once, so a timed run measures the setup alone. When the environment
// variable ZORVA_BENCH_LIST names a file, it first writes there one line for every directory
// ("d PATH") and every file ("f PATH SIZE CRC32") below its own folder, PATH relative to that
// folder with backslashes, in listing order; the benchmark compares that with the payload.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

uint32_t crcTable[256];

void MakeCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crcTable[n] = c;
  }
}

// The CRC-32 (as zlib computes it) and the size of a file; false when it cannot be read.
bool FileCrc(const char* path, uint32_t& crc, uint64_t& size) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  static uint8_t buffer[1 << 16];
  uint32_t c = 0xFFFFFFFFu;
  size = 0;
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
    for (DWORD i = 0; i < got; ++i) c = crcTable[(c ^ buffer[i]) & 0xFF] ^ (c >> 8);
    size += got;
  }
  CloseHandle(file);
  crc = c ^ 0xFFFFFFFFu;
  return ok;
}

// Lists `directory` (its path relative to the root starts at `relative`) depth first.
void ListTree(std::FILE* out, const char* directory, const char* relative) {
  char pattern[MAX_PATH];
  std::snprintf(pattern, sizeof pattern, "%s\\*", directory);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
    char path[MAX_PATH];
    char below[MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\%s", directory, entry.cFileName);
    std::snprintf(below, sizeof below, "%s%s%s", relative, relative[0] != 0 ? "\\" : "",
                  entry.cFileName);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::fprintf(out, "d %s\n", below);
      ListTree(out, path, below);
    } else {
      uint32_t crc = 0;
      uint64_t size = 0;
      if (FileCrc(path, crc, size)) {
        std::fprintf(out, "f %s %llu %08x\n", below, static_cast<unsigned long long>(size),
                     static_cast<unsigned>(crc));
      } else {
        std::fprintf(out, "f %s unreadable\n", below);
      }
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char listPath[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("ZORVA_BENCH_LIST", listPath, sizeof listPath);
  if (n == 0 || n >= sizeof listPath) return 0;
  char root[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, root, sizeof root);
  if (length == 0 || length >= sizeof root) return 1;
  char* slash = std::strrchr(root, '\\');
  if (slash == nullptr) return 1;
  *slash = 0;
  std::FILE* out = std::fopen(listPath, "w");
  if (out == nullptr) return 1;
  MakeCrcTable();
  ListTree(out, root, "");
  return std::fclose(out) == 0 ? 0 : 1;
}
