// Fuzzes the decompressor with arbitrary blocks, and checks that each of the three packings the game
// builder writes comes back exactly.
//
// Input: a 4-byte little-endian size word, one byte that picks the output capacity, then the packed
// bytes. The unpacked size is folded to at most 1 MiB so that allocations stay small. Input and output
// each live in a heap buffer of exactly their length, so any read or write past either end is caught
// by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/decompressor.h"
// The packers live in the game builder's library, which the fuzz targets do not link; they are small
// and depend on nothing but the decompressor's constants.
#include "tools/mkgame/pack.cpp"

namespace {

constexpr uint32_t kMaxUnpacked = 1u << 20;
// Round trips pack the whole input; larger inputs add time without adding anything new.
constexpr size_t kMaxRoundTrip = 64 * 1024;

[[noreturn]] void Fail(const char* what, size_t a, size_t b) {
    std::fprintf(stderr, "decompressor fuzz: %s (%zu, %zu)\n", what, a, b);
    std::abort();
}

std::unique_ptr<uint8_t[]> CopyExact(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size) std::memcpy(copy.get(), data, size);
    return copy;
}

// Keeps the packing bits of a size word and folds its unpacked size to at most kMaxUnpacked.
int32_t FoldSizeWord(uint32_t word) {
    uint32_t size = Decompressor::UnpackedSize(static_cast<int32_t>(word)) % (kMaxUnpacked + 1);
    if (word & Decompressor::RUN_LENGTH_BIT) return static_cast<int32_t>(Decompressor::RUN_LENGTH_BIT | size);
    if (word & Decompressor::STORED_BIT) return static_cast<int32_t>(Decompressor::STORED_BIT | size);
    return static_cast<int32_t>(size);
}

// The capacity the selector byte picks: the unpacked size itself, a little less, a fraction of it, or
// a little more.
size_t CapacityFor(uint32_t unpacked, uint8_t selector) {
    size_t amount = selector >> 2;
    switch (selector & 3) {
    case 0: return unpacked;
    case 1: return unpacked > amount ? unpacked - amount : 0;
    case 2: return static_cast<size_t>(unpacked) * amount / 64;
    default: return static_cast<size_t>(unpacked) + amount;
    }
}

struct Decoded {
    bool ok;
    size_t written;
    std::unique_ptr<uint8_t[]> out;
};

Decoded DecodeInto(const uint8_t* source, size_t sourceLength, size_t capacity, int32_t word) {
    Decoded result{false, 0, std::unique_ptr<uint8_t[]>(new uint8_t[capacity])};
    Decompressor decompressor(source, sourceLength, result.out.get(), capacity, word);
    result.ok = decompressor.Decode();
    result.written = decompressor.Written();
    uint32_t unpacked = Decompressor::UnpackedSize(word);
    if (result.written > capacity) Fail("wrote past the capacity", result.written, capacity);
    if (result.written > unpacked) Fail("wrote past the unpacked size", result.written, unpacked);
    if (result.ok && result.written != unpacked) Fail("success with a short output", result.written, unpacked);
    return result;
}

void FuzzBlock(const uint8_t* data, size_t size) {
    uint32_t raw = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    int32_t word = FoldSizeWord(raw);
    uint32_t unpacked = Decompressor::UnpackedSize(word);
    size_t capacity = CapacityFor(unpacked, data[4]);
    size_t sourceLength = size - 5;
    std::unique_ptr<uint8_t[]> source = CopyExact(data + 5, sourceLength);

    Decoded decoded = DecodeInto(source.get(), sourceLength, capacity, word);
    uint32_t packing = static_cast<uint32_t>(word) & (Decompressor::RUN_LENGTH_BIT | Decompressor::STORED_BIT);
    if (packing == Decompressor::STORED_BIT) {
        // A stored block is its input.
        if (decoded.written && std::memcmp(decoded.out.get(), source.get(), decoded.written) != 0)
            Fail("stored block differs from its input", decoded.written, sourceLength);
    }
    if (capacity >= unpacked) return;

    // A short output holds the start of what a full-sized one holds; when the full decode succeeds, the
    // short one fills its whole capacity and reports the block as not unpacked.
    Decoded full = DecodeInto(source.get(), sourceLength, unpacked, word);
    if (decoded.written > full.written) Fail("short output longer than the full one", decoded.written, full.written);
    if (decoded.written && std::memcmp(decoded.out.get(), full.out.get(), decoded.written) != 0)
        Fail("short output differs from the full one", decoded.written, full.written);
    if (full.ok && decoded.written != capacity) Fail("short output not filled", decoded.written, capacity);
}

uint32_t Hash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h ^ (h >> 16);
}

void RoundTrip(const uint8_t* data, size_t size) {
    const PackedBlock blocks[] = {PackRunLength(data, size), PackStored(data, size), PackLzss(data, size)};
    for (const PackedBlock& block : blocks) {
        if (Decompressor::UnpackedSize(block.sizeWord) != size)
            Fail("packed size word gives another size", Decompressor::UnpackedSize(block.sizeWord), size);
        std::unique_ptr<uint8_t[]> packed = CopyExact(block.data.data(), block.data.size());
        Decoded decoded = DecodeInto(packed.get(), block.data.size(), size, block.sizeWord);
        if (!decoded.ok || decoded.written != size) Fail("packed block does not unpack", decoded.written, size);
        if (size && std::memcmp(decoded.out.get(), data, size) != 0) {
            std::fprintf(stderr, "decompressor fuzz: size word %08x\n", static_cast<unsigned>(block.sizeWord));
            Fail("packed block unpacks to other bytes", decoded.written, size);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 5) FuzzBlock(data, size);
    // LZSS packing costs far more than any unpacking, so only about one input in 64 is also packed
    // whole; which ones depends on nothing but the input, so a failure reproduces.
    if (size <= kMaxRoundTrip && Hash(data, size) % 64 == 0) RoundTrip(data, size);
    return 0;
}
