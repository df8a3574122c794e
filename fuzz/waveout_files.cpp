// Fuzzes the sound files as the waveOut players read them: the input is written as an effect file
// "SND\FUZZ.wav" and as the one entry of the voice archive "VOICE\FUZZ.SUD" in a private directory; it is
// played on an effects player (as Ogg Vorbis or as a WAV file in its own format, whichever it is) and on a
// voice player, each for a short virtual time, and stopped and closed.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/private_directory.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/wave_out.h"
#include "shell/utilities.h"
#include "sound/wave_out_player.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    fuzz_support::Fail("waveOut files fuzz", what);
}

void Write(const char* name, const uint8_t* data, size_t size) {
    fuzz_support::WriteFileOrFail("waveOut files fuzz", name, data, size);
}

plat::LRESULT IgnoreMessages(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) {
    return 0;
}

// Lets `ms` of virtual time pass, mixing and dispatching.
void Run(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 10) {
        plat::AdvanceVirtualClock(10);
        PumpMessages();
    }
}

plat::HWND const WINDOW = reinterpret_cast<plat::HWND>(static_cast<uintptr_t>(0x50D0));
WaveOutPlayer* g_effects = nullptr;
WaveOutPlayer* g_voices = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    unsetenv("YOMITE_AUDIO_OUT");
    fuzz_support::EnterPrivateDirectory(argc, argv, "waveout");
    mkdir("SND", 0755);
    mkdir("VOICE", 0755);
    const char list[] = "VOICE\\FUZZ.SUD\r\n";
    Write("VOICE.LST", reinterpret_cast<const uint8_t*>(list), sizeof list - 1);
    if (!plat::OpenSoundOutput()) Fail("no sound output");
    plat::SetWindowProc(WINDOW, IgnoreMessages);
    g_effects = new WaveOutPlayer;
    g_effects->Init(2);
    g_voices = new WaveOutPlayer;
    g_voices->Init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The play count follows from the size: once, a few times, or endlessly.
    static const int COUNTS[4] = {0, 2, 3, 255};
    int count = COUNTS[size % 4];

    Write("SND/FUZZ.wav", data, size);
    g_effects->Open("SND\\FUZZ.wav");
    g_effects->Start(WINDOW, count, 0);
    Run(300);
    g_effects->Stop();
    g_effects->Close();
    if (g_effects->m_opened || g_effects->m_waveOut) Fail("the effects player stayed open");

    std::vector<uint8_t> archive;
    for (int i = 0; i < 4; ++i) archive.push_back(static_cast<uint8_t>(size >> (8 * i)));
    archive.insert(archive.end(), data, data + size);
    Write("VOICE/FUZZ.SUD", archive.data(), archive.size());
    g_voices->OpenVoice(0, 0);
    if (!g_voices->m_error) g_voices->Start(WINDOW, 1, 0);
    Run(300);
    g_voices->Close();
    if (g_voices->m_archiveOpen[0]) Fail("the voice archive stayed open");
    if (plat::OpenWaveOutDevices() != 0) Fail("a device outlived its player");
    return 0;
}
