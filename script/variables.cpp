/*
 * Runs the script instructions that steer control and do arithmetic on the 16-bit script
 * variables. RunFlowOpcode takes operands from the shared script cursor in stream order, then
 * changes a variable, the return stack or the cursor. Calls, returns, conditions, computed jumps,
 * counter reads and the draw of opcode 99 also go into the rewind history, and a replay takes
 * their outcomes from there instead of working them out again. A bad read shows in g_ScriptFault,
 * and the handlers that test it store nothing.
 */
#include "script/variables.h"

#include <cstring>

#include "script/interpreter.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "shell/utilities.h"

uint16_t g_ScriptVars[SCRIPT_VAR_COUNT];
uint32_t g_ReturnStack[RETURN_STACK_SIZE];
uint8_t g_ReturnDepth = 0;
uint32_t g_MessageCounters[MESSAGE_COUNTER_COUNT];
int32_t g_Opcode167Last = 0;
int32_t g_InputCode = 0;
uint16_t g_ViewerReturnValue = 0;
char g_ViewerPictureName[16];

uint16_t GetScriptVar(uint32_t index) { return index < SCRIPT_VAR_COUNT ? g_ScriptVars[index] : 0; }

// Only the low 16 bits are kept: 65537 is stored as 1, and -1 as 65535.
void SetScriptVar(uint32_t index, uint32_t value) {
    if (index < SCRIPT_VAR_COUNT) g_ScriptVars[index] = static_cast<uint16_t>(value);
}

bool CallScript(uint32_t offset) {
    if (g_ReturnDepth >= RETURN_STACK_SIZE) {
        g_ScriptFault = true;
        return false;
    }
    // Opcode 41 has already read its operand here, so the saved offset is that of the instruction
    // after the call. The entry stays on the stack even when the jump then fails.
    g_ReturnStack[g_ReturnDepth++] = ScriptOffset();
    if (offset == 0xFFFFFFFFu) return true;
    return JumpToScriptOffset(offset);
}

void ReturnScript() {
    if (g_ReturnDepth == 0) return;
    --g_ReturnDepth;
    JumpToScriptOffset(g_ReturnStack[g_ReturnDepth]);
}

// Both sides are cut to 15 bits, so a variable holding 0x8005 compares as 5. The low four bits of
// op choose the test: token 0x13 from EvaluateCondition gives 3, left greater than right. Codes
// without a case give 0.
int CompareScriptValues(uint32_t left, uint32_t op, uint32_t right) {
    left &= 0x7FFF;
    right &= 0x7FFF;
    switch (op & 0xF) {
        case 2: return left == right;
        case 3: return left > right;
        case 4: return left < right;
        case 5: return left >= right;
        case 6: return left <= right;
        case 7: return left != right;
        default: return 0;
    }
}

// Works in three steps: collect the words whose top bit is set, turn them into values and
// connectives, then combine. The words 0x8005, 0x8013, 0x8007 become tokens 5, 0x13 and 7, which
// ask whether variable 5 is greater than 7. An empty list gives 0.
uint16_t EvaluateCondition() {
    uint32_t tokens[MAX_CONDITION_WORDS];
    int count = 0;
    for (;;) {
        uint32_t word = ReadScriptWord();
        if (g_ScriptFault) return 0;
        if (!(word & 0x8000)) {
            g_ScriptCursor -= 2;  // the word that ends the list is the next instruction's opcode
            break;
        }
        if (count == MAX_CONDITION_WORDS) {
            g_ScriptFault = true;
            return 0;
        }
        tokens[count++] = word & 0x7FFF;
    }
    // Values at even positions, connective codes at odd positions.
    uint32_t list[MAX_CONDITION_WORDS * 2];
    int size = 0;
    for (int k = 0; k < count;) {
        uint32_t token = tokens[k];
        // Parity tells operand from operator. A comparison takes two tokens from an odd position,
        // so the token after it is again at an odd position and is read as a connective.
        if (k % 2 == 0) {
            list[size++] = GetScriptVar(token) != 0 ? 1 : 0;
            ++k;
        } else if (token & 0x10) {
            uint32_t right = 0;
            if (k + 1 < count) {
                uint32_t side = tokens[k + 1];
                // Bit 14 marks the right side as a variable: 0x4005 reads variable 5, while 0x0005
                // is the number 5. A comparison that ends the list without a right side compares
                // with 0.
                right = (side & 0x4000) ? GetScriptVar(side & 0x3FFF) : side;
            }
            if (size > 0) list[size - 1] = CompareScriptValues(GetScriptVar(tokens[k - 1]), token, right);
            k += 2;
        } else {
            // Bit 3 negates the value before it, ahead of the connective being added: token 0x9
            // negates and then joins with "or". A lone 0x8 at the end serves as a plain negation.
            if ((token & 0x8) && size > 0) list[size - 1] = list[size - 1] ? 0 : 1;
            list[size++] = token & 0x7;
            ++k;
        }
    }
    if (size == 0) return 0;
    uint32_t result = list[0];
    // Combines strictly from left to right with no precedence: "a or b and c" is taken as "(a or
    // b) and c". Connective codes 2 to 7 leave the result alone and pass over the value after
    // them.
    for (int i = 1; i < size; i += 2) {
        // A connective at the end combines with nothing.
        if (i + 1 >= size) break;
        if (list[i] == 0) result = result && list[i + 1];
        else if (list[i] == 1) result = result || list[i + 1];
    }
    return static_cast<uint16_t>(result);
}

namespace {

// A value-or-variable word: bit 15 names a variable by bits 0 to 14.
uint32_t ValueOf(uint32_t word) { return (word & 0x8000) ? GetScriptVar(word & 0x7FFF) : (word & 0x7FFF); }

bool Replaying() { return g_ReplayIndex != -2; }

// The last selector a computed jump used: a replayed jump whose record is of another kind goes by it.
uint32_t g_LastJumpSelector = 0;

// Reads the selector word in a replay too, so that the cursor stays in step, but takes the number
// from the record, whose music field carries it.
void ComputedJump() {
    uint32_t selector = ReadScriptWord();
    uint32_t k;
    if (Replaying()) {
        const RewindRecord& record = TakeReplayRecord();
        k = record.type == REWIND_COMPUTED_JUMP ? static_cast<uint32_t>(record.music) : g_LastJumpSelector;
    } else {
        k = GetScriptVar(selector);
        AppendRewindRecord(RewindEvent::ComputedJump, 0, static_cast<int32_t>(k));
    }
    g_LastJumpSelector = k;
    uint32_t count = ReadScriptWord();
    if (count > MAX_JUMP_TARGETS) {
        g_ScriptFault = true;
        return;
    }
    uint32_t targets[MAX_JUMP_TARGETS];
    // All targets are read, even when none is taken, which leaves the cursor on the next
    // instruction. With three targets, selector 2 goes to targets[1].
    for (uint32_t i = 0; i < count; ++i) targets[i] = ReadScriptDword();
    if (g_ScriptFault) return;
    // 0, and a selector past the count, go on after the instruction.
    if (k >= 1 && k <= count) JumpToScriptOffset(targets[k - 1]);
}

// In a replay the condition list is passed over word by word, leaving the cursor on the word that ends it.
void SkipConditionList() {
    for (;;) {
        uint32_t word = ReadScriptWord();
        if (g_ScriptFault) return;
        if (!(word & 0x8000)) {
            g_ScriptCursor -= 2;
            return;
        }
    }
}

// A replayed call or return follows its record when the record is of its kind, else goes nowhere.
void FollowReplayRecord(uint8_t kind) {
    const RewindRecord& record = TakeReplayRecord();
    if (record.type == kind) JumpToScriptOffset(record.offset);
}

// Looks through `count` variables from `first` and stores places counted from 1. For the values 4,
// 9, 9 the single scan stores value 9 and place 2, as a later equal value does not displace an
// earlier one; the double scan stores places 2 and 3.
void ScanLargest(bool secondToo) {
    uint32_t first = ReadScriptWord();
    uint32_t count = ReadScriptWord();
    uint32_t place1 = ReadScriptWord();
    uint32_t out = ReadScriptWord();
    if (!secondToo) {
        uint32_t best = GetScriptVar(first);
        uint32_t place = 1;
        for (uint32_t i = 1; i < count; ++i) {
            uint32_t v = GetScriptVar(first + i);
            if (v > best) {
                best = v;
                place = i + 1;
            }
        }
        // The value first, then its place: a variable named for both ends up holding the place.
        SetScriptVar(out, best);
        SetScriptVar(place1, place);
        return;
    }
    uint32_t a = GetScriptVar(first), b = GetScriptVar(first + 1);
    uint32_t largest = 0, runner = 1, largestValue = a, runnerValue = b;
    if (a < b) {
        largest = 1;
        runner = 0;
        largestValue = b;
        runnerValue = a;
    }
    for (uint32_t i = 2; i < count; ++i) {
        uint32_t v = GetScriptVar(first + i);
        if (v > largestValue) {
            runner = largest;
            runnerValue = largestValue;
            largest = i;
            largestValue = v;
        } else if (v > runnerValue) {
            runner = i;
            runnerValue = v;
        }
    }
    SetScriptVar(place1, largest + 1);
    SetScriptVar(out, runner + 1);
}

}  // namespace

// Has to name the same codes as the switch in RunFlowOpcode; there a code with no case returns
// true without reading its operands.
bool IsFlowOpcode(uint32_t code) {
    switch (code) {
        case 41: case 42: case 66: case 150: case 65: case 161: case 162: case 151: case 152: case 154:
        case 155: case 156: case 157: case 158: case 159: case 160: case 99: case 167: case 63: case 64:
        case 68: case 18: case 73: case 107: case 12:
            return true;
        default: return false;
    }
}

// Returns true on every path, a fault included: g_ScriptFault carries the stop, not the result.
bool RunFlowOpcode(uint32_t code) {
    switch (code) {
        case 41: {
            // The replay neither reads the operand nor touches the return stack.
            if (Replaying()) {
                FollowReplayRecord(REWIND_CALL);
                break;
            }
            uint32_t offset = ReadScriptDword();
            if (g_ScriptFault) break;
            if (CallScript(offset)) AppendRewindRecord(RewindEvent::Call, offset);
            break;
        }
        case 42:
        case 66: {
            uint32_t offset = ReadScriptDword();
            if (!g_ScriptFault) JumpToScriptOffset(offset);
            break;
        }
        case 150:
            if (Replaying()) {
                FollowReplayRecord(REWIND_RETURN);
                break;
            }
            // Must come before ReturnScript, which pops the entry the record is made from.
            if (g_ReturnDepth > 0) AppendRewindRecord(RewindEvent::Return, g_ReturnStack[g_ReturnDepth - 1]);
            ReturnScript();
            break;
        case 65: {
            // The record keeps the offset of the list, just after the opcode.
            uint32_t listOffset = ScriptOffset();
            uint32_t result;
            if (Replaying()) {
                SkipConditionList();
                // A replay skips opcodes 151 to 156, so variables may hold other values than at
                // first; the recorded outcome decides instead.
                result = static_cast<uint32_t>(TakeReplayRecord().countOrOutcome);
            } else {
                result = EvaluateCondition();
                if (!g_ScriptFault)
                    AppendRewindRecord(RewindEvent::Condition, listOffset, static_cast<int32_t>(result));
            }
            // A true condition steps over the next opcode word and a four-byte operand, such as a
            // jump by opcode 42; a false one lets it run.
            if (result && !g_ScriptFault) {
                ReadScriptWord();
                ReadScriptDword();
            }
            break;
        }
        case 161:
        case 162: ComputedJump(); break;
        case 151: case 152: case 154: case 155: case 156: case 157: {
            uint32_t v = ReadScriptWord();
            uint32_t x = ValueOf(ReadScriptWord());
            if (g_ScriptFault) break;
            // A replay changes nothing but the plain assignment.
            if (Replaying() && code != 157) break;
            uint32_t value = GetScriptVar(v);
            switch (code) {
                case 151: value = (value + x) & 0xFFFF; break;
                // Subtraction stops at 0, so 3 less 5 gives 0, whereas addition and multiplication
                // wrap at 65536.
                case 152: value = value < x ? 0 : value - x; break;
                case 154: value = x ? value / x : value; break;  // by zero: unchanged
                case 155: value = (value * x) & 0xFFFF; break;
                case 156: value = x ? value % x : value; break;
                default: value = x; break;
            }
            SetScriptVar(v, value);
            break;
        }
        case 158: {
            uint32_t chance = ReadScriptWord();
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            int draw = GetRandomNumber(100);
            // The test is strict: a chance of 30 succeeds on a draw of 29 and fails on 30.
            SetScriptVar(out, static_cast<int>(GetScriptVar(chance)) > draw ? 1 : 0);
            break;
        }
        case 159: ScanLargest(false); break;
        case 160: ScanLargest(true); break;
        case 99: {
            uint32_t n = ReadScriptWord();
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            uint8_t type;
            if (Replaying()) {
                type = TakeReplayRecord().type;
            } else {
                int r = GetRandomNumber(static_cast<int>(n));
                type = static_cast<uint8_t>(r + 1);
                AppendRewindRecord(RewindEvent::RandomDraw, 0, r);
            }
            // Goes through a signed byte, as a replay has only the record's one byte: a draw of
            // 199 becomes 200, then -56, and is stored as 65480.
            SetScriptVar(out, static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(type))));
            break;
        }
        case 167: {
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            int value = 1;
            // With no last value it gives 1 without drawing; otherwise it draws again until the
            // value differs from the last, so no value comes twice in a row.
            if (g_Opcode167Last != 0) {
                do {
                    value = 1 + GetRandomNumber(4);
                } while (value == g_Opcode167Last);
            }
            g_Opcode167Last = value;
            SetScriptVar(out, static_cast<uint32_t>(value));
            break;
        }
        case 63: {
            uint32_t n = ReadScriptWord();
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            bool reached = n >= 1 && n <= ENDING_FLAG_COUNT && g_EndingFlags[n - 1] != 0;
            SetScriptVar(out, reached ? 1 : 0);
            break;
        }
        case 64: {
            uint32_t n = ReadScriptWord();
            if (g_ScriptFault) break;
            if (n >= 1 && n <= ENDING_FLAG_COUNT) {
                // The masks repeat every seven endings: ending 8 uses mask 0 again. Opcode 63
                // tests only for non-zero.
                g_EndingFlags[n - 1] = READ_FLAG_MASKS[(n - 1) % 7];
                SavePictureFlags();
            }
            break;
        }
        case 68: {
            uint32_t id = ReadScriptWord();
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            if (Replaying()) {
                // The value comes back from the record's one byte.
                int value = static_cast<int8_t>(TakeReplayRecord().type) - 100;
                SetScriptVar(out, static_cast<uint16_t>(static_cast<int16_t>(value)));
                break;
            }
            if (id != 0) {
                uint32_t value = id < MESSAGE_COUNTER_COUNT ? (g_MessageCounters[id] & 0xFFFF) : 0;
                SetScriptVar(out, value);
                AppendRewindRecord(RewindEvent::CounterRead, 0, static_cast<int32_t>(value));
            } else {
                // Number 0 reads no counter: it clears all of them and answers 100.
                std::memset(g_MessageCounters, 0, sizeof g_MessageCounters);
                SetScriptVar(out, 100);
                AppendRewindRecord(RewindEvent::CounterRead, 0, 0);
            }
            break;
        }
        case 18: {
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            SetScriptVar(out, static_cast<uint32_t>(g_InputCode));
            // Opcode 73 later reads this low byte as the restart reason: input code 258 leaves
            // reason 2.
            g_RestartReason = g_InputCode & 0xFF;
            break;
        }
        case 73: {
            uint32_t clear = ReadScriptWord();
            uint32_t out = ReadScriptWord();
            if (g_ScriptFault) break;
            int reason = static_cast<int8_t>(static_cast<uint8_t>(g_RestartReason));
            SetScriptVar(out, static_cast<uint32_t>(reason));
            // Written after `out`, so when `out` is variable 9 the viewer's value wins.
            if (reason == 2 || reason == 3) SetScriptVar(9, g_ViewerReturnValue);
            if (clear) {
                g_RestartReason = 0;
                g_InputCode = 0;
            }
            break;
        }
        case 107: {
            uint32_t out = ReadScriptWord();
            if (!g_ScriptFault) SetScriptVar(out, g_ViewerReturnValue);
            break;
        }
        case 12: {
            uint32_t out = ReadScriptWord();
            if (!g_ScriptFault) SetScriptVar(out, g_ViewerPictureName[0] == '\0' ? 1 : 0);
            break;
        }
        default: return true;
    }
    return true;
}
