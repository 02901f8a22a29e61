// A hook for tests of the Win32 held directories: it sees the security descriptor that
// Directory::CreateRoot gives the directory it is about to make (null: the default security of
// the folder it is made in). Wine keeps only what a Unix mode can say of a descriptor, so what is
// read back from the file system there is not what was set.
#pragma once

namespace zorva {
namespace platform {

using CreateRootSecurityHook = void (*)(const void* securityDescriptor);

// Sets the hook (null: none). Tests only; the launcher never sets it.
void SetCreateRootSecurityHook(CreateRootSecurityHook hook);

}  // namespace platform
}  // namespace zorva
