#include "codec/code_dictionary.h"

#include <cstring>

namespace zorva {

void CodeDictionary::Reset() {
  for (Code c = 0; c < LITERAL_COUNT; ++c) {
    records[c].parent = uint16_t(NO_CODE);
    records[c].older = records[c].newer = uint16_t(LIST_END);
    records[c].suffix = uint8_t(c);
    records[c].length = 1;
  }
  // Rows of entry codes are cleared when the code is handed out; a taken-over code is a leaf,
  // so its row is empty already.
  std::memset(children, 0, sizeof children[0] * LITERAL_COUNT);
  std::memset(children[LIST_END], 0, sizeof children[LIST_END]);
  Record& sentinel = records[LIST_END];
  sentinel.parent = uint16_t(NO_CODE);
  sentinel.older = sentinel.newer = uint16_t(LIST_END);  // the empty list
  sentinel.suffix = 0;
  sentinel.length = 0;
  nextFreeCode = FIRST_ENTRY_CODE;
  codeWidth = INITIAL_CODE_WIDTH;
  widthThreshold = INITIAL_WIDTH_THRESHOLD;
  takeOvers = 0;
}

}  // namespace zorva
