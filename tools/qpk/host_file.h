// The host's files as qpk opens them: by their std::filesystem paths, which on Windows are wide
// (a name that the ANSI code page cannot spell opens all the same), and scratch files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace qpk {

inline std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// The system's text for an errno value ("No space left on device"); for 0, that the system gave
// no reason.
std::string ErrnoText(int error);

// A scratch file beside `beside`, open for writing and reading, that goes away when it is closed
// or the process ends, however it ends. Null, with the reason in `error`, when none can be made.
std::FILE* OpenScratchFile(const std::string& beside, std::string& error);

}  // namespace qpk
