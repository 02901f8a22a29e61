// What the end-to-end test programs see, written as "key=value" lines to the report file that
// the environment variable ZORVA_E2E_REPORT names. Each line is appended and flushed at once,
// so that the test driver can follow the report while the program runs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace e2e {

// Appends "key=value" to the report. Without ZORVA_E2E_REPORT nothing is written.
void Report(const char* key, const char* value);
void ReportNumber(const char* key, long long value);

// One "file=<path below directory> <size>" line for every file below `directory`, depth first,
// with backslashes between the names.
void ReportFiles(const char* directory);

// The directory of the program's own file, without a trailing backslash.
void GetProgramDirectory(char* buffer, DWORD size);

// The number in the environment variable `name`, or `otherwise` when it is not set.
long long EnvironmentNumber(const char* name, long long otherwise);

}  // namespace e2e
