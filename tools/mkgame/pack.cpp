/*
 * Packs bytes in one of three ways and pairs them with a size word whose flag bits tell the
 * decompressor which way it was; LZSS is the one without a flag. PackByName refuses sizes that
 * would run into those flags and then calls the packer, and WithSizeWord joins word and data in
 * file order. The packers do not test the size themselves, so a direct caller has to.
 */
#include "tools/mkgame/pack.h"

#include <algorithm>
#include <cstring>

#include "shell/decompressor.h"

// Two kinds of item are written: a count and the byte to repeat, or a zero, a count and that many
// literal bytes. "AAAABC" becomes 04 'A' 00 02 'B' 'C'. Literals are not copied as they are met;
// `literalStart` marks where the waiting ones begin.
PackedBlock PackRunLength(const uint8_t* data, size_t size) {
    PackedBlock block;
    block.sizeWord = static_cast<int32_t>(Decompressor::RUN_LENGTH_BIT | static_cast<uint32_t>(size));
    std::vector<uint8_t>& out = block.data;
    size_t literalStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (literalStart < end) {
            // The count is one byte, so 300 waiting literals go out as items of 255 and 45.
            size_t n = std::min<size_t>(255, end - literalStart);
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data + literalStart, data + literalStart + n);
            literalStart += n;
        }
    };
    size_t i = 0;
    while (i < size) {
        // Runs stop at 255 for the same reason: 600 equal bytes become runs of 255, 255 and 90.
        size_t run = 1;
        while (i + run < size && run < 255 && data[i + run] == data[i]) ++run;
        // A pair would take two bytes as a run as well, and it would split the literals around it,
        // costing another header. Literals ahead of the run must go out first to keep the order.
        if (run >= 3) {
            flushLiterals(i);
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(data[i]);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flushLiterals(size);
    return block;
}

PackedBlock PackStored(const uint8_t* data, size_t size) {
    PackedBlock block;
    block.sizeWord = static_cast<int32_t>(Decompressor::STORED_BIT | static_cast<uint32_t>(size));
    block.data.assign(data, data + size);
    return block;
}

PackedBlock PackLzss(const uint8_t* data, size_t size) {
    // LZ77 over the input with a window of 4096 and matches of 3 to 18 bytes. The decoder's ring starts
    // zero-filled, so the window is the input preceded by 4096 zero bytes.
    constexpr int kWindow = Decompressor::RING_SIZE;
    constexpr int kMinMatch = 3;
    constexpr int kMaxMatch = 18;
    // Bounds the search on repetitive input. Giving up early can only miss a longer match; the
    // output still decodes to the same bytes.
    constexpr int kChainDepth = 96;
    constexpr int kHashBits = 15;
    PackedBlock block;
    block.sizeWord = static_cast<int32_t>(size);
    std::vector<uint8_t> window(kWindow, 0);
    window.insert(window.end(), data, data + size);
    const size_t total = window.size();
    // `head` holds the newest position for each hash and `prev` leads from a position to the next
    // older one, so a walk meets the nearest candidates first. -1 ends a chain.
    std::vector<int32_t> head(1u << kHashBits, -1);
    std::vector<int32_t> prev(total, -1);
    auto hashAt = [&](size_t pos) {
        // Equal triples always share a hash, but different ones may too, so candidates are still
        // compared byte by byte.
        uint32_t v = window[pos] | window[pos + 1] << 8 | window[pos + 2] << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t pos) {
        // The last two positions have no full triple to hash.
        if (pos + 2 >= total) return;
        uint32_t h = hashAt(pos);
        prev[pos] = head[h];
        head[h] = static_cast<int32_t>(pos);
    };
    // The zero prefix is indexed like real input, so zeros at the very start of the data can
    // already be coded as matches.
    for (size_t pos = 0; pos < static_cast<size_t>(kWindow); ++pos) insert(pos);

    std::vector<uint8_t>& out = block.data;
    size_t flagIndex = 0;
    int flagBit = 8;
    auto beginItem = [&]() {
        // One flag byte leads each group of up to eight items. Its index is kept, not a pointer,
        // because `out` may move as it grows.
        if (flagBit == 8) {
            flagIndex = out.size();
            out.push_back(0);
            flagBit = 0;
        }
    };
    size_t pos = kWindow;
    while (pos < total) {
        size_t remaining = total - pos;
        int bestLength = 0;
        size_t bestSource = 0;
        if (remaining >= static_cast<size_t>(kMinMatch)) {
            int limit = static_cast<int>(std::min<size_t>(kMaxMatch, remaining));
            int depth = kChainDepth;
            for (int32_t candidate = head[hashAt(pos)]; candidate >= 0 && depth-- > 0;
                 candidate = prev[candidate]) {
                size_t distance = pos - static_cast<size_t>(candidate);
                // Chains run from new to old, so the first candidate out of reach ends the search.
                if (distance > static_cast<size_t>(kWindow)) break;
                // The match may run past `pos` into the bytes it is producing, as in a long run of
                // one value; it decodes because the copy goes byte by byte.
                int length = 0;
                while (length < limit && window[candidate + length] == window[pos + length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestSource = static_cast<size_t>(candidate);
                    if (length == limit) break;
                }
            }
        }
        beginItem();
        if (bestLength >= kMinMatch) {
            // The ring position of the source: output index (source - window) written at 0xFEE onward.
            long long outputIndex = static_cast<long long>(bestSource) - kWindow;
            // The mask wraps the position round the ring and also handles the negative indexes of
            // the zero prefix. Output index 0 lies at 0xFEE, and index 18 wraps to 0.
            unsigned ringPos = static_cast<unsigned>((Decompressor::RING_START + outputIndex) & (kWindow - 1));
            out.push_back(static_cast<uint8_t>(ringPos & 0xFF));
            // The second byte holds the top four bits of the position above the length less 3.
            // Position 0xFEE with length 5 is written as EE F2.
            out.push_back(static_cast<uint8_t>(((ringPos >> 4) & 0xF0) | (bestLength - kMinMatch)));
            // Positions inside the match are indexed too, so that later matches can start in the
            // middle of it.
            for (int k = 0; k < bestLength; ++k) insert(pos + k);
            pos += bestLength;
        } else {
            // A set bit marks a literal and a clear one a match; bits are used from the lowest up.
            out[flagIndex] |= static_cast<uint8_t>(1u << flagBit);
            out.push_back(window[pos]);
            insert(pos);
            ++pos;
        }
        ++flagBit;
    }
    return block;
}

bool PackByName(const std::string& packing, const uint8_t* data, size_t size, PackedBlock& block) {
    if (packing == "rle") {
        // The size shares its word with the flags, so it must stay below the flag bit or the
        // decoder would read another packing.
        if (size >= Decompressor::RUN_LENGTH_BIT) return false;
        block = PackRunLength(data, size);
    } else if (packing == "stored") {
        if (size >= Decompressor::STORED_BIT) return false;
        block = PackStored(data, size);
    } else if (packing == "lzss") {
        if (size >= Decompressor::STORED_BIT) return false;
        block = PackLzss(data, size);
    } else {
        return false;
    }
    return true;
}

std::vector<uint8_t> WithSizeWord(const PackedBlock& block) {
    uint32_t word = static_cast<uint32_t>(block.sizeWord);
    std::vector<uint8_t> out(4 + block.data.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
    // An empty vector may have no storage, and memcpy must not be given a null pointer.
    if (!block.data.empty()) std::memcpy(out.data() + 4, block.data.data(), block.data.size());
    return out;
}
