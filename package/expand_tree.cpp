#include "package/expand_tree.h"

#include <cstring>

#include "codec/stream_decoder.h"
#include "package/name_rules.h"
#include "platform/platform.h"

namespace zorva {
namespace {

size_t ReadFromFile(void* file, uint8_t* buffer, size_t size, bool& failed) {
  const int32_t got = static_cast<platform::File*>(file)->Read(buffer, uint32_t(size));
  if (got < 0) failed = true;
  return got < 0 ? 0 : size_t(got);
}

bool WriteToFile(void* file, const uint8_t* data, size_t size) {
  return static_cast<platform::File*>(file)->Write(data, uint32_t(size));
}

}  // namespace

DecodeResult DecodeStagedFile(const char* sourcePath, const char* destPath) {
  platform::File source;
  platform::File dest;
  // Both are opened whatever becomes of the other, so that a staged file that cannot be read
  // still leaves an empty destination file, as decoding from a missing source does.
  const bool opened = source.OpenToRead(sourcePath);
  DecodeResult result;
  if (!dest.CreateToWrite(destPath) || !opened) {
    result.status = DecodeStatus::kIoError;
  } else {
    result = DecodeSourceToSink(ReadFromFile, &source, WriteToFile, &dest);
  }
  source.Close();
  if (dest.IsOpen() && !dest.Close()) result.status = DecodeStatus::kIoError;
  return result;
}

void ExpandTree(const char* sourceDir, const char* destDir, UnpackObserver* observer) {
  // An empty destination would put the joined paths at the root of the file system.
  if (destDir[0] == 0) return;
  platform::DirectoryListing listing;
  if (!listing.Open(sourceDir)) return;
  do {
    const char* name = listing.Name();
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The unpacking stages no links: one found here was put in by someone else, and may lead
    // anywhere. It is neither walked into nor decoded.
    if (listing.IsLink()) {
      if (observer != nullptr) observer->LinkPassedOver(sourceDir, name);
      continue;
    }
    char destPath[platform::PATH_BUFFER_SIZE];
    char sourcePath[platform::PATH_BUFFER_SIZE];
    const bool isDirectory = listing.IsDirectory();
    // A directory too long to be listed is not made: the install directory could not be
    // removed whole afterwards.
    if (!JoinPath(destPath, destDir, name) || !JoinPath(sourcePath, sourceDir, name) ||
        (isDirectory && !platform::IsListablePath(destPath))) {
      if (observer != nullptr) observer->PathPassedOver(destDir, name);
      continue;
    }
    if (isDirectory) {
      // A directory that exists already is entered all the same.
      platform::MakeDirectory(destPath);
      ExpandTree(sourcePath, destPath, observer);
    } else {
      const DecodeResult result = DecodeStagedFile(sourcePath, destPath);
      if (observer != nullptr) observer->FileDecoded(destPath, result);
    }
  } while (listing.Next());
}

}  // namespace zorva
