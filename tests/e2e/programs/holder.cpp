// Started by the probe installer: opens a file below its own directory without sharing it for
// deletion, signals the installer's event, holds the file for a while and then lets it go.
//
// usage: holder.exe FILE HOLD_MS     (FILE relative to the program's directory)
#include <cstdio>
#include <cstdlib>

#include "tests/e2e/programs/e2e_report.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char directory[MAX_PATH];
  e2e::GetProgramDirectory(directory, sizeof(directory));
  char path[MAX_PATH];
  std::snprintf(path, sizeof(path), "%s\\%s", directory, argv[1]);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  e2e::ReportNumber("holder_opened", file != INVALID_HANDLE_VALUE);
  char eventName[64];
  DWORD n = GetEnvironmentVariableA("ZORVA_E2E_HOLD_EVENT", eventName, sizeof(eventName));
  if (n != 0 && n < sizeof(eventName)) {
    HANDLE holding = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (holding != nullptr) {
      SetEvent(holding);
      CloseHandle(holding);
    }
  }
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  e2e::Report("holder_released", "1");
  return 0;
}
