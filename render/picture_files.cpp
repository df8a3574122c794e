/*
 * Loads pictures by name into memory as bitmaps, from PNG files, from three archives or from loose
 * IAF files, with a dummy picture as the last resort. LoadImageByName tries the sources in turn.
 * Packed records pass through the renderer's one packed buffer, where five trailer words follow
 * the data, and are then unpacked into the caller's buffer. A cache keeps records in that same
 * packed form, ordered from least to most recently used. Fetching or inserting a record can
 * renumber the cache, so an index from FindCachedImage holds only until the next such call.
 */
#include "render/bytes.h"
#include "render/picture_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/image.h"
#include "render/composition.h"
#include "render/image_cutting.h"
#include "render/scene_renderer.h"
#include "shell/decompressor.h"
#include "shell/utilities.h"

namespace {

constexpr size_t TRAILER = PackedImageCache::TRAILER_SIZE;



// The four header values {x, y, kind, extra} as the records and trailers store them.
PictureHeader ReadPictureHeader(const uint8_t* at) {
    PictureHeader h;
    h.x = static_cast<int32_t>(ReadU32(at));
    h.y = static_cast<int32_t>(ReadU32(at + 4));
    h.kind = static_cast<int32_t>(ReadU32(at + 8));
    h.extra = static_cast<int32_t>(ReadU32(at + 12));
    return h;
}

// Gives a record from the archive the same tail that an IAF record carries in its file, so
// FetchCachedImage can recover the header and size word whichever source the record came from.
void WriteTrailer(uint8_t* at, const PictureHeader& h, uint32_t sizeWord) {
    WriteU32(at, static_cast<uint32_t>(h.x));
    WriteU32(at + 4, static_cast<uint32_t>(h.y));
    WriteU32(at + 8, static_cast<uint32_t>(h.kind));
    WriteU32(at + 12, static_cast<uint32_t>(h.extra));
    WriteU32(at + 16, sizeWord);
}

// The result is the size declared in the low 30 bits of the size word, not a count taken from the
// decoder, so it can exceed the capacity. The decoder gets the whole word, including the top two
// bits.
int Unpack(const uint8_t* packed, size_t length, uint32_t sizeWord, uint8_t* destination, size_t capacity) {
    Decompressor decompressor(packed, length, destination, capacity, static_cast<int32_t>(sizeWord));
    decompressor.Decode();
    return static_cast<int>(sizeWord & 0x3FFFFFFFu);
}

// A short read counts as failure. The count is checked first because Read takes a 32-bit length,
// and a larger one would be cut by the cast.
bool ReadExactly(plat::File& file, void* buffer, size_t count) {
    uint32_t got = 0;
    return count <= 0xFFFFFFFFu && file.Read(buffer, static_cast<uint32_t>(count), &got) && got == count;
}

// Reads {packed length, size word, data} (plain) or {x, y, kind, extra, packed length, size word, data}
// (with a header) at an offset into the packed buffer, with its trailer after the data.
bool ReadArchiveRecord(SceneRenderer* r, plat::File& file, uint32_t offset, bool withHeader, PictureHeader* header,
                       size_t* length, uint32_t* sizeWord) {
    uint8_t head[24];
    size_t headSize = withHeader ? 24 : 8;
    if (file.Seek(offset, plat::File::kBegin) != static_cast<int64_t>(offset) || !ReadExactly(file, head, headSize))
        return false;
    PictureHeader h;
    if (withHeader) {
        h = ReadPictureHeader(head);
    }
    *length = ReadU32(head + headSize - 8);
    *sizeWord = ReadU32(head + headSize - 4);
    // The length comes from the file, so it is bounded before the read, leaving room behind the
    // data for the trailer written next.
    if (*length > IMAGE_BUFFER_SIZE - TRAILER || !ReadExactly(file, r->m_packedBuffer.get(), *length)) return false;
    WriteTrailer(r->m_packedBuffer.get() + *length, h, *sizeWord);
    *header = h;
    return true;
}

// An IAF record: lead byte, packed length, data, x, y, kind, extra, size word.
bool ReadIafRecord(SceneRenderer* r, plat::File& file, PictureHeader* header, size_t* length, uint32_t* sizeWord) {
    // The lead byte is skipped and the length sits unaligned at byte 1. Reading starts at the
    // file's current position, so a caller reading from an archive must seek first.
    uint8_t lead[5];
    if (!ReadExactly(file, lead, 5)) return false;
    *length = ReadU32(lead + 1);
    if (*length > IMAGE_BUFFER_SIZE - TRAILER || !ReadExactly(file, r->m_packedBuffer.get(), *length)) return false;
    uint8_t tail[TRAILER];
    if (!ReadExactly(file, tail, TRAILER)) return false;
    // The file's tail already has the trailer layout (x, y, kind, extra, size word), so it is
    // copied unchanged.
    std::memcpy(r->m_packedBuffer.get() + *length, tail, TRAILER);
    *header = ReadPictureHeader(tail);
    *sizeWord = ReadU32(tail + 16);
    return true;
}

// The record of a name: from the cache when it holds one, else read and cached.
template <typename Reader>
bool TakeRecord(SceneRenderer* r, const char* cacheName, int cacheIndex, PictureHeader* header, size_t* length,
                uint32_t* sizeWord, Reader read, bool cacheIt = true) {
    // An index equal to the count is how FindCachedImage reports a miss. On either path the packed
    // data ends up in the packed buffer with its trailer behind it, replacing whatever record was
    // there.
    if (cacheIndex < r->m_packedImageCache.count) {
        *sizeWord = FetchCachedImage(r, cacheIndex, header, length);
        return true;
    }
    if (!read(header, length, sizeWord)) return false;
    if (cacheIt) InsertCachedImage(r, cacheName, r->m_packedBuffer.get(), *length);
    return true;
}

// "CG\EV.CGF" and "CG\ST.CGF": a plain entry's colour image and its base entry's mask image.
int ReadArchiveImage(SceneRenderer* r, PictureArchive& archive, const char* name, uint8_t* destination,
                     size_t capacity, PictureHeader* header, int cacheIndex) {
    // Directory entries are 32 bytes: 28 for the name, then an offset whose top bit marks a base
    // entry. A picture belongs to the nearest base entry before it: with bases at 0 and 3,
    // pictures 1 and 2 use base 0 and picture 4 uses base 3.
    const char* wanted = LastPathComponent(name);
    int base = 0;
    int found = -1;
    for (uint32_t i = 0; i < archive.count; ++i) {
        const uint8_t* entry = archive.directory.data() + static_cast<size_t>(i) * 32;
        if (ReadU32(entry + 28) & 0x80000000u) {
            base = static_cast<int>(i);
            continue;  // base entries hold masks; only plain entries are pictures
        }
        // The length test rejects names of 28 characters or more, which strncmp would otherwise
        // accept on their first 28 characters alone.
        if (std::strncmp(reinterpret_cast<const char*>(entry), wanted, 28) == 0 && std::strlen(wanted) < 28) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found < 0) return 0;
    const uint8_t* entry = archive.directory.data() + static_cast<size_t>(found) * 32;
    PictureHeader own;
    size_t length = 0;
    uint32_t sizeWord = 0;
    if (!TakeRecord(r, name, cacheIndex, &own, &length, &sizeWord, [&](PictureHeader* h, size_t* l, uint32_t* s) {
            return ReadArchiveRecord(r, archive.file, ReadU32(entry + 28), false, h, l, s);
        }))
        return 0;
    // The colour image must be unpacked now, because taking the base record overwrites the packed
    // buffer.
    int first = Unpack(r->m_packedBuffer.get(), length, sizeWord, destination, capacity);
    // The base entry, cached under its directory name.
    const uint8_t* baseEntry = archive.directory.data() + static_cast<size_t>(base) * 32;
    char baseName[29] = {};
    std::memcpy(baseName, baseEntry, 28);
    // This lookup has to come after the picture's own record is taken, since that step may have
    // reordered the cache or dropped records from it. Using the directory name as the key lets
    // pictures with the same base share one cached mask.
    int baseIndex = FindCachedImage(r, baseName);
    // The caller's header is filled from the base record; the picture's own header is discarded.
    // If the base cannot be read, the colour image alone is returned and the header stays as the
    // caller set it.
    if (!TakeRecord(r, baseName, baseIndex, header, &length, &sizeWord, [&](PictureHeader* h, size_t* l, uint32_t* s) {
            return ReadArchiveRecord(r, archive.file, ReadU32(baseEntry + 28) & 0x7FFFFFFFu, true, h, l, s);
        }))
        return first;
    // The declared size may be larger than the buffer, so the mask's start is clamped, which keeps
    // the remaining capacity from wrapping below zero.
    size_t offset = static_cast<size_t>(first) < capacity ? static_cast<size_t>(first) : capacity;
    return first + Unpack(r->m_packedBuffer.get(), length, sizeWord, destination + offset, capacity - offset);
}

int ReadEvbImage(SceneRenderer* r, const char* name, uint8_t* destination, size_t capacity, PictureHeader* header,
                 int cacheIndex) {
    // Entries here are 20 bytes, a 16-byte name and an offset. The name includes the extension and
    // must leave room for a terminator, so the last path component can have at most 11 characters.
    std::string wanted = std::string(LastPathComponent(name)) + ".IAF";
    PictureArchive& archive = r->m_evbArchive;
    for (uint32_t i = 0; i < archive.count; ++i) {
        const uint8_t* entry = archive.directory.data() + static_cast<size_t>(i) * 20;
        if (wanted.size() >= 16 || std::strncmp(reinterpret_cast<const char*>(entry), wanted.c_str(), 16) != 0) continue;
        size_t length = 0;
        uint32_t sizeWord = 0;
        if (!TakeRecord(r, name, cacheIndex, header, &length, &sizeWord, [&](PictureHeader* h, size_t* l, uint32_t* s) {
                uint32_t offset = ReadU32(entry + 16);
                return archive.file.Seek(offset, plat::File::kBegin) == static_cast<int64_t>(offset) &&
                       ReadIafRecord(r, archive.file, h, l, s);
            }))
            return 0;
        return Unpack(r->m_packedBuffer.get(), length, sizeWord, destination, capacity);
    }
    return 0;
}

// Setting bit 0x20 folds ASCII letters to lower case and leaves digits alone. With prefixes of
// letters and digits, the end of a shorter text gives 0x20, which matches none of them, so the
// loop stops there.
bool StartsWithAnyCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if ((*text | 0x20) != (*prefix | 0x20)) return false;
    return true;
}

// Only names with a backslash can get the second dummy: "CG\ST01" gives "sdummy.iaf", while "ST01"
// and "CG\EV01" give "dummy.iaf".
const char* DummyFor(const char* name) {
    if (!std::strchr(name, '\\')) return "dummy.iaf";
    const char* last = LastPathComponent(name);
    for (const char* prefix : {"t", "st", "us", "ut", "rt", "c0", "c1", "c2", "et"})
        if (StartsWithAnyCase(last, prefix)) return "sdummy.iaf";
    return "dummy.iaf";
}

}  // namespace

size_t WriteBmpHeader(uint8_t* d, int width, int height, int bitsPerPixel) {
    // Rows are counted without padding. A 10 by 4 picture at 24 bits has 120 image bytes and a
    // file size of 174.
    size_t imageSize = static_cast<size_t>(width) * height * (bitsPerPixel / 8);
    std::memset(d, 0, 54);
    d[0] = 'B';
    d[1] = 'M';
    WriteU32(d + 2, static_cast<uint32_t>(54 + imageSize));
    WriteU32(d + 10, 54);
    WriteU32(d + 14, 40);
    WriteU32(d + 18, static_cast<uint32_t>(width));
    // A positive height means the bottom row is stored first, which is why LoadPngAsBmp fills its
    // rows in reverse.
    WriteU32(d + 22, static_cast<uint32_t>(height));
    d[26] = 1;
    d[28] = static_cast<uint8_t>(bitsPerPixel);
    WriteU32(d + 34, static_cast<uint32_t>(imageSize));
    return 54;
}

int LoadPngAsBmp(SceneRenderer*, const char* name, uint8_t* destination, size_t capacity) {
    std::string file = std::string(name) + ".PNG";
    std::string data;
    plat::DecodedImage image;
    // Clearing the first byte leaves no "BM" mark, so a failed load does not look like a bitmap.
    // Failure returns 1 rather than 0, so the result alone does not show that a picture was
    // loaded.
    if (capacity > 0) destination[0] = 0;
    if (!plat::ReadWholeFile(file.c_str(), data, IMAGE_BUFFER_SIZE) || !plat::DecodePng(data.data(), data.size(), &image))
        return 1;
    // The picture goes through a 1024 by 1024 texture: larger pictures are cut to it.
    int width = image.width < 1024 ? image.width : 1024;
    int height = image.height < 1024 ? image.height : 1024;
    size_t colourSize = 54 + static_cast<size_t>(width) * height * 3;
    size_t maskSize = 54 + static_cast<size_t>(width) * height;
    // Both bitmaps must fit together. At 800 by 600 the colour image takes 1440054 bytes and the
    // mask 480054, so 1920108 are needed.
    if (colourSize + maskSize > capacity) return 1;
    uint8_t* colour = destination;
    uint8_t* mask = destination + colourSize;
    WriteBmpHeader(colour, width, height, 24);
    WriteBmpHeader(mask, width, height, 8);
    for (int i = 0; i < height; ++i) {
        uint8_t* colourRow = colour + 54 + static_cast<size_t>(height - 1 - i) * width * 3;
        uint8_t* maskRow = mask + 54 + static_cast<size_t>(height - 1 - i) * width;
        // The source row steps by the full decoded width, not the cut one, or every row after the
        // first would be skewed in pictures wider than 1024.
        const uint32_t* source = image.argb.data() + static_cast<size_t>(i) * image.width;
        for (int j = 0; j < width; ++j) {
            uint32_t p = source[j];
            colourRow[j * 3] = static_cast<uint8_t>(p);
            colourRow[j * 3 + 1] = static_cast<uint8_t>(p >> 8);
            colourRow[j * 3 + 2] = static_cast<uint8_t>(p >> 16);
            // The mask is inverted alpha: an opaque pixel (255) becomes 0 and a fully transparent
            // one becomes 255.
            maskRow[j] = static_cast<uint8_t>(255 - (p >> 24));
        }
    }
    // This is the colour bitmap's size, and so the offset of the mask, whereas ReadArchiveImage
    // returns the two sizes added together.
    return static_cast<int>(colourSize);
}

// The match is exact, including case and any path in the name. A miss returns the count, which is
// never a valid index.
int FindCachedImage(SceneRenderer* r, const char* name) {
    PackedImageCache& c = r->m_packedImageCache;
    for (int i = 0; i < c.count; ++i)
        if (std::strcmp(c.names[i], name) == 0) return i;
    return c.count;
}

namespace {

// Drops the oldest `n` records and moves the rest to the front, in order.
void DropOldest(PackedImageCache& c, int n) {
    // Records lie back to back from offset 0, oldest first, and this keeps it so. With sizes 100,
    // 50 and 70, dropping one moves 120 bytes to the front and the offsets become 0 and 50.
    if (n <= 0) return;
    if (n >= c.count) {
        c.count = 0;
        return;
    }
    int32_t start = c.offsets[n];
    int32_t end = c.offsets[c.count - 1] + c.sizes[c.count - 1];
    std::memmove(c.data.get(), c.data.get() + start, static_cast<size_t>(end - start));
    for (int i = n; i < c.count; ++i) {
        std::memcpy(c.names[i - n], c.names[i], sizeof c.names[i]);
        c.offsets[i - n] = c.offsets[i] - start;
        c.sizes[i - n] = c.sizes[i];
    }
    c.count -= n;
}

}  // namespace

uint32_t FetchCachedImage(SceneRenderer* r, int index, PictureHeader* header, size_t* packedLength) {
    PackedImageCache& c = r->m_packedImageCache;
    if (index < 0 || index >= c.count) return 0;
    size_t size = static_cast<size_t>(c.sizes[index]);
    // The copy must come before the shift below, which overwrites the record's place in the cache;
    // the record is later put back from this buffer.
    std::memcpy(r->m_packedBuffer.get(), c.data.get() + c.offsets[index], size);
    if (index != c.count - 1) {
        // Every newer record moves down by its size; the fetched one becomes the newest.
        char name[260];
        std::memcpy(name, c.names[index], sizeof name);
        int32_t start = c.offsets[index];
        int32_t end = c.offsets[c.count - 1] + c.sizes[c.count - 1];
        std::memmove(c.data.get() + start, c.data.get() + start + size, static_cast<size_t>(end - start) - size);
        for (int i = index + 1; i < c.count; ++i) {
            std::memcpy(c.names[i - 1], c.names[i], sizeof c.names[i]);
            c.offsets[i - 1] = c.offsets[i] - static_cast<int32_t>(size);
            c.sizes[i - 1] = c.sizes[i];
        }
        int last = c.count - 1;
        std::memcpy(c.names[last], name, sizeof name);
        // With A, B and C of 100, 50 and 70 bytes, fetching A moves B to 0 and C to 50, and A
        // lands at 220 - 100 = 120. The total stays the same, so nothing is dropped.
        c.offsets[last] = end - static_cast<int32_t>(size);
        c.sizes[last] = static_cast<int32_t>(size);
        std::memcpy(c.data.get() + c.offsets[last], r->m_packedBuffer.get(), size);
    }
    const uint8_t* trailer = r->m_packedBuffer.get() + size - TRAILER;
    *header = ReadPictureHeader(trailer);
    *packedLength = size - TRAILER;
    return ReadU32(trailer + 16);
}

void InsertCachedImage(SceneRenderer* r, const char* name, const uint8_t* record, size_t packedLength) {
    PackedImageCache& c = r->m_packedImageCache;
    // The record must already have its trailer behind the packed data, as those bytes are copied
    // too. Duplicate names are not checked, so callers insert only after a failed lookup.
    size_t size = packedLength + TRAILER;
    if (size > PackedImageCache::DATA_SIZE) return;  // a record larger than the whole cache is not kept
    if (c.count == PackedImageCache::MAX_RECORDS) DropOldest(c, 1);
    if (c.count > 0) {
        size_t end = static_cast<size_t>(c.offsets[c.count - 1] + c.sizes[c.count - 1]);
        if (end + size > PackedImageCache::DATA_SIZE) {
            // Drops the oldest records until enough bytes are free: for an excess of 60 with
            // oldest sizes 50 and 70, both go. The size check above keeps the excess within what
            // the cache holds, so dropping everything is enough at worst.
            size_t excess = end + size - PackedImageCache::DATA_SIZE;
            size_t freed = 0;
            int drop = 0;
            while (drop < c.count && freed < excess) freed += static_cast<size_t>(c.sizes[drop++]);
            DropOldest(c, drop);
        }
    }
    size_t offset = c.count ? static_cast<size_t>(c.offsets[c.count - 1] + c.sizes[c.count - 1]) : 0;
    std::memcpy(c.data.get() + offset, record, size);
    std::strncpy(c.names[c.count], name, sizeof c.names[c.count] - 1);
    c.names[c.count][sizeof c.names[c.count] - 1] = '\0';
    c.offsets[c.count] = static_cast<int32_t>(offset);
    c.sizes[c.count] = static_cast<int32_t>(size);
    ++c.count;
}

int LoadImageByName(SceneRenderer* r, const char* name, uint8_t* destination, size_t capacity, PictureHeader* header) {
    *header = PictureHeader{};
    std::string png = std::string(name) + ".PNG";
    // A PNG file takes precedence over the archives and the cache and is never cached itself; its
    // kind is set to 400 because it has no stored header.
    if (plat::FileExists(png.c_str())) {
        header->kind = 400;
        return LoadPngAsBmp(r, name, destination, capacity);
    }
    // One lookup serves all the readers below: a reader that does not find the name returns 0
    // before touching the cache, so the index is still valid for the next.
    int cacheIndex = FindCachedImage(r, name);
    if (int size = ReadArchiveImage(r, r->m_evArchive, name, destination, capacity, header, cacheIndex)) return size;
    if (int size = ReadArchiveImage(r, r->m_stArchive, name, destination, capacity, header, cacheIndex)) return size;
    if (int size = ReadEvbImage(r, name, destination, capacity, header, cacheIndex)) return size;
    size_t length = 0;
    uint32_t sizeWord = 0;
    // The cache is checked on its own only after the archives, because an archive picture also
    // needs its base record and a cached record alone would give no mask.
    if (cacheIndex < r->m_packedImageCache.count) {
        sizeWord = FetchCachedImage(r, cacheIndex, header, &length);
        return Unpack(r->m_packedBuffer.get(), length, sizeWord, destination, capacity);
    }
    std::string loose = std::string(name) + ".IAF";
    plat::File file;
    if (!file.Open(loose.c_str(), plat::File::kRead, plat::File::kOpenExisting) &&
        !file.Open(DummyFor(name), plat::File::kRead, plat::File::kOpenExisting)) {
        // Not even the dummy picture: an empty picture.
        if (capacity > 0) destination[0] = 0;
        return 0;
    }
    if (!ReadIafRecord(r, file, header, &length, &sizeWord)) {
        if (capacity > 0) destination[0] = 0;
        *header = PictureHeader{};
        return 0;
    }
    file.Close();
    // The record is cached under the requested name even if it came from a dummy file, so later
    // loads reuse the dummy while it stays cached. Names whose last part starts with "BGGAMETM"
    // are left out, so their file is read again on each load.
    if (std::strncmp(LastPathComponent(name), "BGGAMETM", 8) != 0) InsertCachedImage(r, name, r->m_packedBuffer.get(), length);
    return Unpack(r->m_packedBuffer.get(), length, sizeWord, destination, capacity);
}

int LoadCurrentImage(SceneRenderer* r, const char* name) {
    // The stored name is cut to fit and terminated by hand, as strncpy adds no terminator when it
    // fills the space. The load below still uses the full name.
    std::strncpy(r->m_currentImage.name, name, sizeof r->m_currentImage.name - 1);
    r->m_currentImage.name[sizeof r->m_currentImage.name - 1] = '\0';
    PictureHeader header;
    LoadComposedImage(r, name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
    r->m_currentImage.x = header.x;
    r->m_currentImage.y = header.y;
    r->m_currentImage.kind = header.kind;
    r->m_currentImage.extra = header.extra;
    return 0;
}
