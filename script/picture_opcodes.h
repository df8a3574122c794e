// The picture opcodes: backgrounds, the centre character, character groups, the overlay, cross-fades,
// mask transitions, prepared scenes, shakes, blur, picture effects and frame animations.
#pragma once

// Gives every picture opcode its handler.
void InstallPictureOpcodes();
// 5 when the name's last component begins with 'U', else 4: the bytes that name a picture group.
int GetPictureGroupLength(const char* name);
