/*
 * Restores a recorded scene over a different old one and checks the result by pixels, picture
 * names, positions and presented frames. Scene draws the old scene and clears the record, Record
 * then fills in the new one, and Restore or ReapplySceneEffects acts on it; Record must come after
 * Scene, which would wipe it. The renderer holds a front and a back set of pictures: a new scene
 * is prepared in the back, swapped to the front at the end, and the back is then emptied. A timer
 * callback lets one test look at a fade while it is running.
 */
#include "render/scene_restore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "render/picture_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render_fixture.h"

namespace {

using Timer = OneShotTimer<81>;
// A reference, not a copy: assigning to it sets the function run when the timer fires. SetTimer
// must use the same id, 81, as the template argument.
auto& g_onTimer = Timer::callback;
constexpr auto TimerProc = &Timer::Proc;

// Two grey backgrounds and screen-wide characters with a figure 100 wide in the middle (x 350 to 450).
const char* const PICTURES = R"(
picture ground 800 600
fill 202020
store iaf CG\BG
picture old 800 600
fill 404040
store iaf CG\BGOLD
picture a 800 600
rect 350 100 100 500 FF0000
store iaf CG\ST01A mask=yes
picture b 800 600
rect 350 100 100 500 00FF00
store iaf CG\ST02A mask=yes
picture c 800 600
rect 350 100 100 500 0000FF
store iaf CG\ST03A mask=yes
)";

// The figures' colours as Pixel returns them, with full alpha.
constexpr uint32_t RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu;

class SceneRestoreTest : public RendererFixture {
  protected:
    // The callback captures a test's local variables by reference, so it must not outlive the
    // test; the effect table is emptied so that a negative effect does not carry over into the
    // next scene.
    void TearDown() override {
        std::memset(g_EffectTable, 0, sizeof g_EffectTable);
        g_EffectCount = 0;
        g_onTimer = nullptr;
        RendererFixture::TearDown();
    }
    SceneRenderer* Scene() {
        Pictures(PICTURES);
        SceneRenderer* r = Make();
        EXPECT_TRUE(r->IsUsable());
        plat::SetWindowProc(g_MainWindow, TimerProc);
        std::memset(g_SceneRecord, 0, sizeof g_SceneRecord);
        // An empty entry is marked by the text "NULL", not by an empty string, so zeroing the
        // record is not enough.
        for (SceneRecordEntry& e : g_SceneRecord) {
            std::strcpy(e.requestedEffect, "NULL");
            std::strcpy(e.appliedEffect, "NULL");
            std::strcpy(e.baseName, "NULL");
        }
        g_EffectCount = 0;
        // The old scene: its own background and a blue character on the left.
        TransitionRecord now{};
        // The zeroed record has time 0, so the old scene is set up without a fade.
        r->SetBackground("CG\\BGOLD", &now);
        TransitionRecord left{};
        left.y = 2;
        r->ShowCharacters("CG\\ST03A", nullptr, nullptr, &left);
        return r;
    }
    // Writes a character entry ("NULL" for an empty slot) and the background entry.
    void Record(const char* const names[3], const int orders[3]) {
        for (int i = 0; i < 3; ++i) {
            SceneRecordEntry& e = g_SceneRecord[i];
            std::snprintf(e.baseName, sizeof e.baseName, "%s", names[i]);
            std::snprintf(e.path, sizeof e.path, "CG\\%s", names[i]);
            e.order[0] = static_cast<uint8_t>(orders[i]);
            // A value no layout gives. If it is still there after a restore, that entry's position
            // was not written.
            e.wordA = 12345;
        }
        std::strcpy(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG");
        std::strcpy(g_SceneRecord[SCENE_BACKGROUND_ENTRY].path, "CG\\BG");
    }
    // Passes on the result of RestoreScene: 0 when it ran to its end, 1 when it was cut short.
    int Restore(int time, int cutKind = 0) {
        TransitionRecord record{};
        record.width = 800;
        record.height = 600;
        record.time = time;
        record.cutKind = static_cast<int8_t>(cutKind);
        return RestoreScene(&record);
    }
    // An empty name marks a picture slot with nothing loaded. Anything else here would mean that
    // the old scene was left behind after the swap.
    void ExpectBackSetEmpty() {
        SceneRenderer* r = g_SceneRenderer;
        EXPECT_EQ(r->BackBackground()->m_header.name[0], '\0');
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r->BackCharacter(i)->m_header.name[0], '\0') << i;
    }
};

}  // namespace

TEST_F(SceneRestoreTest, RecordedCharactersStandByHowManyThereAre) {
    SceneRenderer* r = Scene();
    // Two characters stand at -200 and 180 in slot order, whichever slots they use. With one or
    // three, each slot keeps its own place: -248, 0 or 248. An empty entry also gets its slot's
    // place, so NULL, ST01A, ST02A gives -248, -200, 180.
    struct Case {
        const char* names[3];
        int x[3];  // the x each entry is given
    } cases[] = {
        {{"NULL", "ST01A", "ST02A"}, {-248, -200, 180}}, {{"ST01A", "NULL", "ST02A"}, {-200, 0, 180}},
        {{"ST01A", "ST02A", "NULL"}, {-200, 180, 248}},  {{"NULL", "ST01A", "NULL"}, {-248, 0, 248}},
        {{"ST01A", "ST02A", "ST03A"}, {-248, 0, 248}},   {{"NULL", "NULL", "NULL"}, {-248, 0, 248}},
    };
    const uint32_t colours[3] = {RED, GREEN, BLUE};
    // Differs from the slot numbers, so mixing up slot and order would show.
    const int orders[3] = {3, 1, 2};
    // The cases share one renderer, so each restore also has to replace the scene the case before
    // it left.
    for (const Case& c : cases) {
        Record(c.names, orders);
        int before = g_Device->PresentCount();
        EXPECT_EQ(Restore(0), 0);
        EXPECT_EQ(g_Device->PresentCount() - before, 1);  // the final frame only
        EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BG");
        EXPECT_EQ(Pixel(10, 10), 0xFF202020u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(c.names[0]) + " " + c.names[1] + " " + c.names[2] + " entry " +
                         std::to_string(i));
            EXPECT_EQ(g_SceneRecord[i].wordA, c.x[i]);
            Picture* p = r->FrontCharacter(i);
            if (std::strcmp(c.names[i], "NULL") == 0) {
                EXPECT_EQ(p->m_header.name[0], '\0');
                continue;
            }
            EXPECT_STREQ(p->m_header.name, (std::string("CG\\") + c.names[i]).c_str());
            EXPECT_EQ(p->m_header.x, c.x[i]);
            EXPECT_EQ(p->m_header.y, 0);
            EXPECT_EQ(p->m_zOrder, orders[i]);
            // The fourth letter of the name picks the colour: "ST02A" has '2', index 1, green.
            uint32_t colour = colours[c.names[i][3] - '1'];
            // A figure is centred on column 400 of its picture, so a character at x -248 is
            // sampled at column 152.
            EXPECT_EQ(Pixel(400 + c.x[i], 300), colour);
        }
        ExpectBackSetEmpty();
    }
}

TEST_F(SceneRestoreTest, TheOldBackgroundAloneFadesAwayAboveTheNewScene) {
    SceneRenderer* r = Scene();
    const char* names[3] = {"NULL", "ST01A", "NULL"};
    const int orders[3] = {3, 1, 2};
    Record(names, orders);
    uint32_t fadeAlpha = 0, oldCharacterPixel = 0, newCharacterPixel = 0;
    g_onTimer = [&] {
        // Two of the four steps drawn (at 50 and 100 ms).
        fadeAlpha = r->FrontBackground()->m_colour >> 24;
        // The callback runs in the middle of the fade, before the swap, so the front set read here
        // is still the old scene.
        oldCharacterPixel = Pixel(200, 300);
        newCharacterPixel = Pixel(400, 300);
    };
    // Time 2 is 200 ms, four steps of 50 ms. Firing at 130 ms falls between the second and the
    // third.
    plat::SetTimer(g_MainWindow, 81, 130);
    int before = g_Device->PresentCount();
    EXPECT_EQ(Restore(2), 0);
    g_onTimer = nullptr;
    // Four steps and the final frame.
    EXPECT_EQ(g_Device->PresentCount() - before, 5);
    // After two drawn steps only one quarter has been taken off: 255 / 4 is 63, which leaves 192.
    EXPECT_EQ(fadeAlpha, 255u - 255u / 4);
    // The blue character of the old scene is not drawn: only the two greys meet where it stood.
    uint32_t red = oldCharacterPixel >> 16 & 0xFF, green = oldCharacterPixel >> 8 & 0xFF;
    // Equal channels mean grey; any share of the blue figure would lift the blue channel above the
    // others.
    EXPECT_EQ(red, green);
    EXPECT_EQ(red, oldCharacterPixel & 0xFF);
    // Brighter than the new background alone, so the old 0x40 grey still has a part in it. At
    // alpha 192 the mix comes to about 56, between 32 and 64.
    EXPECT_GT(red, 0x20u);
    // The new character shows through the old background.
    EXPECT_GT(newCharacterPixel >> 16 & 0xFF, newCharacterPixel >> 8 & 0xFF);
    EXPECT_EQ(Pixel(400, 300), RED);
    EXPECT_EQ(Pixel(200, 300), 0xFF202020u);
    EXPECT_EQ(g_EffectState, 0);
    ExpectBackSetEmpty();
}

TEST_F(SceneRestoreTest, ARestoreCutShortStillSwapsAndDrawsTheFinalFrame) {
    SceneRenderer* r = Scene();
    const char* names[3] = {"ST01A", "NULL", "ST02A"};
    const int orders[3] = {1, 3, 2};
    Record(names, orders);
    // A state already set when the restore begins ends it before its first step. Time 5 would
    // otherwise give ten steps; only the final frame is presented.
    g_EffectState = 12;
    int before = g_Device->PresentCount();
    EXPECT_EQ(Restore(5), 1);
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    EXPECT_EQ(g_EffectState, 12);  // the restore leaves the state alone
    EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST01A");
    EXPECT_STREQ(r->FrontCharacter(2)->m_header.name, "CG\\ST02A");
    EXPECT_EQ(Pixel(200, 300), RED);
    EXPECT_EQ(Pixel(580, 300), GREEN);
    ExpectBackSetEmpty();
}

TEST_F(SceneRestoreTest, ChangedEffectsAreReappliedWithAFadeOrInPlace) {
    // The fade needs three things at once: it is asked for, skipping is off and the window is
    // active. Each later row takes away one of them.
    struct Case {
        const char* what;
        int animate;
        int skipMode;
        int active;
        bool fades;
    } cases[] = {
        {"animated", 1, 0, 1, true},
        {"at once", 0, 0, 1, false},
        {"animated while skipping", 1, 1, 1, false},
        {"animated in an inactive window", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneRenderer* r = Scene();
        const char* names[3] = {"ST01A", "NULL", "ST02A"};
        const int orders[3] = {2, 3, 1};
        Record(names, orders);
        Restore(0);
        // Kept to tell the two ways apart: a fade swaps the sets, so other objects stand in front
        // afterwards, while a change in place leaves these same ones there.
        Picture* left = r->FrontCharacter(0);
        Layer* background = r->FrontBackground();
        // The left slot is now shown in negative.
        std::memset(g_EffectTable, 0, sizeof g_EffectTable);
        std::strcpy(g_EffectTable[0].key, "CH0");
        std::strcpy(g_EffectTable[0].effect, "NEGA");
        // The length of "CH0", stored beside the key.
        g_EffectTable[0].keyLength = 3;
        g_EffectCount = 1;
        g_SkipMode = c.skipMode;
        g_AppActive = c.active;
        int before = g_Device->PresentCount();
        ReapplySceneEffects(c.animate);
        g_SkipMode = 0;
        g_AppActive = 1;
        EXPECT_EQ(g_Device->PresentCount() - before, c.fades ? 5 : 0);
        EXPECT_EQ(r->FrontCharacter(0) == left, !c.fades);  // in place: the same pictures are reloaded
        EXPECT_EQ(r->FrontBackground() == background, !c.fades);
        // The change in place presents nothing, so the new pictures reach the screen only with
        // this redraw; the fade has already drawn its final frame.
        if (!c.fades) RedrawScreen();
        EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BG");
        EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST01A");
        EXPECT_STREQ(r->FrontCharacter(2)->m_header.name, "CG\\ST02A");
        EXPECT_EQ(r->FrontCharacter(0)->m_header.x, -200);
        EXPECT_EQ(r->FrontCharacter(2)->m_header.x, 180);
        EXPECT_EQ(r->FrontCharacter(0)->m_zOrder, 2);
        EXPECT_EQ(r->FrontCharacter(2)->m_zOrder, 1);
        EXPECT_STREQ(g_SceneRecord[0].appliedEffect, "NEGA");
        EXPECT_STREQ(g_SceneRecord[2].appliedEffect, "NULL");
        EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].appliedEffect, "NULL");
        // The negative of red FF0000 is cyan 00FFFF. The right figure and the background keep
        // their colours, since the table names only the left slot.
        EXPECT_EQ(Pixel(200, 300), 0xFF00FFFFu);
        EXPECT_EQ(Pixel(580, 300), GREEN);
        EXPECT_EQ(Pixel(10, 10), 0xFF202020u);
        ExpectBackSetEmpty();
        // Scene builds a new renderer for the next case.
        delete g_SceneRenderer;
        g_SceneRenderer = nullptr;
    }
}
