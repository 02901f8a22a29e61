// The host's files as qpk opens them: by their std::filesystem paths, which on Windows are wide
// (a name that the ANSI code page cannot spell opens all the same), and scratch files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qpk {

inline std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// A whole file's bytes, into a std::string or a std::vector<uint8_t>; false when it cannot be
// opened or read.
template <typename Bytes>
bool ReadWholeFile(const std::filesystem::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The system's text for an errno value ("No space left on device"); for 0, that the system gave
// no reason.
std::string ErrnoText(int error);

// A scratch file beside `beside`, open for writing and reading, that goes away when it is closed
// or the process ends, however it ends. Null, with the reason in `error`, when none can be made.
std::FILE* OpenScratchFile(const std::string& beside, std::string& error);

}  // namespace qpk
