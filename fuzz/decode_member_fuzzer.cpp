// One member through the decoder, then a fixed member that must decode exactly.
//
// The first member is whatever the fuzzer makes. Its output must match the reference decoder's
// byte for byte, and its report must agree with what was produced. The fixed member after it
// fills the whole dictionary and takes entries over, so anything the first member leaves behind
// in the codec's single state (tables, counters, bit reader, streams) shows as a wrong byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/member_format.h"
#include "codec/stream_decoder.h"
#include "fuzz/fuzz_check.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/reference_decoder.h"

namespace zorva {
namespace fuzz {
namespace {

// Every code takes at least 2 bits and gives at most 100 bytes.
size_t OutputBound(size_t memberSize) {
  return 400 * memberSize + 4096;
}

struct FixedMember {
  std::vector<uint8_t> plain;
  std::vector<uint8_t> member;
};

const FixedMember& Fixed() {
  static const FixedMember fixed = [] {
    FixedMember f;
    f.plain = SampleText(600);
    std::vector<uint8_t> noise = RandomBytes(3900, 11);
    f.plain.insert(f.plain.end(), noise.begin(), noise.end());
    std::vector<uint8_t> tail = SampleText(400);
    f.plain.insert(f.plain.end(), tail.begin(), tail.end());
    f.member = EncodeToMember(f.plain);
    return f;
  }();
  return fixed;
}

void CheckReport(const DecodeResult& r, const CollectingSink& sink, const uint8_t* data,
                 size_t size) {
  FUZZ_CHECK(!sink.overflowed);
  FUZZ_CHECK(r.bytesProduced == sink.bytes.size());
  FUZZ_CHECK(r.bytesConsumed <= size);
  reference::Result ref = reference::DecodeMember(data, size);
  FUZZ_CHECK(r.bytesConsumed == ref.bytesConsumed);
  if (ref.shortMember) {
    FUZZ_CHECK(r.status == DecodeStatus::kShort);
    FUZZ_CHECK(sink.bytes.empty());
    return;
  }
  FUZZ_CHECK(r.declaredSize == ref.declaredSize);
  FUZZ_CHECK(sink.bytes == ref.output);
  switch (r.status) {
    case DecodeStatus::kOk:
      FUZZ_CHECK(!ref.invalidCode);
      FUZZ_CHECK(r.bytesProduced == r.declaredSize);
      break;
    case DecodeStatus::kOverrun:
      FUZZ_CHECK(!ref.invalidCode);
      FUZZ_CHECK(r.bytesProduced > r.declaredSize);
      FUZZ_CHECK(r.bytesProduced < uint64_t(r.declaredSize) + MAX_STRING_LENGTH);
      break;
    case DecodeStatus::kBadCode:
      FUZZ_CHECK(ref.invalidCode);
      FUZZ_CHECK(!ref.readPastEnd);
      break;
    case DecodeStatus::kTruncated:
      FUZZ_CHECK(ref.invalidCode);
      FUZZ_CHECK(ref.readPastEnd);
      break;
    case DecodeStatus::kShort:
    case DecodeStatus::kIoError:
      Fail(__FILE__, __LINE__,
           "a member of 4 bytes or more decoded to memory reports short or I/O");
  }
}

}  // namespace
}  // namespace fuzz
}  // namespace zorva

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zorva::fuzz::Fixed();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorva;
  using namespace zorva::fuzz;

  CollectingSink first(OutputBound(size));
  DecodeResult r = DecodeMemberToSink(data, size, CollectingSink::Append, &first);
  CheckReport(r, first, data, size);

  const FixedMember& fixed = Fixed();
  CollectingSink second(OutputBound(fixed.member.size()));
  DecodeResult r2 =
      DecodeMemberToSink(fixed.member.data(), fixed.member.size(), CollectingSink::Append, &second);
  FUZZ_CHECK(r2.status == DecodeStatus::kOk);
  FUZZ_CHECK(second.bytes == fixed.plain);
  FUZZ_CHECK(LastMemberTakeOvers() > 0);
  return 0;
}
