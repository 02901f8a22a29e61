// <windows.h> for the system's Win32 sources, without its rarely used parts and its min and
// max macros. The platform layer's functions have names of their own, none of which <windows.h>
// maps to an "A" or "W" form by macro; the "A" functions are called by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
