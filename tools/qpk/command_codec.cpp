// qpk encode / qpk decode: one member at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tools/qpk/commands.h"

namespace qpk {

bool ParseLevel(const char* text, int& level) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0) return false;
  if (value < zorva::MIN_LEVEL || value > zorva::MAX_LEVEL) return false;
  level = int(value);
  return true;
}

int CommandEncode(int argc, char** argv) {
  zorva::EncodeOptions options;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--best") == 0) {
      options.level = zorva::MAX_LEVEL;
    } else if (std::strcmp(argv[i], "--level") == 0) {
      if (i + 1 == argc || !ParseLevel(argv[i + 1], options.level)) {
        return Fail("encode: --level takes %d to %d", zorva::MIN_LEVEL, zorva::MAX_LEVEL);
      }
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      return Fail("encode: unknown option '%s' (see qpk --help)", argv[i]);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return Fail("encode: expected IN OUT (see qpk --help)");
  const char* in = files[0];
  const char* out = files[1];
  std::FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail("%s: cannot open for reading", in);
  std::fclose(probe);
  zorva::EncodeResult r = zorva::EncodeFile(in, out, options);
  switch (r.status) {
    case zorva::EncodeStatus::kOk:
      return 0;
    case zorva::EncodeStatus::kWriteError:
      return Fail("%s: cannot write", out);
    default:
      return Fail("%s: %s", in, zorva::EncodeStatusText(r.status));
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
    case zorva::DecodeStatus::kOk:
      return 0;
    case zorva::DecodeStatus::kIoError:
      return Fail("%s: cannot write", out);
    default:
      return Fail("%s: %s (%llu bytes decoded of %lu declared)", in,
                  zorva::DecodeStatusText(r.status), (unsigned long long)r.bytesProduced,
                  (unsigned long)r.declaredSize);
  }
}

}  // namespace qpk
