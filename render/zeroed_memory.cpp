#include "render/zeroed_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory.h"

namespace {

constexpr size_t PAGE_SIZE = 4096;

// Blocks from this size up come from page memory; smaller ones from the heap. Under AddressSanitizer
// every block comes from the heap, so that its bounds stay checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t PAGE_BLOCK_SIZE = SIZE_MAX;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t PAGE_BLOCK_SIZE = SIZE_MAX;
#else
constexpr size_t PAGE_BLOCK_SIZE = 64 * 1024;
#endif
#else
constexpr size_t PAGE_BLOCK_SIZE = 64 * 1024;
#endif

bool IsZero(const uint8_t* data, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word) return false;
    }
    for (; i < size; ++i)
        if (data[i]) return false;
    return true;
}

}  // namespace

void ZeroedDeleter::operator()(uint8_t* block) const {
    if (size >= PAGE_BLOCK_SIZE)
        plat::FreePages(block, size);
    else
        std::free(block);
}

ZeroedBytes MakeZeroedBytes(size_t size) {
    void* block = size >= PAGE_BLOCK_SIZE ? plat::AllocatePages(size) : std::calloc(size ? size : 1, 1);
    if (!block) throw std::bad_alloc();
    return ZeroedBytes(static_cast<uint8_t*>(block), ZeroedDeleter{size});
}

void ClearBytes(uint8_t* data, size_t size) {
    // Piece by piece along page boundaries, so that a page already zero is only read.
    while (size) {
        size_t inPage = PAGE_SIZE - reinterpret_cast<uintptr_t>(data) % PAGE_SIZE;
        size_t piece = inPage < size ? inPage : size;
        if (!IsZero(data, piece)) std::memset(data, 0, piece);
        data += piece;
        size -= piece;
    }
}
