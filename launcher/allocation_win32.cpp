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
