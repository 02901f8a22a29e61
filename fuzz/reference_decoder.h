// A second decoder of compressed members, written for plainness rather than speed: every
// table is walked the simple way (child lists, no index), nothing is cached, and each rule of
// the member format stands as one step. The fuzz targets compare the codec's output with its
// output, byte for byte, so that a fast path that strays from the rules shows up as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorva {
namespace fuzz {

struct ReferenceResult {
  bool shortMember = false;  // fewer than the 4 bytes of the declared size
  bool invalidCode = false;  // decoding stopped at a code that is not valid
  bool readPastEnd = false;  // a bit was taken from beyond the member's last byte
  uint32_t declaredSize = 0;
  std::vector<uint8_t> output;
};

// Decodes the member (declared size first). Aborts with a message if a string would outgrow
// the 100-byte decode stack, which valid codes can never make happen.
ReferenceResult ReferenceDecode(const uint8_t* member, size_t size);

}  // namespace fuzz
}  // namespace zorva
