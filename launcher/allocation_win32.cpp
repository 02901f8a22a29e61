// The allocation operators of Setup.exe. The launcher allocates only with new (std::nothrow)
// and frees with delete; the C++ runtime's own nothrow form calls the throwing one inside a
// try block, which links the whole exception machinery (unwinder, terminate handler, demangler,
// thread-local storage) into a program that never throws. These replacements go straight to the
// C runtime's allocator and give back null when it has no memory.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

// The tag that selects the nothrow forms. The C++ runtime defines it in the same object as its
// new-handler, which the replacements above never call; defined here, that object (its code and
// the only unwind table left in the program, 512 bytes of the file) stays out of Setup.exe.
namespace std {
extern const nothrow_t nothrow;
const nothrow_t nothrow{};
}  // namespace std
