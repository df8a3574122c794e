// The choice window: one text button per choice text, in a column over a translucent picture that covers
// the whole scene. A click on a choice answers the waiting choice opcode with the choice's number
// (index + 1); the opcode creates the window, makes it current, plays its opening animation and deletes it.
#pragma once

#include <cstdint>

#include "message/text_layer.h"
#include "screens/menu_screen.h"

// The most choices one window offers.
constexpr int CHOICE_WINDOW_MAX = 10;
// Steps of one choice's unfolding in the opening animation.
constexpr int CHOICE_ANIMATION_STEPS = 16;

class ChoiceWindow : public MenuScreen {
  public:
    // Takes the count from g_ChoiceCount (clamped to 0..10) and the captions from g_ChoiceTexts, lays the
    // choices out from the choice values of the layout opcode and builds the background and the items.
    ChoiceWindow();
    ~ChoiceWindow() override = default;

    // Runs the opening animation: 1 squeezed, 2 zoomed, one choice after another from the top; OVERLAP 0,
    // an inactive main window, skipping or a click shows every choice at once. The window is visible
    // afterwards in every case.
    void PlayOpeningAnimation(int style);
    // After a device reset: the background and the items again from the same tables and styles.
    void Rebuild() override;

    int m_choiceCount = 0;
    // 0 when the opening animation is over, 1 squeeze, 2 zoom.
    int m_animationStyle = 0;
    int m_animatedChoice = 0;
    int m_animationStep = 0;
    TextRun m_normalCaption{};
    TextRun m_litCaption{};

  private:
    void Build();
    // One animation frame: the scene, the background, the choices before the animated one lit, and the
    // animated one at its step (none when the animation is over: every choice lit).
    void DrawAnimationFrame();
};
