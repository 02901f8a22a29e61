#include "package/compact_catalogue.h"

#include <cstdlib>
#include <cstring>

namespace zorva {
namespace {

// Grows a block to hold at least `need` elements of `size` bytes, by half again as much as it
// holds (so that growing costs little, and little room stays unused). False when it cannot.
template <typename T, typename Room>
bool Grow(T*& block, Room& room, uint64_t need, uint64_t limit) {
  if (need <= room) return true;
  if (need > limit) return false;
  uint64_t wanted = uint64_t(room) + room / 2 + 1024;
  if (wanted < need) wanted = need;
  if (wanted > limit) wanted = limit;
  void* grown = std::realloc(block, size_t(wanted) * sizeof(T));
  if (grown == nullptr) return false;
  block = static_cast<T*>(grown);
  room = Room(wanted);
  return true;
}

}  // namespace

CompactCatalogue::~CompactCatalogue() {
  std::free(records_);
  std::free(arena_);
}

CatalogueResult CompactCatalogue::Read(std::FILE* package) {
  count_ = directories_ = 0;
  arenaUsed_ = 0;
  return ReadCatalogueInto(package, *this);
}

CatalogueResult CompactCatalogue::Read(platform::File& package) {
  count_ = directories_ = 0;
  arenaUsed_ = 0;
  return ReadCatalogueInto(package, *this);
}

const PackEntry& CompactCatalogue::Entry(uint32_t record, PackEntry& scratch) const {
  const char* name = Name(record);
  std::memcpy(scratch.name, name, std::strlen(name) + 1);  // at most 259 bytes and the zero
  scratch.offset = records_[record].offset;
  scratch.size = records_[record].size;
  scratch.next = nullptr;
  return scratch;
}

char* CompactCatalogue::NameRoom(CatalogueSection, uint32_t length) {
  // Record numbers and name positions are 32 bits.
  if (!Grow(records_, recordRoom_, uint64_t(count_) + 1, UINT32_MAX - 1) ||
      !Grow(arena_, arenaRoom_, uint64_t(arenaUsed_) + length + 1, UINT32_MAX)) {
    return nullptr;
  }
  pendingName_ = arenaUsed_;
  pendingLength_ = length;
  return arena_ + arenaUsed_;
}

void CompactCatalogue::Keep(CatalogueSection section, int32_t offset, uint32_t size) {
  records_[count_] = {offset, size, uint32_t(pendingName_)};
  ++count_;
  if (section == CatalogueSection::kDirectories) directories_ = count_;
  arenaUsed_ = pendingName_ + pendingLength_ + 1;
}

void CompactCatalogue::Drop(CatalogueSection) {}

}  // namespace zorva
