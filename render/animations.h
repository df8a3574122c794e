// The three operations that run their own timed frame loops instead of whole-frame redraws: the frame
// animation shown as the background, the background scroll and the credits roll.
#pragma once

#include <cstdint>

// The highest frame count of an animation: frames are named with three digits.
constexpr int MAX_ANIMATION_FRAMES = 1000;

// Shows the frames of "%s.IAF" of the name one after another as the front background, `frameMs` each;
// `cutKind` is the wait kind that may end it. Late frames are dropped, one record per late frame. The
// front background keeps the last frame shown, named "%s%03d" of the name and the frame's index.
void PlayIafAnimation(const char* name, int frames, int frameMs, int cutKind);

// Moves the front background from its position to the x and y of g_BackgroundRect in 2 x amount steps
// while the characters and a kept message window stay.
void ScrollBackground(int amount);

// The credits roll: a slideshow of pictures with fades behind three scrolling text panels, with voice
// cues and music, until the last line has scrolled in or the player clicks. Start and end times are whole
// seconds after the start; cue times are milliseconds after it.
void RunCreditsRoll(const char* const* lines, int lineCount, int scrollPeriod,
                    const char* const* pictureNames, int pictureCount, const int32_t* pictureStart,
                    const int32_t* pictureEnd, int cueCount, const int32_t* cueTimes,
                    const int32_t* cueVoices, const int32_t* cueArgs, int fadeStepPeriod, int music,
                    int loops);

// What a credits cue plays through: PlayVoice.
extern void (*g_CreditCueVoicePlayer)(int voice, int32_t argument);
