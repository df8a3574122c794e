/*
 * Expands one packed block into a caller's buffer by run-length, plain copy or LZSS, as the top
 * bits of the size word choose. Decode resets the counters and hands the remaining size to one of
 * three methods, which leaves the input used in m_readPos and the output made in m_written. The
 * buffers are borrowed, so the caller keeps them alive through Decode. Buffers and size word are
 * set before each block; a run-length decode strips its flag from the stored word, so that word
 * has to be set again before another one.
 */
#include "shell/decompressor.h"

#include <algorithm>
#include <cstring>

Decompressor::Decompressor(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t capacity,
                           int32_t sizeWord)
    : m_source(source),
      m_sourceLength(sourceLength),
      m_destination(destination),
      m_capacity(capacity),
      m_sizeWord(sizeWord) {}

void Decompressor::SetBuffers(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                              size_t capacity) {
    m_source = source;
    m_sourceLength = sourceLength;
    m_destination = destination;
    m_capacity = capacity;
}

// Run-length is tested first, so with bit 31 set, bit 30 belongs to the size: 0xC0000010 gives
// 0x40000010, while 0x40000010 is a stored block of 16 bytes.
uint32_t Decompressor::UnpackedSize(int32_t sizeWord) {
    uint32_t word = static_cast<uint32_t>(sizeWord);
    if (word & RUN_LENGTH_BIT) return word & ~RUN_LENGTH_BIT;
    if (word & STORED_BIT) return word & ~STORED_BIT;
    return word;
}

bool Decompressor::Decode() {
    m_readPos = 0;
    m_written = 0;
    uint32_t word = static_cast<uint32_t>(m_sizeWord);
    if (word & RUN_LENGTH_BIT) {
        m_sizeWord = static_cast<int32_t>(word & ~RUN_LENGTH_BIT);
        return DecodeRunLength(word & ~RUN_LENGTH_BIT);
    }
    if (word & STORED_BIT) return DecodeStored(word & ~STORED_BIT);
    return DecodeLzss(word);
}

bool Decompressor::DecodeRunLength(uint32_t size) {
    // Groups are whole: a count byte c and one value (c copies), or 0, a length n and n literal bytes.
    // A group that runs past the unpacked size is cut there.
    size_t limit = std::min<size_t>(size, m_capacity);
    const uint8_t* in = m_source;
    size_t inLength = m_sourceLength;
    size_t pos = 0;
    size_t out = 0;
    while (out < size) {
        // Reached only when the capacity is below the unpacked size; out then differs from size
        // and the result is false.
        if (out >= limit) break;
        if (pos + 2 > inLength) break;
        uint8_t count = in[pos];
        if (count != 0) {
            // The bytes 03 41 write three times 0x41, or fewer when less room is left.
            size_t n = std::min<size_t>(count, limit - out);
            std::memset(m_destination + out, in[pos + 1], n);
            out += n;
            pos += 2;
        } else {
            size_t length = in[pos + 1];
            pos += 2;
            size_t available = std::min(length, inLength - pos);
            size_t n = std::min(available, limit - out);
            std::memcpy(m_destination + out, in + pos, n);
            out += n;
            // The input moves past the whole literal run even when the output took less of it. For
            // 00 02 41 42, pos moves by 4 in all.
            pos += available;
            if (available < length) break;
        }
    }
    m_readPos = pos;
    m_written = out;
    return out == size;
}

bool Decompressor::DecodeStored(uint32_t size) {
    size_t n = std::min({static_cast<size_t>(size), m_capacity, m_sourceLength});
    if (n) std::memcpy(m_destination, m_source, n);
    m_readPos = n;
    m_written = n;
    return n == size;
}

bool Decompressor::DecodeLzss(uint32_t size) {
    // The ring always holds the last 4096 bytes written, at ring position (0xFEE + output index) & 0xFFF,
    // and zeros where nothing was written yet. A match therefore copies from the output itself, from the
    // distance between the ring write position and its source, with zeros before the first byte.
    std::memset(m_ring, 0, sizeof m_ring);
    if (size == 0) return true;
    const uint8_t* in = m_source;
    const size_t inLength = m_sourceLength;
    uint8_t* out = m_destination;
    const size_t limit = std::min<size_t>(size, m_capacity);
    size_t pos = 0;
    size_t written = 0;
    unsigned flags = 0;
    bool ok = false;
    for (;;) {
        flags >>= 1;
        // The 0xFF00 above the flag byte counts its use: after eight shifts bit 8 is clear and the
        // next flag byte is read. Flags are used from the lowest bit up; 1 is a literal, 0 a
        // match.
        if ((flags & 0x100) == 0) {
            if (pos >= inLength) break;
            flags = in[pos++] | 0xFF00u;
        }
        if (flags & 1) {
            if (pos >= inLength || written >= limit) break;
            out[written++] = in[pos++];
            if (written == size) {
                ok = true;
                break;
            }
            continue;
        }
        if (pos + 2 > inLength) break;
        const unsigned b0 = in[pos];
        const unsigned b1 = in[pos + 1];
        pos += 2;
        // After one literal, the pair EE F0 gives source 0xFEE and length 3; the ring position is
        // 0xFEF, so the distance is 1 and the literal is repeated three times.
        const unsigned source = b0 | ((b1 & 0xF0) << 4);
        const size_t length = (b1 & 0x0F) + 3;
        const unsigned ringPos = static_cast<unsigned>(RING_START + written) & (RING_SIZE - 1);
        size_t distance = (ringPos - source) & (RING_SIZE - 1);
        // Equal positions mean the ring byte about to be overwritten, which was written 4096 bytes
        // ago.
        if (distance == 0) distance = RING_SIZE;
        const size_t room = limit - written;
        const size_t n = length <= room ? length : room;
        uint8_t* dest = out + written;
        if (written >= distance) {
            const uint8_t* from = dest - distance;
            if (distance >= 18 && room >= 18) {
                // This may write beyond the match but not beyond the limit, as room is at least
                // 18. The surplus is overwritten by later items, because written grows by n alone.
                std::memcpy(dest, from, 18);  // whole longest match: one fixed copy
            } else if (distance >= n) {
                std::memcpy(dest, from, n);
            } else if (distance == 1) {
                std::memset(dest, from[0], n);
            } else {
                // The source overlaps the destination, so the copy must go forward byte by byte:
                // distance 2 after "AB" with length 5 gives "ABABA".
                for (size_t k = 0; k < n; ++k) dest[k] = from[k];
            }
        } else {
            for (size_t k = 0; k < n; ++k) {
                size_t index = written + k;
                dest[k] = index >= distance ? out[index - distance] : 0;
            }
        }
        written += n;
        if (written == size) {
            ok = true;
            break;
        }
        if (n < length) break;  // the output is full before the unpacked size
    }
    m_readPos = pos;
    m_written = written;
    return ok;
}
