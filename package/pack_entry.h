// The package's catalogue in memory: one PackEntry per record, kept in an owning EntryList.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zorva {

// One catalogue record, directory or file alike, as read from the package.
struct PackEntry {
  char name[platform::PATH_BUFFER_SIZE];  // the stored name and a zero byte; 259 bytes at most
  int32_t offset;   // files: the member's first byte, counted from the data area
  uint32_t size;    // files: the member's stored length in bytes
  PackEntry* next;  // the following entry of the same list, or null
};

// A singly linked list of entries that owns them: destroying the list frees every entry.
// Entries are appended as their records are read and walked from head to tail.
class EntryList {
 public:
  EntryList() = default;
  ~EntryList();
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  // Links `entry` (a free-store allocation that the list takes over) behind the tail.
  void Append(PackEntry* entry);
  // The number of entries, counted from head to tail.
  size_t Count() const;

  PackEntry* head = nullptr;  // the first entry, or null when the list is empty
  PackEntry* tail = nullptr;  // the last entry, or null when the list is empty
};

}  // namespace zorva
