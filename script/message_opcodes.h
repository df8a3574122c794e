// The message opcodes: the message font and the message itself.
#pragma once

// Gives the message opcodes their handlers.
void InstallMessageOpcodes();
