// Fuzzes the sound files: the input is written as an effect file "SND\FUZZ.wav" and as the one entry of the
// voice archive "VOICE\FUZZ.SUD" in a private directory that holds every format template; it is played on a
// stream channel (as Ogg Vorbis, PCM or MS-ADPCM, whichever it claims to be) and on the voice channel,
// each for a short virtual time, and stopped.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/private_directory.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/stream_channel.h"
#include "sound/voice_channel.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    fuzz_support::Fail("sound files fuzz", what);
}

void Write(const char* name, const uint8_t* data, size_t size) {
    fuzz_support::WriteFileOrFail("sound files fuzz", name, data, size);
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A format template: a WAV with the PCM "fmt " chunk and an empty "data" chunk.
void WriteTemplate(int rate, int bits, int channels) {
    std::vector<uint8_t> file;
    uint32_t align = static_cast<uint32_t>(channels * bits / 8);
    PutTag(file, "RIFF");
    Put32(file, 36);
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, 16);
    Put16(file, 1);
    Put16(file, static_cast<uint32_t>(channels));
    Put32(file, static_cast<uint32_t>(rate));
    Put32(file, static_cast<uint32_t>(rate) * align);
    Put16(file, align);
    Put16(file, static_cast<uint32_t>(bits));
    PutTag(file, "data");
    Put32(file, 0);
    char name[64];
    std::snprintf(name, sizeof name, "VOICES/vA%02d%02d%02d.wav", rate / 1000, bits / 8, channels);
    Write(name, file.data(), file.size());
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
StreamChannel* g_effects = nullptr;
VoiceChannel* g_voices = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    unsetenv("YOMITE_AUDIO_OUT");
    fuzz_support::EnterPrivateDirectory(argc, argv, "sound");
    mkdir("VOICES", 0755);
    mkdir("SND", 0755);
    mkdir("VOICE", 0755);
    for (int rate : {44100, 22050, 11025, 48000})
        for (int bits : {8, 16})
            for (int channels : {1, 2}) WriteTemplate(rate, bits, channels);
    const char list[] = "VOICE\\FUZZ.SUD\r\n";
    Write("VOICE.LST", reinterpret_cast<const uint8_t*>(list), sizeof list - 1);
    if (!plat::OpenSoundOutput()) Fail("no sound output");
    plat::SetWindowProc(WINDOW, IgnoreMessages);
    g_DirectSoundStatus = 1;
    g_effects = new StreamChannel(nullptr, WINDOW, 1);
    g_voices = new VoiceChannel(nullptr, WINDOW, 2);
    if (!g_effects->m_buffer || !g_voices->m_buffer) Fail("no channel buffer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The play count follows from the size: once, a few times, or endlessly.
    static const int COUNTS[4] = {1, 2, 3, 255};
    int count = COUNTS[size % 4];

    Write("SND/FUZZ.wav", data, size);
    if (g_effects->Play("SND\\FUZZ.wav", count, 0)) {
        if (!g_effects->m_thread) Fail("a sound started without its worker");
        Run(300);
    }
    g_effects->Stop();
    if (g_effects->m_thread) Fail("the effect worker outlived its stop");

    std::vector<uint8_t> archive;
    Put32(archive, static_cast<uint32_t>(size));
    archive.insert(archive.end(), data, data + size);
    Write("VOICE/FUZZ.SUD", archive.data(), archive.size());
    if (g_voices->Play(0, 0, 1, 0)) Run(300);
    g_voices->Stop();
    if (g_voices->m_thread) Fail("the voice worker outlived its stop");
    if (g_voices->m_archiveIndex != -1) Fail("the voice archive stayed open");
    return 0;
}
