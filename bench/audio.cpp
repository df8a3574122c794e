// The mixer: one second of output (44100 frames) with the three buffers a scene plays at once: music at
// 44100 Hz stereo in its stream buffer with the two refill notifications, an effect at 22050 Hz mono
// (resampled), and a voice at 44100 Hz mono, each at its own volume and all looping so every iteration
// mixes all three. The fraction counter is the time of one iteration as a part of the second it mixes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/audio.h"

namespace {

constexpr uint32_t kFrames = 44100;
double g_fraction = 0;

plat::SoundBuffer* MakeTone(uint32_t rate, uint16_t channels, uint32_t bytes, int period, int32_t volume) {
    plat::BufferDesc desc;
    desc.flags = plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPOSITIONNOTIFY;
    desc.bytes = bytes;
    desc.format = plat::MakePcmFormat(rate, 16, channels);
    plat::SoundBuffer* buffer = plat::CreateSoundBuffer(desc);
    if (!buffer) return nullptr;
    void *first, *second;
    uint32_t firstBytes, secondBytes;
    if (!buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, plat::DSBLOCK_ENTIREBUFFER))
        return nullptr;
    int16_t* samples = static_cast<int16_t*>(first);
    for (uint32_t i = 0; i < firstBytes / 2; ++i) {
        // A triangle wave near full scale.
        int phase = static_cast<int>(i % period);
        samples[i] =
            static_cast<int16_t>((phase < period / 2 ? phase : period - phase) * 60000 / period - 15000);
    }
    buffer->Unlock(first, firstBytes, second, secondBytes);
    buffer->SetVolume(volume);
    return buffer;
}

struct Scene {
    bool ready = false;
    plat::HEVENT refill = nullptr;
    Scene() {
        if (!plat::OpenSoundOutput()) return;
        plat::SoundBuffer* music = MakeTone(44100, 2, 0x16000, 200, -600);
        plat::SoundBuffer* effect = MakeTone(22050, 1, 0x16000, 90, 0);
        plat::SoundBuffer* voice = MakeTone(44100, 1, 0x2c000, 130, -300);
        if (!music || !effect || !voice) return;
        refill = plat::CreateEvent(false, false);
        plat::NotifyPosition positions[] = {{0, refill}, {0xb000, refill}};
        if (!music->QueryNotify()->SetNotificationPositions(2, positions)) return;
        ready = music->Play(plat::DSBPLAY_LOOPING) && effect->Play(plat::DSBPLAY_LOOPING) &&
                voice->Play(plat::DSBPLAY_LOOPING);
    }
};

void BM_MixOneSecondOfThreeBuffers(benchmark::State& state) {
    static Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the sound buffers could not be made");
        return;
    }
    std::vector<int16_t> out(2 * kFrames);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        plat::MixAudio(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
    // Seconds of mixing per second of sound.
    g_fraction = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["fraction_of_1s"] = g_fraction;
}
BENCHMARK(BM_MixOneSecondOfThreeBuffers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The null device on the virtual clock: nothing but the benchmark mixes.
    setenv("YOMITE_BACKEND", "headless", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_fraction > 0)
        std::printf("mixing three buffers takes %.4f %% of the time they play\n", 100.0 * g_fraction);
    return 0;
}
