#include "tools/qpk/member_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/qpk/host_file.h"

namespace qpk {
namespace {

namespace fs = std::filesystem;

// Members handed out ahead of the next one to be written, per encoding thread.
constexpr size_t PENDING_PER_THREAD = 4;
constexpr unsigned MAX_THREADS = 64;
// The next member to be written is drained as it is encoded; its encoder waits while this much
// of it is still unwritten (a slow disk), so that it cannot outrun the writes.
constexpr size_t NEXT_MEMBER_QUEUE_BYTES = 4u << 20;
constexpr size_t COPY_BLOCK = 1u << 16;
constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(100);

unsigned long long ULL(uint64_t n) {
  return n;
}

bool SameWriteTime(const fs::path& path, const fs::file_time_type& before) {
  std::error_code error;
  const fs::file_time_type after = fs::last_write_time(path, error);
  return !error && after == before;
}

class Pipeline {
 public:
  Pipeline(const std::vector<MemberSource>& sources, const PipelineOptions& options)
      : sources_(sources), options_(options) {
    for (const MemberSource& s : sources) totalBytes_ += s.size;
  }

  bool Run(zorva::PackageWriter& writer, std::string& error) {
    unsigned threads = options_.threads;
    if (threads == 0) {
      threads = std::max(1u, std::min(std::thread::hardware_concurrency(), MAX_THREADS));
    }
    threads = unsigned(std::min<size_t>(threads, std::max<size_t>(1, sources_.size())));
    window_ = PENDING_PER_THREAD * threads;
    slots_.reset(new Slot[window_]);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
    bool ok = true;
    for (size_t i = 0; i < sources_.size() && ok; ++i) ok = WriteNext(i, writer);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      if (!ok) error = error_;
    }
    changed_.notify_all();
    for (std::thread& w : workers) w.join();
    for (size_t s = 0; s < window_; ++s) {
      for (Output& output : slots_[s].outputs) output.Close();
    }
    if (options_.progress) std::fprintf(stderr, "\r%60s\r", "");
    return ok;
  }

 private:
  // One encoding's bytes: held in memory, in order, and once memory ran short the rest in a
  // scratch file, after them.
  struct Output {
    std::vector<std::vector<uint8_t>> blocks;
    size_t heldBytes = 0;
    std::FILE* scratch = nullptr;
    uint64_t scratchBytes = 0;

    void Close() {
      if (scratch != nullptr) std::fclose(scratch);
      scratch = nullptr;
    }
  };

  // What is known of one member between its encoding and its writing. A level that encodes
  // twice and keeps the smaller member fills both outputs, and only once it is done is it known
  // which one to write.
  struct Slot {
    Output outputs[2];
    bool done = false;
    int kept = 0;
  };

  struct SinkContext {
    Pipeline* pipeline;
    size_t member;
    int output;
  };

  Slot& SlotOf(size_t member) { return slots_[member % window_]; }

  // Whether a member's bytes can be written as they come: it is the next one, and its encoding
  // is the member.
  bool Streamed(size_t member) const { return member == next_ && !encodesTwice_; }

  static bool Sink(void* context, const uint8_t* data, size_t size) {
    auto* c = static_cast<SinkContext*>(context);
    return c->pipeline->Take(c->member, c->output, data, size);
  }

  // One block of a member's encoded bytes, from its encoding thread.
  bool Take(size_t member, int which, const uint8_t* data, size_t size) {
    Output& output = SlotOf(member).outputs[which];
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return false;
    if (output.scratch == nullptr) {
      bool hold = false;
      if (Streamed(member)) {
        changed_.wait(lock, [&] {
          return stop_ || !Streamed(member) || output.heldBytes < NEXT_MEMBER_QUEUE_BYTES;
        });
        if (stop_) return false;
        hold = true;
      } else {
        hold = heldBytes_ + size <= options_.bufferedBytes;
      }
      if (hold) {
        output.blocks.emplace_back(data, data + size);
        output.heldBytes += size;
        heldBytes_ += size;
        lock.unlock();
        changed_.notify_all();
        return true;
      }
      lock.unlock();
      std::string why;
      std::FILE* scratch = OpenScratchFile(options_.packagePath, why);
      lock.lock();
      if (scratch == nullptr) return Stop(why);
      output.scratch = scratch;
    }
    lock.unlock();
    // Only this thread writes the scratch file, and the writer reads it once the member is done.
    errno = 0;
    if (std::fwrite(data, 1, size, output.scratch) != size) {
      const int error = errno;
      lock.lock();
      return Stop(options_.packagePath +
                  ": cannot write a scratch file beside it: " + ErrnoText(error));
    }
    output.scratchBytes += size;
    return true;
  }

  // Records the first failure and stops every thread; returns false. Called with mutex_ held.
  bool Stop(const std::string& why) {
    if (!stop_) {
      stop_ = true;
      error_ = why;
    }
    changed_.notify_all();
    return false;
  }

  void Work() {
    for (;;) {
      size_t member = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] {
          return stop_ || handedOut_ >= sources_.size() || handedOut_ < next_ + window_;
        });
        if (stop_ || handedOut_ >= sources_.size()) return;
        member = handedOut_++;
      }
      int kept = 0;
      std::string why = Encode(member, kept);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!why.empty()) Stop(why);
      SlotOf(member).kept = kept;
      SlotOf(member).done = true;
      changed_.notify_all();
    }
  }

  // Encodes one member into its slot; "" when it went well, else why not. `kept`: the output
  // that holds the member.
  std::string Encode(size_t member, int& kept) {
    const MemberSource& source = sources_[member];
    const std::string shown = source.path.string();
    if (source.size > UINT32_MAX) {
      return shown + ": 4 GiB or more; a member's declared size cannot hold it";
    }
    std::error_code timeError;
    const fs::file_time_type before = fs::last_write_time(source.path, timeError);
    errno = 0;
    std::FILE* in = OpenForReading(source.path);
    if (in == nullptr) return shown + ": cannot open for reading: " + ErrnoText(errno);
    // The encoder reads whole blocks itself; the stream's own buffer would only copy.
    std::setvbuf(in, nullptr, _IONBF, 0);
    SinkContext first = {this, member, 0};
    SinkContext second = {this, member, 1};
    errno = 0;
    const zorva::EncodeResult r = zorva::EncodeStreamToSinks(
        in, uint32_t(source.size), Sink, &first, Sink, &second, options_.encode);
    const int readError = errno;  // what the failing read left, when one failed
    std::fclose(in);
    kept = r.keptSecond ? 1 : 0;
    switch (r.status) {
      case zorva::EncodeStatus::kOk:
        break;
      case zorva::EncodeStatus::kWriteError:
        return "";  // the sink stopped it: the reason is recorded already
      case zorva::EncodeStatus::kReadError:
        return shown + ": cannot read: " + ErrnoText(readError);
      case zorva::EncodeStatus::kInputChanged:
        return shown + ": changed while it was being packed (its size is no longer " +
               std::to_string(source.size) + " bytes)";
      default:
        return shown + ": " + zorva::EncodeStatusText(r.status);
    }
    // The same size but new bytes: the write time tells.
    if (!timeError && !SameWriteTime(source.path, before)) {
      return shown + ": changed while it was being packed";
    }
    return "";
  }

  // Writes member `i`, as it is encoded when it can; false when the pack stops.
  bool WriteNext(size_t i, zorva::PackageWriter& writer) {
    Slot& slot = SlotOf(i);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop_) return false;
      if (slot.done) break;
      if (!encodesTwice_ && !slot.outputs[0].blocks.empty()) {
        if (!WriteHeld(slot.outputs[0], writer, lock)) return false;
        continue;
      }
      if (options_.progress) Progress(i);
      changed_.wait_for(lock, PROGRESS_PERIOD);
    }
    Output& output = slot.outputs[slot.kept];
    Output& other = slot.outputs[1 - slot.kept];
    heldBytes_ -= other.heldBytes;
    other.Close();
    other = Output();
    if (!WriteHeld(output, writer, lock)) return false;
    lock.unlock();
    errno = 0;
    if (output.scratch != nullptr && !CopyScratch(output.scratch, output.scratchBytes, writer)) {
      const int error = errno;
      lock.lock();
      return Stop(options_.packagePath + ": " +
                  (writer.error().empty()
                       ? "cannot read a scratch file beside it: " + ErrnoText(error)
                       : writer.error()));
    }
    writer.EndMember();
    lock.lock();
    for (Output& o : slot.outputs) o.Close();
    slot = Slot();
    doneBytes_ += sources_[i].size;
    ++next_;
    changed_.notify_all();
    return true;
  }

  // Writes the output's blocks held in memory, with the lock released meanwhile.
  bool WriteHeld(Output& output, zorva::PackageWriter& writer, std::unique_lock<std::mutex>& lock) {
    std::vector<std::vector<uint8_t>> blocks;
    blocks.swap(output.blocks);
    const size_t bytes = output.heldBytes;
    output.heldBytes = 0;
    lock.unlock();
    bool ok = true;
    for (const std::vector<uint8_t>& b : blocks) {
      ok = ok && writer.WriteMemberPart(b.data(), b.size());
    }
    blocks.clear();
    lock.lock();
    heldBytes_ -= bytes;
    changed_.notify_all();
    return ok || Stop(options_.packagePath + ": " + writer.error());
  }

  static bool CopyScratch(std::FILE* scratch, uint64_t bytes, zorva::PackageWriter& writer) {
    if (std::fflush(scratch) != 0 || std::fseek(scratch, 0, SEEK_SET) != 0) return false;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[COPY_BLOCK]);
    while (bytes > 0) {
      const size_t want = size_t(std::min<uint64_t>(bytes, COPY_BLOCK));
      if (std::fread(buffer.get(), 1, want, scratch) != want) return false;
      if (!writer.WriteMemberPart(buffer.get(), want)) return false;
      bytes -= want;
    }
    return true;
  }

  void Progress(size_t done) const {
    std::fprintf(stderr, "\rqpk: packing: %llu of %llu members, %llu of %llu MiB ", ULL(done),
                 ULL(sources_.size()), ULL(doneBytes_ >> 20), ULL(totalBytes_ >> 20));
    std::fflush(stderr);
  }

  const std::vector<MemberSource>& sources_;
  const PipelineOptions& options_;
  const bool encodesTwice_ = zorva::EncodesTwice(options_.encode);
  uint64_t totalBytes_ = 0;
  size_t window_ = 1;
  std::unique_ptr<Slot[]> slots_;  // member i's is slots_[i % window_]

  std::mutex mutex_;
  // Any change the threads wait for: a block taken or written, a member done or written, a stop.
  std::condition_variable changed_;
  size_t handedOut_ = 0;  // members given to encoding threads
  size_t next_ = 0;       // the member being written
  size_t heldBytes_ = 0;  // encoded bytes held in memory, all members together
  uint64_t doneBytes_ = 0;
  bool stop_ = false;
  std::string error_;
};

}  // namespace

bool WriteMembers(const std::vector<MemberSource>& sources, const PipelineOptions& options,
                  zorva::PackageWriter& writer, std::string& error) {
  Pipeline pipeline(sources, options);
  return pipeline.Run(writer, error);
}

}  // namespace qpk
