// qpk encode / qpk decode: one member at a time.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"
#include "tools/qpk/arguments.h"
#include "tools/qpk/commands.h"
#include "tools/qpk/output_file.h"

namespace qpk {

namespace {

// Checks that IN can be read and is not OUT, and creates OUT's temporary file. 0 to go on.
int Prepare(const char* in, const char* out, OutputFile& output) {
  std::error_code error;
  if (std::filesystem::is_directory(in, error)) return Fail("%s: is a directory", in);
  std::FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail("%s: cannot open for reading: %s", in, std::strerror(errno));
  std::fclose(probe);
  if (SameFile(in, out)) {
    return Fail("%s and %s are the same file; the output would destroy its input", in, out);
  }
  if (!output.Create(out)) return Fail("%s: cannot create: %s", out, output.error().c_str());
  // The codec opens the temporary file by its name.
  output.CloseStream();
  return 0;
}

std::string WriteFailure() {
  return errno != 0 ? std::string("cannot write: ") + std::strerror(errno) : "cannot write";
}

}  // namespace

int CommandEncode(int argc, char** argv) {
  Arguments parsed;
  int status = ParseArguments("encode", argc, argv, {LEVEL_OPTION, BEST_OPTION}, parsed);
  if (status >= 0) return status;
  zorva::EncodeOptions options;
  status = ApplyLevelOptions("encode", parsed, options);
  if (status >= 0) return status;
  if (parsed.operands.size() != 2) return UsageError("encode", "expected IN OUT");
  const char* in = parsed.operands[0].c_str();
  const char* out = parsed.operands[1].c_str();
  OutputFile output;
  if (Prepare(in, out, output) != 0) return 1;
  errno = 0;
  const zorva::EncodeResult r = zorva::EncodeFile(in, output.temporaryPath().c_str(), options);
  switch (r.status) {
    case zorva::EncodeStatus::kOk:
      break;
    case zorva::EncodeStatus::kWriteError:
      return Fail("%s: %s", out, WriteFailure().c_str());
    default:
      return Fail("%s: %s", in, zorva::EncodeStatusText(r.status));
  }
  if (!output.Commit()) return Fail("%s: %s", out, output.error().c_str());
  Detail("%s: %llu bytes, a member of %llu bytes in %s", in, (unsigned long long)r.inputBytes,
         (unsigned long long)r.memberBytes, out);
  return 0;
}

int CommandDecode(int argc, char** argv) {
  Arguments parsed;
  const int status = ParseArguments("decode", argc, argv, {}, parsed);
  if (status >= 0) return status;
  if (parsed.operands.size() != 2) return UsageError("decode", "expected IN OUT");
  const char* in = parsed.operands[0].c_str();
  const char* out = parsed.operands[1].c_str();
  OutputFile output;
  if (Prepare(in, out, output) != 0) return 1;
  errno = 0;
  const zorva::DecodeResult r = zorva::DecodeFileChecked(in, output.temporaryPath().c_str());
  switch (r.status) {
    case zorva::DecodeStatus::kOk:
      break;
    case zorva::DecodeStatus::kIoError:
      return Fail("%s: %s", out, WriteFailure().c_str());
    default:
      // A damaged member leaves OUT as it was.
      return Fail("%s: %s (%llu bytes decoded of %lu declared); %s not written", in,
                  zorva::DecodeStatusText(r.status), (unsigned long long)r.bytesProduced,
                  (unsigned long)r.declaredSize, out);
  }
  if (!output.Commit()) return Fail("%s: %s", out, output.error().c_str());
  Detail("%s: %llu bytes decoded into %s", in, (unsigned long long)r.bytesProduced, out);
  return 0;
}

}  // namespace qpk
