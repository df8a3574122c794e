// The scenario opcodes, 0 to 231: each one's name, family and the layout of its inline operands,
// in the order the bytecode lays them out after the 16-bit opcode word.
//
// Operand signature, read left to right:
//   w  word (16-bit little-endian)
//   d  dword (32-bit little-endian)
//   s  zero-terminated string (Shift-JIS text or an ASCII name)
//   v  variable index (a word, 0 to 1023)
//   x  value-or-variable word (bit 15 set: variable bits 0-14; clear: the literal bits 0-14)
//   c  condition list of opcode 65: a run of words with bit 15 set; the first word with bit 15
//      clear ends it and is not part of the list (nor an operand of 65: it is the next opcode)
//   #w(...)  read a word n, then the group n times;  #d(...) likewise with a dword count
//   *N(...)  the group exactly N times
// An empty signature means no operands. Entries with `variable` set have operands whose presence
// depends on an operand's value in a way the signature cannot say; their comments give the rule.
// Stop codes (no handler) stop the script with the cursor just after the opcode word.
#pragma once
#include <cstdint>
enum class OpcodeFamily : uint8_t { Stop, Nop, Flow, Variables, Rewind, Message, Picture, Sound, Screen, Settings };
struct OpcodeInfo { uint16_t code; const char* name; OpcodeFamily family; const char* operands; bool variable; };
constexpr int OPCODE_COUNT = 232;  // codes 0 to 231
extern const OpcodeInfo OPCODE_TABLE[OPCODE_COUNT];  // indexed by code
