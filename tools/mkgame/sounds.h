// Sound files built from readable sources: tones and ramps, PCM and MS-ADPCM WAV files, Ogg Vorbis, the
// format templates, voice archives and "VOICE.LST".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit PCM.
struct PcmSound {
    int rate = 44100;
    int channels = 1;
    std::vector<int16_t> samples;
    size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// A sine tone (every channel the same).
PcmSound MakeTone(int rate, int channels, double hz, double seconds, double amplitude = 0.5);
// A ramp whose frame i holds (start + i * step) wrapped to 16 bits, every channel the same: each frame is
// recognisable in a mix, so tests can find where a sound starts, repeats and ends.
PcmSound MakeRamp(int rate, int channels, size_t frames, int start = 1, int step = 1);

// A RIFF WAVE file of PCM (8 bits stores the samples' high bytes plus 128).
std::vector<uint8_t> MakePcmWav(const PcmSound& sound, int bits = 16);
// A RIFF WAVE file of MS-ADPCM with the standard seven coefficients (blockAlign 256 per channel unless
// given).
std::vector<uint8_t> MakeMsAdpcmWav(const PcmSound& sound, int blockAlign = 0);
// One Ogg Vorbis stream; false with a message when the encoder fails.
bool MakeOggVorbis(const PcmSound& sound, float quality, std::vector<uint8_t>& out, std::string* error);
// A format template: a WAV with the "fmt " chunk of 16-bit (or 8-bit) PCM and an empty "data" chunk.
std::vector<uint8_t> MakeFormatTemplate(int rate, int bits, int channels);
// The template file name "vA%02d%02d%02d.wav" for a format.
std::string FormatTemplateName(int rate, int bits, int channels);
// Writes the templates of every format the engine's sounds use into `dir`/VOICES: 44100, 22050 and 11025 Hz
// and 48000 Hz, 8 and 16 bits, mono and stereo.
bool WriteFormatTemplates(const std::string& dir, std::string* error);
// A voice archive: each entry a 4-byte little-endian length and its Ogg data, one after another; the byte
// offset of each entry is appended to `offsets`.
std::vector<uint8_t> MakeVoiceArchive(const std::vector<std::vector<uint8_t>>& entries,
                                      std::vector<uint32_t>* offsets);

// The text of a game's "sounds.txt" (music, effects and voices described in text, see sounds.cpp) made
// into MUS\, SND\, the format templates in VOICES\, the voice archives, "VOICE.LST" and the listing
// "voices.txt" (each voice's name, archive, offset and length) under `outDir`. False with "line N: reason".
bool BuildSounds(const std::string& source, const std::string& outDir, std::string* error);
// The same with the sound prefix of the menu strings in the music and effect names ("MUS\%sM%03d.ogg").
bool BuildSounds(const std::string& source, const std::string& outDir, const std::string& prefix,
                 std::string* error);
