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
#include "tools/qpk/host_file.h"
#include "tools/qpk/output_file.h"

namespace qpk {

namespace {

// Checks that IN can be read and is not OUT, and creates OUT's temporary file; IN is left open
// in `input` (binary, unbuffered: the codec reads whole blocks itself). 0 to go on.
int Prepare(const char* in, const char* out, OutputFile& output, std::FILE*& input) {
  std::error_code error;
  if (std::filesystem::is_directory(in, error)) return Fail("%s: is a directory", in);
  input = std::fopen(in, "rb");
  if (input == nullptr) return Fail("%s: cannot open for reading: %s", in, std::strerror(errno));
  std::setvbuf(input, nullptr, _IONBF, 0);
  if (SameFile(in, out)) {
    return Fail("%s and %s are the same file; the output would destroy its input", in, out);
  }
  if (!output.Create(out)) return Fail("%s: cannot create: %s", out, output.error().c_str());
  return 0;
}

// The input stream open for the command's whole run, closed however it ends.
struct InputStream {
  std::FILE* file = nullptr;
  ~InputStream() {
    if (file != nullptr) std::fclose(file);
  }
};

// Encodes IN into the file at outPath at a level that makes two members and keeps the smaller:
// both are made side by side into scratch files beside OUT, and the smaller is copied, so that
// memory stays bounded whatever the input's size.
zorva::EncodeResult EncodeTwice(const char* in, const char* out, const std::string& outPath,
                                const zorva::EncodeOptions& options, std::string& scratchError) {
  zorva::EncodeResult r;
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(in, error);
  std::FILE* source = error ? nullptr : std::fopen(in, "rb");
  r.status = source == nullptr   ? zorva::EncodeStatus::kReadError
             : size > UINT32_MAX ? zorva::EncodeStatus::kTooLarge
                                 : zorva::EncodeStatus::kOk;
  std::FILE* scratch[2] = {nullptr, nullptr};
  for (std::FILE*& f : scratch) {
    if (r.status == zorva::EncodeStatus::kOk) {
      f = OpenScratchFile(out, scratchError);
      if (f == nullptr) r.status = zorva::EncodeStatus::kWriteError;
    }
  }
  if (r.status == zorva::EncodeStatus::kOk) {
    std::setvbuf(source, nullptr, _IONBF, 0);
    r = zorva::EncodeStreamToSinks(source, uint32_t(size), zorva::WriteToStdioFile, scratch[0],
                                   zorva::WriteToStdioFile, scratch[1], options);
  }
  if (r.status == zorva::EncodeStatus::kOk) {
    std::FILE* kept = scratch[r.keptSecond ? 1 : 0];
    std::FILE* dest = std::fopen(outPath.c_str(), "wb");
    bool ok = dest != nullptr && std::fflush(kept) == 0 && std::fseek(kept, 0, SEEK_SET) == 0;
    char block[1 << 16];
    for (size_t got = 0; ok && (got = std::fread(block, 1, sizeof block, kept)) > 0;) {
      ok = std::fwrite(block, 1, got, dest) == got;
    }
    ok = ok && !std::ferror(kept);
    if (dest != nullptr && std::fclose(dest) != 0) ok = false;
    if (!ok) r.status = zorva::EncodeStatus::kWriteError;
  }
  for (std::FILE* f : scratch) {
    if (f != nullptr) std::fclose(f);
  }
  if (source != nullptr) std::fclose(source);
  return r;
}

std::string WriteFailure() {
  return "cannot write: " + ErrnoText(errno);
}

}  // namespace

int CommandEncode(int argc, char** argv) {
  Arguments parsed;
  int status = ParseArguments("encode", argc, argv,
                              {LEVEL_OPTION, BEST_OPTION, FAST_OPTION, JOBS_OPTION}, parsed);
  if (status >= 0) return status;
  zorva::EncodeOptions options;
  status = ApplyLevelOptions("encode", parsed, options);
  if (status >= 0) return status;
  // One member is encoded on one thread at every level (level 3 makes its two members side by
  // side in one pass): --jobs is taken, as pack and bundle take it, and changes nothing here.
  unsigned threads = 0;
  status = ApplyJobsOption("encode", parsed, threads);
  if (status >= 0) return status;
  if (parsed.operands.size() != 2) return UsageError("encode", "expected IN OUT");
  const char* in = parsed.operands[0].c_str();
  const char* out = parsed.operands[1].c_str();
  OutputFile output;
  InputStream input;
  if (Prepare(in, out, output, input.file) != 0) return 1;
  // The encoder opens both files by their names.
  std::fclose(input.file);
  input.file = nullptr;
  output.CloseStream();
  errno = 0;
  std::string scratchError;
  const zorva::EncodeResult r =
      zorva::EncodesTwice(options)
          ? EncodeTwice(in, out, output.temporaryPath(), options, scratchError)
          : zorva::EncodeFile(in, output.temporaryPath().c_str(), options);
  switch (r.status) {
    case zorva::EncodeStatus::kOk:
      break;
    case zorva::EncodeStatus::kWriteError:
      if (!scratchError.empty()) return Fail("%s", scratchError.c_str());
      return Fail("%s: %s", out, WriteFailure().c_str());
    case zorva::EncodeStatus::kReadError:
      return Fail("%s: cannot read: %s", in, ErrnoText(errno).c_str());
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
  InputStream input;
  if (Prepare(in, out, output, input.file) != 0) return 1;
  errno = 0;
  // Straight from the open input into the open temporary file, 64 KB blocks each way: opening
  // the temporary file again by its name would truncate it, which costs a flush on close where
  // the file system forces out the data of a truncated file (Wine on ext4), and the stream's own
  // buffer would only copy the codec's blocks.
  std::setvbuf(output.stream(), nullptr, _IONBF, 0);
  const zorva::DecodeResult r = zorva::DecodeSourceToSink(zorva::ReadFromStdioFile, input.file,
                                                          zorva::WriteToStdioFile, output.stream());
  // Every block went out with its own write (the stream has no buffer), so closing it has
  // nothing left to report; the file is renamed into place as it was when the codec wrote it by
  // name, without being forced to disk first (on the host that took 12 to 17 % of the command's
  // time on the corpus's tars).
  output.CloseStream();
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
