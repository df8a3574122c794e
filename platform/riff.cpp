#include "platform/riff.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace plat {

// An open RIFF file: a stdio stream (buffered by the C library) with a position of its own, so that a
// seek costs nothing until the next read.
class Mmio {
  public:
    FILE* m_file = nullptr;
    int64_t m_size = 0;       // at most INT32_MAX: offsets are 32-bit
    int64_t m_position = 0;   // where the next read starts
    int64_t m_streamAt = -1;  // where the stream stands; -1 unknown

    // Reads up to `count` bytes at the position; the bytes read, or -1 on an error before any byte.
    int32_t Read(void* buffer, int32_t count) {
        if (count < 0 || (count > 0 && !buffer)) return -1;
        if (m_position >= m_size || count == 0) return 0;
        if (count > m_size - m_position) count = static_cast<int32_t>(m_size - m_position);
        if (m_streamAt != m_position) {
            if (std::fseek(m_file, static_cast<long>(m_position), SEEK_SET) != 0) {
                m_streamAt = -1;
                return -1;
            }
            m_streamAt = m_position;
        }
        size_t got = std::fread(buffer, 1, static_cast<size_t>(count), m_file);
        if (got == 0 && std::ferror(m_file)) {
            std::clearerr(m_file);
            m_streamAt = -1;
            return -1;
        }
        std::clearerr(m_file);
        m_position += static_cast<int64_t>(got);
        m_streamAt = m_position;
        return static_cast<int32_t>(got);
    }

    // Reads exactly `count` bytes; false at the end of the file or on an error.
    bool ReadExactly(void* buffer, int32_t count) { return Read(buffer, count) == count; }
};

namespace {

constexpr int64_t MAX_OFFSET = 0x7FFFFFFF;
constexpr int64_t CHUNK_HEADER = 8;

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

HMMIO MmioOpen(const char* name) {
    if (!name) return nullptr;
    FILE* file = OpenCFile(name);
    if (!file) return nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    Mmio* mmio = new Mmio();
    mmio->m_file = file;
    mmio->m_size = size > MAX_OFFSET ? MAX_OFFSET : size;
    mmio->m_streamAt = 0;
    return mmio;
}

bool MmioDescend(HMMIO file, MmckInfo* ck, const MmckInfo* parent, uint32_t flags) {
    if (!file || !ck) return false;
    // The search ends at the parent's end, or the file's.
    int64_t end = file->m_size;
    if (parent) {
        int64_t parentEnd = static_cast<int64_t>(parent->dataOffset) + parent->cksize;
        if (parentEnd < end) end = parentEnd;
    }
    const int64_t start = file->m_position;
    const bool findForm = (flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    const uint32_t formId = flags & MMIO_FINDRIFF ? FOURCC_RIFF : FOURCC_LIST;
    int64_t at = start;
    while (at + CHUNK_HEADER <= end) {
        file->m_position = at;
        uint8_t header[8];
        if (!file->ReadExactly(header, 8)) break;
        const uint32_t id = Get32(header);
        const int64_t declared = Get32(header + 4);
        const int64_t dataStart = at + CHUNK_HEADER;
        const int64_t size = declared < end - dataStart ? declared : end - dataStart;

        bool found = false;
        MmckInfo info;
        info.ckid = id;
        info.dataOffset = static_cast<uint32_t>(dataStart);
        info.cksize = static_cast<uint32_t>(size);
        if (findForm) {
            uint8_t type[4];
            if (id == formId && size >= 4 && file->ReadExactly(type, 4) && Get32(type) == ck->fccType) {
                info.fccType = Get32(type);
                info.dataOffset = static_cast<uint32_t>(dataStart + 4);
                info.cksize = static_cast<uint32_t>(size - 4);
                found = true;
            }
        } else if (flags & MMIO_FINDCHUNK) {
            found = id == ck->ckid;
        } else {
            found = true;
        }
        if (found) {
            *ck = info;
            file->m_position = info.dataOffset;
            return true;
        }
        // The next chunk, past this one's pad byte; one that claims more than there is ends the search.
        at = dataStart + declared + (declared & 1);
    }
    file->m_position = start;
    return false;
}

bool MmioAscend(HMMIO file, const MmckInfo* ck) {
    if (!file || !ck) return false;
    int64_t end = static_cast<int64_t>(ck->dataOffset) + ck->cksize + (ck->cksize & 1);
    file->m_position = end < file->m_size ? end : file->m_size;
    return true;
}

int32_t MmioRead(HMMIO file, void* buffer, int32_t count) {
    if (!file) return -1;
    return file->Read(buffer, count);
}

int32_t MmioSeek(HMMIO file, int32_t offset, int origin) {
    if (!file) return -1;
    int64_t base;
    switch (origin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = file->m_position;
            break;
        case SEEK_END:
            base = file->m_size;
            break;
        default:
            return -1;
    }
    int64_t position = base + offset;
    if (position < 0 || position > MAX_OFFSET) return -1;
    file->m_position = position;
    return static_cast<int32_t>(position);
}

void MmioClose(HMMIO file) {
    if (!file) return;
    std::fclose(file->m_file);
    delete file;
}

}  // namespace plat
