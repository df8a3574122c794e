// Page memory: big zero-filled blocks straight from the system, as virtual memory hands them out. A page
// takes memory only when it is first written; reading an unwritten page reads zeros and takes none.
#pragma once

#include <cstddef>

namespace plat {

// size bytes (rounded up to whole pages) of zeros, or nullptr when there is no memory.
void* AllocatePages(size_t size);
// Gives back a block from AllocatePages with the size it was asked for.
void FreePages(void* block, size_t size);

}  // namespace plat
