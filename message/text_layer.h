// Text layers: drawing surfaces for text that any screen can own.
#pragma once

class TextLayer {
public:
    TextLayer(int width, int height);
    ~TextLayer();
    void ReleaseTextures() {}
    void RecreateTextures() {}
    void Draw() {}
};

// The global 800 by 600 text layer drawn over the current screen.
extern TextLayer* g_TextCanvas;
// The message window is shown.
extern int g_WindowShown;
// The click-wait icon's frame; -1 hides it.
void SetClickIconFrame(int frame);
