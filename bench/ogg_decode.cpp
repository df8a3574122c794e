// Ogg Vorbis decoding as the music channel does it: a 10 s stereo 44100 Hz piece decoded through the
// decoder in requests of 4096 bytes, from an in-memory file. The figure is the multiple of real time:
// seconds of sound decoded per second of work (the channel needs at least 1; a quarter second of music per
// refill of half a buffer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/vorbis.h"
#include "tools/mkgame/sounds.h"

namespace {

constexpr double kSeconds = 10;

const std::vector<uint8_t>& Piece() {
    static std::vector<uint8_t> ogg = [] {
        PcmSound sound;
        sound.rate = 44100;
        sound.channels = 2;
        size_t frames = static_cast<size_t>(kSeconds * sound.rate);
        sound.samples.resize(frames * 2);
        // A chord with a slow swell, so the encoder has something to code.
        for (size_t i = 0; i < frames; ++i) {
            double t = static_cast<double>(i) / sound.rate;
            double v = 0.2 *
                       (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) +
                        std::sin(2 * M_PI * 329.6 * t)) *
                       (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t));
            sound.samples[2 * i] = static_cast<int16_t>(v * 20000);
            sound.samples[2 * i + 1] = static_cast<int16_t>(v * 18000);
        }
        std::vector<uint8_t> out;
        std::string error;
        if (!MakeOggVorbis(sound, 0.4f, out, &error)) std::fprintf(stderr, "encode: %s\n", error.c_str());
        return out;
    }();
    return ogg;
}

void BM_DecodeOgg(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = Piece();
    if (ogg.empty()) {
        state.SkipWithError("no Ogg data");
        return;
    }
    std::vector<char> pcm(4096);
    size_t bytes = 0;
    for (auto _ : state) {
        FILE* file = fmemopen(const_cast<uint8_t*>(ogg.data()), ogg.size(), "rb");
        plat::VorbisFile stream;
        if (!file || stream.Open(file) != 0) {
            if (file) std::fclose(file);
            state.SkipWithError("cannot open the Ogg data");
            return;
        }
        int bitstream = 0;
        bytes = 0;
        for (long got; (got = stream.Read(pcm.data(), 4096, 0, 2, 1, &bitstream)) > 0;)
            bytes += static_cast<size_t>(got);
        stream.Clear();
        benchmark::DoNotOptimize(bytes);
    }
    double seconds = static_cast<double>(bytes) / (44100.0 * 4);
    state.counters["sound_s"] = seconds;
    // Seconds of sound per second of work.
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
