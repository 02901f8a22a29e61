/*
 * Appending costs the same at any length because tail is kept beside head; counting walks the
 * whole list.
 */
#include "package/pack_entry.h"

namespace zorva {

EntryList::~EntryList() {
  PackEntry* entry = head;
  while (entry != nullptr) {
    // The link is read before the delete frees it.
    PackEntry* next = entry->next;
    delete entry;
    entry = next;
  }
}

void EntryList::Append(PackEntry* entry) {
  entry->next = nullptr;
  if (head == nullptr) {
    head = entry;
  } else {
    tail->next = entry;
  }
  tail = entry;
}

size_t EntryList::Count() const {
  size_t count = 0;
  for (const PackEntry* entry = head; entry != nullptr; entry = entry->next) ++count;
  return count;
}

}  // namespace zorva
