// Message text output: the page's lines in the message window.
#pragma once

#include <cstdint>

// The message font (set by the script's font opcode).
extern int g_FontFace;
extern int g_FontSize;
extern int g_FontWeight;

// Empties the page's four lines when `clearLines` is set, then the message images.
void ClearMessagePage(int clearLines);
// Both message images empty again, and the message textures cleared.
void ClearMessageTextImages();

// Stores a line in slot n (0 to 3; slot 0 starts a new page) and writes it into the message images,
// opening the frame first when it is closed. Lines are shown at once until the text reveal comes.
void PrintMessageLine(const char* text, int slot);
// Copies both message images whole into the message textures and redraws.
void FlushMessageText();
