#include "message/text_layer.h"

TextLayer* g_TextCanvas = nullptr;
int g_WindowShown = 0;

TextLayer::TextLayer(int, int) {}
TextLayer::~TextLayer() = default;

void SetClickIconFrame(int) {}
