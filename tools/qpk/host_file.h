// Opening the host's files by their std::filesystem paths, which on Windows are wide: a name that
// the ANSI code page cannot spell opens all the same.
#pragma once

#include <cstdio>
#include <filesystem>

namespace qpk {

inline std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace qpk
