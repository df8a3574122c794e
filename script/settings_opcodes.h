// The settings, permission and layout opcodes: the player commands the script allows, the message
// window's script buttons, the choice, title-menu and gallery layouts, the alternate window layout, the
// transition time, the test voices, the speakers' name states, the save caption and the values only the
// save record keeps. None of them waits.
#pragma once

// Gives the settings opcodes their handlers.
void InstallSettingsOpcodes();
