#include "package/pack_entry.h"

namespace zorva {

EntryList::~EntryList() {
  PackEntry* entry = head;
  while (entry != nullptr) {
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

}  // namespace zorva
