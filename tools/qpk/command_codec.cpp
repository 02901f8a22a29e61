// qpk encode / qpk decode: one member at a time.
#include <cstdio>

#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tools/qpk/commands.h"

namespace qpk {

int CommandEncode(int argc, char** argv) {
  if (argc != 2) return Fail("encode: expected IN OUT (see qpk --help)");
  const char* in = argv[0];
  const char* out = argv[1];
  std::FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail("%s: cannot open for reading", in);
  std::fclose(probe);
  zorva::EncodeResult r = zorva::EncodeFile(in, out);
  switch (r.status) {
    case zorva::EncodeStatus::kOk: return 0;
    case zorva::EncodeStatus::kWriteError: return Fail("%s: cannot write", out);
    default: return Fail("%s: %s", in, zorva::EncodeStatusText(r.status));
  }
}

int CommandDecode(int argc, char** argv) {
  if (argc != 2) return Fail("decode: expected IN OUT (see qpk --help)");
  const char* in = argv[0];
  const char* out = argv[1];
  std::FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail("%s: cannot open for reading", in);
  std::fclose(probe);
  zorva::DecodeResult r = zorva::DecodeFileChecked(in, out);
  switch (r.status) {
    case zorva::DecodeStatus::kOk: return 0;
    case zorva::DecodeStatus::kIoError: return Fail("%s: cannot write", out);
    default:
      return Fail("%s: %s (%llu bytes decoded of %lu declared)", in,
                  zorva::DecodeStatusText(r.status), (unsigned long long)r.bytesProduced,
                  (unsigned long)r.declaredSize);
  }
}

}  // namespace qpk
