// <windows.h> for the system's Win32 sources. The header maps CreateDirectory, DeleteFile,
// RemoveDirectory, GetFileAttributes and GetTempPath to their "A" or "W" forms by macro; those
// macros would rename the platform layer's own functions of the same names, so they are taken
// away here and the "A" functions are called by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory
#undef GetFileAttributes
#undef GetTempPath
