// The scenario assembler: a readable text form of the bytecode, one instruction a line.
//
//   # a comment; blank lines are skipped
//   start:                        a label: its offset can stand wherever a dword is written
//   157 v10 3                     an opcode by number or by name, then its operands in order
//   set_var v11 v10               a value-or-variable operand: a number (0-32767) or vN
//   goto start
//   if v10 == 3 and !v11          the conditional (65): a condition list, then the instruction it guards
//   goto done
//   computed_jump v2 [ a b c ]    a repeated group in brackets: its count is written before it
//   message [ "こんにちは" ]      strings in double quotes, UTF-8 in the source, Shift-JIS in the output
//   word 7 / dword 9 / byte 1     raw values, for tests
//
// Conditions: terms vN, or vN OP value (OP one of == != > < >= <=; value a number 0-16383 or vM), joined by
// "and" / "or"; a "!" before a term negates it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Assembles a source text; false with "line N: reason" in error.
bool AssembleScenario(const std::string& source, std::vector<uint8_t>& image, std::string& error);
// The opcode with this name or number, or -1.
int OpcodeByName(const std::string& name);
