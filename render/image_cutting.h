// Cutting rectangles out of parts pictures: the buttons, slider parts, scroll-bar thumbs, message-box
// parts and click-wait icon frames of the engine-drawn screens. A cut is a new in-memory picture in the
// renderer's work image, with its mask when the source has one.
#pragma once

class SceneRenderer;

// The name of the picture last cut (empty when none).
extern char g_LastComposedName[260];

// Width or height -1: the source's full width or height. 1 when the cut has a mask, else 0.
int CutImageRect(SceneRenderer* renderer, const char* name, int x, int y, int width, int height);
// The same for scroll-bar thumbs: the last four rows come from the source's bottom four rows. The picture
// is composed again only when the name differs from the last one cut.
int CutImageRectWithEnds(SceneRenderer* renderer, const char* name, int x, int y, int width, int height);
void ForgetLastComposedImage();
// Composes a picture and hands it to the global text layer with seven values, unchanged.
void DrawImageIntoTextLayer(SceneRenderer* renderer, const char* name, const int values[7]);
