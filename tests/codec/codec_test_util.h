// Helpers for the codec tests: sample inputs, members in memory, temporary files, and a
// builder that writes code streams by hand while tracking the dictionary as the decoder will.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {

// Deterministic English-like text of n bytes.
std::vector<uint8_t> SampleText(size_t n);
// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
// Every byte value, three rounds (the middle one descending).
std::vector<uint8_t> AllByteValues();
// The test program itself, at most maxSize bytes: real machine code on both targets.
std::vector<uint8_t> OwnProgram(size_t maxSize);
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

// The inputs every round trip of the codec goes through, with the take-overs each must force.
struct RoundTripCase {
  std::string name;
  std::vector<uint8_t> input;
  uint64_t minTakeOvers;
};
std::vector<RoundTripCase> RoundTripCases();

std::vector<uint8_t> EncodeToMember(const std::vector<uint8_t>& data, int level = DEFAULT_LEVEL);
DecodeResult DecodeMemory(const std::vector<uint8_t>& member, std::vector<uint8_t>* out = nullptr);
std::string DecodeToString(const std::vector<uint8_t>& member);
// The status the codec's decoder reports for a member that the reference decoder decoded so.
DecodeStatus StatusOf(const reference::Result& r);
// A byte sink that appends to the std::vector<uint8_t> at `context`.
bool AppendBytes(void* context, const uint8_t* data, size_t size);
// The size a member declares: its first four bytes, least significant first (it has them).
uint32_t DeclaredSize(const std::vector<uint8_t>& member);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// WriteFile, making the folders above `path` first.
void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileString(const std::string& path);
// The `n` bytes at `bytes` in lowercase hexadecimal, two digits a byte.
std::string Hex(const uint8_t* bytes, size_t n);

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes codes one by one, applying the width rule and updating the reference decoder's dictionary
// exactly as a decoder will, so that tests can reach states (width 12, NO_CODE) that are long to
// spell out.
class CodeStreamBuilder {
 public:
  CodeStreamBuilder();
  void Literal(int byte);
  void Entry(Code code);  // an entry code, or NO_CODE
  // Sends codes that add entries until the next code is read with `width` bits.
  void FillToWidth(int width);
  void SetDeclaredSize(uint32_t size) { declaredSize_ = size; }
  std::vector<uint8_t> Member();  // declared size, then the codes so far, padded
  const std::string& Decoded() const { return decoded_; }
  Code NextFreeCode() const { return dict_->nextFreeCode; }

 private:
  void Send(Code code);
  std::unique_ptr<reference::Dictionary> dict_;
  std::vector<std::pair<uint32_t, int>> bits_;  // value, width
  std::string decoded_;
  Code prev_ = NO_CODE;
  int prevLength_ = 0;
  uint32_t declaredSize_ = 0;
};

}  // namespace zorva
