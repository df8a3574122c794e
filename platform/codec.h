// Conversion of MS-ADPCM to 16-bit PCM, in place of the Audio Compression Manager. The decoder is
// libavcodec's, one per open stream, fed a block at a time. It rounds the prediction toward zero where
// some other decoders (sox's among them) round it down, so within a block its samples stray from theirs
// by an amount that depends on the signal; each block starts afresh from its headers, so the difference
// never carries into the next.
//
// A stream is opened from the bytes of a source "fmt " chunk, which must describe standard MS-ADPCM: 1 or 2
// channels, a block alignment that holds the block headers, samples per block that match the alignment,
// and the seven standard coefficient pairs. Conversion goes block by block; with
// ACM_STREAMCONVERTF_BLOCKALIGN only whole blocks are taken, without it (or with ACM_STREAMCONVERTF_END) a
// short last block is decoded as far as it goes. A block the decoder fails on ends a conversion: it reports
// the blocks before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio.h"

namespace plat {

constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
constexpr uint32_t ACM_STREAMCONVERTF_START = 0x10;
constexpr uint32_t ACM_STREAMCONVERTF_END = 0x20;

struct AcmStreamHeader {
    uint8_t* source = nullptr;
    uint32_t sourceLength = 0;
    uint32_t sourceLengthUsed = 0;
    uint8_t* destination = nullptr;
    uint32_t destinationLength = 0;
    uint32_t destinationLengthUsed = 0;
    bool prepared = false;
};

class AcmStream;

// A version number that is never 0.
uint32_t AcmGetVersion();
// The largest format size of the PCM tag (the size of its format block).
uint32_t AcmLargestPcmFormatSize();
// The 16-bit PCM format with the source's channels and rate; false for a source that is not MS-ADPCM.
bool AcmSuggestPcm(const uint8_t* sourceFmt, size_t sourceFmtSize, WaveFormatEx* pcm);
// Null when the source is not standard MS-ADPCM or the target is not its 16-bit PCM.
AcmStream* AcmStreamOpen(const uint8_t* sourceFmt, size_t sourceFmtSize, const WaveFormatEx& pcm);
// The PCM bytes that `sourceBytes` of source give at most.
bool AcmStreamSize(AcmStream* stream, uint32_t sourceBytes, uint32_t* destinationBytes);
bool AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* header);
// Converts as many blocks as the source holds and the destination has room for; sets the two used lengths.
bool AcmStreamConvert(AcmStream* stream, AcmStreamHeader* header, uint32_t flags);
bool AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* header);
void AcmStreamClose(AcmStream* stream);

}  // namespace plat
