// One entry of a voice archive read as if it were a file of its own: a window over the archive's FILE that
// the Ogg decoder reads and seeks through. One window serves the whole program.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/vorbis.h"

extern FILE* g_SubFileWindowFile;  // null: no window
extern uint32_t g_SubFileWindowStart;
extern uint32_t g_SubFileWindowLength;

class SubFileWindow {
  public:
    SubFileWindow();
    void Set(FILE* file, uint32_t start, uint32_t length);
    // The decoder's callbacks (source: the FILE).
    static size_t Read(void* ptr, size_t size, size_t count, void* source);
    static int Seek(void* source, int64_t offset, int whence);
    static int Close(void* source);
    static long Tell(void* source);
    static plat::VorbisCallbacks Callbacks();
    // Decodes 16-bit little-endian signed PCM in requests of at most 4096 bytes until `length` bytes are
    // there or the stream ends (an error counts as the end), zeroing the buffer first. Returns the bytes.
    uint32_t DecodeOggToBuffer(plat::VorbisFile* stream, uint8_t* buffer, uint32_t length, int* ended);

    int m_bitstream = 0;  // handed to the decoder
};
