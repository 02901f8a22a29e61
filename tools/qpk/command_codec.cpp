// qpk encode / qpk decode: one member at a time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"

namespace qpk {

int CommandEncode(int argc, char** argv) {
  Arguments parsed;
  int status = ParseArguments("encode", argc, argv, {LEVEL_OPTION, BEST_OPTION}, parsed);
  if (status >= 0) return status;
  zorva::EncodeOptions options;
  status = ApplyLevelOptions("encode", parsed, options);
  if (status >= 0) return status;
  if (parsed.operands.size() != 2) return UsageError("encode", "expected IN OUT");
  const std::vector<std::string>& files = parsed.operands;
  const char* in = files[0].c_str();
  const char* out = files[1].c_str();
  std::FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail("%s: cannot open for reading", in);
  std::fclose(probe);
  zorva::EncodeResult r = zorva::EncodeFile(in, out, options);
  switch (r.status) {
    case zorva::EncodeStatus::kOk:
      Detail("%s: %llu bytes, a member of %llu bytes in %s", in, (unsigned long long)r.inputBytes,
             (unsigned long long)r.memberBytes, out);
      return 0;
    case zorva::EncodeStatus::kWriteError:
      return Fail("%s: cannot write", out);
    default:
      return Fail("%s: %s", in, zorva::EncodeStatusText(r.status));
  }
}

int CommandDecode(int argc, char** argv) {
  Arguments parsed;
  const int status = ParseArguments("decode", argc, argv, {}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 2) return UsageError("decode", "expected IN OUT");
  const char* in = parsed.operands[0].c_str();
  const char* out = parsed.operands[1].c_str();
  std::FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail("%s: cannot open for reading", in);
  std::fclose(probe);
  zorva::DecodeResult r = zorva::DecodeFileChecked(in, out);
  switch (r.status) {
    case zorva::DecodeStatus::kOk:
      Detail("%s: %llu bytes decoded into %s", in, (unsigned long long)r.bytesProduced, out);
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
