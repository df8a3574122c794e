// A highlight frame leaves out the global text layer and the click-wait icon, with or without a lit
// screen.
#include <gtest/gtest.h>

#include "message/text_layer.h"
#include "render/render_fixture.h"

namespace {

class RedrawHighlightTest : public RendererFixture {
  protected:
    void TearDown() override {
        delete g_TextCanvas;
        g_TextCanvas = nullptr;
        g_TickPhase = -1;
        RendererFixture::TearDown();
    }
};

TEST_F(RedrawHighlightTest, NoScreenDrawsNeitherTheTextCanvasNorTheNextIconFrame) {
    Pictures("picture black 800 600\nfill 000000\nstore iaf CG\\BLACK\n");
    Make();
    g_TextCanvas = new TextLayer(800, 600);
    g_TextCanvas->FillRect(0, 0, 800, 600, 255, 0, 0, 255);
    g_TextCanvas->DrawString("", 0, 0, 0);  // uploads the images
    g_TextCanvas->SetShown(1);
    g_TickPhase = 8;
    MessageWindow& window = g_SceneRenderer->m_messageWindow;
    int icon = window.m_clickIconIndex;
    uint32_t before = Pixel(400, 100);
    RedrawScreenHighlight(nullptr, -1, 0);
    EXPECT_EQ(window.m_clickIconIndex, icon);
    EXPECT_EQ(Pixel(400, 100), before);
    // The whole frame draws both.
    RedrawScreen();
    EXPECT_NE(window.m_clickIconIndex, icon);
    EXPECT_EQ(Pixel(400, 100) & 0x00FFFFFFu, 0x00FF0000u);
}

}  // namespace
