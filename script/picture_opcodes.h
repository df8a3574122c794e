// The picture opcodes: backgrounds, the centre character, character groups, the overlay, cross-fades,
// mask transitions, prepared scenes, shakes, blur, picture effects and frame animations.
#pragma once

#include <cstdint>

struct TransitionRecord;

// Gives every picture opcode its handler.
void InstallPictureOpcodes();
// 5 when the name's last component begins with 'U', else 4: the bytes that name a picture group.
int GetPictureGroupLength(const char* name);
// Reads the operands of a character-group opcode (202 to 219): the paths of its names, their count and
// the record of the operation.
void ReadCharacterGroup(uint32_t code, char paths[3][260], int* count, TransitionRecord* record);
