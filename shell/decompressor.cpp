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
        if (out >= limit) break;
        if (pos + 2 > inLength) break;
        uint8_t count = in[pos];
        if (count != 0) {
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
    std::memset(m_ring, 0, sizeof m_ring);
    if (size == 0) return true;
    const uint8_t* in = m_source;
    const size_t inLength = m_sourceLength;
    uint8_t* out = m_destination;
    const size_t limit = std::min<size_t>(size, m_capacity);
    uint8_t* ring = m_ring;
    size_t pos = 0;
    size_t written = 0;
    unsigned r = RING_START;
    unsigned flags = 0;
    bool ok = false;
    for (;;) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (pos >= inLength) break;
            flags = in[pos++] | 0xFF00u;
        }
        if (flags & 1) {
            if (pos >= inLength || written >= limit) break;
            uint8_t c = in[pos++];
            out[written++] = c;
            if (written == size) {
                ok = true;
                break;
            }
            ring[r] = c;
            r = (r + 1) & (RING_SIZE - 1);
        } else {
            if (pos + 2 > inLength) break;
            unsigned b0 = in[pos];
            unsigned b1 = in[pos + 1];
            pos += 2;
            unsigned p = b0 | ((b1 & 0xF0) << 4);
            unsigned length = (b1 & 0x0F) + 3;
            size_t room = limit - written;
            unsigned n = length <= room ? length : static_cast<unsigned>(room);
            if (p + n <= RING_SIZE && r + n <= RING_SIZE && (p + n <= r || r + n <= p)) {
                // Neither end wraps and the source does not meet the bytes being written.
                std::memcpy(out + written, ring + p, n);
                std::memcpy(ring + r, ring + p, n);
                r = (r + n) & (RING_SIZE - 1);
                written += n;
            } else {
                for (unsigned k = 0; k < n; ++k) {
                    uint8_t c = ring[(p + k) & (RING_SIZE - 1)];
                    out[written++] = c;
                    ring[r] = c;
                    r = (r + 1) & (RING_SIZE - 1);
                }
            }
            if (written == size) {
                ok = true;
                break;
            }
            if (n < length) break;  // the output is full before the unpacked size
        }
    }
    m_readPos = pos;
    m_written = written;
    return ok;
}
