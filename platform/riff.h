// Buffered reading of RIFF files by chunks, in place of the Windows mmio functions.
//
// Every chunk size is bounded by the file: a chunk that claims more than its parent (or the file) holds
// is cut to what is there. A chunk's data spans cksize bytes from dataOffset; for a RIFF (or LIST) chunk
// found by its form type that is what follows the type, so cksize is 4 less than the size it records.
#pragma once

#include <cstdint>

namespace plat {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t FOURCC_LIST = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t MMIO_FINDCHUNK = 0x10;
constexpr uint32_t MMIO_FINDRIFF = 0x20;
constexpr uint32_t MMIO_FINDLIST = 0x40;

struct MmckInfo {
    uint32_t ckid = 0;
    uint32_t cksize = 0;
    uint32_t fccType = 0;     // RIFF chunks: the form type
    uint32_t dataOffset = 0;  // file offset of the chunk's data (after its type, for RIFF)
    uint32_t flags = 0;
};

class Mmio;
using HMMIO = Mmio*;

// Opens an engine file name for reading; null when it cannot be opened.
HMMIO MmioOpen(const char* name);
// Finds the next chunk with ck->ckid (MMIO_FINDCHUNK), the next RIFF or LIST chunk with ck->fccType
// (MMIO_FINDRIFF, MMIO_FINDLIST), or (no flag) takes the next chunk, from the current position and within
// `parent` when given; on success the position is at the chunk's data and *ck describes it. On failure
// the position stays.
bool MmioDescend(HMMIO file, MmckInfo* ck, const MmckInfo* parent, uint32_t flags);
// Moves past the end of the chunk (and its pad byte).
bool MmioAscend(HMMIO file, const MmckInfo* ck);
// Bytes read, 0 at the end of the file, -1 on an error.
int32_t MmioRead(HMMIO file, void* buffer, int32_t count);
// SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1.
int32_t MmioSeek(HMMIO file, int32_t offset, int origin);
void MmioClose(HMMIO file);

}  // namespace plat
