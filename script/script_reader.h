// Reading the scenario image at the cursor. Every read is checked against the image: a read past its end
// (or a jump outside it) marks the script as faulted, and the interpreter then stops as it does at an
// undefined opcode.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint8_t* g_ScenarioImage;
extern uint32_t g_ScenarioSize;
extern const uint8_t* g_ScriptStart;
extern const uint8_t* g_ScriptCursor;
extern bool g_ScriptFault;

uint32_t ReadScriptWord();
uint32_t ReadScriptDword();
// Consumes the whole string with its terminator; copies at most capacity - 1 bytes, cut at a character
// boundary, and always terminates the copy. Returns the bytes copied.
int ReadScriptString(char* buffer, size_t capacity);
template <size_t N>
int ReadScriptString(char (&buffer)[N]) {
    return ReadScriptString(buffer, N);
}
// Skips a string without copying it.
void SkipScriptString();

// The cursor as an offset from the start of the image, and setting it from one (false and a fault when
// the offset lies outside the image).
uint32_t ScriptOffset();
bool JumpToScriptOffset(uint32_t offset);
// Puts the cursor at the start of an image (tests and the loader).
void SetScenarioImage(uint8_t* image, uint32_t size);

// Walks the operands of a layout ("w", "d", "s", "v", "x", "c", repetitions "#w(...)", "#d(...)", "*N(...)")
// without using them. False when the layout cannot be walked (too many items, a bad layout).
bool SkipScriptOperands(const char* layout);
