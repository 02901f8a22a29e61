// A member decoded from a file, where the codec reads in 64 KB blocks: the fuzzer's bytes stand
// right after a fixed code stream that fills the first block but for a few bytes, so that the
// codes around the block boundary are the fuzzer's. The output must match the reference decoder's
// (which reads the same bytes from memory, in one piece) byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/byte_streams.h"
#include "codec/member_format.h"
#include "codec/stream_decoder.h"
#include "fuzz/fuzz_check.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {
namespace fuzz {
namespace {

// The fuzzer's first byte lands this many bytes before the end of the first input block.
constexpr size_t BYTES_BEFORE_BOUNDARY = 24;

struct Files {
  std::string member;
  std::string output;
  std::vector<uint8_t> prefix;  // code stream bytes, without a declared size
  uint32_t prefixPlainSize = 0;
};

Files* files = nullptr;

std::vector<uint8_t> ReadBack(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(f != nullptr);
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace
}  // namespace fuzz
}  // namespace zorva

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace zorva;
  using namespace zorva::fuzz;
  const char* base = std::getenv("TMPDIR");
  std::string dir =
      std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/zorva-fuzz-file-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  files = new Files;
  files->member = dir + "/member";
  files->output = dir + "/output";
  // The prefix is cheap to decode: codes that fill the dictionary up to width 12, then NO_CODE
  // after NO_CODE (13 bits each, writing nothing) until the block is nearly full. The last of
  // them may be cut: the fuzzer's bits complete it.
  const size_t prefixSize = ByteReader::BUFFER_SIZE - DECLARED_SIZE_BYTES - BYTES_BEFORE_BOUNDARY;
  CodeStreamBuilder builder;
  builder.FillToWidth(MAX_CODE_WIDTH);
  std::vector<uint8_t> stream;
  for (;;) {
    stream = builder.Member();
    if (stream.size() >= DECLARED_SIZE_BYTES + prefixSize) break;
    for (int i = 0; i < 64; ++i) builder.Entry(NO_CODE);
  }
  files->prefix.assign(stream.begin() + DECLARED_SIZE_BYTES,
                       stream.begin() + long(DECLARED_SIZE_BYTES + prefixSize));
  files->prefixPlainSize = uint32_t(builder.Decoded().size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorva;
  using namespace zorva::fuzz;

  // Declared: enough to decode the prefix and every code of the fuzzer's bytes, and then some.
  const uint32_t declared = files->prefixPlainSize + uint32_t(8 * size) + 64;
  std::vector<uint8_t> member;
  for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) member.push_back(uint8_t(declared >> (8 * i)));
  member.insert(member.end(), files->prefix.begin(), files->prefix.end());
  member.insert(member.end(), data, data + size);

  std::FILE* f = std::fopen(files->member.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(member.data(), 1, member.size(), f) == member.size());
  FUZZ_CHECK(std::fclose(f) == 0);

  const DecodeResult r = DecodeFile(files->member.c_str(), files->output.c_str());
  const std::vector<uint8_t> output = ReadBack(files->output);
  const reference::Result ref = reference::DecodeMember(member.data(), member.size());

  FUZZ_CHECK(output == ref.output);
  FUZZ_CHECK(r.bytesProduced == output.size());
  FUZZ_CHECK(r.declaredSize == declared);
  FUZZ_CHECK(r.bytesConsumed == ref.bytesConsumed);
  switch (r.status) {
    case DecodeStatus::kOk:
    case DecodeStatus::kOverrun:
      FUZZ_CHECK(!ref.invalidCode);
      break;
    case DecodeStatus::kBadCode:
      FUZZ_CHECK(ref.invalidCode && !ref.readPastEnd);
      break;
    case DecodeStatus::kTruncated:
      FUZZ_CHECK(ref.invalidCode && ref.readPastEnd);
      break;
    case DecodeStatus::kShort:
    case DecodeStatus::kIoError:
      Fail(__FILE__, __LINE__, "a whole member file reports short or I/O");
  }
  return 0;
}
