#include "package/expand_tree.h"

#include <cstring>

#include "codec/stream_decoder.h"
#include "platform/bounded_string.h"
#include "platform/platform.h"
#include "platform/staged_files.h"

namespace zorva {
namespace {

using platform::CreateResult;
using platform::Directory;
using platform::EntryKind;
using platform::File;

// The longest path of a file that is made (MAX_PATH less its terminator).
constexpr size_t MAX_FILE_PATH_LENGTH = platform::PATH_BUFFER_SIZE - 1;

// A temporary name is this prefix, a number and this suffix: short, so that it fits wherever
// the file's own name fits, and never a name that the unpacking keeps (it is renamed at once).
constexpr char TEMPORARY_PREFIX[] = ".qpk";
constexpr char TEMPORARY_SUFFIX[] = ".part";
constexpr uint32_t TEMPORARY_TRIES = 1000;

// The staged member read and the decoded file written, through the one decoder entry point
// that takes both as callbacks. A write that fails ends the input too, so that the decoder
// stops at once instead of decoding the rest of the member into nothing (a full disk).
struct DecodeStreams {
  File source;
  File dest;
  bool writeFailed = false;
  uint32_t writeError = 0;
};

size_t ReadStaged(void* context, uint8_t* buffer, size_t size, bool& failed) {
  DecodeStreams& streams = *static_cast<DecodeStreams*>(context);
  if (streams.writeFailed) {
    failed = true;
    return 0;
  }
  const int32_t got = streams.source.Read(buffer, uint32_t(size));
  if (got < 0) failed = true;
  return got < 0 ? 0 : size_t(got);
}

bool WriteDecoded(void* context, const uint8_t* data, size_t size) {
  DecodeStreams& streams = *static_cast<DecodeStreams*>(context);
  if (streams.writeFailed) return false;
  if (streams.dest.Write(data, uint32_t(size))) return true;
  streams.writeFailed = true;
  streams.writeError = platform::LastSystemError();
  return false;
}

class Expansion {
 public:
  Expansion(UnpackObserver* observer, const ExpandOptions& options, platform::StagedFiles* staged)
      : observer_(observer), options_(options), staged_(staged) {
    if (observer_ != nullptr) shown_.Append(options.destPath);
  }

  void Walk(Directory& source, Directory& dest) {
    source.RestartEntries();
    platform::DirectoryEntry entry;
    while (source.NextEntry(entry)) {
      const char* name = entry.name;
      // The unpacking stages no links: one found here was put in by someone else, and may lead
      // anywhere. It is neither walked into nor decoded.
      if (entry.kind == EntryKind::kLink || entry.kind == EntryKind::kOther) {
        if (observer_ != nullptr) observer_->LinkPassedOver(shown_.Text(), name);
        continue;
      }
      const size_t nameLength = std::strlen(name);
      const size_t destLength = dest.PathLength() + 1 + nameLength;
      const size_t sourceLength = source.PathLength() + 1 + nameLength;
      const bool isDirectory = entry.kind == EntryKind::kDirectory;
      // A directory too long to be listed is not made: the install directory could not be
      // removed whole afterwards.
      const size_t limit = isDirectory ? platform::MAX_LISTABLE_PATH_LENGTH : MAX_FILE_PATH_LENGTH;
      if (destLength > limit || sourceLength > limit) {
        if (observer_ != nullptr) observer_->PathPassedOver(shown_.Text(), name);
        continue;
      }
      if (isDirectory) {
        ExpandDirectory(source, dest, name);
      } else {
        ExpandFile(source, dest, name, entry.id);
      }
    }
  }

 private:
  void ExpandDirectory(Directory& source, Directory& dest, const char* name) {
    Directory sourceChild;
    if (!source.OpenDirectoryIn(name, sourceChild)) {
      // Listed as a directory, but not one to be opened now: swapped for a link meanwhile.
      if (observer_ != nullptr) observer_->LinkPassedOver(shown_.Text(), name);
      return;
    }
    Directory destChild;
    const CreateResult made = dest.CreateDirectoryIn(name, destChild);
    if (made == CreateResult::kFailed) {
      if (observer_ != nullptr) {
        observer_->CannotCreate(shown_.Text(), name, platform::LastSystemError());
      }
      return;
    }
    // A directory that exists already is entered all the same where the destination's own
    // entries are accepted; a link there (or a file) is never entered.
    if (made == CreateResult::kExists &&
        (options_.refuseExisting || !dest.OpenDirectoryIn(name, destChild))) {
      if (observer_ != nullptr) observer_->EntryInTheWay(shown_.Text(), name);
      return;
    }
    const size_t shownLength = shown_.Length();
    if (observer_ != nullptr) shown_.AppendEntry(name);  // fits: its length was checked
    Walk(sourceChild, destChild);
    shown_.Truncate(shownLength);
    // What was made must still be there: a directory moved away and a link put in its place
    // is told of, though nothing was written through the link.
    if (options_.refuseExisting) {
      Directory again;
      if (!dest.OpenDirectoryIn(name, again) || !again.IsSameDirectory(destChild)) {
        if (observer_ != nullptr) observer_->EntryReplaced(shown_.Text(), name);
      }
    }
  }

  void ExpandFile(Directory& source, Directory& dest, const char* name, uint64_t id) {
    DecodeStreams streams;
    // The staged file is read through the handle it was written by where it is held, or else
    // opened so that it can be removed through the same handle once it is read: what goes is
    // the file that was decoded, and the staging tree keeps its directories alone.
    const bool opened = (staged_ != nullptr && staged_->Take(id, streams.source)) ||
                        source.OpenFileIn(name, streams.source, true);
    char temporary[sizeof TEMPORARY_PREFIX + 10 + sizeof TEMPORARY_SUFFIX];
    CreateResult made;
    if (options_.temporaryNames) {
      made = CreateTemporary(dest, streams.dest, temporary);
    } else {
      made = dest.CreateFileIn(name, platform::FileCreation::kReplace, streams.dest);
    }
    uint32_t error = made == CreateResult::kFailed ? platform::LastSystemError() : 0;
    DecodeResult result;
    result.status = DecodeStatus::kIoError;
    if (made == CreateResult::kCreated && opened) {
      result = DecodeSourceToSink(ReadStaged, &streams, WriteDecoded, &streams);
      error = streams.writeError;
    }
    if (streams.dest.IsOpen() && !streams.dest.Close() && error == 0) {
      result.status = DecodeStatus::kIoError;
      error = platform::LastSystemError();
    }
    if (opened) {
      source.RemoveOpenedFile(name, streams.source);
      streams.source.Close();
    }
    if (made == CreateResult::kExists) {
      if (observer_ != nullptr) observer_->EntryInTheWay(shown_.Text(), name);
      return;
    }
    if (made == CreateResult::kFailed) {
      if (observer_ != nullptr) observer_->CannotCreate(shown_.Text(), name, error);
      return;
    }
    if (options_.temporaryNames) {
      // Only a complete file takes its name; one already there (put in meanwhile) is never
      // replaced, and the partial or refused file goes.
      uint32_t renameError = 0;
      if (result.status != DecodeStatus::kOk || error != 0) {
        dest.RemoveIn(temporary);
      } else if (!dest.RenameIn(temporary, name, renameError)) {
        dest.RemoveIn(temporary);
        if (observer_ != nullptr) observer_->EntryInTheWay(shown_.Text(), name);
        return;
      }
    }
    if (observer_ != nullptr) {
      platform::PathBuffer destPath;
      destPath.Append(shown_.Text());
      destPath.AppendEntry(name);
      observer_->FileDecoded(destPath.Text(), result, error);
    }
  }

  // A free temporary name in `dest`, created exclusively.
  CreateResult CreateTemporary(Directory& dest, File& file, char* temporary) {
    for (uint32_t n = 0; n < TEMPORARY_TRIES; ++n) {
      platform::BoundedString<sizeof TEMPORARY_PREFIX + 10 + sizeof TEMPORARY_SUFFIX> name;
      name.Append(TEMPORARY_PREFIX);
      name.AppendDecimal(nextTemporary_++);
      name.Append(TEMPORARY_SUFFIX);
      name.CopyTo(temporary);
      const CreateResult made = dest.CreateFileIn(temporary, platform::FileCreation::kNew, file);
      if (made != CreateResult::kExists) return made;
    }
    return CreateResult::kFailed;
  }

  UnpackObserver* observer_;
  const ExpandOptions& options_;
  platform::StagedFiles* staged_;
  platform::PathBuffer shown_;  // the directory being expanded as its caller shows it
  uint32_t nextTemporary_ = 0;
};

}  // namespace

void ExpandTree(Directory& source, Directory& dest, UnpackObserver* observer,
                const ExpandOptions& options, platform::StagedFiles* staged) {
  if (!source.IsOpen() || !dest.IsOpen()) return;
  Expansion expansion(observer, options, staged);
  expansion.Walk(source, dest);
}

}  // namespace zorva
