/*
 * Decodes Ogg Vorbis streams through libvorbisfile and encodes 16-bit PCM into a complete stream
 * in memory. A decoder holds at most one stream: both ways of opening first clear the previous
 * one, and m_open guards the library calls that need an open stream. The encoder stands apart and
 * keeps nothing between calls; it sends the PCM through analysis, packets and pages into the
 * output vector.
 */
#include "platform/vorbis.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

namespace plat {
namespace {

OggVorbis_File* FileOf(void* file) {
    return static_cast<OggVorbis_File*>(file);
}

// The serial number of every stream the encoder makes, so that the same PCM always gives the same bytes.
constexpr int ENCODER_SERIAL = 0x59544D45;
// Frames handed to the analysis per step.
constexpr size_t ENCODER_STEP = 1024;

void SetError(std::string* error, const char* text) {
    if (error) *error = text;
}

}  // namespace

// The parentheses zero the structure, the same state that Clear and a failed open leave behind.
VorbisFile::VorbisFile() : m_file(new OggVorbis_File()) {}

VorbisFile::~VorbisFile() {
    Clear();
    delete FileOf(m_file);
}

int VorbisFile::Open(FILE* file) {
    // The earlier stream is closed even when the new file is null or turns out not to be Vorbis.
    Clear();
    if (!file) return OV_EFAULT;
    // On failure libvorbisfile leaves the FILE open (it drops its datasource before clearing); put the
    // position back where the caller had it, so that the file can be read as something else.
    long start = std::ftell(file);
    int result = ov_open(file, FileOf(m_file), nullptr, 0);
    if (result != 0) {
        std::memset(m_file, 0, sizeof(OggVorbis_File));
        // Probing a short file can run into its end; the end and error marks must not reach the
        // caller's next read.
        std::clearerr(file);
        if (start >= 0) std::fseek(file, start, SEEK_SET);
        return result;
    }
    m_open = true;
    return 0;
}

int VorbisFile::OpenCallbacks(void* source, const VorbisCallbacks& callbacks) {
    Clear();
    // Only the read callback is required. Without a seek callback libvorbisfile treats the source
    // as a plain forward stream.
    if (!callbacks.read) return OV_EFAULT;
    ov_callbacks ov;
    ov.read_func = callbacks.read;
    ov.seek_func = callbacks.seek;
    ov.close_func = callbacks.close;
    ov.tell_func = callbacks.tell;
    int result = ov_open_callbacks(source, FileOf(m_file), nullptr, 0, ov);
    // Unlike Open, a failure here does not put the source's position back; a caller that wants to
    // read it as something else has to rewind it.
    if (result != 0) {
        std::memset(m_file, 0, sizeof(OggVorbis_File));
        return result;
    }
    m_open = true;
    return 0;
}

// One call may give fewer bytes than asked for, so a caller filling a buffer has to loop. A
// missing buffer or a length of zero or less also returns 0, just like the end of the stream.
long VorbisFile::Read(char* buffer, int length, int bigEndian, int wordSize, int isSigned, int* bitstream) {
    if (!m_open) return OV_EINVAL;
    if (!buffer || length <= 0) return 0;
    return ov_read(FileOf(m_file), buffer, length, bigEndian, wordSize, isSigned, bitstream);
}

// The position is a byte offset in the compressed data, not a sample number.
int VorbisFile::RawSeek(int64_t position) {
    if (!m_open) return OV_EINVAL;
    return ov_raw_seek(FileOf(m_file), position);
}

int VorbisFile::Clear() {
    if (!m_open) return 0;
    // ov_clear runs the source's close callback, so the flag falls first and a second Clear, such
    // as the destructor's, does nothing.
    m_open = false;
    int result = ov_clear(FileOf(m_file));
    std::memset(m_file, 0, sizeof(OggVorbis_File));
    return result;
}

int VorbisFile::Channels() const {
    if (!m_open) return 0;
    // -1 asks for the logical stream being decoded now; in a chained file the answer can change as
    // reading goes on.
    vorbis_info* info = ov_info(FileOf(m_file), -1);
    return info ? info->channels : 0;
}

long VorbisFile::Rate() const {
    if (!m_open) return 0;
    vorbis_info* info = ov_info(FileOf(m_file), -1);
    return info ? info->rate : 0;
}

bool EncodeVorbis(const int16_t* samples, size_t frames, int channels, long rate, float quality,
                  std::vector<uint8_t>& out, std::string* error) {
    // Emptied before the checks, so a refused call leaves no old data in the output.
    out.clear();
    if (channels < 1 || channels > 255 || rate < 1 || rate > 200000) {
        SetError(error, "unsupported channel count or sample rate");
        return false;
    }
    if (frames > 0 && !samples) {
        SetError(error, "no samples");
        return false;
    }
    if (quality < -0.1f) quality = -0.1f;
    if (quality > 1.0f) quality = 1.0f;

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        SetError(error, "the encoder does not take this format");
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, ENCODER_SERIAL);

    // Header and body point into libogg's own buffers, which later calls on the stream may reuse,
    // so they are copied at once.
    auto appendPage = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // A decoder needs the three headers in this order, before any audio: identification, comments,
    // codebooks.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // The audio starts on a page of its own.
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // 2500 frames go in as 1024, 1024 and 452; the next pass finds a step of 0 and announces
        // the end. With no frames at all the first pass does so.
        size_t step = frames - done < ENCODER_STEP ? frames - done : ENCODER_STEP;
        if (step == 0) {
            vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(step));
            const int16_t* in = samples + done * channels;
            // The encoder wants one float array per channel, so the interleaved samples are split
            // here. Dividing by 32768 maps -32768 to -1.0 and keeps 32767 just below 1.0.
            for (size_t i = 0; i < step; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = in[i * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(step));
            done += step;
        }
        // One step may complete no block or several, so each stage is drained before more PCM goes
        // in. The analysis gets no packet of its own because the packets come out of the bitrate
        // stage.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // Once the end is announced, the loop above has given every packet.
        if (step == 0) ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

    // Torn down in reverse order of dependence: the block refers to the analysis state, and that
    // state to the info, which therefore goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

}  // namespace plat
