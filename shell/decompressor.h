// Unpacks one block of packed data. A 32-bit size word picks the packing and gives the unpacked size:
// bit 31 set: run-length (bits 0-30 the size); else bit 30 set: stored (bits 0-29); else LZSS (the
// whole word, with its 4096-byte ring).
//
// Every read stays inside the input and every write inside the output: the decoder is given both
// lengths and stops at either. A block that ends before its unpacked size, or whose unpacked size does
// not fit the output, is reported as damaged.
#pragma once

#include <cstddef>
#include <cstdint>

class Decompressor {
public:
    static constexpr uint32_t RUN_LENGTH_BIT = 0x80000000u;
    static constexpr uint32_t STORED_BIT = 0x40000000u;
    static constexpr int RING_SIZE = 4096;
    static constexpr int RING_START = 0xFEE;

    Decompressor() = default;
    Decompressor(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t capacity,
                 int32_t sizeWord);

    void SetSizeWord(int32_t word) { m_sizeWord = word; }
    void SetBuffers(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t capacity);

    // The unpacked size the size word gives.
    static uint32_t UnpackedSize(int32_t sizeWord);

    // Unpacks the whole block. True when exactly the unpacked size was written; false when the input ran
    // out first or the output cannot hold the unpacked size (what was decoded up to then is kept).
    bool Decode();
    // Bytes written by the last decode.
    size_t Written() const { return m_written; }

private:
    bool DecodeRunLength(uint32_t size);
    bool DecodeStored(uint32_t size);
    bool DecodeLzss(uint32_t size);

    const uint8_t* m_source = nullptr;
    size_t m_sourceLength = 0;
    uint8_t* m_destination = nullptr;
    size_t m_capacity = 0;
    int32_t m_sizeWord = 0;
    uint8_t m_ring[RING_SIZE + 17] = {};
    size_t m_readPos = 0;
    size_t m_written = 0;
};
