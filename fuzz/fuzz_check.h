// What the fuzz targets share: a check that aborts with a message (a finding for libFuzzer),
// and a sink that collects decoded bytes up to a cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zorva {
namespace fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::zorva::fuzz::Fail(__FILE__, __LINE__, #condition))

// Collects what a decoder writes. Beyond `cap` bytes the sink refuses: no member of the sizes
// the targets feed in can decode to that much, so a refusal is itself a finding.
struct CollectingSink {
  explicit CollectingSink(size_t capBytes) : cap(capBytes) {}

  static bool Append(void* context, const uint8_t* data, size_t size) {
    auto* self = static_cast<CollectingSink*>(context);
    if (size > self->cap - self->bytes.size()) {
      self->overflowed = true;
      return false;
    }
    self->bytes.insert(self->bytes.end(), data, data + size);
    return true;
  }

  size_t cap;
  bool overflowed = false;
  std::vector<uint8_t> bytes;
};

}  // namespace fuzz
}  // namespace zorva
