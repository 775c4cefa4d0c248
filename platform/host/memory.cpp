// Memory mapped from the host as anonymous zero pages.
#include <sys/mman.h>

#include <new>

#include "platform/host/bridges.h"

namespace host {

void PagesRelease::operator()(std::uint8_t* pages) const {
  if (pages) ::munmap(pages, size);
}

ZeroPages MapZeroPages(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return ZeroPages(static_cast<std::uint8_t*>(p), PagesRelease{size});
}

}  // namespace host
