/*
 * Maps private anonymous pages; a zero size or a failed mapping gives nullptr, and FreePages
 * ignores null or zero.
 */
#include "platform/memory.h"

#include <sys/mman.h>

namespace plat {

void* AllocatePages(size_t size) {
    if (size == 0) return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void FreePages(void* block, size_t size) {
    if (block && size) munmap(block, size);
}

}  // namespace plat
