// What the packer's smoke run asks of Windows to see every entry made below a folder, however
// soon it goes again: the system's change notifications (ReadDirectoryChangesW), so that nothing
// of the watcher's own holds a folder open while the program watched removes it. Windows only;
// under Wine on another system the packer watches with inotify. An object of its own, which
// the launcher never links.
#pragma once

#include <cstdint>

namespace zorva {
namespace platform {

class FolderWatch {
 public:
  // The names made, relative to the folder with '\' between components, in the ANSI code page.
  using MadeCallback = void (*)(void* context, const char* relative);

  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches `folder` and everything below it from now on. False when the system cannot.
  bool Open(const char* folder);

  // Ends the watch, so that nothing holds the folder open any more.
  void Close();

  enum class Waited { kNothing, kMade, kLost };
  // Waits up to `milliseconds` for entries to be made (or renamed into place) below the
  // folder, and tells `made` of each: kMade. kNothing when none came; kLost when the system lost
  // count (too many at once) or the watch failed: the caller then lists the folder to take what
  // it missed.
  Waited Wait(uint32_t milliseconds, MadeCallback made, void* context);

 private:
  bool Ask();

  void* folder_ = nullptr;
  void* event_ = nullptr;
  bool pending_ = false;
  alignas(8) unsigned char overlapped_[32] = {};
  alignas(8) unsigned char changes_[65536];
};

}  // namespace platform
}  // namespace zorva
