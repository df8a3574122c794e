// Ogg Vorbis through libvorbisfile (decoding) and libvorbisenc (encoding, for the game builder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// The four reading callbacks of a stream opened on a source of the caller's own.
struct VorbisCallbacks {
    size_t (*read)(void* ptr, size_t size, size_t count, void* source) = nullptr;
    int (*seek)(void* source, int64_t offset, int whence) = nullptr;
    int (*close)(void* source) = nullptr;
    long (*tell)(void* source) = nullptr;
};

// One decoding stream (an OggVorbis_File).
class VorbisFile {
  public:
    VorbisFile();
    ~VorbisFile();
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    // 0 on success, when the stream owns the FILE (Clear closes it); non-zero when the file is not Ogg
    // Vorbis, and the FILE stays the caller's.
    int Open(FILE* file);
    // The same over a source of the caller's own; Clear calls its close callback.
    int OpenCallbacks(void* source, const VorbisCallbacks& callbacks);
    // Decoded bytes (at most `length`), 0 at the end, negative on an error.
    long Read(char* buffer, int length, int bigEndian, int wordSize, int isSigned, int* bitstream);
    int RawSeek(int64_t position);
    // Closes the stream and its source; safe on a stream that is not open.
    int Clear();
    bool IsOpen() const { return m_open; }
    int Channels() const;
    long Rate() const;

  private:
    void* m_file;  // the OggVorbis_File
    bool m_open = false;
};

// Encodes interleaved 16-bit PCM as one Ogg Vorbis stream at the given quality (-0.1 to 1).
bool EncodeVorbis(const int16_t* samples, size_t frames, int channels, long rate, float quality,
                  std::vector<uint8_t>& out, std::string* error);

}  // namespace plat
