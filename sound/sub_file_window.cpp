/*
 * Lets the Vorbis decoder treat a byte range of an open FILE as a complete stream. The range lives
 * in globals because the static callbacks are given only the FILE; a callback applies it when its
 * source is that FILE and otherwise works on the whole file. Set therefore has to come before the
 * stream is opened with these callbacks, and setting another file lifts the bounds from the
 * earlier one.
 */
#include "sound/sub_file_window.h"

#include <cstring>

FILE* g_SubFileWindowFile = nullptr;
uint32_t g_SubFileWindowStart = 0;
uint32_t g_SubFileWindowLength = 0;

namespace {

// The request size of the decoder.
constexpr uint32_t DECODE_REQUEST_BYTES = 4096;

bool InWindow(void* source) {
    return g_SubFileWindowFile != nullptr && source == g_SubFileWindowFile;
}

// Added in 64 bits, since start plus length can exceed 32 bits.
int64_t WindowEnd() {
    return static_cast<int64_t>(g_SubFileWindowStart) + g_SubFileWindowLength;
}

}  // namespace

// Constructing any instance drops the window for the whole program.
SubFileWindow::SubFileWindow() {
    g_SubFileWindowFile = nullptr;
    g_SubFileWindowStart = 0;
}

// Does not move the file position; Read continues from wherever the file stands.
void SubFileWindow::Set(FILE* file, uint32_t start, uint32_t length) {
    g_SubFileWindowFile = file;
    g_SubFileWindowStart = start;
    g_SubFileWindowLength = length;
}

size_t SubFileWindow::Read(void* ptr, size_t size, size_t count, void* source) {
    FILE* file = static_cast<FILE*>(source);
    if (!file || !ptr || size == 0 || count == 0) return 0;
    if (InWindow(source)) {
        long position = std::ftell(file);
        if (position < 0) return 0;
        int64_t left = WindowEnd() - position;
        if (left <= 0) return 0;
        // Cuts the request to whole items: with 10 bytes left and size 4, a count of 5 becomes 2.
        // Dividing avoids overflow in size * count.
        if (static_cast<uint64_t>(left) / size < count)
            count = static_cast<size_t>(static_cast<uint64_t>(left) / size);
        if (count == 0) return 0;
    }
    return std::fread(ptr, size, count, file);
}

int SubFileWindow::Seek(void* source, int64_t offset, int whence) {
    FILE* file = static_cast<FILE*>(source);
    if (!file) return -1;
    // The C library works with the low 32 bits of the offset, as the decoder's requests always fit.
    int64_t low = static_cast<int32_t>(static_cast<uint32_t>(offset));
    if (InWindow(source)) {
        int64_t target;
        switch (whence) {
            case SEEK_SET:
                target = g_SubFileWindowStart + low;
                break;
            case SEEK_END:
                // With start 1000 and length 500, an offset of -100 gives file position 1400,
                // which Tell reports as 400.
                target = WindowEnd() + low;
                break;
            // A relative move is the same in window and file positions.
            case SEEK_CUR:
                return std::fseek(file, static_cast<long>(low), SEEK_CUR);
            default:
                return -1;
        }
        if (target < 0) return -1;
        return std::fseek(file, static_cast<long>(target), SEEK_SET);
    }
    return std::fseek(file, static_cast<long>(low), whence);
}

int SubFileWindow::Close(void* source) {
    FILE* file = static_cast<FILE*>(source);
    if (!file) return 0;
    // The window must not outlive its file.
    if (file == g_SubFileWindowFile) g_SubFileWindowFile = nullptr;
    return std::fclose(file);
}

long SubFileWindow::Tell(void* source) {
    FILE* file = static_cast<FILE*>(source);
    if (!file) return -1;
    long position = std::ftell(file);
    if (position < 0) return position;
    return InWindow(source) ? position - static_cast<long>(g_SubFileWindowStart) : position;
}

plat::VorbisCallbacks SubFileWindow::Callbacks() {
    plat::VorbisCallbacks callbacks;
    callbacks.read = &SubFileWindow::Read;
    callbacks.seek = &SubFileWindow::Seek;
    callbacks.close = &SubFileWindow::Close;
    callbacks.tell = &SubFileWindow::Tell;
    return callbacks;
}

uint32_t SubFileWindow::DecodeOggToBuffer(plat::VorbisFile* stream, uint8_t* buffer, uint32_t length,
                                          int* ended) {
    if (ended) *ended = 0;
    if (!buffer) return 0;
    std::memset(buffer, 0, length);
    uint32_t done = 0;
    while (done < length) {
        uint32_t request = length - done < DECODE_REQUEST_BYTES ? length - done : DECODE_REQUEST_BYTES;
        long got = stream ? stream->Read(reinterpret_cast<char*>(buffer + done), static_cast<int>(request), 0,
                                         2, 1, &m_bitstream)
                          : -1;
        if (got <= 0) {
            // Set only when a read yields nothing, so data ending exactly at `length` is reported
            // by the next call, which returns 0.
            if (ended) *ended = 1;
            return done;
        }
        // Keeps `done` within `length`, so the unsigned subtraction above cannot wrap.
        if (static_cast<unsigned long>(got) > request) got = static_cast<long>(request);
        done += static_cast<uint32_t>(got);
    }
    return done;
}
