/*
 * Moves one shared cursor through the scenario image and decodes little-endian words, dwords and
 * zero-terminated strings from it. SetScenarioImage has to come first, since with a null start
 * nothing counts as left and reads fault. Each read measures what is left before it touches a
 * byte; a failure goes through Fault, and here only SetScenarioImage clears the flag again.
 * SkipScriptOperands drives the same readers from a layout string, with Walk and WalkGroup calling
 * each other for nested repetitions.
 */
#include "script/script_reader.h"

#include <cstring>

#include "shell/utilities.h"

uint8_t* g_ScenarioImage = nullptr;
uint32_t g_ScenarioSize = 0;
const uint8_t* g_ScriptStart = nullptr;
const uint8_t* g_ScriptCursor = nullptr;
bool g_ScriptFault = false;

namespace {

size_t Remaining() {
    if (!g_ScriptStart || !g_ScriptCursor) return 0;
    const uint8_t* end = g_ScriptStart + g_ScenarioSize;
    return g_ScriptCursor < end ? static_cast<size_t>(end - g_ScriptCursor) : 0;
}

// With the cursor at the end, later reads find nothing left and return 0 or an empty string, so a
// caller may read all its operands and test g_ScriptFault once.
void Fault() {
    g_ScriptFault = true;
    if (g_ScriptStart) g_ScriptCursor = g_ScriptStart + g_ScenarioSize;
}

// A repetition count above this is taken for a damaged layout.
constexpr uint32_t MAX_REPEAT = 4096;

bool Walk(const char*& p, const char* end);

// Finds the ')' that closes the group, then walks the text before it once per repetition, each
// pass starting again at groupStart. With times 0 no operand is read, yet p still moves past the
// group.
bool WalkGroup(const char*& p, const char* end, uint32_t times) {
    const char* groupStart = p;
    int depth = 1;
    const char* close = p;
    while (close < end && depth > 0) {
        if (*close == '(') ++depth;
        if (*close == ')') --depth;
        if (depth > 0) ++close;
    }
    if (close >= end) return false;
    for (uint32_t i = 0; i < times && !g_ScriptFault; ++i) {
        const char* q = groupStart;
        if (!Walk(q, close)) return false;
    }
    p = close + 1;
    return true;
}

bool Walk(const char*& p, const char* end) {
    while (p < end && !g_ScriptFault) {
        char c = *p++;
        switch (c) {
            case 'w':
            case 'v':
            case 'x': ReadScriptWord(); break;
            case 'd': ReadScriptDword(); break;
            case 's': SkipScriptString(); break;
            case 'c':
                // Words with bit 15 set; the first without it ends the list and is left for the next read.
                for (;;) {
                    if (Remaining() < 2) {
                        Fault();
                        break;
                    }
                    uint32_t word = g_ScriptCursor[0] | g_ScriptCursor[1] << 8;
                    if (!(word & 0x8000)) break;
                    g_ScriptCursor += 2;
                }
                break;
            case '#': {
                if (p + 1 >= end || p[1] != '(') return false;
                // The count is itself an operand: "#w(ws)" over a word of 2 reads that word, then
                // a word and a string twice.
                uint32_t count = *p == 'd' ? ReadScriptDword() : ReadScriptWord();
                if (count > MAX_REPEAT) {
                    Fault();
                    // True because the layout itself is well formed; the fault flag is what ends
                    // the walk.
                    return true;
                }
                p += 2;
                if (!WalkGroup(p, end, count)) return false;
                break;
            }
            case '*': {
                uint32_t count = 0;
                while (p < end && *p >= '0' && *p <= '9') count = count * 10 + static_cast<uint32_t>(*p++ - '0');
                if (p >= end || *p != '(') return false;
                ++p;
                if (!WalkGroup(p, end, count)) return false;
                break;
            }
            case ' ': break;
            default: return false;
        }
    }
    return true;
}

}  // namespace

uint32_t ReadScriptWord() {
    if (Remaining() < 2) {
        Fault();
        return 0;
    }
    uint32_t value = g_ScriptCursor[0] | g_ScriptCursor[1] << 8;
    g_ScriptCursor += 2;
    return value;
}

uint32_t ReadScriptDword() {
    if (Remaining() < 4) {
        Fault();
        return 0;
    }
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    uint32_t value = g_ScriptCursor[0] | g_ScriptCursor[1] << 8 | g_ScriptCursor[2] << 16 |
                     static_cast<uint32_t>(g_ScriptCursor[3]) << 24;
    g_ScriptCursor += 4;
    return value;
}

int ReadScriptString(char* buffer, size_t capacity) {
    size_t left = Remaining();
    const void* zero = left ? std::memchr(g_ScriptCursor, 0, left) : nullptr;
    if (!zero) {
        if (capacity) buffer[0] = '\0';
        Fault();
        return 0;
    }
    size_t length = static_cast<const uint8_t*>(zero) - g_ScriptCursor;
    const char* source = reinterpret_cast<const char*>(g_ScriptCursor);
    size_t copied = 0;
    if (capacity) {
        // Whole characters only: a double-byte character that would not fit is left out.
        while (copied < length) {
            size_t step = static_cast<size_t>(CharLengthAt(source + copied));
            // With capacity 4, two double-byte characters give 2 bytes copied: 2 + 2 exceeds the 3
            // that leave room for the terminator.
            if (copied + step > capacity - 1) break;
            copied += step;
        }
        std::memcpy(buffer, source, copied);
        buffer[copied] = '\0';
    }
    g_ScriptCursor += length + 1;
    return static_cast<int>(copied);
}

void SkipScriptString() {
    size_t left = Remaining();
    const void* zero = left ? std::memchr(g_ScriptCursor, 0, left) : nullptr;
    if (!zero) {
        Fault();
        return;
    }
    g_ScriptCursor = static_cast<const uint8_t*>(zero) + 1;
}

uint32_t ScriptOffset() {
    if (!g_ScriptStart || !g_ScriptCursor) return 0;
    return static_cast<uint32_t>(g_ScriptCursor - g_ScriptStart);
}

// An offset equal to the size is refused too, as no byte lies there. A successful jump does not
// clear an earlier fault.
bool JumpToScriptOffset(uint32_t offset) {
    if (!g_ScriptStart || offset >= g_ScenarioSize) {
        Fault();
        return false;
    }
    g_ScriptCursor = g_ScriptStart + offset;
    return true;
}

// Keeps the pointer without copying the bytes, so the image has to outlive the reads.
void SetScenarioImage(uint8_t* image, uint32_t size) {
    g_ScenarioImage = image;
    g_ScenarioSize = size;
    g_ScriptStart = image;
    g_ScriptCursor = image;
    g_ScriptFault = false;
}

bool SkipScriptOperands(const char* layout) {
    const char* p = layout;
    return Walk(p, layout + std::strlen(layout));
}
