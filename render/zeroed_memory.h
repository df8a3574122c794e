// Large zero-filled blocks that cost memory only where they are written: a big block comes as fresh
// pages from the system, so the pages the engine never touches stay out of the resident set, and
// clearing skips the pages that already hold zeros, so clearing an unused block does not bring it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Frees a block made by MakeZeroedBytes; it keeps the block's size, which page memory needs back.
struct ZeroedDeleter {
    size_t size = 0;
    void operator()(uint8_t* block) const;
};

using ZeroedBytes = std::unique_ptr<uint8_t[], ZeroedDeleter>;

// size bytes, all zero; throws std::bad_alloc when there is no memory.
ZeroedBytes MakeZeroedBytes(size_t size);

// Sets size bytes at data to zero, writing only the pages that hold something else.
void ClearBytes(uint8_t* data, size_t size);
