// Script variables, the call stack, the message counters and the values the shell hands to the script.
#pragma once

#include <cstdint>

constexpr int SCRIPT_VAR_COUNT = 1024;
constexpr int RETURN_STACK_SIZE = 128;
constexpr int MESSAGE_COUNTER_COUNT = 2048;
constexpr int MAX_CONDITION_WORDS = 80;
constexpr int MAX_JUMP_TARGETS = 31;

extern uint16_t g_ScriptVars[SCRIPT_VAR_COUNT];
// Return positions as offsets from the start of the image.
extern uint32_t g_ReturnStack[RETURN_STACK_SIZE];
extern uint8_t g_ReturnDepth;
extern uint32_t g_MessageCounters[MESSAGE_COUNTER_COUNT];
extern int32_t g_Opcode167Last;
extern int32_t g_InputCode;
extern uint16_t g_ViewerReturnValue;
extern char g_ViewerPictureName[16];

// An index of 1024 or more reads 0 and takes no writes.
uint16_t GetScriptVar(uint32_t index);
void SetScriptVar(uint32_t index, uint32_t value);

// Pushes the cursor and, unless offset is -1, jumps; false (and the script stops) at depth 128 or for an
// offset outside the image.
bool CallScript(uint32_t offset);
// Pops the cursor; nothing at depth 0.
void ReturnScript();
// The value of the condition list at the cursor, which is left on the word that ends the list. A list of
// more than 80 words stops the script.
uint16_t EvaluateCondition();
int CompareScriptValues(uint32_t left, uint32_t op, uint32_t right);

// The handlers of the flow and variable opcodes: true to go on with the next opcode.
bool RunFlowOpcode(uint32_t code);
// True for the codes RunFlowOpcode handles.
bool IsFlowOpcode(uint32_t code);
