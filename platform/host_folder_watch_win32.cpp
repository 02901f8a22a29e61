/*
 * Reports names created or renamed into place below a folder, through one overlapped
 * ReadDirectoryChangesW request at a time. Open has Ask start the first request; Wait sleeps on
 * the event, reads the records and asks again. While pending_ is true the system may write into
 * overlapped_ and changes_, so both must outlive the request.
 */
#include <cstring>

#include "platform/host_folder_watch.h"
#include "platform/win32_api.h"

namespace zorva {
namespace platform {
namespace {

static_assert(sizeof(OVERLAPPED) <= 32, "room for an OVERLAPPED");

constexpr DWORD WATCHED = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

}  // namespace

FolderWatch::~FolderWatch() {
  Close();
}

void FolderWatch::Close() {
  if (folder_ != nullptr) {
    // CancelIoEx only asks for the end; the waiting GetOverlappedResult (TRUE) returns once the
    // system is done with both buffers.
    if (pending_) {
      CancelIoEx(folder_, reinterpret_cast<OVERLAPPED*>(overlapped_));
      DWORD got = 0;
      GetOverlappedResult(folder_, reinterpret_cast<OVERLAPPED*>(overlapped_), &got, TRUE);
    }
    CloseHandle(folder_);
    folder_ = nullptr;
    pending_ = false;
  }
  if (event_ != nullptr) CloseHandle(event_);
  event_ = nullptr;
}

bool FolderWatch::Open(const char* folder) {
  if (folder_ != nullptr) return false;
  // Backup semantics are what lets CreateFileA open a directory.
  HANDLE handle = CreateFileA(
      folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  folder_ = handle;
  event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event_ != nullptr && Ask();
}

bool FolderWatch::Ask() {
  OVERLAPPED* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_);
  std::memset(overlapped, 0, sizeof(OVERLAPPED));
  overlapped->hEvent = event_;
  ResetEvent(event_);
  pending_ = ReadDirectoryChangesW(folder_, changes_, sizeof changes_, TRUE, WATCHED, nullptr,
                                   overlapped, nullptr) != 0;
  return pending_;
}

FolderWatch::Waited FolderWatch::Wait(uint32_t milliseconds, MadeCallback made, void* context) {
  if (!pending_ && (folder_ == nullptr || !Ask())) return Waited::kLost;
  // A timeout leaves the request running, so later changes still reach the next Wait.
  if (WaitForSingleObject(event_, milliseconds) != WAIT_OBJECT_0) return Waited::kNothing;
  DWORD got = 0;
  const bool read =
      GetOverlappedResult(folder_, reinterpret_cast<OVERLAPPED*>(overlapped_), &got, FALSE) != 0;
  pending_ = false;
  // No bytes: more changed than the buffer holds, and the system kept none of them.
  bool complete = read && got != 0;
  for (DWORD at = 0; complete && at + sizeof(FILE_NOTIFY_INFORMATION) <= got;) {
    const FILE_NOTIFY_INFORMATION* change =
        reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(changes_ + at);
    if (change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_NEW_NAME) {
      char name[1024];
      // FileNameLength counts bytes, with no terminator stored: "a.txt" has 10, so 5 characters
      // are converted and name[5] gets the zero.
      const int length =
          WideCharToMultiByte(CP_ACP, 0, change->FileName, int(change->FileNameLength / 2), name,
                              int(sizeof name - 1), nullptr, nullptr);
      if (length > 0) {
        name[length] = '\0';
        made(context, name);
      }
    }
    if (change->NextEntryOffset == 0) break;
    at += change->NextEntryOffset;
  }
  // Ask reuses changes_, so it must follow the loop. It stands before complete so that a new
  // request starts even after a loss.
  return Ask() && complete ? Waited::kMade : Waited::kLost;
}

}  // namespace platform
}  // namespace zorva
