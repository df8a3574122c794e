// Character pictures: up to three stand on the background at five standard positions, slide in from or
// out to the sides or the bottom, fade, unfold and fold, and are re-arranged by their count.
#include <algorithm>
#include <cstring>
#include <utility>

#include "render/composition.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

// A slot counts as occupied when its picture has a non-empty name. Empty slots still hold a
// Picture object, so testing the pointer alone would not tell them apart.
bool Named(const Picture* p) { return p && p->m_header.name[0] != '\0'; }

// The character operations keep an end state that is already pending.
void StartCharacterEffect() {
    // State 12 makes RunCharacterSteps stop before its first frame, so an operation begun while
    // the application is inactive goes straight to its final arrangement.
    if (g_EffectState != 12) g_EffectState = g_AppActive ? 11 : 12;
}

struct Point {
    int x, y;
};

// A picture's start point for an entrance code and its end point for a destination code.
Point EntrancePoint(const Picture& p, int code) {
    // Code 0 is where the picture stands now. For 101, an offsetX of 40 and an imageWidth of 300
    // give x = -340, so that x + offsetX + imageWidth is 0. Codes 101 and 102 keep y, and 103
    // keeps x. Other codes, the position codes 1 to 5 included, give the origin and not the
    // current place.
    const ImageHeader& h = p.m_header;
    switch (code) {
        case 0: return {h.x, h.y};
        case 101: return {-(h.offsetX + h.imageWidth), h.y};
        case 102: return {h.offsetX + g_ClientWidth, h.y};
        case 103: return {h.x, h.offsetY + h.y + g_ClientHeight};
        default: return {0, 0};
    }
}

Point DestinationPoint(const Picture& p, int code) {
    // Position codes count from 1 and the table from 0, so code 3 reads entry 2. The height is
    // kept. Unlike in EntrancePoint, code 0 here means the origin and not "stay", so a picture
    // that is to move needs a real destination code.
    if (code >= 1 && code <= 5) return {g_CharacterPositions[code - 1], p.m_header.y};
    if (code == 101 || code == 102 || code == 103) return EntrancePoint(p, code);
    return {0, 0};
}

// The record's entrance and destination codes and fade flags of the call's slots 0, 1, 2.
void SlotCodes(const TransitionRecord& r, int entrance[3], int destination[3], int fadeBytes[3]) {
    // Slot 0 uses x and y, slot 1 width and height, slot 2 word6 and word7, as entrance and
    // destination. SetDestination writes the same three destination fields, so the two functions
    // must be changed together.
    entrance[0] = r.x, destination[0] = r.y;
    entrance[1] = r.width, destination[1] = r.height;
    entrance[2] = r.word6, destination[2] = r.word7;
    fadeBytes[0] = r.cutKind, fadeBytes[1] = r.byte37, fadeBytes[2] = r.byte38;
}

// The step's drawing of the background: moved from its start towards its place.
void DrawMovingBackground(Layer* background, Point start, int i, int n) {
    // With i below n the place is never quite reached: from 100 towards 0 in 20 steps, the last
    // step (i = 19) gives 100 - 95 = 5. FinishCharacterOperation sets the exact place afterwards.
    if (start.x != g_BackgroundRect.x || start.y != g_BackgroundRect.y)
        background->SetPosition(start.x - (start.x - g_BackgroundRect.x) * i / n,
                                start.y - (start.y - g_BackgroundRect.y) * i / n);
    background->Draw(g_Device);
}


// The steps of a character operation: N = 2 x time, ended early by state 12 or the skip test; each step
// moves the background from where it stood, draws the pictures, the kept message window, and waits.
template <typename DrawPictures>
void RunCharacterSteps(SceneRenderer* r, int time, DrawPictures drawPictures) {
    // The music ramp advances with the same i and steps as the pictures, so a skipped operation
    // cuts it short too. FinishBgmFade is called later, from FinishCharacterOperation.
    BgmRamp ramp;
    ramp.Start();
    // Taken once before the loop, because each step interpolates from the original place. Reading
    // the header again inside the loop would compound the movement.
    Point backgroundStart = {r->FrontBackground()->m_header.x, r->FrontBackground()->m_header.y};
    // A time of 0 gives no steps, so nothing is divided by zero and no frame is drawn here. The
    // callers set end positions and slots after this function for that reason.
    int steps = 2 * time;
    for (int i = 0; i < steps; ++i) {
        if (g_EffectState == 12 || IsTransitionSkipped()) break;
        ramp.Step(i, steps);
        WaitForDeadline(0, g_TransitionTime / 2);
        r->BeginFrame();
        // The background goes first because the pictures and then the message window are painted
        // over it.
        DrawMovingBackground(r->FrontBackground(), backgroundStart, i, steps);
        drawPictures(i, steps);
        r->DrawKeptMessageWindow();
        r->EndFrame();
        WaitForDeadline(1, 0);
    }
    // Cleared after a full run and after an early end alike. A follow-up ShowCharacters call then
    // chooses 11 or 12 afresh instead of inheriting the end state of the operation before it.
    g_EffectState = 0;
}

// The end of every character operation: slots in order, the background in place, the frame drawn.
void FinishCharacterOperation(SceneRenderer* r) {
    // This sorts by x, so end positions must be set and new pictures swapped into the front slots
    // before this function is called. The re-arrangement in ShowCharacters relies on the resulting
    // slot order.
    r->NormaliseCharacterSlots();
    r->FrontBackground()->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
    RedrawScreen();
    FinishBgmFade();
}

// Pointers sorted by z order. A picture moves ahead of another only when its key is strictly before the
// other's, so equal keys keep their slot order however many pictures share them.
void SortByZ(Picture** list, int n, bool largestFirst) {
    // An insertion sort, enough for the six pointers at most that are passed here. Keys 4, 1, 2
    // become 4, 2, 1 with largestFirst and 1, 2, 4 without it.
    for (int i = 1; i < n; ++i) {
        Picture* p = list[i];
        int j = i;
        for (; j > 0 && (largestFirst ? p->m_zOrder > list[j - 1]->m_zOrder : p->m_zOrder < list[j - 1]->m_zOrder);
             --j)
            list[j] = list[j - 1];
        list[j] = p;
    }
}

TransitionRecord Rearrangement(int time) {
    // The braces clear the fields not set below, including the fade flags and byte40. With byte40
    // at 0 the nested ShowCharacters call does not re-arrange again, which keeps the recursion one
    // level deep. The destinations must still be filled in, since destination 0 means the origin.
    TransitionRecord record{};
    record.time = time;
    record.x = record.width = record.word6 = 0;
    return record;
}

void SetDestination(TransitionRecord& record, int k, int code) {
    // Here k is the position of the name in the ShowCharacters call, not a front slot. A k outside
    // 0 to 2 changes nothing.
    if (k == 0) record.y = code;
    if (k == 1) record.height = code;
    if (k == 2) record.word7 = code;
}


}  // namespace

// Compares the full stored name, case included, and returns the first match. Pass null and not an
// empty string for "no name", because an empty string equals the name of an empty slot.
Picture* SceneRenderer::FindFrontCharacter(const char* name) {
    if (!name) return nullptr;
    for (int s = 0; s < 3; ++s)
        if (std::strcmp(FrontCharacter(s)->m_header.name, name) == 0) return FrontCharacter(s);
    return nullptr;
}

void SceneRenderer::SetCharacterPosition(int index, int value) {
    // An index outside 0 to 4 is ignored without an error.
    if (index >= 0 && index < 5) m_characterPositions[index] = value;
}

void SceneRenderer::NormaliseCharacterSlots() {
    // Pointers are exchanged, not pictures. Empty slots keep their place: x values 500, empty, 100
    // become 100, empty, 500. The scene record is not reordered along with them, which is why
    // RecordScene finds its entries by base name.
    Picture** slots = m_pictureFrontBack[0].characters;
    for (int j = 0; j < 2; ++j)
        for (int k = j + 1; k < 3; ++k)
            if (Named(slots[j]) && Named(slots[k]) && slots[k]->m_header.x < slots[j]->m_header.x)
                std::swap(slots[j], slots[k]);
    Picture* list[3];
    int n = 0;
    for (int s = 0; s < 3; ++s)
        if (Named(slots[s])) list[n++] = slots[s];
    // Z values are closed up to 1..n without changing the stacking. This undoes the +3 given to
    // pictures pushed behind new ones: 4, 1, 2 become 3, 1, 2.
    SortByZ(list, n, false);
    for (int i = 0; i < n; ++i) list[i]->m_zOrder = i + 1;
}

void SceneRenderer::RecordScene() {
    // The effects are collected for all three slots before the second loop writes any entry.
    // Pictures may have changed slots since the last recording, so writing at once could destroy
    // an effect that a later slot still needs.
    char kept[3][33];
    for (int s = 0; s < 3; ++s) {
        CopyStringBounded(kept[s], sizeof kept[s], "NULL");
        Picture* p = FrontCharacter(s);
        if (!Named(p)) continue;
        const char* base = LastPathComponent(p->m_header.name);
        for (int e = 0; e < 3; ++e)
            if (std::strcmp(g_SceneRecord[e].baseName, base) == 0) {
                CopyStringBounded(kept[s], sizeof kept[s], g_SceneRecord[e].appliedEffect);
                break;
            }
    }
    // Empty slots take order numbers downwards from 3. With z values already normalised to 1..n
    // the three numbers stay distinct: one character with z 1 leaves 3 and 2 for the empty
    // entries.
    int empty = 0, shown = 0, only = -1;
    for (int s = 0; s < 3; ++s) {
        SceneRecordEntry& entry = g_SceneRecord[s];
        Picture* p = FrontCharacter(s);
        if (!Named(p)) {
            CopyStringBounded(entry.baseName, sizeof entry.baseName, "NULL");
            CopyStringBounded(entry.appliedEffect, sizeof entry.appliedEffect, "NULL");
            entry.order[0] = static_cast<uint8_t>(3 - empty++);
            continue;
        }
        CopyStringBounded(entry.baseName, sizeof entry.baseName, LastPathComponent(p->m_header.name));
        CopyStringBounded(entry.path, sizeof entry.path, p->m_header.name);
        entry.order[0] = static_cast<uint8_t>(p->m_zOrder);
        CopyStringBounded(entry.appliedEffect, sizeof entry.appliedEffect, kept[s]);
        ++shown;
        only = s;
    }
    // A single character is always recorded in the centre entry.
    if (shown == 1 && only != 1) std::swap(g_SceneRecord[only], g_SceneRecord[1]);
    g_EffectState = 0;
}

// Names already standing are moved. Others are loaded into back slots, animated from there and
// swapped into free front slots at the end. A null name leaves its place in the call unused.
int SceneRenderer::ShowCharacters(const char* name0, const char* name1, const char* name2, TransitionRecord* record) {
    const char* names[3] = {name0, name1, name2};
    int entrance[3], destination[3], fadeBytes[3];
    SlotCodes(*record, entrance, destination, fadeBytes);
    StartCharacterEffect();
    int fade[3];
    for (int k = 0; k < 3; ++k) {
        fade[k] = 0;
        // A fade needs both the flag and a side or bottom code. Entrance 101 with destination 3
        // fades in (1), entrance 0 with destination 102 fades out (-1), and a move from 0 to 3
        // stays opaque.
        if (fadeBytes[k] && (entrance[k] >= 100 || destination[k] >= 100)) fade[k] = destination[k] < 100 ? 1 : -1;
    }
    Picture* given[3] = {};
    Point start[3] = {}, end[3] = {};
    Picture* removals[6] = {};
    int removalCount = 0;
    // What a new picture's slot brings into the scene record when it moves to the front.
    char rememberedBase[3][16] = {}, rememberedEffect[3][33] = {};
    for (int k = 0; k < 3; ++k) {
        if (!names[k]) continue;
        Picture* picture = FindFrontCharacter(names[k]);
        if (picture) {
            // The first name gets the smallest z. The drawing list runs from the largest z down,
            // so that picture is drawn last, over the others.
            picture->m_zOrder = k + 1;
        } else {
            int t = 0;
            while (t < 3 && Named(BackCharacter(t))) ++t;
            if (t == 3) continue;  // no free back slot: the name is left out
            picture = BackCharacter(t);
            int code = destination[k];
            int x = 0;
            if (code == 0 || code == 3) x = g_CharacterPositions[2];
            else if (code >= 1 && code <= 5) x = g_CharacterPositions[code - 1];
            else if (code == 101) x = -g_ClientWidth;
            else if (code == 102) x = g_ClientWidth;
            // Loading works on a copy, since g_SceneRecord[t] may still describe a character on
            // screen. The base name and effect are written to the record when the new picture
            // takes a front slot.
            SceneRecordEntry entry = g_SceneRecord[t];
            LoadSceneImage(names[k], k, &entry);
            CopyStringBounded(rememberedEffect[t], sizeof rememberedEffect[t], entry.appliedEffect);
            CopyStringBounded(rememberedBase[t], sizeof rememberedBase[t], LastPathComponent(names[k]));
            const CloseUpLayout& layout = CLOSE_UP_LAYOUT[FindCloseUpLayout(LastPathComponent(names[k]))];
            m_currentImage.x = layout.x;
            m_currentImage.y = layout.y;
            picture->LoadNamed(g_Device, names[k], m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, x, 0, layout.x, layout.y);
            picture->m_zOrder = k + 1;
        }
        // Pictures that leave are reset after the animation, because they must stay drawable until
        // its last step.
        if (destination[k] > 100) removals[removalCount++] = picture;
        given[k] = picture;
        // Computed after loading, because both points depend on the picture's own header values.
        start[k] = EntrancePoint(*picture, entrance[k]);
        end[k] = DestinationPoint(*picture, destination[k]);
    }
    // Characters entering or leaving by the same side travel together, keeping their spacing. Both
    // shifts are measured on the points before either is applied.
    Point fromStart[3] = {start[0], start[1], start[2]}, fromEnd[3] = {end[0], end[1], end[2]};
    for (int side : {101, 102}) {
        // Entering pictures are spaced by their end points. Two that enter by 101 for x 100 and
        // 500 have the extreme 500, so the first starts 400 further left and the second is not
        // shifted. For 102 the smallest x is the extreme and the shift goes right. Leaving
        // pictures are spaced by their start points in the same way.
        auto shiftGroup = [&](const int codes[3], const Point reference[3], Point moved[3]) {
            int members = 0, extreme = 0;
            for (int k = 0; k < 3; ++k) {
                if (!given[k] || codes[k] != side) continue;
                int x = reference[k].x;
                extreme = members == 0 ? x : side == 101 ? std::max(extreme, x) : std::min(extreme, x);
                ++members;
            }
            if (members < 2) return;
            for (int k = 0; k < 3; ++k)
                if (given[k] && codes[k] == side) moved[k].x += reference[k].x - extreme;
        };
        shiftGroup(entrance, fromEnd, start);
        shiftGroup(destination, fromStart, end);
    }
    // The others step behind; the drawing list holds them and the given pictures, largest z first.
    Picture* list[6];
    int n = 0;
    for (int s = 0; s < 3; ++s) {
        Picture* p = FrontCharacter(s);
        // A standing picture that was also named is left out here, since it is added from the
        // given pictures below and would otherwise be drawn twice.
        if (!Named(p) || p == given[0] || p == given[1] || p == given[2]) continue;
        // The given pictures hold z 1 to 3, so adding 3 to a normalised z puts the rest at 4 to 6,
        // behind them.
        p->m_zOrder += 3;
        list[n++] = p;
    }
    for (int k = 0; k < 3 && given[k]; ++k) list[n++] = given[k];
    SortByZ(list, n, true);
    RunCharacterSteps(this, record->time, [&](int i, int steps) {
        for (int j = 0; j < n; ++j) {
            Picture* p = list[j];
            // Sorting loses the order of the call, so the picture's index is looked up again to
            // find its path and fade.
            int k = p == given[0] ? 0 : p == given[1] ? 1 : p == given[2] ? 2 : -1;
            if (k < 0) {
                p->DrawWithColour(g_Device, OPAQUE_WHITE);
                continue;
            }
            p->SetPosition(start[k].x + (end[k].x - start[k].x) * i / steps,
                           start[k].y + (end[k].y - start[k].y) * i / steps);
            // The level runs from 0 to 15: with 40 steps, i = 0 gives 0 and i = 39 gives 624 / 40
            // = 15. Fading out subtracts the same value from 15.
            uint32_t colour = fade[k] > 0   ? FadeAlpha(16 * i / steps)
                              : fade[k] < 0 ? FadeAlpha(15 - 16 * i / steps)
                                            : OPAQUE_WHITE;
            p->DrawWithColour(g_Device, colour);
        }
    });
    // The steps stop short of the end, and may have been skipped altogether, so the exact end
    // point is set here.
    for (int k = 0; k < 3; ++k)
        if (given[k]) given[k]->SetPosition(end[k].x, end[k].y);
    // The reset comes before the search for free slots, so a newcomer can take the slot of a
    // character that has just left.
    for (int i = 0; i < removalCount; ++i) removals[i]->Reset();
    for (int s = 0; s < 3; ++s) {
        if (Named(FrontCharacter(s))) continue;
        for (int t = 0; t < 3; ++t) {
            if (!Named(BackCharacter(t))) continue;
            FrontCharacter(s)->Reset();
            // A fade in stops at level 15 or earlier if skipped, so the full colour is restored
            // before the picture becomes a front one.
            BackCharacter(t)->SetColour(OPAQUE_WHITE);
            std::swap(m_pictureFrontBack[0].characters[s], m_pictureFrontBack[1].characters[t]);
            CopyStringBounded(g_SceneRecord[s].baseName, sizeof g_SceneRecord[s].baseName, rememberedBase[t]);
            CopyStringBounded(g_SceneRecord[s].appliedEffect, sizeof g_SceneRecord[s].appliedEffect,
                              rememberedEffect[t]);
            break;
        }
    }
    FinishCharacterOperation(this);
    if (record->byte40) {
        // Re-arranged by the count that stays.
        TransitionRecord again = Rearrangement(record->time / 2);
        Picture* shownList[3];
        int count = 0;
        for (int s = 0; s < 3; ++s)
            if (Named(FrontCharacter(s))) shownList[count++] = FrontCharacter(s);
        const int* p = g_CharacterPositions;
        // A lone character belongs at position 3. The comparison avoids a second animation when it
        // is already there.
        if (count == 1) {
            if (shownList[0]->m_header.x != p[2]) {
                again.y = 3;
                ShowCharacters(shownList[0]->m_header.name, nullptr, nullptr, &again);
            }
        } else if (count >= 2) {
            // The slots are in x order after the normalisation; the names go in z order.
            bool placed = count == 2 ? shownList[0]->m_header.x == p[1] && shownList[1]->m_header.x == p[3]
                                     : shownList[0]->m_header.x == p[0] && shownList[1]->m_header.x == p[2] &&
                                           shownList[2]->m_header.x == p[4];
            if (!placed) {
                // Position codes by rank from left to right: a pair stands at 2 and 4, three at 1,
                // 3 and 5.
                static const int TWO[2] = {2, 4}, THREE[3] = {1, 3, 5};
                Picture* byZ[3] = {shownList[0], shownList[1], count == 3 ? shownList[2] : nullptr};
                // ShowCharacters numbers z by argument order, so passing the names in z order
                // preserves the stacking. If the left picture has z 2 and the right one z 1, the
                // right one is passed first with code 4 and the left one second with code 2.
                SortByZ(byZ, count, false);
                const char* call[3] = {};
                for (int k = 0; k < count; ++k) {
                    int leftToRight = static_cast<int>(std::find(shownList, shownList + count, byZ[k]) - shownList);
                    call[k] = byZ[k]->m_header.name;
                    SetDestination(again, k, count == 2 ? TWO[leftToRight] : THREE[leftToRight]);
                }
                // The names are copied: the pictures' own names change under the call.
                char copies[3][260] = {};
                for (int k = 0; k < count; ++k) CopyStringBounded(copies[k], sizeof copies[k], call[k]);
                ShowCharacters(copies[0], copies[1], count == 3 ? copies[2] : nullptr, &again);
            }
        }
    }
    return 0;
}

// Brings the standing characters to the places for their count without changing their
// left-to-right order or stacking. It returns without drawing when there are none or they already
// stand correctly.
void SceneRenderer::ArrangeCharacters() {
    Picture* list[3];
    int count = 0;
    for (int s = 0; s < 3; ++s)
        if (Named(FrontCharacter(s))) list[count++] = FrontCharacter(s);
    if (count == 0) return;
    SortByZ(list, count, false);
    // Time 1 makes this a quick move of two steps.
    TransitionRecord record = Rearrangement(1);
    const int* p = g_CharacterPositions;
    auto x = [&](int i) { return list[i]->m_header.x; };
    if (count == 1) {
        if (x(0) == p[2]) return;
        record.y = 3;
    } else if (count == 2) {
        // The list is in z order, so which picture is on the left has to be worked out from x.
        bool firstLeft = x(0) < x(1);
        bool placed = firstLeft ? x(0) == p[1] && x(1) == p[3] : x(0) == p[3] && x(1) == p[1];
        if (placed) return;
        SetDestination(record, 0, firstLeft ? 2 : 4);
        SetDestination(record, 1, firstLeft ? 4 : 2);
    } else {
        // Holds list indices sorted by x. In z order, x values 500, 100, 300 give 1, 2, 0, so
        // list[1] goes to position 1, list[2] to 3 and list[0] to 5. On equal x the z order
        // decides.
        int order[3] = {0, 1, 2};
        std::stable_sort(order, order + 3, [&](int a, int b) { return x(a) < x(b); });
        if (x(order[0]) == p[0] && x(order[1]) == p[2] && x(order[2]) == p[4]) return;
        for (int rank = 0; rank < 3; ++rank) SetDestination(record, order[rank], 1 + 2 * rank);
    }
    char names[3][260] = {};
    for (int i = 0; i < count; ++i) CopyStringBounded(names[i], sizeof names[i], list[i]->m_header.name);
    ShowCharacters(names[0], count > 1 ? names[1] : nullptr, count > 2 ? names[2] : nullptr, &record);
}

int SceneRenderer::MakeRoomForCharacters(const char* const names[3], const int codes[3], TransitionRecord* record) {
    Picture* existing[3];
    int count = 0;
    for (int s = 0; s < 3; ++s)
        if (Named(FrontCharacter(s))) existing[count++] = FrontCharacter(s);
    // With all three slots taken there is no room to make, so positions and z values stay
    // untouched.
    if (count == 3) return 0;
    if (count == 2 && existing[1]->m_zOrder > existing[0]->m_zOrder) std::swap(existing[0], existing[1]);
    int fresh = 0;
    for (int k = 0; k < 3; ++k)
        if (names[k] && !FindFrontCharacter(names[k])) ++fresh;
    if (record->byte40) {
        TransitionRecord move = Rearrangement(record->time / 2);
        // Tests two codes as an unordered pair, because the newcomers may be named in either
        // order.
        auto either = [&](int a, int b, int c0, int c1) { return (c0 == a && c1 == b) || (c0 == b && c1 == a); };
        char first[260] = {}, second[260] = {};
        if (count >= 1) CopyStringBounded(first, sizeof first, existing[0]->m_header.name);
        if (count == 2) CopyStringBounded(second, sizeof second, existing[1]->m_header.name);
        if (count == 1 && fresh == 1) {
            int c = codes[0];
            if (c == 1 || c == 3 || c == 5) return 0;
            // The standing character takes the other place of the pair: a newcomer at 2 sends it
            // to 4, one at 4 sends it to 2.
            move.y = c == 2 ? 4 : c == 4 ? 2 : 0;
            ShowCharacters(first, nullptr, nullptr, &move);
        } else if (count == 1 && fresh == 2) {
            // Two newcomers take two of the places 1, 3 and 5, and the standing character gets the
            // third. For codes 1 and 5 in either order it goes to 3.
            if (either(1, 3, codes[0], codes[1])) move.y = 5;
            else if (either(1, 5, codes[0], codes[1])) move.y = 3;
            else if (either(3, 5, codes[0], codes[1])) move.y = 1;
            else return 0;
            ShowCharacters(first, nullptr, nullptr, &move);
        } else if (count == 2) {
            int c = codes[0];
            // The two standing characters take the remaining places without crossing. With the
            // newcomer at 3, the left one goes to 1 and the right one to 5, whichever of them is
            // existing[0].
            bool firstLeft = existing[0]->m_header.x < existing[1]->m_header.x;
            int a, b;  // destinations of e0 and e1
            if (c == 1) {
                a = firstLeft ? 3 : 5, b = firstLeft ? 5 : 3;
            } else if (c == 3) {
                a = firstLeft ? 1 : 5, b = firstLeft ? 5 : 1;
            } else if (c == 5) {
                a = firstLeft ? 1 : 3, b = firstLeft ? 3 : 1;
            } else {
                return 0;
            }
            move.y = a;
            move.height = b;
            ShowCharacters(first, second, nullptr, &move);
        }
    }
    // Leaves z 1 to 3 free for the pictures AddCharacters loads, which puts the standing ones
    // behind them. The slots are read afresh because the move above may have reordered them.
    for (int s = 0; s < 3; ++s)
        if (Named(FrontCharacter(s))) FrontCharacter(s)->m_zOrder += 3;
    return 0;
}

int SceneRenderer::AddCharacters(const char* name0, const char* name1, const char* name2, TransitionRecord* record) {
    const char* names[3] = {name0, name1, name2};
    // The entrance fields carry position codes 1 to 5 here: the pictures unfold at their final
    // place and do not slide in.
    int codes[3] = {record->x, record->width, record->word6};
    int fades[3] = {record->cutKind, record->byte37, record->byte38};
    StartCharacterEffect();
    MakeRoomForCharacters(names, codes, record);
    // Collected after MakeRoomForCharacters, which can exchange slots and change z values.
    Picture* existing[3];
    int count = 0;
    for (int s = 0; s < 3; ++s)
        if (Named(FrontCharacter(s))) existing[count++] = FrontCharacter(s);
    if (count == 2 && existing[1]->m_zOrder > existing[0]->m_zOrder) std::swap(existing[0], existing[1]);
    // The loop below covers as many leading arguments as there are names, so the names must fill
    // the call from the first argument without gaps.
    int given = (name0 != nullptr) + (name1 != nullptr) + (name2 != nullptr);
    Picture* added[3] = {};
    for (int k = 0; k < given; ++k) {
        if (!names[k]) continue;
        int x = codes[k] >= 1 && codes[k] <= 5 ? g_CharacterPositions[codes[k] - 1] : 0;
        LoadSceneImage(names[k], k, &g_SceneRecord[k]);
        CopyStringBounded(g_SceneRecord[k].baseName, sizeof g_SceneRecord[k].baseName, LastPathComponent(names[k]));
        const CloseUpLayout& layout = CLOSE_UP_LAYOUT[FindCloseUpLayout(LastPathComponent(names[k]))];
        m_currentImage.x = layout.x;
        m_currentImage.y = layout.y;
        Picture* picture = BackCharacter(k);
        picture->LoadNamed(g_Device, names[k], m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, x, 0, layout.x, layout.y);
        picture->m_zOrder = k + 1;
        added[k] = picture;
    }
    RunCharacterSteps(this, record->time, [&](int i, int steps) {
        // Standing characters are drawn before the new ones, so the newcomers unfold over them.
        for (int j = 0; j < count; ++j) existing[j]->DrawWithColour(g_Device, OPAQUE_WHITE);
        for (int k = 0; k < 3; ++k) {
            if (!added[k]) continue;
            added[k]->SetColour(fades[k] ? FadeAlpha(16 * i / steps) : OPAQUE_WHITE);
            added[k]->DrawZoomed(i, steps);
        }
    });
    for (int s = 0; s < 3; ++s) {
        if (Named(FrontCharacter(s))) continue;
        for (int t = 0; t < 3; ++t) {
            if (!Named(BackCharacter(t))) continue;
            // The last fade level is below full colour, so the picture is made opaque before it
            // moves to the front set.
            BackCharacter(t)->SetColour(OPAQUE_WHITE);
            std::swap(m_pictureFrontBack[0].characters[s], m_pictureFrontBack[1].characters[t]);
            break;
        }
    }
    FinishCharacterOperation(this);
    return 0;
}

int SceneRenderer::RemoveCharacters(const char* name0, const char* name1, const char* name2,
                                    TransitionRecord* record) {
    const char* names[3] = {name0, name1, name2};
    int fades[3] = {record->cutKind, record->byte37, record->byte38};
    StartCharacterEffect();
    Picture* list[3];
    int n = 0;
    for (int s = 0; s < 3; ++s)
        if (Named(FrontCharacter(s))) list[n++] = FrontCharacter(s);
    SortByZ(list, n, true);
    // Indexed like the z-sorted list and not like the arguments. Null names and names of
    // characters that are not standing mark nothing.
    bool leaving[3] = {};
    for (int e = 0; e < n; ++e)
        for (const char* name : names)
            if (name && std::strcmp(list[e]->m_header.name, name) == 0) leaving[e] = true;
    RunCharacterSteps(this, record->time, [&](int i, int steps) {
        for (int e = 0; e < n; ++e) {
            if (!leaving[e]) {
                list[e]->DrawWithColour(g_Device, OPAQUE_WHITE);
                continue;
            }
            list[e]->SetColour(fades[e] ? FadeAlpha(15 - 16 * i / steps) : OPAQUE_WHITE);
            // The count runs backwards, from steps - 1 to 0, so folding passes DrawZoomed the
            // values of AddCharacters in reverse: 19 down to 0 for 20 steps.
            list[e]->DrawZoomed(steps - 1 - i, steps);
        }
    });
    // The reset waits until the steps are over, and it also happens when they were skipped. It
    // must precede the normalisation, which numbers the occupied slots.
    for (int e = 0; e < n; ++e)
        if (leaving[e]) list[e]->Reset();
    FinishCharacterOperation(this);
    if (record->byte40) {
        TransitionRecord again = Rearrangement(record->time / 2);
        Picture* stay[3];
        int count = 0;
        for (int s = 0; s < 3; ++s)
            if (Named(FrontCharacter(s))) stay[count++] = FrontCharacter(s);
        char a[260] = {}, b[260] = {};
        if (count == 1 && stay[0]->m_header.x != g_CharacterPositions[2]) {
            again.y = 3;
            CopyStringBounded(a, sizeof a, stay[0]->m_header.name);
            ShowCharacters(a, nullptr, nullptr, &again);
        } else if (count == 2) {
            // The left one goes to position 2 and the right one to 4, so they do not cross. On
            // equal x the lower slot counts as the left one.
            bool firstLeft = stay[0]->m_header.x <= stay[1]->m_header.x;
            again.y = firstLeft ? 2 : 4;
            again.height = firstLeft ? 4 : 2;
            CopyStringBounded(a, sizeof a, stay[0]->m_header.name);
            CopyStringBounded(b, sizeof b, stay[1]->m_header.name);
            ShowCharacters(a, b, nullptr, &again);
        }
    }
    return 0;
}

// Gives code outside this source the same points the animations use, as the two functions behind
// it are local. Both outputs are written for any code, so neither pointer may be null.
void CharacterCodePoint(const Picture& p, int code, bool destination, int* x, int* y) {
    Point point = destination ? DestinationPoint(p, code) : EntrancePoint(p, code);
    *x = point.x;
    *y = point.y;
}
