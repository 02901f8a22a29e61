// Encodes a package's members on several threads and writes them through a PackageWriter in
// order, in memory that stays bounded whatever the files' sizes.
//
// Each member is streamed from its file through the encoder in blocks; its encoded bytes go to
// the package at once when it is the next member to be written, else they wait in memory, up to
// a budget shared by all members, and past it in a scratch file beside the package, until the
// members before it are written. So every thread keeps encoding, and the package comes out byte
// for byte the same as with every member encoded whole, one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/stream_encoder.h"
#include "package/package_writer.h"

namespace qpk {

// One member's source: a file, and its size when the folder was listed, which becomes the
// member's declared size; a file that does not have that size when it is read fails the pack.
struct MemberSource {
  std::filesystem::path path;
  uint64_t size = 0;
};

struct PipelineOptions {
  zorva::EncodeOptions encode;
  unsigned threads = 0;  // 0: one per processor
  // Encoded bytes held in memory for members whose turn has not come; more go to scratch files.
  size_t bufferedBytes = 16u << 20;
  // The package being written: scratch files are made beside it, and a failed write names it.
  std::string packagePath;
  bool progress = false;  // shows members and bytes done on stderr
};

// Encodes every source in order into `writer`, which has begun. False on the first failure, with
// `error` naming the file and why.
bool WriteMembers(const std::vector<MemberSource>& sources, const PipelineOptions& options,
                  zorva::PackageWriter& writer, std::string& error);

}  // namespace qpk
