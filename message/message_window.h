// The message window: frame, text area, name plate, click-wait icon and its button panel.
#pragma once

class MenuScreen;

class MessageWindow {
public:
    void ReleaseTextures() {}
    void Draw() {}
    // The next of the twelve click-wait icon frames, drawn at once.
    void AdvanceClickWaitIcon() {}
    void LoadClickWaitIcon() {}
    bool HasFrameName() const { return false; }
    void ClearNamePlate() {}
    // The window's shown flag.
    int m_shown = 0;
    MenuScreen* m_buttonPanel = nullptr;
    int m_namePlateDrawn = 0;
};

// Closes the message window and clears its text.
void HideMessageFrame();
// Draws the speaker's name plate.
void ShowSpeakerName(int speaker);
