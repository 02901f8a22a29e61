// decode_bench: the decoder's speed against zlib's inflate built for the same target, in memory and
// through files. It builds for the host and for 32-bit Windows (run under Wine there), so that
// both targets are measured the same way; bench/decode-speed.sh runs it on both.
//
// For every corpus set, three inputs:
// - members in memory: every file of the set one member (as a package holds them), decoded into a
//   sink that only counts; inflate is zlib's uncompress of each file's level 9 stream into one
//   buffer;
// - tar in memory: the set's tar as one member, the same way;
// - tar file to file: the tar's member file decoded to an output file by DecodeFile (64 KB blocks
//   each way through the C runtime's unbuffered files, as qpk decode reads and writes them);
//   inflate streams the tar's level 9 file to an output file with 64 KB buffers, as large as the
//   decoder's.
// With --qpk PROGRAM, a fourth row times `PROGRAM decode MEMBER OUT` as a process of its own on
// the same member file, taken in turn with the file-to-file decoding (the inflate column then
// holds that decoding's figure), so that the command's speed stands beside the decoder's; and
// the time the command takes on a member that declares nothing, its process's start and end.
// MB/s counts decoded bytes, 10^6 per MB; each figure is the best of several passes, ours and
// inflate's taken in turn so that both see the same load. Every decoding is checked once against
// the input before it is timed.
//
//   decode_bench [CORPUS_DIR] [--reps N] [--set NAME]... [--level N] [--work DIR] [--qpk PROGRAM]

#include <zlib.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "codec/stream_decoder.h"
#include "codec/stream_encoder.h"

namespace {

using namespace bench;

struct Figures {
  double ours = 1e30;     // seconds
  double inflate = 1e30;  // seconds
};

bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool Deflate9(const Bytes& in, Bytes& out) {
  uLongf size = compressBound(uLong(in.size()));
  out.resize(size);
  if (compress2(out.data(), &size, in.data(), uLong(in.size()), 9) != Z_OK) return false;
  out.resize(size);
  return true;
}

// Inflates the zlib stream in the file `in` into the file `out`, 64 KB at a time each way.
bool InflateFile(const std::string& in, const std::string& out) {
  constexpr size_t BLOCK = 64 * 1024;
  std::FILE* src = std::fopen(in.c_str(), "rb");
  std::FILE* dst = std::fopen(out.c_str(), "wb");
  bool ok = src != nullptr && dst != nullptr;
  z_stream z = {};
  ok = ok && inflateInit(&z) == Z_OK;
  if (ok) {
    std::setvbuf(src, nullptr, _IONBF, 0);
    std::setvbuf(dst, nullptr, _IONBF, 0);
    std::vector<unsigned char> inBuf(BLOCK), outBuf(BLOCK);
    int status = Z_OK;
    while (ok && status != Z_STREAM_END) {
      if (z.avail_in == 0) {
        z.avail_in = uInt(std::fread(inBuf.data(), 1, BLOCK, src));
        z.next_in = inBuf.data();
        if (z.avail_in == 0) ok = false;
      }
      z.next_out = outBuf.data();
      z.avail_out = uInt(BLOCK);
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) ok = false;
      size_t have = BLOCK - z.avail_out;
      if (std::fwrite(outBuf.data(), 1, have, dst) != have) ok = false;
    }
    inflateEnd(&z);
  }
  if (src != nullptr) std::fclose(src);
  if (dst != nullptr && std::fclose(dst) != 0) ok = false;
  return ok;
}

bool DecodesTo(const Bytes& member, const Bytes& expected) {
  Bytes out;
  zorva::DecodeResult r =
      zorva::DecodeMemberToSink(member.data(), member.size(), AppendBytes, &out);
  return r.status == zorva::DecodeStatus::kOk && out == expected;
}

// Times `ours` and `theirs` in turn, `reps` times each; false if either failed once.
template <typename Ours, typename Theirs>
bool TimeInTurn(int reps, Ours ours, Theirs theirs, Figures& fig) {
  bool ok = true;
  for (int i = 0; i < reps; ++i) {
    fig.ours = std::min(fig.ours, BestOf(1, [&] { ok = ours() && ok; }));
    fig.inflate = std::min(fig.inflate, BestOf(1, [&] { ok = theirs() && ok; }));
  }
  return ok;
}

// Runs `program decode member out` and waits for it; true when it exits 0.
bool RunDecodeCommand(const std::string& program, const std::string& member,
                      const std::string& out) {
#ifdef _WIN32
  std::string command = "\"" + program + "\" decode \"" + member + "\" \"" + out + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code == 0;
#else
  std::string args[] = {program, "decode", member, out};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

void PrintRow(const std::string& set, const char* input, size_t files, uint64_t bytes,
              const Figures& fig) {
  double ours = MBps(bytes, fig.ours), inflate = MBps(bytes, fig.inflate);
  std::printf("| %s | %s | %zu | %.1f | %.1f | %.1f | %.3f |\n", set.c_str(), input, files,
              double(bytes) / 1e6, ours, inflate, ours / inflate);
  std::fflush(stdout);
}

bool MeasureSet(const std::string& dir, const std::string& name, int level, int reps,
                const std::string& work, const std::string& qpk) {
  CorpusSet set;
  if (!LoadSet(dir, name, set)) return false;
  zorva::EncodeOptions options;
  options.level = level;

  // Every file one member.
  std::vector<Bytes> members(set.files.size());
  for (size_t i = 0; i < set.files.size(); ++i) {
    const Bytes& in = set.files[i].data;
    zorva::EncodeBuffer(in.data(), in.size(), members[i], options);
    if (!DecodesTo(members[i], in)) {
      std::fprintf(stderr, "decode_bench: %s: does not round-trip\n", set.files[i].path.c_str());
      return false;
    }
  }
  ZlibSet zlib;
  if (!zlib.Compress(set)) return false;
  Figures fig;
  bool ok = TimeInTurn(
      reps,
      [&] {
        uint64_t counted = 0;
        for (const Bytes& m : members)
          zorva::DecodeMemberToSink(m.data(), m.size(), CountBytes, &counted);
        return counted == set.bytes;
      },
      [&] { return zlib.InflateAll(set); }, fig);
  if (!ok) return false;
  PrintRow(name, "members in memory", set.files.size(), set.bytes, fig);

  // The set's tar as one member.
  Bytes tar, member, stream;
  if (!ReadWholeFile(dir + "/" + name + ".tar", tar) || tar.empty()) {
    std::fprintf(stderr, "decode_bench: %s/%s.tar: cannot read\n", dir.c_str(), name.c_str());
    return false;
  }
  zorva::EncodeBuffer(tar.data(), tar.size(), member, options);
  if (!DecodesTo(member, tar) || !Deflate9(tar, stream)) return false;
  Bytes inflated(tar.size());
  fig = Figures();
  ok = TimeInTurn(
      reps,
      [&] {
        uint64_t counted = 0;
        zorva::DecodeMemberToSink(member.data(), member.size(), CountBytes, &counted);
        return counted == tar.size();
      },
      [&] {
        uLongf size = uLongf(inflated.size());
        return uncompress(inflated.data(), &size, stream.data(), uLong(stream.size())) == Z_OK &&
               size == tar.size();
      },
      fig);
  if (!ok) return false;
  PrintRow(name, "tar in memory", 1, tar.size(), fig);

  // The same through files.
  const std::string memberPath = work + "/" + name + ".member",
                    streamPath = work + "/" + name + ".z";
  const std::string oursOut = work + "/" + name + ".ours",
                    theirsOut = work + "/" + name + ".theirs";
  if (!WriteWholeFile(memberPath, member) || !WriteWholeFile(streamPath, stream)) {
    std::fprintf(stderr, "decode_bench: %s: cannot write\n", work.c_str());
    return false;
  }
  fig = Figures();
  ok = TimeInTurn(
      reps,
      [&] {
        return zorva::DecodeFile(memberPath.c_str(), oursOut.c_str()).status ==
               zorva::DecodeStatus::kOk;
      },
      [&] { return InflateFile(streamPath, theirsOut); }, fig);
  Bytes back;
  ok = ok && ReadWholeFile(oursOut, back) && back == tar && ReadWholeFile(theirsOut, back) &&
       back == tar;
  if (ok) PrintRow(name, "tar file to file", 1, tar.size(), fig);
  // The command on the same file, against the decoder's own file-to-file figure.
  const std::string commandOut = work + "/" + name + ".qpk-decoded";
  if (ok && !qpk.empty()) {
    fig = Figures();
    ok = TimeInTurn(
        reps, [&] { return RunDecodeCommand(qpk, memberPath, commandOut); },
        [&] {
          return zorva::DecodeFile(memberPath.c_str(), oursOut.c_str()).status ==
                 zorva::DecodeStatus::kOk;
        },
        fig);
    ok = ok && ReadWholeFile(commandOut, back) && back == tar;
    if (ok) PrintRow(name, "tar by qpk decode (against file to file)", 1, tar.size(), fig);
  }
  for (const std::string& p : {memberPath, streamPath, oursOut, theirsOut, commandOut}) {
    std::remove(p.c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "decode_bench: %s: decoding through files failed\n", name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = DefaultCorpusDir();
  std::string work;
  std::string qpk;
  int reps = 5;
  int level = zorva::DEFAULT_LEVEL;
  std::vector<std::string> sets;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--set" && i + 1 < argc) {
      sets.push_back(argv[++i]);
    } else if (arg == "--level" && i + 1 < argc) {
      level = std::atoi(argv[++i]);
    } else if (arg == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (arg == "--qpk" && i + 1 < argc) {
      qpk = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: decode_bench [CORPUS_DIR] [--reps N] [--set mixed|text|binary]... [--level N] "
          "[--work DIR] [--qpk PROGRAM]\n");
      return 0;
    } else {
      dir = arg;
    }
  }
  if (sets.empty()) sets = {"mixed", "text", "binary"};
  if (work.empty()) {
    std::error_code ec;
    work = std::filesystem::temp_directory_path(ec).string();
    if (ec) work = ".";
  }

  std::printf("corpus: %s (level %d members; best of %d passes, %d-bit build)\n\n", dir.c_str(),
              level, reps, int(8 * sizeof(void*)));
  std::printf("| set | input | files | MB | decode MB/s | inflate MB/s | decode / inflate |\n");
  std::printf("|---|---|--:|--:|--:|--:|--:|\n");
  std::fflush(stdout);
  int failures = 0;
  for (const std::string& name : sets) {
    if (!MeasureSet(dir, name, level, reps, work, qpk)) ++failures;
  }
  if (!qpk.empty()) {
    // What the command costs whatever the member: its process's start and end, measured on a
    // member that declares nothing.
    const std::string emptyMember = work + "/empty.member", emptyOut = work + "/empty.out";
    bool ok = WriteWholeFile(emptyMember, Bytes(zorva::DECLARED_SIZE_BYTES, 0));
    const double seconds =
        BestOf(std::max(reps, 5), [&] { ok = RunDecodeCommand(qpk, emptyMember, emptyOut) && ok; });
    std::remove(emptyMember.c_str());
    std::remove(emptyOut.c_str());
    if (ok) {
      std::printf("\nqpk decode of an empty member (the process's start and end): %.1f ms\n",
                  seconds * 1e3);
    } else {
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
