// What a held directory does alike on both sides: it owns its platform's state, which Close
// releases, and hands it over when moved.
#include "platform/directory.h"

namespace zorva {
namespace platform {

Directory::~Directory() {
  Close();
}

Directory::Directory(Directory&& other) noexcept
    : state_(other.state_), pathLength_(other.pathLength_) {
  other.state_ = nullptr;
  other.pathLength_ = 0;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    state_ = other.state_;
    pathLength_ = other.pathLength_;
    other.state_ = nullptr;
    other.pathLength_ = 0;
  }
  return *this;
}

}  // namespace platform
}  // namespace zorva
