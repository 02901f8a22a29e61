// A hook for tests of the work directories: it runs between the probe that finds a name free
// and the creation of the directory, so that a test can take the name in that gap, as another
// launcher starting at the same moment would.
#pragma once

namespace zorva {

using WorkDirProbeHook = void (*)(const char* freeName);

// Sets the hook (null: none). Tests only; the launcher never sets it.
void SetWorkDirProbeHook(WorkDirProbeHook hook);

}  // namespace zorva
