// Bringing the started installer's first window forward, on Windows.
#pragma once

#include "platform/win32_api.h"

namespace zorva {

// Called once the installer's process has started, with what the start reported, before its
// handle is handed back to the main sequence.
void ActivateInstallerWindow(const PROCESS_INFORMATION& processInfo);

}  // namespace zorva
