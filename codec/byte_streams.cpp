/*
 * Moves the codec's bytes in 64 KB blocks between the reader or writer and a caller's function; a
 * reader can also walk memory directly. When a reader's block runs dry, Refill fetches the next or
 * marks the end; when a writer's block is full, Flush passes it to the sink. Failures are kept as
 * flags for the caller to query. A writer needs a final Flush or Detach, or its last partial block
 * never reaches the sink.
 */
#include "codec/byte_streams.h"

#include <cstring>

namespace zorva {

size_t ReadFromStdioFile(void* file, uint8_t* buffer, size_t size, bool& failed) {
  const size_t got = std::fread(buffer, 1, size, static_cast<std::FILE*>(file));
  if (got < size && std::ferror(static_cast<std::FILE*>(file)) != 0) failed = true;
  return got;
}

bool WriteToStdioFile(void* file, const uint8_t* data, size_t size) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(file)) == size;
}

void ByteReader::AttachSource(ByteSourceFunction source, void* context) {
  source_ = source;
  context_ = context;
  // An empty block makes the first ReadByte call Refill.
  start_ = next_ = end_ = buffer_;
  consumedBefore_ = 0;
  atEnd_ = readPastEnd_ = readError_ = false;
}

void ByteReader::AttachMemory(const uint8_t* data, size_t size) {
  source_ = nullptr;
  context_ = nullptr;
  start_ = next_ = data;
  end_ = data + size;
  consumedBefore_ = 0;
  atEnd_ = true;  // nothing comes after the given bytes
  readPastEnd_ = readError_ = false;
}

void ByteReader::Detach() {
  source_ = nullptr;
  context_ = nullptr;
  start_ = next_ = end_ = nullptr;
}

int ByteReader::Refill() {
  // Counted before the pointers move, or BytesConsumed would lose this block.
  consumedBefore_ += uint64_t(next_ - start_);
  start_ = next_ = end_;
  if (atEnd_ || source_ == nullptr) {
    atEnd_ = readPastEnd_ = true;
    return -1;
  }
  const size_t got = source_(context_, buffer_, BUFFER_SIZE, readError_);
  if (got < BUFFER_SIZE) atEnd_ = true;
  start_ = next_ = buffer_;
  end_ = buffer_ + got;
  if (got == 0) {
    readPastEnd_ = true;
    return -1;
  }
  return *next_++;
}

void ByteWriter::AttachSink(ByteSinkFunction sink, void* context) {
  sink_ = sink;
  context_ = context;
  next_ = buffer_;
  end_ = buffer_ + BUFFER_SIZE;
  flushed_ = 0;
  writeError_ = false;
}

void ByteWriter::Detach() {
  Flush();
  sink_ = nullptr;
  context_ = nullptr;
}

void ByteWriter::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (next_ == end_) Flush();
    size_t room = size_t(end_ - next_);
    size_t n = size < room ? size : room;
    std::memcpy(next_, data, n);
    next_ += n;
    data += n;
    size -= n;
  }
}

void ByteWriter::Flush() {
  if (next_ == nullptr) {  // nothing written yet: take the block
    next_ = buffer_;
    end_ = buffer_ + BUFFER_SIZE;
    return;
  }
  size_t size = size_t(next_ - buffer_);
  if (size == 0) return;
  if (!writeError_) {
    writeError_ = sink_ != nullptr && !sink_(context_, buffer_, size);
  }
  // Blocks dropped after a failure still count, so BytesWritten keeps growing.
  flushed_ += size;
  next_ = buffer_;
}

}  // namespace zorva
