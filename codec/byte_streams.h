// Buffered byte input and output for the codec: single bytes come from and go to a block
// buffer; the file (or memory) behind it is touched once per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zorva {

// Where a ByteReader's blocks come from when it does not read memory: the function fills up to
// `size` bytes and returns how many, and sets `failed` on a read error. A block shorter than
// asked for is taken as the last one.
using ByteSourceFunction = size_t (*)(void* context, uint8_t* buffer, size_t size, bool& failed);

// A ByteSourceFunction and a ByteSinkFunction over the C runtime's files: the context is the
// std::FILE*, open in binary mode.
size_t ReadFromStdioFile(void* file, uint8_t* buffer, size_t size, bool& failed);
bool WriteToStdioFile(void* file, const uint8_t* data, size_t size);

// Reads bytes from a caller's function or memory. ReadByte gives 0..255, or -1 at the
// end of the input or on a read error; every read after that gives -1 again.
class ByteReader {
 public:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;

  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // Reads the blocks that `source` gives.
  void AttachSource(ByteSourceFunction source, void* context);
  // Reads the given bytes, which must outlive the reads.
  void AttachMemory(const uint8_t* data, size_t size);
  void Detach();

  int ReadByte() {
    if (next_ != end_) return *next_++;
    return Refill();
  }
  // In-place access for a loop that takes several bytes at once: the bytes not yet handed out
  // of the current block are [Cursor(), BlockEnd()); SetCursor hands out those before `next`.
  // ReadByte moves on to the next block.
  const uint8_t* Cursor() const { return next_; }
  const uint8_t* BlockEnd() const { return end_; }
  void SetCursor(const uint8_t* next) { next_ = next; }

  // Bytes handed out so far.
  uint64_t BytesConsumed() const { return consumedBefore_ + uint64_t(next_ - start_); }
  // True once a read has given -1: the reader has been asked for a byte past the end.
  bool ReadPastEnd() const { return readPastEnd_; }
  bool ReadFailed() const { return readError_; }

 private:
  int Refill();

  ByteSourceFunction source_ = nullptr;
  void* context_ = nullptr;
  const uint8_t* start_ = nullptr;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t consumedBefore_ = 0;
  bool atEnd_ = false;
  bool readPastEnd_ = false;
  bool readError_ = false;
  uint8_t buffer_[BUFFER_SIZE];
};

// Where a ByteWriter's full blocks go: a caller's function (for a file, memory or counting).
using ByteSinkFunction = bool (*)(void* context, const uint8_t* data, size_t size);

// Collects bytes in a block buffer and hands them on whole blocks at a time.
class ByteWriter {
 public:
  static constexpr size_t BUFFER_SIZE = 64 * 1024;

  ByteWriter() = default;
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void AttachSink(ByteSinkFunction sink, void* context);
  // Flushes what is buffered and lets go of the destination.
  void Detach();

  // Room for at least `size` bytes (at most BUFFER_SIZE) at Cursor(), flushing first if needed.
  uint8_t* Reserve(size_t size) {
    if (size_t(end_ - next_) < size) Flush();
    return next_;
  }
  void Commit(size_t size) { next_ += size; }
  // In-place access for a loop that writes in the block itself: the free part is
  // [Cursor(), BlockEnd()); SetCursor keeps what was written before `next`.
  uint8_t* Cursor() { return next_; }
  uint8_t* BlockEnd() { return end_; }
  void SetCursor(uint8_t* next) { next_ = next; }
  void Write(const uint8_t* data, size_t size);
  void WriteByte(uint8_t byte) {
    if (next_ == end_) Flush();
    *next_++ = byte;
  }
  // Hands the buffered bytes on. A failed write is remembered, never retried.
  void Flush();

  uint64_t BytesWritten() const {
    return flushed_ + (next_ == nullptr ? 0 : uint64_t(next_ - buffer_));
  }
  bool WriteFailed() const { return writeError_; }

 private:
  ByteSinkFunction sink_ = nullptr;
  void* context_ = nullptr;
  // Null until the block is first used (Attach* or Flush give it): with every member zero by
  // default, a writer in static storage takes no room in the program file.
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
  uint64_t flushed_ = 0;
  bool writeError_ = false;
  uint8_t buffer_[BUFFER_SIZE];
};

}  // namespace zorva
