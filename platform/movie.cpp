/*
 * Plays a movie file through FFmpeg on the engine's clock and sound buffer, and encodes small
 * test-pattern movies of plain colours and a tone. MovieGraph is a thin front over one
 * MoviePlayback, which it replaces when another file is rendered. Service drives playback: it
 * reads packets until enough picture and sound lie ahead, draws the frame that is due and tops up
 * the looping sound ring. Pictures follow the clock while the end of the sound follows the ring's
 * play cursor, and the movie ends when both are through. Run must come first, and Service must
 * then be called often, directly or through WaitForCompletion. EncodeMovie is separate and shares
 * little but the sound format.
 */
#include "platform/movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat {

namespace {

constexpr int OUT_RATE = 44100;
constexpr int OUT_CHANNELS = 2;
// One frame here is a left and a right 16-bit sample, 4 bytes, so the ring of 44100 frames takes
// 176400 bytes.
constexpr uint32_t FRAME_BYTES = OUT_CHANNELS * 2;
// The sound buffer is a ring of one second that is kept filled this far ahead of its play cursor.
constexpr uint32_t RING_FRAMES = OUT_RATE;
// 44100 * 3 / 10 = 13230 frames, or 300 ms. It must stay below RING_FRAMES, or the writer would
// overrun the play cursor.
constexpr uint32_t LEAD_FRAMES = OUT_RATE * 3 / 10;
// Decoded sound waiting for the ring, at most.
constexpr size_t MAX_PENDING_FRAMES = OUT_RATE * 10;
// Decoded frames waiting for their time, at most.
constexpr size_t MAX_QUEUED_FRAMES = 16;
// Reads that fail one after another before the file counts as ended.
constexpr int MAX_READ_ERRORS = 64;
// The longest step of the clock while the graph is waited for.
constexpr uint32_t WAIT_STEP_MS = 10;
// Frame length assumed when the stream gives none.
constexpr uint32_t DEFAULT_FRAME_MS = 40;
// The highest sound rate taken, and how often the sound's format may change within one movie.
constexpr int MAX_SOURCE_RATE = 384000;
constexpr int MAX_RESAMPLER_CHANGES = 16;
// Widened to 64 bits before the multiplication, so that the product of milliseconds and rate can't
// wrap before it is divided.
constexpr uint64_t MAX_SOUND_FRAMES = static_cast<uint64_t>(kMaxMovieMs) * OUT_RATE / 1000;

// The log level is global to FFmpeg, so setting it once is enough; both Open and EncodeMovie call
// this before any other FFmpeg work.
void QuietLibraries() {
    static bool done = false;
    if (!done) {
        av_log_set_level(AV_LOG_QUIET);
        done = true;
    }
}

// A decoded picture and its time in ms from the start of the movie. The struct has no destructor:
// whoever takes an entry out of the queue must free its frame.
struct QueuedFrame {
    uint32_t time = 0;
    AVFrame* frame = nullptr;
};

}  // namespace

// The state of one movie: the demuxer, the two decoders and what they have given so far.
class MoviePlayback {
  public:
    ~MoviePlayback() { Close(); }

    // ---- Opening
    int Open(const char* nameCp932);
    void Close();

    // ---- Playing
    int Run();
    void Stop();
    bool Service();
    // The signed difference is held at 0, so a clock reading before m_start can't turn into a huge
    // unsigned time.
    uint32_t Elapsed() const {
        return static_cast<uint32_t>(std::max<int32_t>(0, TimeDiff(GetTimeMs(), m_start)));
    }
    // The time at which Service next has something to do (for the waits), as ms from the start.
    uint32_t NextDue() const;

    // ---- Video output
    HWND m_window = nullptr;
    Device* m_device = nullptr;
    MovieRect m_destination;
    bool m_destinationSet = false;
    int Repaint();

    // ---- Sound output
    long m_volume = 0;
    void ApplyVolume();

    // Counts pictures that were both uploaded and drawn; repaints and frames dropped as stale
    // don't count.
    int m_presented = 0;
    // Time of the last frame taken from the queue to be shown, even if drawing it failed.
    // QueueVideoFrame continues from it when the queue is empty.
    uint32_t m_lastFrameTime = 0;
    // The furthest end of decoded picture or sound, in ms. It only grows, and after the end of the
    // file it serves as the movie's length.
    uint32_t m_decodedMs = 0;
    bool m_running = false;
    // Set by Service when the movie has played out, not by Stop, so a movie stopped early isn't
    // reported as complete.
    bool m_ended = false;
    int m_nativeWidth = 0;
    int m_nativeHeight = 0;
    bool HasVideo() const { return m_video != nullptr; }
    bool HasFile() const { return m_format != nullptr; }

  private:
    bool ReadMore();
    void DecodeVideo(AVPacket* packet);
    void DecodeSound(AVPacket* packet);
    void TakeSoundFrame(AVFrame* frame);
    bool SetUpResampler(const AVFrame* frame);
    void QueueVideoFrame(AVFrame* frame);
    bool NeedMore(uint32_t elapsed) const;
    void DropStale(uint32_t elapsed);
    void ShowDueFrame(uint32_t elapsed);
    bool Upload(AVFrame* frame);
    bool Draw();
    void FeedSound();
    uint32_t StreamMs(int64_t pts, AVRational base) const;
    void ReleaseOutput();

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_sound = nullptr;
    int m_videoIndex = -1;
    int m_soundIndex = -1;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    int m_inRate = 0, m_inFormat = -1, m_inChannels = 0;  // what the resampler was made for
    int m_resamplerChanges = 0;
    int64_t m_startMs = 0;  // the file's start time
    uint32_t m_frameMs = DEFAULT_FRAME_MS;
    bool m_eof = false;
    bool m_haveFrameTime = false;
    std::deque<QueuedFrame> m_queue;

    std::vector<int16_t> m_pending;  // decoded sound not yet in the ring, interleaved stereo
    size_t m_pendingAt = 0;          // samples of m_pending already written
    // Counted after resampling, at OUT_RATE, and held to MAX_SOUND_FRAMES. NeedMore compares it
    // with the clock to see whether the sound is far enough ahead.
    uint64_t m_soundFrames = 0;      // frames decoded in all
    SoundBuffer* m_buffer = nullptr;
    uint64_t m_written = 0;  // frames written into the ring (sound and the silence after it)
    uint64_t m_played = 0;   // frames the ring's play cursor has passed
    // The play cursor at the last FeedSound, in frames within the ring; the distance from it is
    // what m_played advances by.
    uint32_t m_lastCursor = 0;
    uint64_t m_soundEnd = 0;  // frames of real sound written; meaningful once the sound is all written
    bool m_soundDone = false;

    uint32_t m_start = 0;  // the clock at Run

    Texture* m_texture = nullptr;
    Sprite* m_sprite = nullptr;
    bool m_haveFrame = false;
};

// Opens the first usable video and the first usable sound stream; one of them is enough. Failures
// after the file is opened go through Close, so no half-open state remains and HasFile is false
// again.
int MoviePlayback::Open(const char* nameCp932) {
    QuietLibraries();
    Close();
    std::string path;
    if (!nameCp932 || !ResolvePath(nameCp932, false, path)) return VFW_E_CANNOT_RENDER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "analyzeduration", "5000000", 0);
    int result = avformat_open_input(&m_format, path.c_str(), nullptr, &options);
    // FFmpeg leaves the options it didn't use in the dictionary, so it is freed whether the open
    // worked or not.
    av_dict_free(&options);
    if (result < 0) {
        m_format = nullptr;
        return VFW_E_CANNOT_RENDER;
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        Close();
        return VFW_E_CANNOT_RENDER;
    }
    // FFmpeg gives the container's start time in microseconds, hence the division. StreamMs
    // subtracts it, so that a file whose timestamps begin at 5 s still starts at 0.
    m_startMs = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time / 1000 : 0;
    // An index is set only once its decoder is open. When a stream has no decoder or can't be
    // opened, the next one of the same kind still gets its chance.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        AVCodecParameters* parameters = stream->codecpar;
        bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO && m_videoIndex < 0;
        bool sound = parameters->codec_type == AVMEDIA_TYPE_AUDIO && m_soundIndex < 0;
        if (!video && !sound) continue;
        if (video && (parameters->width <= 0 || parameters->height <= 0 ||
                      parameters->width > kMaxMovieSide || parameters->height > kMaxMovieSide))
            continue;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) continue;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context) continue;
        if (avcodec_parameters_to_context(context, parameters) < 0 ||
            avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            continue;
        }
        if (video) {
            m_video = context;
            m_videoIndex = static_cast<int>(i);
            m_nativeWidth = parameters->width;
            m_nativeHeight = parameters->height;
            AVRational rate = stream->avg_frame_rate;
            if (rate.num > 0 && rate.den > 0) {
                // Rounded to whole ms: 25/1 gives 40, 30000/1001 gives 33. A result of 0 or beyond
                // the allowed gap leaves DEFAULT_FRAME_MS in place. This length is used for frames
                // without a timestamp and for the end of the last frame.
                int64_t ms = av_rescale(1000, rate.den, rate.num);
                if (ms > 0 && ms <= kMaxFrameGapMs) m_frameMs = static_cast<uint32_t>(ms);
            }
        } else {
            m_sound = context;
            m_soundIndex = static_cast<int>(i);
        }
    }
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame || (!m_video && !m_sound)) {
        Close();
        return VFW_E_CANNOT_RENDER;
    }
    if (m_sound) {
        BufferDesc desc;
        desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        desc.bytes = RING_FRAMES * FRAME_BYTES;
        desc.format = MakePcmFormat(OUT_RATE, 16, OUT_CHANNELS);
        // The buffer may be missing; the sound is then still decoded, but only to time the movie.
        // ApplyVolume hands over a volume that was set before the file was opened.
        m_buffer = CreateSoundBuffer(desc);
        ApplyVolume();
    }
    if (!m_video && !m_sound) {
        Close();
        return VFW_E_CANNOT_RENDER;
    }
    return S_OK;
}

// Drops the texture and sprite together and clears m_haveFrame, so Draw refuses to work until
// Upload has filled a new texture.
void MoviePlayback::ReleaseOutput() {
    if (m_texture) m_texture->Release();
    if (m_sprite) m_sprite->Release();
    m_texture = nullptr;
    m_sprite = nullptr;
    m_haveFrame = false;
}

// Works on a partly opened movie too, as the pointers are null until set and the FFmpeg free calls
// accept null and reset them. The clock, the counters and m_eof are left as they are, so an object
// that has played can't simply be opened again; RenderFile makes a new one instead.
void MoviePlayback::Close() {
    for (QueuedFrame& q : m_queue) av_frame_free(&q.frame);
    m_queue.clear();
    if (m_buffer) {
        m_buffer->Stop();
        m_buffer->Release();
        m_buffer = nullptr;
    }
    ReleaseOutput();
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_sound);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    if (m_format) avformat_close_input(&m_format);
    m_videoIndex = m_soundIndex = -1;
    m_nativeWidth = m_nativeHeight = 0;
    m_pending.clear();
    m_pendingAt = 0;
}

// Without a buffer the value just stays in m_volume until Open calls this again. Values outside
// the DirectSound range are clamped.
void MoviePlayback::ApplyVolume() {
    if (m_buffer)
        m_buffer->SetVolume(static_cast<int32_t>(std::clamp<long>(m_volume, DSBVOLUME_MIN, DSBVOLUME_MAX)));
}

// Turns a stream timestamp into ms from the start of the movie. With a base of 1/90000 and
// m_startMs at 500, a pts of 99000 is 1100 ms and becomes 600. The clamp comes before the cast, so
// timestamps ahead of the file's start give 0 and don't wrap.
uint32_t MoviePlayback::StreamMs(int64_t pts, AVRational base) const {
    int64_t ms = av_rescale_q(pts, base, AVRational{1, 1000}) - m_startMs;
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, kMaxMovieMs));
}

// Takes one packet and decodes it at once; a packet may yield no frame or several. Returns false
// when the file is over, and m_eof then keeps it from being read again.
bool MoviePlayback::ReadMore() {
    if (m_eof) return false;
    int errors = 0;
    for (;;) {
        int result = av_read_frame(m_format, m_packet);
        // A read that asks to be tried again is repeated at most 63 times; the 64th, or any other
        // error at once, is handled as the end of the file.
        if (result == AVERROR(EAGAIN) && ++errors < MAX_READ_ERRORS) continue;
        if (result < 0) {
            // The end of the file, or as far as a damaged one goes: drain the decoders.
            m_eof = true;
            if (m_video) DecodeVideo(nullptr);
            if (m_sound) DecodeSound(nullptr);
            return false;
        }
        break;
    }
    if (m_packet->stream_index == m_videoIndex)
        DecodeVideo(m_packet);
    else if (m_packet->stream_index == m_soundIndex)
        DecodeSound(m_packet);
    // The packet is reused for the next read, so its data is released here, including that of
    // packets from streams that aren't played.
    av_packet_unref(m_packet);
    return true;
}

// A null packet tells the decoder to give up the frames it still holds. A packet the decoder
// rejects is skipped and playback goes on with the next. Receiving until nothing is left keeps the
// decoder ready to accept the following packet.
void MoviePlayback::DecodeVideo(AVPacket* packet) {
    if (avcodec_send_packet(m_video, packet) < 0 && packet) return;
    while (avcodec_receive_frame(m_video, m_frame) == 0) {
        QueueVideoFrame(m_frame);
        av_frame_unref(m_frame);
    }
}

// Gives the frame its time and appends it to the queue. The size is checked again here because a
// frame can differ from what the stream's header announced.
void MoviePlayback::QueueVideoFrame(AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxMovieSide ||
        frame->height > kMaxMovieSide)
        return;
    // Frame times only go forward, and never leap further than the gap allowed.
    uint32_t previous = m_lastFrameTime;
    if (!m_queue.empty()) previous = m_queue.back().time;
    // Without a timestamp a frame follows its predecessor by one frame length, e.g. 400 + 40 =
    // 440; the very first one gets 0.
    uint32_t time = m_haveFrameTime ? previous + m_frameMs : 0;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        time = StreamMs(frame->best_effort_timestamp, m_format->streams[m_videoIndex]->time_base);
    // A timestamp that jumps back is lifted to its predecessor's time: 300 after 400 becomes 400.
    // This keeps the queue sorted, which DropStale and NeedMore rely on when they look at just one
    // entry.
    if (m_haveFrameTime) time = std::clamp(time, previous, previous + kMaxFrameGapMs);
    time = std::min(time, kMaxMovieMs);
    m_haveFrameTime = true;
    m_decodedMs = std::max(m_decodedMs, std::min(time + m_frameMs, kMaxMovieMs));
    if (m_queue.size() >= MAX_QUEUED_FRAMES) {
        // Too far ahead: the newest frame waiting takes this one's place.
        av_frame_free(&m_queue.back().frame);
        m_queue.pop_back();
    }
    // The clone holds its own reference to the picture data, so DecodeVideo can unref m_frame
    // straight after. If no clone can be made, the frame is skipped.
    AVFrame* copy = av_frame_clone(frame);
    if (copy) m_queue.push_back(QueuedFrame{time, copy});
}

// Works like DecodeVideo, but at the end of the file it also passes a null frame on, to fetch the
// samples still held inside the resampler.
void MoviePlayback::DecodeSound(AVPacket* packet) {
    if (avcodec_send_packet(m_sound, packet) < 0 && packet) return;
    while (avcodec_receive_frame(m_sound, m_frame) == 0) {
        TakeSoundFrame(m_frame);
        av_frame_unref(m_frame);
    }
    if (!packet) TakeSoundFrame(nullptr);
}

// Makes sure m_resampler fits this frame. False means the frame's sound is to be dropped.
bool MoviePlayback::SetUpResampler(const AVFrame* frame) {
    // The resampler follows the frames: it is made for the first one and made again when they change.
    if (m_resampler && frame->sample_rate == m_inRate && frame->format == m_inFormat &&
        frame->ch_layout.nb_channels == m_inChannels)
        return true;
    // The change counter comes last in the condition, so only frames with an acceptable rate and
    // channel count use it up. The first resampler counts as well, which allows 16 set-ups. A
    // refusal here leaves the present resampler alone, and frames in its format still pass.
    if (frame->sample_rate <= 0 || frame->sample_rate > MAX_SOURCE_RATE ||
        frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > AV_NUM_DATA_POINTERS ||
        ++m_resamplerChanges > MAX_RESAMPLER_CHANGES)
        return false;
    swr_free(&m_resampler);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in{};
    // A frame that gives only a number of channels gets FFmpeg's default layout for that number,
    // e.g. stereo for 2.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
        return false;
    bool ok = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, OUT_RATE, &in,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                  nullptr) >= 0 &&
              swr_init(m_resampler) >= 0;
    av_channel_layout_uninit(&in);
    if (!ok) {
        // Leaves m_resampler null, so the next frame tries again and the final flush has nothing
        // to do.
        swr_free(&m_resampler);
        return false;
    }
    m_inRate = frame->sample_rate;
    m_inFormat = frame->format;
    m_inChannels = frame->ch_layout.nb_channels;
    return true;
}

// Converts a frame to interleaved 16-bit stereo at OUT_RATE and appends it to m_pending. A null
// frame flushes the resampler, and does nothing if none was made.
void MoviePlayback::TakeSoundFrame(AVFrame* frame) {
    if (frame && !SetUpResampler(frame)) return;
    if (!m_resampler) return;
    int in = frame ? frame->nb_samples : 0;
    // An upper bound for the output that includes samples buffered earlier. It is cut to four
    // seconds to limit the allocation; output that doesn't fit stays in the resampler for a later
    // call.
    int room = swr_get_out_samples(m_resampler, in);
    if (room <= 0) return;
    room = std::min(room, OUT_RATE * 4);
    std::vector<int16_t> out(static_cast<size_t>(room) * OUT_CHANNELS);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    int got = swr_convert(m_resampler, planes, room,
                          frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in);
    if (got <= 0) return;
    // Takes no more than is left up to MAX_SOUND_FRAMES. The inner min keeps the subtraction from
    // going below zero.
    uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(got),
                                       MAX_SOUND_FRAMES - std::min(MAX_SOUND_FRAMES, m_soundFrames));
    if (take == 0) return;
    m_soundFrames += take;
    m_decodedMs = std::max(m_decodedMs, static_cast<uint32_t>(m_soundFrames * 1000 / OUT_RATE));
    // Without a sound buffer the sound only gives the movie its length.
    if (!m_buffer) return;
    // Space already played out is given back only when all of m_pending has been written, which
    // avoids moving samples about on each call.
    if (m_pendingAt > 0 && m_pendingAt == m_pending.size()) {
        m_pending.clear();
        m_pendingAt = 0;
    }
    m_pending.insert(m_pending.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(take * OUT_CHANNELS));
}

// Tells Service whether to read another packet. Each read either uses up a packet or sets m_eof,
// so the loop around this ends even if the decoders return nothing.
bool MoviePlayback::NeedMore(uint32_t elapsed) const {
    if (m_eof) return false;
    bool pendingFull = (m_pending.size() - m_pendingAt) / OUT_CHANNELS >= MAX_PENDING_FRAMES;
    // The picture needs one frame later than now in the queue; only then is it known that the due
    // frame is the newest due one. Ten seconds of unwritten sound stop reading for the picture as
    // well, which bounds memory when a file stores its sound far ahead.
    if (m_video && m_queue.size() < MAX_QUEUED_FRAMES &&
        (m_queue.empty() || m_queue.back().time <= elapsed) && !pendingFull)
        return true;
    if (m_sound && m_buffer && !pendingFull) {
        // At 1000 ms this asks for 44100 + 13230 = 57330 frames, so the ring can be filled to its
        // lead.
        uint64_t wanted = static_cast<uint64_t>(elapsed) * OUT_RATE / 1000 + LEAD_FRAMES;
        if (m_soundFrames < wanted) return true;
    }
    // With no buffer to fill, the sound is decoded about a second ahead of the clock, so that
    // m_decodedMs doesn't fall behind before the file ends.
    if (m_sound && !m_buffer && m_soundFrames * 1000 / OUT_RATE < elapsed + 1000 && !pendingFull) return true;
    return false;
}

// Skips frames whose successor is due too. With times 0, 40 and 80 at 90 ms, only 80 stays. The
// last frame is kept however late it is, so a slow machine still shows something.
void MoviePlayback::DropStale(uint32_t elapsed) {
    while (m_queue.size() >= 2 && m_queue[1].time <= elapsed) {
        av_frame_free(&m_queue.front().frame);
        m_queue.pop_front();
    }
}

// Scales the frame to the size of the destination while writing it into the texture, which is why
// Draw can use a scale of 1. Without SetVideoPosition the picture fills the back buffer.
bool MoviePlayback::Upload(AVFrame* frame) {
    if (!m_device) return false;
    int backWidth = m_device->BackBufferWidth(), backHeight = m_device->BackBufferHeight();
    MovieRect d = m_destinationSet ? m_destination : MovieRect{0, 0, backWidth, backHeight};
    int width = d.right - d.left, height = d.bottom - d.top;
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide) return false;
    // The texture has exactly the destination's size, so a change of size means a new one.
    if (m_texture && (m_texture->Width() != width || m_texture->Height() != height)) ReleaseOutput();
    if (!m_texture && m_device->CreateTexture(width, height, &m_texture) != D3D_OK) {
        m_texture = nullptr;
        return false;
    }
    if (!m_sprite && m_device->CreateSprite(&m_sprite) != D3D_OK) {
        m_sprite = nullptr;
        return false;
    }
    // Returns the same scaler while sizes and format stay equal, and otherwise frees it and makes
    // another, so the result must replace m_scaler even when it is null.
    m_scaler =
        sws_getCachedContext(m_scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler) return false;
    LockedRect locked;
    if (m_texture->LockRect(&locked, 0) != D3D_OK) return false;
    uint8_t* planes[1] = {locked.bits};
    int pitches[1] = {locked.pitch};
    int rows = sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    // Rows the scaler didn't deliver are blacked, all of them if it reports an error. The top byte
    // of a BGRA pixel is its alpha; setting it makes the picture opaque whatever the source held.
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(locked.bits + static_cast<size_t>(y) * locked.pitch);
        if (y >= rows) std::memset(row, 0, static_cast<size_t>(width) * 4);
        for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
    m_texture->UnlockRect();
    m_haveFrame = true;
    return true;
}

// Draws the texture and presents it in a scene of its own, so it must not be called inside another
// scene. It serves both new frames and repaints.
bool MoviePlayback::Draw() {
    if (!m_device || !m_texture || !m_sprite || !m_haveFrame) return false;
    // Only left and top are read, the size being that of the texture; an unset destination
    // therefore starts at 0, 0.
    MovieRect d = m_destinationSet ? m_destination : MovieRect{0, 0, 0, 0};
    if (m_device->BeginScene() != D3D_OK) return false;
    m_sprite->SetTransform(1.0f, 1.0f);
    m_sprite->Begin(0);
    m_sprite->Draw(m_texture, static_cast<float>(d.left), static_cast<float>(d.top), 0xFFFFFFFFu);
    m_sprite->End();
    m_device->EndScene();
    m_device->Present();
    return true;
}

// Shows at most one frame per call. The entry leaves the queue first, so from then on this method
// owns the frame and frees it on success and failure alike.
void MoviePlayback::ShowDueFrame(uint32_t elapsed) {
    DropStale(elapsed);
    if (m_queue.empty() || m_queue.front().time > elapsed) return;
    QueuedFrame due = m_queue.front();
    m_queue.pop_front();
    if (Upload(due.frame) && Draw()) {
        ++m_presented;
        m_lastFrameTime = due.time;
    } else {
        // The time advances even when nothing could be drawn, so that later frames are still timed
        // from the right predecessor.
        m_lastFrameTime = due.time;
    }
    av_frame_free(&due.frame);
}

// Keeps the ring LEAD_FRAMES ahead of the play cursor with decoded sound, or with silence where
// there is none.
void MoviePlayback::FeedSound() {
    if (!m_buffer) return;
    uint32_t play = 0, write = 0;
    if (m_buffer->GetCurrentPosition(&play, &write)) {
        uint32_t cursor = (play / FRAME_BYTES) % RING_FRAMES;
        // The distance is taken round the ring: from 44000 to 100 is (100 + 44100 - 44000) % 44100
        // = 200 frames. Whole laps can't be seen, so this must run at least once a second while
        // the buffer plays.
        m_played += (cursor + RING_FRAMES - m_lastCursor) % RING_FRAMES;
        m_lastCursor = cursor;
    }
    uint64_t target = m_played + LEAD_FRAMES;
    while (m_written < target) {
        uint32_t at = static_cast<uint32_t>(m_written % RING_FRAMES);
        // A piece stops at the end of the ring, so the first locked region covers it. At position
        // 44000 with 13230 frames to write, 100 go in here and the loop writes the rest from 0.
        uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(target - m_written, RING_FRAMES - at));
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        // When the lock fails m_written hasn't moved, so the next call tries the same piece again.
        if (!m_buffer->Lock(at * FRAME_BYTES, frames * FRAME_BYTES, &first, &firstBytes, &second,
                            &secondBytes, 0))
            return;
        auto* out = static_cast<int16_t*>(first);
        uint32_t count = firstBytes / FRAME_BYTES;
        size_t available = (m_pending.size() - m_pendingAt) / OUT_CHANNELS;
        uint32_t real = static_cast<uint32_t>(std::min<size_t>(available, count));
        if (real) std::memcpy(out, m_pending.data() + m_pendingAt, static_cast<size_t>(real) * FRAME_BYTES);
        std::memset(out + static_cast<size_t>(real) * OUT_CHANNELS, 0,
                    static_cast<size_t>(count - real) * FRAME_BYTES);
        m_buffer->Unlock(first, firstBytes, second, secondBytes);
        m_pendingAt += static_cast<size_t>(real) * OUT_CHANNELS;
        // A shortfall after the end of the file means the sound is all written; its end is noted
        // once, before m_written moves past the silence. Service waits for the play cursor to
        // reach that point.
        if (real < count && !m_soundDone) {
            if (m_eof) {
                m_soundDone = true;
                m_soundEnd = m_written + real;
            } else if (real == 0) {
                // The decoder is behind; silence stands in and the sound goes on after it.
            }
        }
        m_written += count;
        // A lock that yields no whole frame makes no progress, and the loop would not end without
        // this.
        if (count == 0) return;
    }
    if (m_pendingAt == m_pending.size()) {
        m_pending.clear();
        m_pendingAt = 0;
    }
}

// WaitForCompletion shortens its sleep with this. UINT32_MAX means no particular time is known, as
// in a movie with sound alone, and the normal step applies.
uint32_t MoviePlayback::NextDue() const {
    if (!m_queue.empty()) return m_queue.front().time;
    // Past the last frame the end is due when its time is over.
    if (m_eof && m_video) return m_decodedMs;
    return UINT32_MAX;
}

int MoviePlayback::Run() {
    if (m_running) return S_OK;
    m_running = true;
    // The clock must start before the first Service, which measures from it; m_running must be set
    // too, or Service would return at once.
    m_start = GetTimeMs();
    if (m_buffer) {
        m_buffer->SetCurrentPosition(0);
        // Fills the first 300 ms of the ring before the buffer starts, so playback doesn't begin
        // with whatever the ring held. Play loops because the ring is rewritten as it turns.
        Service();
        m_buffer->Play(DSBPLAY_LOOPING);
    } else {
        Service();
    }
    return S_OK;
}

void MoviePlayback::Stop() {
    m_running = false;
    if (m_buffer) m_buffer->Stop();
}

// One step of playback; true once the movie is over. The order matters: decoding comes first, so
// that the picture and the ring see what was just read, and the end is judged last.
bool MoviePlayback::Service() {
    if (!m_running) return m_ended;
    uint32_t elapsed = Elapsed();
    if (elapsed >= kMaxMovieMs) m_eof = true;
    while (NeedMore(elapsed)) {
        ReadMore();
        // Dropping inside the loop makes room while catching up. Otherwise 16 overdue frames would
        // fill the queue and stop the reading before a current one is found.
        DropStale(elapsed);
    }
    ShowDueFrame(elapsed);
    FeedSound();
    // The picture isn't over when its last frame is drawn but when that frame's time has passed:
    // one at 960 ms lasting 40 ms ends at 1000.
    bool videoDone = !m_video || (m_eof && m_queue.empty() && elapsed >= std::min(m_decodedMs, kMaxMovieMs));
    bool soundDone = !m_sound || !m_buffer || (m_eof && m_soundDone && m_played >= m_soundEnd);
    // Without a buffer there is no cursor to follow, so the clock has to reach the decoded length
    // instead.
    if (m_sound && !m_buffer) soundDone = m_eof && elapsed >= m_decodedMs;
    // Run without an opened file ends at once.
    if (!m_video && !m_sound) videoDone = soundDone = true;
    if (elapsed >= kMaxMovieMs) videoDone = soundDone = true;
    if (videoDone && soundDone) {
        m_ended = true;
        Stop();
    }
    return m_ended;
}

// Presents the last uploaded picture again without decoding; fails while there is none.
int MoviePlayback::Repaint() {
    return Draw() ? S_OK : E_FAIL;
}

// ---- MovieGraph

MovieGraph::MovieGraph() : m_playback(new MoviePlayback) {}
MovieGraph::~MovieGraph() {
    delete m_playback;
}

// Both values are stored even when the device is null, and the result then reports it. The device
// is borrowed: playback doesn't release it, so it must outlive its use here.
int MovieGraph::SetVideoClippingWindow(HWND window, Device* device) {
    m_playback->m_window = window;
    m_playback->m_device = device;
    return device ? S_OK : E_POINTER;
}

int MovieGraph::RenderFile(const char* nameCp932) {
    // A second file starts afresh, with the same output.
    if (m_playback->m_running || m_playback->m_ended || m_playback->HasFile()) {
        MoviePlayback* fresh = new MoviePlayback;
        fresh->m_window = m_playback->m_window;
        fresh->m_device = m_playback->m_device;
        fresh->m_destination = m_playback->m_destination;
        fresh->m_destinationSet = m_playback->m_destinationSet;
        fresh->m_volume = m_playback->m_volume;
        // The old playback is deleted before the new file is opened, so its sound buffer, texture
        // and decoders are gone by then.
        delete m_playback;
        m_playback = fresh;
    }
    return m_playback->Open(nameCp932);
}

// Needs a device as well as an open video stream; on failure the caller's values are left
// unchanged.
int MovieGraph::GetNativeVideoSize(int* width, int* height) const {
    if (!width || !height) return E_POINTER;
    if (!m_playback->HasVideo() || !m_playback->m_device) return VFW_E_NOT_CONNECTED;
    *width = m_playback->m_nativeWidth;
    *height = m_playback->m_nativeHeight;
    return S_OK;
}

// The source rectangle is ignored and the whole picture is scaled. An empty or reversed
// destination is refused and the earlier one stays in force.
int MovieGraph::SetVideoPosition(const MovieRect&, const MovieRect& destination) {
    if (destination.right <= destination.left || destination.bottom <= destination.top) return E_FAIL;
    m_playback->m_destination = destination;
    m_playback->m_destinationSet = true;
    return S_OK;
}

int MovieGraph::RepaintVideo() {
    return m_playback->Repaint();
}

int MovieGraph::PutVolume(long volume) {
    m_playback->m_volume = volume;
    m_playback->ApplyVolume();
    return S_OK;
}

int MovieGraph::Run() {
    return m_playback->Run();
}

int MovieGraph::Stop() {
    m_playback->Stop();
    return S_OK;
}

bool MovieGraph::Service() {
    return m_playback->Service();
}

// Plays the movie from the calling thread until it ends or the time is up. A timeout of 0 still
// does one Service, so this can be used to poll.
int MovieGraph::WaitForCompletion(uint32_t timeoutMs, long* eventCode) {
    if (eventCode) *eventCode = 0;
    uint32_t deadline = GetTimeMs() + timeoutMs;
    for (;;) {
        if (Service()) {
            if (eventCode) *eventCode = EC_COMPLETE;
            return S_OK;
        }
        int32_t left = TimeDiff(deadline, GetTimeMs());
        if (left <= 0) return E_ABORT;
        uint32_t step = std::min<uint32_t>(static_cast<uint32_t>(left), WAIT_STEP_MS);
        if (m_playback->m_running) {
            uint32_t due = m_playback->NextDue();
            uint32_t elapsed = m_playback->Elapsed();
            // Wakes in time for the next frame: at 35 ms with a frame due at 40, it sleeps 5 ms
            // and not the full 10.
            if (due != UINT32_MAX && due > elapsed) step = std::min(step, due - elapsed);
        }
        SleepMs(std::max<uint32_t>(step, 1));
    }
}

int MovieGraph::PresentedFrames() const {
    return m_playback->m_presented;
}
uint32_t MovieGraph::LastFrameTime() const {
    return m_playback->m_lastFrameTime;
}
// This is how far the file has been decoded, which can lie ahead of the playing position.
uint32_t MovieGraph::PlayedMs() const {
    return m_playback->m_decodedMs;
}

// ---- Making movies

namespace {

// A container with the codecs to try in it; EncodeWith uses the three together or fails.
struct Candidate {
    const char* container;
    AVCodecID video;
    AVCodecID sound;
};

// One output stream while encoding. The destructor frees the frame and the codec context, but the
// stream belongs to the output's format context.
struct Encoder {
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    // Counts pictures for video and samples for sound, as their time bases are 1/fps and
    // 1/OUT_RATE.
    int64_t next = 0;  // in the context's time base
    bool done = false;
    ~Encoder() {
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

// Writes out the packets the encoder has ready. Wanting more input and having been flushed to the
// end both count as success.
bool Drain(AVFormatContext* output, Encoder& encoder, AVPacket* packet) {
    for (;;) {
        int result = avcodec_receive_packet(encoder.context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        // Writing the header may change the stream's time base, so the timestamps are converted
        // from the encoder's. The write call takes over the packet's data and leaves it blank for
        // the next turn.
        av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        if (av_interleaved_write_frame(output, packet) < 0) return false;
    }
}

// On failure whatever was already made stays in `encoder`, whose destructor frees it; the stream
// goes with the output.
bool OpenEncoder(AVFormatContext* output, AVCodecID id, const MovieSource& source, bool video,
                 Encoder& encoder) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return false;
    encoder.stream = avformat_new_stream(output, nullptr);
    encoder.context = avcodec_alloc_context3(codec);
    if (!encoder.stream || !encoder.context) return false;
    AVCodecContext* c = encoder.context;
    if (video) {
        c->width = source.width;
        c->height = source.height;
        c->time_base = AVRational{1, source.fps};
        c->framerate = AVRational{source.fps, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 12;
        c->max_b_frames = 0;
        c->bit_rate = 800000;
    } else {
        // Takes the first sample format the encoder lists, which is why FillTone can write several
        // layouts.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        c->sample_rate = OUT_RATE;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&c->ch_layout, &stereo);
        c->bit_rate = 192000;
        c->time_base = AVRational{1, OUT_RATE};
    }
    // Such containers keep the codec's headers in their own header; the flag must be set before
    // the encoder is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(encoder.stream->codecpar, c) < 0) return false;
    encoder.stream->time_base = c->time_base;
    encoder.frame = av_frame_alloc();
    if (!encoder.frame) return false;
    if (video) {
        encoder.frame->format = c->pix_fmt;
        encoder.frame->width = c->width;
        encoder.frame->height = c->height;
    } else {
        encoder.frame->format = c->sample_fmt;
        encoder.frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&encoder.frame->ch_layout, &c->ch_layout);
        // A frame size of 0 means the encoder takes any length, as PCM does; 1024 samples is then
        // used.
        encoder.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    }
    return av_frame_get_buffer(encoder.frame, 0) >= 0;
}

// Fills the picture with one colour, converted to BT.601 YUV of limited range. White gives Y 235
// and black 16, both with U and V 128; pure red gives 81, 90, 240. The U and V planes have half
// the width and height, rounded up.
void FillColour(AVFrame* frame, uint32_t rgb) {
    double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    auto clampByte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    uint8_t y = clampByte(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256);
    uint8_t u = clampByte(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256);
    uint8_t v = clampByte(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256);
    for (int row = 0; row < frame->height; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], y, frame->width);
    for (int row = 0; row < (frame->height + 1) / 2; ++row) {
        std::memset(frame->data[1] + row * frame->linesize[1], u, (frame->width + 1) / 2);
        std::memset(frame->data[2] + row * frame->linesize[2], v, (frame->width + 1) / 2);
    }
}

// `start` is the index of the first sample in the whole movie, so the sine runs on without a jump
// from one frame to the next. A tone of 0 Hz gives silence.
void FillTone(AVFrame* frame, const MovieSource& source, int64_t start) {
    int n = frame->nb_samples;
    int channels = frame->ch_layout.nb_channels;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(start + i) / OUT_RATE;
        double s = source.toneHz > 0 ? source.amplitude * std::sin(2 * M_PI * source.toneHz * t) : 0;
        int16_t v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
        for (int c = 0; c < channels; ++c) {
            if (frame->format == AV_SAMPLE_FMT_S16)
                reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = v;
            else if (frame->format == AV_SAMPLE_FMT_S16P)
                reinterpret_cast<int16_t*>(frame->data[c])[i] = v;
            else if (frame->format == AV_SAMPLE_FMT_FLTP)
                reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(s);
            else if (frame->format == AV_SAMPLE_FMT_FLT)
                reinterpret_cast<float*>(frame->data[0])[i * channels + c] = static_cast<float>(s);
        }
    }
}

// Writes the whole movie with one candidate. False leaves a reason in `error`, and possibly a
// partial file at `path`.
bool EncodeWith(const Candidate& candidate, const MovieSource& source, const std::string& path,
                std::string* error) {
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, candidate.container, path.c_str()) < 0 || !output) {
        if (error) *error = std::string("no ") + candidate.container + " container";
        return false;
    }
    Encoder video, sound;
    bool ok = true;
    if (source.video && !OpenEncoder(output, candidate.video, source, true, video)) ok = false;
    if (ok && source.sound && !OpenEncoder(output, candidate.sound, source, false, sound)) ok = false;
    if (!ok) {
        if (error) *error = std::string("no encoders for ") + candidate.container;
        avformat_free_context(output);
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    ok = packet && avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = avformat_write_header(output, nullptr) >= 0;
    int64_t frames = static_cast<int64_t>(source.colours.size());
    // Each colour is one picture, so 50 colours at 25 fps make 2 s, or 88200 samples.
    int64_t soundLength = frames * OUT_RATE / std::max(1, source.fps);
    video.done = !source.video;
    sound.done = !source.sound;
    while (ok && (!video.done || !sound.done)) {
        // Encodes whichever stream is behind, the picture on a tie, so packets reach the container
        // roughly in time order. With the picture at 1/25 s (40 ms) and the sound at 1152/44100 s
        // (26 ms), the sound is next.
        bool videoNext =
            !video.done && (sound.done || av_compare_ts(video.next, video.context->time_base, sound.next,
                                                        sound.context->time_base) <= 0);
        Encoder& e = videoNext ? video : sound;
        // Sound goes out in whole frames, so it may run a little over: 88200 samples in frames of
        // 1152 take 77 frames, or 88704 samples.
        bool last = videoNext ? video.next >= frames : sound.next >= soundLength;
        if (last) {
            // A null frame makes the encoder hand over what it still holds; without it the end of
            // the stream would be missing.
            ok = avcodec_send_frame(e.context, nullptr) >= 0 && Drain(output, e, packet);
            e.done = true;
            continue;
        }
        // The encoder may still hold a reference to the last frame's data. This gives the frame a
        // buffer of its own before it is filled again.
        if (av_frame_make_writable(e.frame) < 0) {
            ok = false;
            break;
        }
        if (videoNext) {
            FillColour(e.frame, source.colours[static_cast<size_t>(e.next)]);
            e.frame->pts = e.next++;
        } else {
            FillTone(e.frame, source, e.next);
            e.frame->pts = e.next;
            e.next += e.frame->nb_samples;
        }
        ok = avcodec_send_frame(e.context, e.frame) >= 0 && Drain(output, e, packet);
    }
    if (ok) ok = av_write_trailer(output) >= 0;
    if (output->pb) avio_closep(&output->pb);
    av_packet_free(&packet);
    avformat_free_context(output);
    if (!ok && error) *error = std::string("encoding failed for ") + candidate.container;
    return ok;
}

}  // namespace

// Checks the request, then tries the candidates in order. Even sizes are needed because the colour
// planes are halved, and the rates allowed are among the fixed ones MPEG-1 can store.
bool EncodeMovie(const MovieSource& source, const std::string& path, std::string* error) {
    QuietLibraries();
    if (source.width < 16 || source.height < 16 || source.width > kMaxMovieSide ||
        source.height > kMaxMovieSide || source.width % 2 || source.height % 2) {
        if (error) *error = "the frame size must be even and 16 to 4096";
        return false;
    }
    if (source.fps != 24 && source.fps != 25 && source.fps != 30) {
        if (error) *error = "the frame rate must be 24, 25 or 30";
        return false;
    }
    if (!source.video && !source.sound) {
        if (error) *error = "a movie needs a picture or a sound";
        return false;
    }
    static const Candidate candidates[] = {
        {"mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2},
        {"avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE},
    };
    std::string last;
    for (const Candidate& candidate : candidates) {
        // Each attempt writes to the same path, so a later one replaces what a failed one left. If
        // none succeeds, the caller gets the last one's reason.
        if (EncodeWith(candidate, source, path, &last)) return true;
    }
    if (error) *error = last;
    return false;
}

}  // namespace plat
