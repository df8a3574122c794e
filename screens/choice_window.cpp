/*
 * Offers the script's choices as a column of text buttons and unfolds them one after another when
 * the window opens. The constructor fills the shared layout tables and the two caption styles, and
 * Build then makes the background and the items from them, so a rebuild needs no script values for
 * the layout. PlayOpeningAnimation advances a choice index and a step, which DrawAnimationFrame
 * turns into a picture.
 */
#include "screens/choice_window.h"

#include <algorithm>

#include "render/image_header.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/widgets.h"
#include "script/game_state.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

namespace {

// One set of layout tables for every choice window; each construction fills it again, a rebuild after a
// device reset uses it as it stands.
MenuItemRect g_ChoiceRects[CHOICE_WINDOW_MAX];
MenuItemSources g_ChoiceSources[CHOICE_WINDOW_MAX];
const int32_t CHOICE_TYPES[CHOICE_WINDOW_MAX] = {
    ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON,
    ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON, ITEM_TEXT_BUTTON};
const MenuItemGroup CHOICE_GROUPS[CHOICE_WINDOW_MAX] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},
                                                        {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}};

// The choice values of the layout opcode, in its operand order.
enum { LAYOUT_X, LAYOUT_TOP, LAYOUT_WIDTH, LAYOUT_HEIGHT, LAYOUT_PITCH };

// Choice i lies at top + i * pitch: with top 100 and pitch 40, choice 2 starts at y 180. Entries
// past the count are emptied, or those of an earlier window with more choices would remain.
void FillLayoutTables(int count) {
    const int x = g_ChoiceLayout[LAYOUT_X];
    const int top = g_ChoiceLayout[LAYOUT_TOP];
    const int width = g_ChoiceLayout[LAYOUT_WIDTH];
    const int height = g_ChoiceLayout[LAYOUT_HEIGHT];
    const int pitch = g_ChoiceLayout[LAYOUT_PITCH];
    for (int i = 0; i < CHOICE_WINDOW_MAX; ++i) {
        if (i < count) {
            g_ChoiceRects[i] = {x, top + i * pitch, width, height};
            // Both looks are the same cut: only the caption's colour tells the hovered choice.
            g_ChoiceSources[i] = {0, 0, width, height, 0, 0, width, height};
        } else {
            g_ChoiceRects[i] = {};
            g_ChoiceSources[i] = {};
        }
    }
}

TextButtonWidget* ChoiceButton(const MenuScreen& screen, int i) {
    MenuItem* item = screen.Item(i);
    return item ? item->TextButton() : nullptr;
}

}  // namespace

ChoiceWindow::ChoiceWindow() {
    // The clamp keeps every later index inside the ten-entry tables.
    m_choiceCount = std::clamp(g_ChoiceCount, 0, CHOICE_WINDOW_MAX);
    FillLayoutTables(m_choiceCount);
    if (g_SceneRenderer) g_SceneRenderer->GetTextStyle(&m_normalCaption);
    m_litCaption = m_normalCaption;
    for (TextRun* run : {&m_normalCaption, &m_litCaption}) {
        run->spare[1] = 1;
        run->spare[2] = 1;
    }
    // The lit colour comes from the style's shadow colour, so it must be copied before the shadows
    // are set to 0.
    m_litCaption.colour = m_normalCaption.shadowColour;
    m_normalCaption.shadowColour = 0;
    m_litCaption.shadowColour = 0;
    Build();
}

// Leaves the window's visibility to the caller: Rebuild shows it at once, a new window waits for
// PlayOpeningAnimation.
void ChoiceWindow::Build() {
    char path[260];
    MakePicturePath(path, "SelBase");
    // Starting at -1, the picture overhangs the scene on every side: a client area of 800 by 600
    // gets 808 by 602.
    LoadBackgroundWithMask(path, -1, -1, g_ClientWidth + 8, g_ClientHeight + 2, 0, 0);
    MakePicturePath(path, "WAKU_S");
    BuildItemsWithCaptions(path, CHOICE_WINDOW_MAX, g_ChoiceRects, g_ChoiceSources, CHOICE_TYPES,
                           CHOICE_GROUPS, CHOICE_WINDOW_MAX, m_normalCaption, m_litCaption);
    // The items beyond the count have no image; they are neither drawn nor hit.
    for (int i = m_choiceCount; i < CHOICE_WINDOW_MAX; ++i) {
        if (TextButtonWidget* button = ChoiceButton(*this, i)) button->SetShown(0);
    }
}

void ChoiceWindow::Rebuild() {
    Build();
    SetVisible(1);
}

void ChoiceWindow::DrawAnimationFrame() {
    if (!g_SceneRenderer || g_SceneRenderer->BeginFrame() < 0) return;
    g_SceneRenderer->DrawScene();
    m_background.DrawWithColour(g_Device, 0xFFFFFFFFu);
    // With choice 2 of four unfolding, 0 and 1 are drawn lit, 2 at its step and 3 not yet.
    const int lit = m_animationStyle == 0 ? m_choiceCount : std::min(m_animatedChoice, m_choiceCount);
    for (int i = 0; i < lit; ++i) {
        if (TextButtonWidget* button = ChoiceButton(*this, i)) button->DrawLit(0);
    }
    if (m_animationStyle != 0 && m_animatedChoice < m_choiceCount) {
        if (TextButtonWidget* button = ChoiceButton(*this, m_animatedChoice)) {
            if (m_animationStyle == 1) {
                button->DrawSqueezed(0, m_animationStep, CHOICE_ANIMATION_STEPS);
            } else {
                button->DrawZoomed(0, m_animationStep, CHOICE_ANIMATION_STEPS);
            }
        }
    }
    g_SceneRenderer->EndFrame();
}

void ChoiceWindow::PlayOpeningAnimation(int style) {
    // State 12 ends the loop below, so an inactive window goes straight to the final frame.
    g_EffectState = g_AppActive ? 11 : 12;
    SetVisible(1);
    m_animatedChoice = 0;
    m_animationStep = 0;
    m_animationStyle = (style == 1 || style == 2) && m_choiceCount > 0 ? style : 0;
    while (m_animationStyle != 0 && g_EffectState != 12 && g_TransitionTime != 0) {
        // Each step waits for a fifth of g_TransitionTime, 20 for a value of 100; three choices
        // take 48 steps.
        WaitForDeadline(0, std::max(g_TransitionTime, 0) / 5);
        ++m_animationStep;
        DrawAnimationFrame();
        // Checked after drawing, so step 16, the last, is still shown before the next choice
        // begins.
        if (m_animationStep >= CHOICE_ANIMATION_STEPS) {
            m_animationStep = 0;
            if (++m_animatedChoice >= m_choiceCount) m_animationStyle = 0;
        }
        // A click cuts the wait short and ends the animation; so does fast-forwarding.
        if (WaitForDeadline(1, 1) == 1 || IsFastForwarding()) g_EffectState = 12;
    }
    // Reached after a full run and after a cut one: style 0 makes this last frame show every
    // choice lit.
    m_animationStyle = 0;
    m_animationStep = 0;
    DrawAnimationFrame();
    g_EffectState = 0;
}
