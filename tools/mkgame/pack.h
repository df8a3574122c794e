// The three packings the engine's decompressor reads: run-length, stored and LZSS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PackedBlock {
    int32_t sizeWord = 0;
    std::vector<uint8_t> data;
};

PackedBlock PackRunLength(const uint8_t* data, size_t size);
PackedBlock PackStored(const uint8_t* data, size_t size);
PackedBlock PackLzss(const uint8_t* data, size_t size);
// By name: "rle", "stored" or "lzss"; false for another name or a size the packing cannot give.
bool PackByName(const std::string& packing, const uint8_t* data, size_t size, PackedBlock& block);

// The size word (little-endian) followed by the packed bytes, as the menu-string file stores them.
std::vector<uint8_t> WithSizeWord(const PackedBlock& block);
