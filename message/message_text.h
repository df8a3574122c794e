// Message text output: the page's lines in the message window, typed or revealed at the text speed.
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

// Stores a line in slot n (0 to 3; slot 0 starts a new page: the slots are emptied and the page is being
// typed) and types it at (0, n x (size + 2)), opening the frame first when it is closed.
void PrintMessageLine(const char* text, int slot);
// Copies both message images whole into the message textures and redraws; while fast-forwarding the
// textures are made anew from the images.
void FlushMessageText();
// Types a string at (x, y) of the message images: revealed through the gradient while a page is typed at
// a speed, else character by character; typed with `store`, it becomes the page's single positioned line.
void DrawMessageText(const char* text, int x, int y, uint8_t store);
// The same at speed 0; the speed is read back from the option file afterwards.
void DrawMessageTextInstant(const char* text, int x, int y, uint8_t store);
// Draws the whole line, then reveals it through the gradient picture.
void RevealMessageLine(int x, int y, const char* text);
// Both images empty and uploaded whole.
void ResetMessageText();
// Draws the stored page again without typing (after a load); 0 when the page is empty.
int RedrawMessagePage();
