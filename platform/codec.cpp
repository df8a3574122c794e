#include "platform/codec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace plat {

// An open conversion: the source's block layout and the decoder that expands its blocks.
class AcmStream {
  public:
    uint16_t m_channels = 0;
    uint32_t m_rate = 0;
    uint32_t m_blockAlign = 0;
    uint32_t m_samplesPerBlock = 0;

    AcmStream() = default;
    AcmStream(const AcmStream&) = delete;
    AcmStream& operator=(const AcmStream&) = delete;
    ~AcmStream();

    // Sets up libavcodec's decoder for the layout above; false when it cannot be had.
    bool OpenDecoder();

    // The PCM bytes a whole block gives.
    uint32_t BlockBytes() const { return m_samplesPerBlock * m_channels * 2; }
    uint32_t HeaderBytes() const { return 7u * m_channels; }
    // Samples per channel in a block of `bytes` (at least the headers): the two header samples, then a
    // nibble per sample.
    uint32_t SamplesIn(uint32_t bytes) const { return 2 + (bytes - HeaderBytes()) * 2 / m_channels; }

    // Decodes one block of `bytes` (at most a whole block, at least the headers) into interleaved PCM:
    // SamplesIn(bytes) frames. False, with nothing written, when the decoder fails on it.
    bool DecodeBlock(const uint8_t* source, uint32_t bytes, uint8_t* destination);

  private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::vector<uint8_t> m_block;  // the packet: a block and the zeroed padding libavcodec reads past it
};

namespace {

constexpr uint32_t ACM_VERSION = 0x04000000;  // 4.0
constexpr uint32_t PCM_FORMAT_SIZE = 16;      // tag, channels, rate, bytes per second, alignment, bits
constexpr uint32_t MAX_BLOCK_ALIGN = 8192;
constexpr size_t FMT_BASE_SIZE = 18;  // the leading fields, up to and with the extra size
constexpr int16_t STANDARD_COEFFICIENTS[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                 {240, 0}, {460, -208}, {392, -232}};
constexpr uint8_t STANDARD_PREDICTORS = 7;
constexpr uint32_t MAX_DECODER_RATE = 0x7FFFFFFF;

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The MS-ADPCM description of a "fmt " chunk.
struct AdpcmFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t samplesPerBlock = 0;
};

// Reads a "fmt " chunk that describes standard MS-ADPCM; false for anything else.
bool ParseAdpcmFormat(const uint8_t* fmt, size_t size, AdpcmFormat* out) {
    if (!fmt || size < FMT_BASE_SIZE) return false;
    if (Get16(fmt) != WAVE_FORMAT_ADPCM) return false;
    AdpcmFormat f;
    f.channels = Get16(fmt + 2);
    f.rate = Get32(fmt + 4);
    f.blockAlign = Get16(fmt + 12);
    uint16_t extraSize = Get16(fmt + 16);
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.rate == 0) return false;
    if (f.blockAlign < 7u * f.channels || f.blockAlign > MAX_BLOCK_ALIGN) return false;
    // Samples per block, the coefficient count and at least the seven standard pairs.
    if (extraSize < 4 + 7 * 4 || size < FMT_BASE_SIZE + extraSize) return false;
    const uint8_t* extra = fmt + FMT_BASE_SIZE;
    f.samplesPerBlock = Get16(extra);
    if (f.samplesPerBlock != (f.blockAlign - 7u * f.channels) * 2 / f.channels + 2) return false;
    if (Get16(extra + 2) < 7) return false;
    // The first seven pairs are fixed by the format; a file with others was not made by a standard encoder.
    // Further pairs may follow; no standard encoder's block names them.
    for (uint32_t i = 0; i < 7; ++i) {
        int16_t a = static_cast<int16_t>(Get16(extra + 4 + i * 4));
        int16_t b = static_cast<int16_t>(Get16(extra + 6 + i * 4));
        if (a != STANDARD_COEFFICIENTS[i][0] || b != STANDARD_COEFFICIENTS[i][1]) return false;
    }
    *out = std::move(f);
    return true;
}

WaveFormatEx PcmFor(uint16_t channels, uint32_t rate) {
    WaveFormatEx pcm;
    pcm.formatTag = WAVE_FORMAT_PCM;
    pcm.channels = channels;
    pcm.samplesPerSec = rate;
    pcm.blockAlign = static_cast<uint16_t>(channels * 2);
    pcm.avgBytesPerSec = rate * pcm.blockAlign;
    pcm.bitsPerSample = 16;
    pcm.extraSize = 0;
    return pcm;
}

void Put16(uint8_t* p, int32_t value) {
    uint16_t v = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

AcmStream::~AcmStream() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

bool AcmStream::OpenDecoder() {
    // A damaged block makes the decoder warn at almost every sample; a player has no use for that. A
    // level someone set on purpose stays.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    });
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
    if (!codec) return false;
    m_context = avcodec_alloc_context3(codec);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_context || !m_packet || !m_frame) return false;
    av_channel_layout_default(&m_context->ch_layout, m_channels);
    // The rate only labels the frames; a rate beyond what libavcodec takes changes nothing in the samples.
    m_context->sample_rate = static_cast<int>(std::min<uint32_t>(m_rate, MAX_DECODER_RATE));
    m_context->block_align = static_cast<int>(m_blockAlign);
    m_context->bits_per_coded_sample = 4;
    if (avcodec_open2(m_context, codec, nullptr) < 0) return false;
    m_block.assign(m_blockAlign + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return true;
}

// A block: a predictor number per channel, then per channel the step, the latest sample and the one
// before (16 bits each), which are the block's first two samples (the older first); then a nibble per
// sample, high nibble first, alternating between the channels in stereo.
bool AcmStream::DecodeBlock(const uint8_t* source, uint32_t bytes, uint8_t* destination) {
    const uint32_t channels = m_channels;
    const int frames = static_cast<int>(SamplesIn(bytes));
    // libavcodec knows only the seven standard predictors and refuses a block that names another; such a
    // block is damaged, and is decoded with the plain first-order predictor instead.
    std::memcpy(m_block.data(), source, bytes);
    std::memset(m_block.data() + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    for (uint32_t c = 0; c < channels; ++c)
        if (m_block[c] >= STANDARD_PREDICTORS) m_block[c] = 0;
    m_packet->data = m_block.data();
    m_packet->size = static_cast<int>(bytes);

    bool done = false;
    if (avcodec_send_packet(m_context, m_packet) >= 0) {
        // One packet gives one frame; anything else is a failure of the decoder.
        int got = avcodec_receive_frame(m_context, m_frame);
        if (got >= 0) {
            const AVFrame& f = *m_frame;
            bool planar = f.format == AV_SAMPLE_FMT_S16P;
            bool fits = (planar || f.format == AV_SAMPLE_FMT_S16) && f.nb_samples == frames &&
                        f.ch_layout.nb_channels == static_cast<int>(channels) && f.extended_data;
            for (uint32_t c = 0; fits && c < (planar ? channels : 1); ++c) fits = f.extended_data[c];
            if (fits) {
                uint8_t* out = destination;
                for (int i = 0; i < frames; ++i)
                    for (uint32_t c = 0; c < channels; ++c, out += 2) {
                        const int16_t* plane =
                            reinterpret_cast<const int16_t*>(f.extended_data[planar ? c : 0]);
                        Put16(out, planar ? plane[i] : plane[static_cast<size_t>(i) * channels + c]);
                    }
                done = true;
            }
            av_frame_unref(m_frame);
        }
        // Nothing more comes of one packet; should anything, it goes, so that the next block starts clean.
        while (avcodec_receive_frame(m_context, m_frame) >= 0) av_frame_unref(m_frame);
    }
    m_packet->data = nullptr;
    m_packet->size = 0;
    // After a failure the decoder starts over clean; each block stands alone, so nothing is lost.
    if (!done) avcodec_flush_buffers(m_context);
    return done;
}

uint32_t AcmGetVersion() {
    return ACM_VERSION;
}

uint32_t AcmLargestPcmFormatSize() {
    return PCM_FORMAT_SIZE;
}

bool AcmSuggestPcm(const uint8_t* sourceFmt, size_t sourceFmtSize, WaveFormatEx* pcm) {
    AdpcmFormat f;
    if (!pcm || !ParseAdpcmFormat(sourceFmt, sourceFmtSize, &f)) return false;
    *pcm = PcmFor(f.channels, f.rate);
    return true;
}

AcmStream* AcmStreamOpen(const uint8_t* sourceFmt, size_t sourceFmtSize, const WaveFormatEx& pcm) {
    AdpcmFormat f;
    if (!ParseAdpcmFormat(sourceFmt, sourceFmtSize, &f)) return nullptr;
    if (pcm.formatTag != WAVE_FORMAT_PCM || pcm.bitsPerSample != 16 || pcm.channels != f.channels ||
        pcm.samplesPerSec != f.rate)
        return nullptr;
    AcmStream* stream = new AcmStream();
    stream->m_channels = f.channels;
    stream->m_rate = f.rate;
    stream->m_blockAlign = f.blockAlign;
    stream->m_samplesPerBlock = f.samplesPerBlock;
    if (!stream->OpenDecoder()) {
        delete stream;
        return nullptr;
    }
    return stream;
}

bool AcmStreamSize(AcmStream* stream, uint32_t sourceBytes, uint32_t* destinationBytes) {
    if (!stream || !destinationBytes) return false;
    uint64_t blocks = sourceBytes / stream->m_blockAlign;
    uint32_t rest = sourceBytes % stream->m_blockAlign;
    uint64_t bytes = blocks * stream->BlockBytes();
    if (rest >= stream->HeaderBytes())
        bytes += static_cast<uint64_t>(stream->SamplesIn(rest)) * stream->m_channels * 2;
    if (bytes > std::numeric_limits<uint32_t>::max()) return false;
    *destinationBytes = static_cast<uint32_t>(bytes);
    return true;
}

bool AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* header) {
    if (!stream || !header || header->prepared) return false;
    if ((header->sourceLength && !header->source) || (header->destinationLength && !header->destination))
        return false;
    header->prepared = true;
    return true;
}

bool AcmStreamConvert(AcmStream* stream, AcmStreamHeader* header, uint32_t flags) {
    if (!stream || !header || !header->prepared) return false;
    header->sourceLengthUsed = 0;
    header->destinationLengthUsed = 0;
    if ((header->sourceLength && !header->source) || (header->destinationLength && !header->destination))
        return false;
    const uint32_t blockBytes = stream->BlockBytes();
    uint32_t used = 0, made = 0;
    // A block the decoder fails on ends the conversion there: what came before it is reported.
    bool failed = false;
    while (header->sourceLength - used >= stream->m_blockAlign &&
           header->destinationLength - made >= blockBytes) {
        if (!stream->DecodeBlock(header->source + used, stream->m_blockAlign, header->destination + made)) {
            failed = true;
            break;
        }
        used += stream->m_blockAlign;
        made += blockBytes;
    }
    // A short last block, decoded as far as it goes.
    uint32_t rest = header->sourceLength - used;
    bool takeShort = !(flags & ACM_STREAMCONVERTF_BLOCKALIGN) || (flags & ACM_STREAMCONVERTF_END);
    if (!failed && takeShort && rest >= stream->HeaderBytes() && rest < stream->m_blockAlign) {
        uint32_t bytes = stream->SamplesIn(rest) * stream->m_channels * 2;
        if (header->destinationLength - made >= bytes &&
            stream->DecodeBlock(header->source + used, rest, header->destination + made)) {
            used += rest;
            made += bytes;
        }
    }
    header->sourceLengthUsed = used;
    header->destinationLengthUsed = made;
    return true;
}

bool AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* header) {
    if (!stream || !header || !header->prepared) return false;
    header->prepared = false;
    return true;
}

void AcmStreamClose(AcmStream* stream) {
    delete stream;
}

}  // namespace plat
