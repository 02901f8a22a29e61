// Encode, then decode, at every level: the member must declare the input's length and decode
// back to exactly the input, through the codec's decoder and through the reference decoder.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/member_format.h"
#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "fuzz/fuzz_check.h"
#include "tests/codec/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorva;
  using namespace zorva::fuzz;

  std::vector<uint8_t> member;
  for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
    EncodeOptions options;
    options.level = level;
    EncodeResult e = EncodeBuffer(data, size, member, options);
    FUZZ_CHECK(e.status == EncodeStatus::kOk);
    FUZZ_CHECK(e.inputBytes == size);
    FUZZ_CHECK(e.memberBytes == member.size());
    FUZZ_CHECK(member.size() >= size_t(DECLARED_SIZE_BYTES));
    uint32_t declared = 0;
    for (int i = 0; i < DECLARED_SIZE_BYTES; ++i) declared |= uint32_t(member[i]) << (8 * i);
    FUZZ_CHECK(declared == size);

    CollectingSink sink(size + 1);
    DecodeResult d =
        DecodeMemberToSink(member.data(), member.size(), CollectingSink::Append, &sink);
    FUZZ_CHECK(d.status == DecodeStatus::kOk);
    FUZZ_CHECK(d.declaredSize == size);
    FUZZ_CHECK(sink.bytes.size() == size);
    FUZZ_CHECK(size == 0 || std::equal(sink.bytes.begin(), sink.bytes.end(), data));
    // The encoder stops at the member's last byte: the decoder needs every one of them.
    FUZZ_CHECK(d.bytesConsumed == member.size());

    reference::Result ref = reference::DecodeMember(member.data(), member.size());
    FUZZ_CHECK(!ref.invalidCode);
    FUZZ_CHECK(!ref.readPastEnd);
    FUZZ_CHECK(ref.output == sink.bytes);
  }
  return 0;
}
