/*
 * Checks how character pictures enter, move, leave and get sorted into slots, using figures of
 * distinct colours so that a single pixel tells which one stands where. Scene() sets up a renderer
 * with a dark background, and ShowNow places up to three characters without animation. Animated
 * operations block until they finish, so a test that wants to see the middle of one stores a
 * callback in g_onTimer and sets timer 79 first. Final states are read from the front set by name
 * or slot, from the frame and from the global scene record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "render/composition.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render_fixture.h"
#include "script/picture_commands.h"

namespace {

using Timer = OneShotTimer<79>;
// A reference, not a copy: assigning to it sets the very callback that the timer procedure runs.
auto& g_onTimer = Timer::callback;
constexpr auto TimerProc = &Timer::Proc;

// Screen-wide character pictures with a figure 100 wide in the middle (x 350 to 450), each its colour.
const char* const PICTURES = R"(
picture ground 800 600
fill 202020
store iaf CG\BG
picture a 800 600
rect 350 100 100 500 FF0000
store iaf CG\ST01A mask=yes
picture b 800 600
rect 350 100 100 500 00FF00
store iaf CG\ST02A mask=yes
picture c 800 600
rect 350 100 100 500 0000FF
store iaf CG\ST03A mask=yes
picture closeup 400 400
fill FFFFFF
store iaf CG\C2UTEST mask=yes
)";

class CharacterTest : public RendererFixture {
protected:
    // The window procedure is in place before a test sets timer 79, and the background is shown
    // with a zero time. The effect requests are reset afterwards, so no entry asks for an effect
    // in the operations that follow.
    SceneRenderer* Scene() {
        Pictures(PICTURES);
        SceneRenderer* r = Make();
        EXPECT_TRUE(r->IsUsable());
        plat::SetWindowProc(g_MainWindow, TimerProc);
        TransitionRecord now{};
        r->SetBackground("CG\\BG", &now);
        for (SceneRecordEntry& e : g_SceneRecord) std::strcpy(e.requestedEffect, "NULL");
        return r;
    }
    // Shows characters at once at the destinations given.
    void ShowNow(const char* a, int da, const char* b = nullptr, int db = 0, const char* c = nullptr, int dc = 0) {
        TransitionRecord record{};
        // ShowCharacters reads a start and a destination code for each name: x and y, width and
        // height, word6 and word7. Only the destinations are set here; a start of 0 means the
        // current place.
        record.y = da, record.height = db, record.word7 = dc;
        g_SceneRenderer->ShowCharacters(a, b, c, &record);
    }
    // A missing character gives 99999, which matches no expected position, so the check fails
    // cleanly instead of following a null pointer.
    int X(const char* name) {
        Picture* p = g_SceneRenderer->FindFrontCharacter(name);
        return p ? p->m_header.x : 99999;
    }
    // The extent of a colour on row 300 of the frame: first x and count.
    std::pair<int, int> Span(uint32_t colour) {
        // Only exact colour matches count, and a colour that is absent gives {-1, 0}. Row 300
        // crosses every figure, as they run from y 100 to 599.
        int first = -1, count = 0;
        for (int x = 0; x < 800; ++x)
            if (Pixel(x, 300) == colour) {
                if (first < 0) first = x;
                ++count;
            }
        return {first, count};
    }
};

}  // namespace

TEST_F(CharacterTest, PositionCodesGiveTheirPoints) {
    SceneRenderer* r = Scene();
    ShowNow("CG\\ST01A", 3);
    Picture* p = r->FindFrontCharacter("CG\\ST01A");
    ASSERT_NE(p, nullptr);
    // An odd y shows which codes keep the current height and which replace it.
    p->m_header.y = 7;
    struct Case {
        int code;
        bool destination;
        int x, y;
    } cases[] = {{0, false, 0, 7},    {0, true, 0, 0},      {2, true, -200, 7}, {5, true, 248, 7},
                 {2, false, 0, 0},    {101, true, -800, 7}, {102, false, 800, 7}, {103, true, 0, 607},
                 {104, true, 0, 0},   {6, false, 0, 0}};
    // The same code can mean different things at the two ends: 2 is x -200 as a destination but
    // (0, 0) as a start. Codes 101 to 103 move one screen size away, so 103 turns y 7 into 607.
    for (const Case& c : cases) {
        int x = 0, y = 0;
        CharacterCodePoint(*p, c.code, c.destination, &x, &y);
        EXPECT_EQ(x, c.x) << c.code << " " << c.destination;
        EXPECT_EQ(y, c.y) << c.code << " " << c.destination;
    }
}

TEST_F(CharacterTest, CharactersEnteringTogetherKeepTheirSpacingAndFadeInRange) {
    SceneRenderer* r = Scene();
    TransitionRecord record{};
    record.x = 101, record.y = 2;       // ST01A from the left to -200
    record.width = 101, record.height = 4;  // ST02A from the left to 180
    // -1 marks the third character's codes as unused.
    record.word6 = record.word7 = -1;
    record.time = 5;
    record.cutKind = 1;  // ST01A fades in on the way
    int spacing = 0;
    uint32_t colour = 0;
    bool between = false;
    // Runs in the middle of the move, when the entering characters are still in the back set; they
    // are in front only once the call has returned.
    g_onTimer = [&] {
        Picture* a = r->BackCharacter(0);
        Picture* b = r->BackCharacter(1);
        spacing = b->m_header.x - a->m_header.x;
        colour = a->m_colour;
        // To keep the final gap of 180 - (-200) = 380, ST01A starts 380 left of ST02A's -800, at
        // -1180. Both then travel 980 pixels.
        between = a->m_header.x > -1180 && a->m_header.x < -200;
    };
    plat::SetTimer(g_MainWindow, 79, 230);
    r->ShowCharacters("CG\\ST01A", "CG\\ST02A", nullptr, &record);
    EXPECT_EQ(spacing, 380);
    EXPECT_TRUE(between);
    // The alpha moves in steps of 17, which reach 255 exactly after 15 steps.
    EXPECT_EQ((colour >> 24) % 17, 0u);
    EXPECT_GT(colour >> 24, 0u);
    EXPECT_LT(colour >> 24, 255u);
    EXPECT_EQ(X("CG\\ST01A"), -200);
    EXPECT_EQ(X("CG\\ST02A"), 180);
    EXPECT_EQ(r->FrontCharacter(0)->m_zOrder, 1);
    EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST01A");  // slots run left to right
    // The figure's middle is at 400 in its picture, so an offset of -200 puts it at 200 and one of
    // 180 puts it at 580.
    EXPECT_EQ(Pixel(200, 300), 0xFFFF0000u);
    EXPECT_EQ(Pixel(580, 300), 0xFF00FF00u);
    // The lambda captures locals by reference and must not outlive them.
    g_onTimer = nullptr;
}

TEST_F(CharacterTest, ACharacterLeavingToTheRightIsRemoved) {
    SceneRenderer* r = Scene();
    ShowNow("CG\\ST01A", 3);
    TransitionRecord leave{};
    // Starts at the current place and goes to 102, one screen to the right. A character that ends
    // there is dropped from the front set rather than kept out of sight.
    leave.x = 0, leave.y = 102, leave.width = leave.height = leave.word6 = leave.word7 = -1;
    leave.time = 2;
    r->ShowCharacters("CG\\ST01A", nullptr, nullptr, &leave);
    EXPECT_EQ(r->FindFrontCharacter("CG\\ST01A"), nullptr);
    EXPECT_NE(Pixel(400, 300), 0xFFFF0000u);
}

TEST_F(CharacterTest, ArrangingLeavesStandardPlacesAndCentresOneInTwoSteps) {
    SceneRenderer* r = Scene();
    ShowNow("CG\\ST01A", 2, "CG\\ST02A", 4);
    int before = g_Device->PresentCount();
    r->ArrangeCharacters();
    EXPECT_EQ(g_Device->PresentCount(), before);  // already at -200 and 180
    TransitionRecord gone{};
    r->RemoveCharacters("CG\\ST02A", nullptr, nullptr, &gone);
    r->FindFrontCharacter("CG\\ST01A")->SetPosition(-248, 0);
    // Counted again, because removing ST02A may have presented frames of its own.
    before = g_Device->PresentCount();
    r->ArrangeCharacters();
    EXPECT_EQ(g_Device->PresentCount() - before, 3);  // two steps and the final frame
    EXPECT_EQ(X("CG\\ST01A"), 0);
    // Three characters go to -248, 0 and 248 by their x order.
    ShowNow("CG\\ST02A", 5, "CG\\ST03A", 1);
    // ST01A is off its place but still between the other two. The order in x decides who goes
    // where, not the slot or the name.
    r->FindFrontCharacter("CG\\ST01A")->SetPosition(50, 0);
    r->ArrangeCharacters();
    EXPECT_EQ(X("CG\\ST03A"), -248);
    EXPECT_EQ(X("CG\\ST01A"), 0);
    EXPECT_EQ(X("CG\\ST02A"), 248);
}

TEST_F(CharacterTest, AddingUnfoldsAndRemovingFoldsAboutTheCentreLine) {
    SceneRenderer* r = Scene();
    TransitionRecord add{};
    // Here x holds the place of the new character, whereas ShowCharacters reads a start code from
    // it.
    add.x = 3;
    add.time = 5;
    std::pair<int, int> span;
    g_onTimer = [&] { span = Span(0xFFFF0000u); };
    plat::SetTimer(g_MainWindow, 79, 275);  // about step 5 of 10 has been drawn
    r->AddCharacters("CG\\ST01A", nullptr, nullptr, &add);
    // Half unfolded, the figure is about 50 wide. The wide limits leave room for the timer firing
    // a step early or late.
    EXPECT_GT(span.second, 20);
    EXPECT_LT(span.second, 80);
    // A figure scaled about the centre line stays centred: one 50 wide would start at 375, and 375
    // + 25 = 400.
    EXPECT_NEAR(span.first + span.second / 2.0, 400, 2);
    EXPECT_EQ(Span(0xFFFF0000u).second, 100);
    EXPECT_EQ(r->FrontCharacter(0)->m_zOrder, 1);
    EXPECT_STREQ(g_SceneRecord[0].baseName, "ST01A");
    TransitionRecord remove{};
    remove.time = 5;
    g_onTimer = [&] { span = Span(0xFFFF0000u); };
    // Halfway through the removal the figure has to be narrowed in the same way, not cut off at
    // once.
    plat::SetTimer(g_MainWindow, 79, 275);
    r->RemoveCharacters("CG\\ST01A", nullptr, nullptr, &remove);
    EXPECT_GT(span.second, 20);
    EXPECT_LT(span.second, 80);
    EXPECT_EQ(r->FindFrontCharacter("CG\\ST01A"), nullptr);
    g_onTimer = nullptr;
}

TEST_F(CharacterTest, AddingNextToOneMakesRoomAndRemovingReCentres) {
    SceneRenderer* r = Scene();
    ShowNow("CG\\ST01A", 3);
    TransitionRecord add{};
    add.x = 2;  // the new one goes left: the one shown moves to 180
    add.time = 2;
    add.byte40 = 1;
    r->AddCharacters("CG\\ST02A", nullptr, nullptr, &add);
    EXPECT_EQ(X("CG\\ST01A"), 180);
    EXPECT_EQ(X("CG\\ST02A"), -200);
    TransitionRecord remove{};
    remove.time = 2;
    remove.byte40 = 1;
    r->RemoveCharacters("CG\\ST02A", nullptr, nullptr, &remove);
    // With ST02A gone, the remaining character returns from 180 to the centre without a call to
    // ArrangeCharacters.
    EXPECT_EQ(X("CG\\ST01A"), 0);
}

TEST_F(CharacterTest, NoFreeBackSlotLeavesANameOutAndCloseUpsTakeTheirOffsets) {
    SceneRenderer* r = Scene();
    // A prepared scene fills the back set.
    for (int t = 0; t < 3; ++t) {
        LoadCurrentImage(r, "CG\\ST03A");
        // Stored under a name of its own, so the prepared pictures can be told from anything
        // ShowNow loads.
        r->BackCharacter(t)->LoadNamed(g_Device, "CG\\PREPARED", r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, 0, 0, 0, 0);
    }
    ShowNow("CG\\ST01A", 3);
    // A new character needs a free back slot to enter; with all three taken it is left out, while
    // the rest of the operation still runs.
    EXPECT_EQ(r->FindFrontCharacter("CG\\ST01A"), nullptr);
    // The prepared pictures came forward into the empty front slots.
    EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\PREPARED");
    // Empties the sets, so the close-up below finds a free slot.
    r->ReleaseScene();
    ShowNow("CG\\C2UTEST", 0);
    Picture* p = r->FindFrontCharacter("CG\\C2UTEST");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_header.offsetX, 200);
    EXPECT_EQ(p->m_header.offsetY, 160);
    EXPECT_EQ(r->m_currentImage.x, 200);
    EXPECT_EQ(r->FindFrontCharacter("cg\\c2utest"), nullptr);  // names compare exactly
}

TEST_F(CharacterTest, SlotsNormaliseByPlaceAndZWithTiesInSlotOrder) {
    SceneRenderer* r = Scene();
    // Given right one first, so the slot checks below can pass only if the slots were sorted by x.
    ShowNow("CG\\ST01A", 4, "CG\\ST02A", 2);
    // Left to right after the normalisation.
    EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST02A");
    EXPECT_STREQ(r->FrontCharacter(1)->m_header.name, "CG\\ST01A");
    r->FrontCharacter(0)->m_zOrder = 5;
    r->FrontCharacter(1)->m_zOrder = 2;
    r->NormaliseCharacterSlots();
    // The z values shrink to ranks starting at 1: 5 and 2 become 2 and 1.
    EXPECT_EQ(r->FrontCharacter(0)->m_zOrder, 2);
    EXPECT_EQ(r->FrontCharacter(1)->m_zOrder, 1);
    r->FrontCharacter(0)->m_zOrder = 4;
    r->FrontCharacter(1)->m_zOrder = 4;
    r->NormaliseCharacterSlots();
    EXPECT_EQ(r->FrontCharacter(0)->m_zOrder, 1);  // a tie keeps slot order
    EXPECT_EQ(r->FrontCharacter(1)->m_zOrder, 2);
}

TEST_F(CharacterTest, ThreeEqualKeysKeepTheirSlotOrderWhenRenumbered) {
    SceneRenderer* r = Scene();
    ShowNow("CG\\ST01A", 1, "CG\\ST02A", 3, "CG\\ST03A", 5);
    ASSERT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST01A");
    ASSERT_STREQ(r->FrontCharacter(1)->m_header.name, "CG\\ST02A");
    ASSERT_STREQ(r->FrontCharacter(2)->m_header.name, "CG\\ST03A");
    struct Case {
        int z[3];
        int renumbered[3];
    } cases[] = {
        {{2, 2, 1}, {2, 3, 1}}, {{4, 4, 4}, {1, 2, 3}}, {{3, 1, 1}, {3, 1, 2}},
        {{1, 2, 2}, {1, 2, 3}}, {{2, 1, 2}, {2, 1, 3}}, {{1, 1, 2}, {1, 2, 3}},
    };
    // Ranks go up from the smallest key, and equal keys are numbered in slot order: {3, 1, 1}
    // gives slot 1 rank 1, slot 2 rank 2 and slot 0 rank 3.
    for (const Case& c : cases) {
        for (int s = 0; s < 3; ++s) r->FrontCharacter(s)->m_zOrder = c.z[s];
        // Drawing order: largest first, equal keys in slot order.
        int slots[3] = {};
        // Has to run before the slots are normalised, since the loop compares the order with the
        // raw keys of the case.
        ASSERT_EQ(CollectFrontCharacters(slots), 3);
        for (int j = 1; j < 3; ++j) {
            int a = slots[j - 1], b = slots[j];
            EXPECT_TRUE(c.z[a] > c.z[b] || (c.z[a] == c.z[b] && a < b)) << c.z[0] << c.z[1] << c.z[2];
        }
        r->NormaliseCharacterSlots();
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(r->FrontCharacter(s)->m_zOrder, c.renumbered[s]) << c.z[0] << c.z[1] << c.z[2] << " slot " << s;
    }
}

TEST_F(CharacterTest, TheSceneRecordTakesTheFrontCharacters) {
    SceneRenderer* r = Scene();
    ShowNow("CG\\ST02A", 5);
    // One character in the right slot is recorded in the centre entry.
    std::swap(r->m_pictureFrontBack[0].characters[0], r->m_pictureFrontBack[0].characters[2]);
    std::strcpy(g_SceneRecord[0].baseName, "NULL");
    std::strcpy(g_SceneRecord[1].baseName, "ST02A");
    // The effect is stored beside the name ST02A, which is how RecordScene can carry it over to
    // the entry the picture ends up in.
    std::strcpy(g_SceneRecord[1].appliedEffect, "SEPIA");
    r->RecordScene();
    EXPECT_STREQ(g_SceneRecord[1].baseName, "ST02A");
    EXPECT_STREQ(g_SceneRecord[1].path, "CG\\ST02A");
    EXPECT_STREQ(g_SceneRecord[1].appliedEffect, "SEPIA");  // the effect follows its picture
    EXPECT_STREQ(g_SceneRecord[0].baseName, "NULL");
    EXPECT_STREQ(g_SceneRecord[2].baseName, "NULL");
    EXPECT_EQ(g_SceneRecord[1].order[0], 1);
    EXPECT_EQ(g_EffectState, 0);
}
