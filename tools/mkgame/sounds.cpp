// The sounds of a game from a readable source, "sounds.txt": one command a line, '#' starts a comment,
// strings in double quotes. Every sound is synthesized; the builder reads no sound files.
//
//   music N melody "NOTES" BPM WAVE [loop "NOTES"]   MUS\<prefix>M<NNN>.ogg; with a loop part also
//                                                    MUS\<prefix>M<NNN>L.ogg, played after the first pass
//   effect N tone HZ SECONDS                         SND\<prefix>W<NNN>.wav, PCM
//   effect N chirp FROM_HZ TO_HZ SECONDS             a glide that dies away
//   effect N noise SECONDS                           a burst of noise that dies away
//   effect N adpcm KIND ARGS...                      any of the three as MS-ADPCM
//   voices INDEX "PATH"                              voice archive INDEX (0-36), PATH as VOICE.LST gives it
//   voice NAME "SYLLABLES"                           an entry of the last voices line's archive
//
// NOTES: notes like C4, F#3, Bb5 and rests "-", each with an optional ":BEATS" (default 1); lines played
// together are separated by '|' ("C5 E5 G5:2 | C3:4"). WAVE: sine, square or triangle. SYLLABLES: the
// vowels a i u e o, the syllabic n and pauses "-", each with an optional ":LENGTH" in syllables; the pitch
// glides down over each syllable and over the phrase.
//
// Options (key=value at the end of a line): rate= (11025, 22050, 44100 or 48000, the rates the format
// templates cover; default 22050) and channels= (1 or 2; default 1) everywhere; quality= (Ogg Vorbis,
// -0.1 to 1) for music and voices; bits= (8 or 16) for PCM effects; block= (block alignment) for MS-ADPCM
// effects; pitch= (Hz, default 220) and at= (the entry's byte offset in the archive, so that a script can
// name it whatever the sizes of the entries before it) for voices.
//
// The music numbers 11-17, 20, 21, 23, 25, 26 and 28, and only they, are played with a loop part, so
// exactly those take one. The format templates VOICES\vA*.wav are always written. With voices, the
// archives, "VOICE.LST" (line i the path of archive i, CR LF) and "voices.txt" (each voice's name, archive
// index, byte offset and length) are written too. The same source always gives the same bytes.
#include "tools/mkgame/sounds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/vorbis.h"
#include "sound/sound_manager.h"
#include "tools/mkgame/game_files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

int16_t Clamp16(double v) {
    long r = std::lround(v);
    return static_cast<int16_t>(std::clamp<long>(r, -32768, 32767));
}

// A RIFF WAVE file of a "fmt " chunk, any further chunks (whole, with their headers) and a "data" chunk.
std::vector<uint8_t> MakeWave(const std::vector<uint8_t>& fmt, const uint8_t* data, size_t size,
                              const std::vector<uint8_t>& between = {}) {
    std::vector<uint8_t> out;
    size_t padded = size + (size & 1);
    out.reserve(12 + 8 + fmt.size() + between.size() + 8 + padded);
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + between.size() + 8 + padded));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, static_cast<uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    out.insert(out.end(), between.begin(), between.end());
    PutTag(out, "data");
    Put32(out, static_cast<uint32_t>(size));
    if (size) out.insert(out.end(), data, data + size);
    if (size & 1) out.push_back(0);
    return out;
}

std::vector<uint8_t> PcmFmt(int rate, int bits, int channels) {
    std::vector<uint8_t> fmt;
    int blockAlign = channels * bits / 8;
    Put16(fmt, 1);
    Put16(fmt, static_cast<uint32_t>(channels));
    Put32(fmt, static_cast<uint32_t>(rate));
    Put32(fmt, static_cast<uint32_t>(rate * blockAlign));
    Put16(fmt, static_cast<uint32_t>(blockAlign));
    Put16(fmt, static_cast<uint32_t>(bits));
    return fmt;
}

}  // namespace

PcmSound MakeTone(int rate, int channels, double hz, double seconds, double amplitude) {
    PcmSound sound;
    sound.rate = rate;
    sound.channels = channels;
    size_t frames = seconds > 0 ? static_cast<size_t>(std::lround(seconds * rate)) : 0;
    sound.samples.reserve(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        int16_t v = Clamp16(std::sin(2 * kPi * hz * static_cast<double>(i) / rate) * amplitude * 32767.0);
        for (int c = 0; c < channels; ++c) sound.samples.push_back(v);
    }
    return sound;
}

PcmSound MakeRamp(int rate, int channels, size_t frames, int start, int step) {
    PcmSound sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.reserve(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        uint16_t word = static_cast<uint16_t>(static_cast<int64_t>(start) + static_cast<int64_t>(i) * step);
        for (int c = 0; c < channels; ++c) sound.samples.push_back(static_cast<int16_t>(word));
    }
    return sound;
}

std::vector<uint8_t> MakePcmWav(const PcmSound& sound, int bits) {
    std::vector<uint8_t> data;
    if (bits == 8) {
        data.reserve(sound.samples.size());
        for (int16_t s : sound.samples) data.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
        bits = 16;
        data.reserve(sound.samples.size() * 2);
        for (int16_t s : sound.samples) Put16(data, static_cast<uint16_t>(s));
    }
    return MakeWave(PcmFmt(sound.rate, bits, sound.channels), data.data(), data.size());
}

std::vector<uint8_t> MakeFormatTemplate(int rate, int bits, int channels) {
    return MakeWave(PcmFmt(rate, bits, channels), nullptr, 0);
}

std::string FormatTemplateName(int rate, int bits, int channels) {
    char name[32];
    std::snprintf(name, sizeof name, "vA%02d%02d%02d.wav", rate / 1000, bits / 8, channels);
    return name;
}

bool WriteFormatTemplates(const std::string& dir, std::string* error) {
    std::string voices = dir + "/VOICES";
    mkdir(dir.c_str(), 0755);
    mkdir(voices.c_str(), 0755);
    for (int rate : {44100, 22050, 11025, 48000}) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                std::vector<uint8_t> file = MakeFormatTemplate(rate, bits, channels);
                std::string path = voices + "/" + FormatTemplateName(rate, bits, channels);
                if (!WriteBinaryFile(path, file.data(), file.size())) {
                    if (error) *error = "cannot write " + path;
                    return false;
                }
            }
        }
    }
    return true;
}

std::vector<uint8_t> MakeVoiceArchive(const std::vector<std::vector<uint8_t>>& entries,
                                      std::vector<uint32_t>* offsets) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& entry : entries) {
        if (offsets) offsets->push_back(static_cast<uint32_t>(out.size()));
        Put32(out, static_cast<uint32_t>(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

bool MakeOggVorbis(const PcmSound& sound, float quality, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    return plat::EncodeVorbis(sound.samples.data(), sound.Frames(), sound.channels, sound.rate, quality, out,
                              error);
}

namespace {

// The seven standard coefficient pairs and the step adaptation of MS-ADPCM.
constexpr int kAdpcmCoef[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                  {240, 0}, {460, -208}, {392, -232}};
constexpr int kAdpcmAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};

// One channel's coder state within a block.
struct AdpcmState {
    int c1 = 0, c2 = 0;
    int delta = 16;
    int s1 = 0, s2 = 0;  // the last and the one before
    // Codes one sample: the nibble (0-15), with the state moved on to the reconstructed sample. The
    // prediction is divided toward zero, as the engine's decoder divides it, so what is coded is what the
    // engine hears.
    int Encode(int sample) {
        int predicted = (s1 * c1 + s2 * c2) / 256;
        int error = sample - predicted;
        int code = error >= 0 ? (error + delta / 2) / delta : -((-error + delta / 2) / delta);
        code = std::clamp(code, -8, 7);
        int value = std::clamp(predicted + code * delta, -32768, 32767);
        s2 = s1;
        s1 = value;
        delta = std::max(16, (kAdpcmAdapt[code & 15] * delta) >> 8);
        return code & 15;
    }
};

// The squared error of coding one channel's samples of a block with a predictor and a starting step.
int64_t TrialError(const std::vector<int>& x, int predictor, int delta) {
    AdpcmState st;
    st.c1 = kAdpcmCoef[predictor][0];
    st.c2 = kAdpcmCoef[predictor][1];
    st.delta = delta;
    st.s2 = x[0];
    st.s1 = x[1];
    int64_t total = 0;
    for (size_t i = 2; i < x.size(); ++i) {
        st.Encode(x[i]);
        int64_t d = x[i] - st.s1;
        total += d * d;
    }
    return total;
}

// A starting step near the size of the first prediction errors.
int InitialDelta(const std::vector<int>& x, int predictor) {
    int64_t sum = 0;
    size_t n = 0;
    for (size_t i = 2; i < x.size() && n < 4; ++i, ++n)
        sum += std::abs(x[i] -
                        ((x[i - 1] * kAdpcmCoef[predictor][0] + x[i - 2] * kAdpcmCoef[predictor][1]) / 256));
    int delta = n ? static_cast<int>(sum / static_cast<int64_t>(n) / 2) : 16;
    return std::clamp(delta, 16, 0x7fff);
}

}  // namespace

std::vector<uint8_t> MakeMsAdpcmWav(const PcmSound& sound, int blockAlign) {
    const int ch = sound.channels;
    if (ch != 1 && ch != 2) return {};
    if (blockAlign == 0) blockAlign = 256 * ch;
    if (blockAlign <= 7 * ch || blockAlign > 0xffff || (ch == 2 && blockAlign % 2)) return {};
    const int samplesPerBlock = (blockAlign - 7 * ch) * 2 / ch + 2;
    const size_t frames = sound.Frames();
    const size_t blocks = (frames + samplesPerBlock - 1) / samplesPerBlock;

    std::vector<uint8_t> data;
    data.reserve(blocks * static_cast<size_t>(blockAlign));
    std::vector<int> x(static_cast<size_t>(samplesPerBlock));
    for (size_t b = 0; b < blocks; ++b) {
        const size_t first = b * static_cast<size_t>(samplesPerBlock);
        AdpcmState states[2];
        for (int c = 0; c < ch; ++c) {
            // The block's samples of this channel; a short last block is padded with silence.
            for (int i = 0; i < samplesPerBlock; ++i) {
                size_t f = first + static_cast<size_t>(i);
                x[static_cast<size_t>(i)] = f < frames ? sound.samples[f * ch + c] : 0;
            }
            int best = 0;
            int64_t bestError = -1;
            for (int p = 0; p < 7; ++p) {
                int64_t e = TrialError(x, p, InitialDelta(x, p));
                if (bestError < 0 || e < bestError) {
                    bestError = e;
                    best = p;
                }
            }
            AdpcmState& st = states[c];
            st.c1 = kAdpcmCoef[best][0];
            st.c2 = kAdpcmCoef[best][1];
            st.delta = InitialDelta(x, best);
            st.s2 = x[0];
            st.s1 = x[1];
            data.push_back(static_cast<uint8_t>(best));
        }
        for (int c = 0; c < ch; ++c) Put16(data, static_cast<uint16_t>(states[c].delta));
        for (int c = 0; c < ch; ++c) Put16(data, static_cast<uint16_t>(states[c].s1));
        for (int c = 0; c < ch; ++c) Put16(data, static_cast<uint16_t>(states[c].s2));
        // The nibbles, high first, channels interleaved.
        bool high = true;
        for (int i = 2; i < samplesPerBlock; ++i) {
            size_t f = first + static_cast<size_t>(i);
            for (int c = 0; c < ch; ++c) {
                int sample = f < frames ? sound.samples[f * ch + c] : 0;
                int code = states[c].Encode(sample);
                if (high) {
                    data.push_back(static_cast<uint8_t>(code << 4));
                } else {
                    data.back() |= static_cast<uint8_t>(code);
                }
                high = !high;
            }
        }
    }

    std::vector<uint8_t> fmt;
    Put16(fmt, 2);
    Put16(fmt, static_cast<uint32_t>(ch));
    Put32(fmt, static_cast<uint32_t>(sound.rate));
    Put32(fmt, static_cast<uint32_t>(static_cast<int64_t>(sound.rate) * blockAlign / samplesPerBlock));
    Put16(fmt, static_cast<uint32_t>(blockAlign));
    Put16(fmt, 4);
    Put16(fmt, 32);
    Put16(fmt, static_cast<uint32_t>(samplesPerBlock));
    Put16(fmt, 7);
    for (const auto& pair : kAdpcmCoef) {
        Put16(fmt, static_cast<uint16_t>(pair[0]));
        Put16(fmt, static_cast<uint16_t>(pair[1]));
    }
    // "fact": the number of frames, without the padding of the last block.
    std::vector<uint8_t> fact;
    PutTag(fact, "fact");
    Put32(fact, 4);
    Put32(fact, static_cast<uint32_t>(frames));
    return MakeWave(fmt, data.data(), data.size(), fact);
}

// ---- sounds.txt

namespace {

constexpr int kVoiceArchiveCount = 37;

// The music numbers whose pieces have a loop part ("MUS\%sM%03dL.ogg"), played after the first pass: the
// engine's own table.
bool MusicHasLoopPart(int n) {
    return n >= 0 && n < static_cast<int>(sizeof BGM_LOOP_PART_TABLE) && BGM_LOOP_PART_TABLE[n] != 0;
}

struct Word {
    std::string text;
    bool quoted = false;
};

bool SplitWords(const std::string& line, std::vector<Word>& words, std::string& why) {
    words.clear();
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                why = "unterminated string";
                return false;
            }
            words.push_back({line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                ++i;
            words.push_back({line.substr(start, i - start), false});
        }
    }
    return true;
}

bool ToNumber(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(*value);
}

bool ToInt(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// ---- Synthesis

enum class Wave { Sine, Square, Triangle };

double WaveAt(Wave wave, double phase) {
    double s = std::sin(phase);
    switch (wave) {
        case Wave::Square:
            return s >= 0 ? 0.6 : -0.6;
        case Wave::Triangle:
            return 2.0 / kPi * std::asin(s);
        default:
            return s;
    }
}

// A linear rise over `attack` seconds and fall over the last `release` seconds of a span.
double Envelope(double t, double length, double attack, double release) {
    double e = 1.0;
    if (attack > 0 && t < attack) e = t / attack;
    if (release > 0 && t > length - release) e = std::min(e, std::max(0.0, (length - t) / release));
    return e;
}

// A note name ("C4", "F#3", "Bb5") as a frequency; false when it is not one.
bool NoteFrequency(const std::string& name, double* hz) {
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (name.size() < 2) return false;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'G') return false;
    int semitone = kSemitones[letter - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++semitone;
        ++i;
    } else if (name[i] == 'b') {
        --semitone;
        ++i;
    }
    long octave = 0;
    if (i >= name.size() || !ToInt(name.substr(i), &octave) || octave < 0 || octave > 8) return false;
    int midi = static_cast<int>((octave + 1) * 12 + semitone);
    *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

// A token with an optional ":LENGTH" behind it (in beats or syllables); 1 when none is given.
bool SplitLength(const std::string& token, std::string* name, double* length) {
    size_t colon = token.find(':');
    *name = token.substr(0, colon);
    *length = 1.0;
    if (colon == std::string::npos) return true;
    return ToNumber(token.substr(colon + 1), length) && *length > 0 && *length <= 64;
}

// A melody: parallel lines separated by '|', each a list of notes and rests ("-") with lengths in beats,
// mixed into one mono sound.
bool SynthesizeMelody(const std::string& notes, double bpm, Wave wave, int rate, std::vector<double>& mix,
                      std::string& why) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t bar = notes.find('|', start);
        lines.push_back(notes.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    const double beat = 60.0 / bpm;
    // Music, an effect and a voice may sound at once; each stays well below the full level.
    const double amplitude = 0.5 / static_cast<double>(lines.size());
    mix.clear();
    for (const std::string& line : lines) {
        std::vector<Word> tokens;
        if (!SplitWords(line, tokens, why)) return false;
        if (tokens.empty()) {
            why = "a melody line without notes";
            return false;
        }
        size_t at = 0;
        for (const Word& token : tokens) {
            std::string name;
            double beats = 0, hz = 0;
            if (!SplitLength(token.text, &name, &beats)) {
                why = "bad note length: " + token.text;
                return false;
            }
            bool rest = name == "-";
            if (!rest && !NoteFrequency(name, &hz)) {
                why = "not a note: " + token.text;
                return false;
            }
            double seconds = beats * beat;
            size_t count = static_cast<size_t>(std::lround(seconds * rate));
            if (mix.size() < at + count) mix.resize(at + count, 0.0);
            for (size_t i = 0; !rest && i < count; ++i) {
                double t = static_cast<double>(i) / rate;
                double release = std::min(0.04, seconds * 0.3);
                mix[at + i] +=
                    amplitude * Envelope(t, seconds, 0.005, release) * WaveAt(wave, 2 * kPi * hz * t);
            }
            at += count;
        }
    }
    return true;
}

PcmSound ToPcm(const std::vector<double>& mono, int rate, int channels) {
    PcmSound sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.reserve(mono.size() * static_cast<size_t>(channels));
    for (double v : mono) {
        int16_t s = Clamp16(v * 32767.0);
        for (int c = 0; c < channels; ++c) sound.samples.push_back(s);
    }
    return sound;
}

// The first two formants of the five vowels and of the syllabic "n".
bool VowelFormants(char vowel, double* f1, double* f2) {
    static const struct {
        char vowel;
        double f1, f2;
    } kVowels[] = {{'a', 800, 1250}, {'i', 300, 2300}, {'u', 350, 1300},
                   {'e', 480, 1950}, {'o', 480, 850},  {'n', 250, 1700}};
    for (const auto& v : kVowels) {
        if (v.vowel == vowel) {
            *f1 = v.f1;
            *f2 = v.f2;
            return true;
        }
    }
    return false;
}

// A voice-like phrase: vowels ("a i u e o" and "n", each with an optional ":LENGTH" in syllables, "-" a
// pause) as a pulse of harmonics shaped by the vowel's formants, the pitch gliding down over each syllable
// and over the whole phrase.
bool SynthesizeVoice(const std::string& syllables, double pitch, int rate, std::vector<double>& out,
                     std::string& why) {
    constexpr double kSyllable = 0.16;
    constexpr double kEdge = 0.05;  // silence before and after
    std::vector<Word> tokens;
    if (!SplitWords(syllables, tokens, why)) return false;
    struct Part {
        char vowel;
        double seconds;
    };
    std::vector<Part> parts;
    double total = 0;
    for (const Word& token : tokens) {
        std::string name;
        double length = 0, f1 = 0, f2 = 0;
        if (!SplitLength(token.text, &name, &length) || name.size() != 1 ||
            (name != "-" && !VowelFormants(name[0], &f1, &f2))) {
            why = "not a syllable: " + token.text;
            return false;
        }
        parts.push_back({name[0], length * kSyllable});
        total += length * kSyllable;
    }
    if (parts.empty()) {
        why = "a voice without syllables";
        return false;
    }
    out.assign(static_cast<size_t>(std::lround((total + 2 * kEdge) * rate)), 0.0);
    double phase = 0;
    double elapsed = 0;
    double lastF1 = 0, lastF2 = 0;
    size_t at = static_cast<size_t>(std::lround(kEdge * rate));
    for (const Part& part : parts) {
        size_t count = static_cast<size_t>(std::lround(part.seconds * rate));
        double f1 = 0, f2 = 0;
        if (part.vowel == '-') {
            at += count;
            elapsed += part.seconds;
            continue;
        }
        VowelFormants(part.vowel, &f1, &f2);
        if (lastF1 == 0) {
            lastF1 = f1;
            lastF2 = f2;
        }
        for (size_t i = 0; i < count && at + i < out.size(); ++i) {
            double t = static_cast<double>(i) / rate;
            double whole = (elapsed + t) / total;
            double f0 = pitch * (1.0 - 0.2 * whole) * (1.0 - 0.08 * t / part.seconds);
            // The formants move from the last vowel's over the first 40 ms.
            double glide = std::min(1.0, t / 0.04);
            double g1 = lastF1 + (f1 - lastF1) * glide;
            double g2 = lastF2 + (f2 - lastF2) * glide;
            phase += 2 * kPi * f0 / rate;
            double v = 0;
            for (int k = 1; k * f0 < std::min(4000.0, rate / 2.0 - 200); ++k) {
                double f = k * f0;
                double d1 = (f - g1) / 110.0, d2 = (f - g2) / 150.0, d3 = (f - 2600.0) / 200.0;
                double weight = 1.0 / (1 + d1 * d1) + 0.6 / (1 + d2 * d2) + 0.2 / (1 + d3 * d3) + 0.02;
                v += weight / std::sqrt(static_cast<double>(k)) * std::sin(k * phase);
            }
            out[at + i] = v * Envelope(t, part.seconds, 0.025, 0.04);
        }
        lastF1 = f1;
        lastF2 = f2;
        at += count;
        elapsed += part.seconds;
    }
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::abs(v));
    if (peak > 0)
        for (double& v : out) v *= 0.6 / peak;
    return true;
}

// ---- The builder

struct VoiceArchiveBuild {
    std::string path;  // as "VOICE.LST" names it
    std::vector<uint8_t> data;
};

class SoundBuilder {
  public:
    SoundBuilder(const std::string& outDir, const std::string& prefix) : m_outDir(outDir), m_prefix(prefix) {}

    bool Run(const std::string& source, std::string& error) {
        for (const char* sub : {"", "/MUS", "/SND", "/VOICES"}) mkdir((m_outDir + sub).c_str(), 0755);
        std::istringstream in(source);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (!Line(line)) {
                error = "line " + std::to_string(number) + ": " + m_error;
                return false;
            }
        }
        if (!WriteFormatTemplates(m_outDir, &m_error) || !Finish()) {
            error = m_error;
            return false;
        }
        return true;
    }

  private:
    bool Fail(const std::string& why) {
        m_error = why;
        return false;
    }

    // Splits "key=value" options off the end of the words.
    bool Options(std::vector<Word>& words, size_t first, const std::vector<std::string>& allowed) {
        m_options.clear();
        while (words.size() > first && !words.back().quoted &&
               words.back().text.find('=') != std::string::npos) {
            const std::string& text = words.back().text;
            size_t equals = text.find('=');
            std::string key = text.substr(0, equals);
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
                return Fail("unknown option: " + text);
            m_options[key] = text.substr(equals + 1);
            words.pop_back();
        }
        return true;
    }
    bool Option(const std::string& key, double low, double high, double* value) {
        auto it = m_options.find(key);
        if (it == m_options.end()) return true;
        if (!ToNumber(it->second, value) || *value < low || *value > high)
            return Fail("bad value of " + key + ": " + it->second);
        return true;
    }
    // The sample rate and channel count options; only rates with format templates are taken.
    bool Format(int* rate, int* channels) {
        double r = 22050, c = 1;
        if (!Option("rate", 0, 1e6, &r) || !Option("channels", 1, 2, &c)) return false;
        if (r != 11025 && r != 22050 && r != 44100 && r != 48000)
            return Fail("the rate must be 11025, 22050, 44100 or 48000");
        if (c != 1 && c != 2) return Fail("channels must be 1 or 2");
        *rate = static_cast<int>(r);
        *channels = static_cast<int>(c);
        return true;
    }
    bool Number(const Word& word, double low, double high, double* value) {
        if (word.quoted || !ToNumber(word.text, value)) return Fail("not a number: " + word.text);
        if (*value < low || *value > high) return Fail("out of range: " + word.text);
        return true;
    }
    bool Write(const std::string& relative, const std::vector<uint8_t>& data) {
        if (!WriteBinaryFile(m_outDir + "/" + relative, data.data(), data.size()))
            return Fail("cannot write " + relative);
        return true;
    }
    std::string NumberedName(const char* format, int n) {
        char name[300];
        std::snprintf(name, sizeof name, format, m_prefix.c_str(), n);
        return name;
    }

    bool Line(const std::string& line) {
        std::vector<Word> words;
        if (!SplitWords(line, words, m_error)) return false;
        if (words.empty()) return true;
        if (words[0].quoted) return Fail("a line starts with a command");
        const std::string& head = words[0].text;
        if (head == "music") return Music(words);
        if (head == "effect") return Effect(words);
        if (head == "voices") return Voices(words);
        if (head == "voice") return Voice(words);
        return Fail("unknown command: " + head);
    }

    // music N melody "NOTES" BPM WAVE [loop "NOTES"] [rate= channels= quality=]
    bool Music(std::vector<Word>& words) {
        if (!Options(words, 1, {"rate", "channels", "quality"})) return false;
        if (words.size() != 6 && words.size() != 8)
            return Fail("music N melody \"NOTES\" BPM WAVE [loop \"NOTES\"]");
        double n = 0, bpm = 0, quality = 0.2;
        int rate = 0, channels = 0;
        if (!Number(words[1], 1, 999, &n) || !Number(words[4], 20, 400, &bpm) || !Format(&rate, &channels) ||
            !Option("quality", -0.1, 1, &quality))
            return false;
        if (words[2].text != "melody" || !words[3].quoted) return Fail("music N melody \"NOTES\" ...");
        Wave wave = Wave::Sine;
        if (words[5].text == "square") {
            wave = Wave::Square;
        } else if (words[5].text == "triangle") {
            wave = Wave::Triangle;
        } else if (words[5].text != "sine") {
            return Fail("the wave is sine, square or triangle: " + words[5].text);
        }
        int number = static_cast<int>(n);
        bool loop = words.size() == 8;
        if (loop && (words[6].text != "loop" || !words[7].quoted)) return Fail("loop \"NOTES\" expected");
        // The engine plays a loop part exactly for the music numbers of its table.
        if (loop && !MusicHasLoopPart(number))
            return Fail("music " + std::to_string(number) + " has no loop part in the engine");
        if (!loop && MusicHasLoopPart(number))
            return Fail("music " + std::to_string(number) + " is played with a loop part: give one");
        std::string name = NumberedName("MUS/%sM%03d.ogg", number);
        if (!MusicPart(words[3].text, bpm, wave, rate, channels, static_cast<float>(quality), name))
            return false;
        if (loop) {
            std::string loopName = NumberedName("MUS/%sM%03dL.ogg", number);
            if (!MusicPart(words[7].text, bpm, wave, rate, channels, static_cast<float>(quality), loopName))
                return false;
        }
        return true;
    }
    bool MusicPart(const std::string& notes, double bpm, Wave wave, int rate, int channels, float quality,
                   const std::string& name) {
        std::vector<double> mix;
        if (!SynthesizeMelody(notes, bpm, wave, rate, mix, m_error)) return false;
        std::vector<uint8_t> ogg;
        std::string why;
        if (!MakeOggVorbis(ToPcm(mix, rate, channels), quality, ogg, &why)) return Fail(name + ": " + why);
        return Write(name, ogg);
    }

    // effect N [adpcm] tone HZ SECONDS | chirp FROM TO SECONDS | noise SECONDS [rate= channels= bits= block=]
    bool Effect(std::vector<Word>& words) {
        if (!Options(words, 1, {"rate", "channels", "bits", "block"})) return false;
        double n = 0;
        int rate = 0, channels = 0;
        if (words.size() < 3) return Fail("effect N [adpcm] KIND ...");
        if (!Number(words[1], 1, 999, &n) || !Format(&rate, &channels)) return false;
        size_t at = 2;
        bool adpcm = words[at].text == "adpcm";
        if (adpcm) ++at;
        if (at >= words.size()) return Fail("effect N [adpcm] KIND ...");
        const std::string kind = words[at++].text;
        size_t argc = words.size() - at;
        double a = 0, b = 0, seconds = 0;
        std::vector<double> mono;
        if (kind == "tone" && argc == 2) {
            if (!Number(words[at], 20, 20000, &a) || !Number(words[at + 1], 0.001, 30, &seconds))
                return false;
            mono.resize(static_cast<size_t>(std::lround(seconds * rate)));
            for (size_t i = 0; i < mono.size(); ++i) {
                double t = static_cast<double>(i) / rate;
                mono[i] = 0.4 * Envelope(t, seconds, 0.005, 0.02) * std::sin(2 * kPi * a * t);
            }
        } else if (kind == "chirp" && argc == 3) {
            if (!Number(words[at], 20, 20000, &a) || !Number(words[at + 1], 20, 20000, &b) ||
                !Number(words[at + 2], 0.001, 30, &seconds))
                return false;
            // The frequency glides from the first to the second (evenly in pitch) and the sound dies away.
            mono.resize(static_cast<size_t>(std::lround(seconds * rate)));
            double phase = 0;
            for (size_t i = 0; i < mono.size(); ++i) {
                double t = static_cast<double>(i) / rate;
                double hz = a * std::pow(b / a, t / seconds);
                phase += 2 * kPi * hz / rate;
                mono[i] = 0.4 * Envelope(t, seconds, 0.005, seconds) * std::sin(phase);
            }
        } else if (kind == "noise" && argc == 1) {
            if (!Number(words[at], 0.001, 30, &seconds)) return false;
            mono.resize(static_cast<size_t>(std::lround(seconds * rate)));
            uint32_t seed = 12345;
            for (size_t i = 0; i < mono.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                double t = static_cast<double>(i) / rate;
                double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
                mono[i] = 0.35 * Envelope(t, seconds, 0.002, seconds) * white;
            }
        } else {
            return Fail("the effect is tone HZ SECONDS, chirp FROM TO SECONDS or noise SECONDS");
        }
        PcmSound sound = ToPcm(mono, rate, channels);
        std::vector<uint8_t> file;
        if (adpcm) {
            if (m_options.count("bits")) return Fail("an MS-ADPCM effect takes no bits=");
            double block = 256.0 * channels;
            if (!Option("block", 7.0 * channels + 1, 0xffff, &block)) return false;
            file = MakeMsAdpcmWav(sound, static_cast<int>(block));
            if (file.empty()) return Fail("bad block size");
        } else {
            if (m_options.count("block")) return Fail("a PCM effect takes no block=");
            double bits = 16;
            if (!Option("bits", 8, 16, &bits)) return false;
            if (bits != 8 && bits != 16) return Fail("bits must be 8 or 16");
            file = MakePcmWav(sound, static_cast<int>(bits));
        }
        return Write(NumberedName("SND/%sW%03d.wav", static_cast<int>(n)), file);
    }

    // voices INDEX "PATH": the archive that the following voices go into.
    bool Voices(std::vector<Word>& words) {
        double index = 0;
        if (words.size() != 3 || !words[2].quoted) return Fail("voices INDEX \"PATH\"");
        if (!Number(words[1], 0, kVoiceArchiveCount - 1, &index)) return false;
        const std::string& path = words[2].text;
        bool plain = !path.empty() && path[0] != '\\' && path[0] != '/' &&
                     path.find(':') == std::string::npos && path.find("..") == std::string::npos;
        for (char c : path) plain = plain && c >= 0x20 && c < 0x7f;
        if (!plain) return Fail("the archive path must be a plain relative name: " + path);
        int i = static_cast<int>(index);
        if (m_archives.count(i)) return Fail("archive " + std::to_string(i) + " is given twice");
        m_archives[i].path = path;
        m_current = i;
        return true;
    }

    // voice NAME "SYLLABLES" [pitch= at= rate= channels= quality=]
    bool Voice(std::vector<Word>& words) {
        if (!Options(words, 1, {"pitch", "at", "rate", "channels", "quality"})) return false;
        if (m_current < 0) return Fail("a voice comes after a voices line");
        if (words.size() != 3 || words[1].quoted || !words[2].quoted) return Fail("voice NAME \"SYLLABLES\"");
        const std::string& name = words[1].text;
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                return Fail("a voice name is a word: " + name);
        for (const Listed& listed : m_listing)
            if (listed.name == name) return Fail("voice " + name + " is given twice");
        double pitch = 220, at = -1, quality = 0.1;
        int rate = 0, channels = 0;
        if (!Option("pitch", 50, 1000, &pitch) || !Option("at", 0, 0x7fffffff, &at) ||
            !Format(&rate, &channels) || !Option("quality", -0.1, 1, &quality))
            return false;
        std::vector<double> mono;
        if (!SynthesizeVoice(words[2].text, pitch, rate, mono, m_error)) return false;
        std::vector<uint8_t> ogg;
        std::string why;
        if (!MakeOggVorbis(ToPcm(mono, rate, channels), static_cast<float>(quality), ogg, &why))
            return Fail("voice " + name + ": " + why);
        // An entry goes behind the last one, or at the offset given; the gap before it holds zeros.
        std::vector<uint8_t>& archive = m_archives[m_current].data;
        if (at >= 0) {
            if (static_cast<size_t>(at) < archive.size())
                return Fail("voice " + name + " at " + std::to_string(static_cast<long>(at)) +
                            " overlaps the entry before it, which ends at " + std::to_string(archive.size()));
            archive.resize(static_cast<size_t>(at), 0);
        }
        std::vector<uint32_t> offsets;
        std::vector<uint8_t> entry = MakeVoiceArchive({ogg}, &offsets);
        m_listing.push_back(
            {name, m_current, static_cast<uint32_t>(archive.size()), static_cast<uint32_t>(ogg.size())});
        archive.insert(archive.end(), entry.begin(), entry.end());
        return true;
    }

    // Writes the voice archives, "VOICE.LST" and the listing "voices.txt".
    bool Finish() {
        if (m_archives.empty()) return true;
        std::string list;
        int last = m_archives.rbegin()->first;
        for (int i = 0; i <= last; ++i) {
            auto it = m_archives.find(i);
            if (it != m_archives.end()) {
                std::string relative = it->second.path;
                std::replace(relative.begin(), relative.end(), '\\', '/');
                for (size_t slash = relative.find('/'); slash != std::string::npos;
                     slash = relative.find('/', slash + 1))
                    mkdir((m_outDir + "/" + relative.substr(0, slash)).c_str(), 0755);
                if (!Write(relative, it->second.data)) return false;
                list += it->second.path;
            }
            list += "\r\n";
        }
        if (!Write("VOICE.LST", std::vector<uint8_t>(list.begin(), list.end()))) return false;
        std::string listing = "# voice archive offset length\n";
        for (const Listed& v : m_listing)
            listing += v.name + " " + std::to_string(v.archive) + " " + std::to_string(v.offset) + " " +
                       std::to_string(v.length) + "\n";
        return Write("voices.txt", std::vector<uint8_t>(listing.begin(), listing.end()));
    }

    struct Listed {
        std::string name;
        int archive;
        uint32_t offset;
        uint32_t length;
    };

    std::string m_outDir;
    std::string m_prefix;
    std::string m_error;
    std::map<std::string, std::string> m_options;
    std::map<int, VoiceArchiveBuild> m_archives;
    int m_current = -1;
    std::vector<Listed> m_listing;
};

}  // namespace

bool BuildSounds(const std::string& source, const std::string& outDir, const std::string& prefix,
                 std::string* error) {
    SoundBuilder builder(outDir, prefix);
    std::string why;
    if (builder.Run(source, why)) return true;
    if (error) *error = why;
    return false;
}

bool BuildSounds(const std::string& source, const std::string& outDir, std::string* error) {
    return BuildSounds(source, outDir, std::string(), error);
}
