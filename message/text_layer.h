// Text layers: drawing surfaces for text that any screen can own.
#pragma once

class TextLayer {
public:
    TextLayer(int width, int height);
    ~TextLayer();
    void ReleaseTextures() {}
    void RecreateTextures() {}
    void Draw() {}
    // Draws an in-memory picture into the layer's images at the place the seven values give.
    void BlitBitmap(const unsigned char* picture, const int values[7]) {
        (void)picture;
        (void)values;
    }
};

// The global 800 by 600 text layer drawn over the current screen.
extern TextLayer* g_TextCanvas;
// The message window is shown.
extern int g_WindowShown;
// The click-wait icon's frame; -1 hides it.
void SetClickIconFrame(int frame);
