// Where the launcher may load libraries from.
#pragma once

namespace zorva {

// Restricts the library search of the whole process to the system directory, before anything
// else runs. A setup program is started from a downloads folder, where anyone may have left a
// DLL named like one that the system loads on demand; without this, such a DLL beside the
// program would be loaded in place of the system's. Systems that lack
// SetDefaultDllDirectories keep their default search order.
void RestrictDllSearchToSystem();

}  // namespace zorva
