#include "script/message_opcodes.h"

#include "message/message_text.h"
#include "message/message_window.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/opcode_table.h"
#include "script/script_reader.h"
#include "shell/options.h"
#include "shell/utilities.h"

namespace {

// 36: the message font. A size the glyph cells cannot hold (outside 1 to 32) is refused: the font stays.
bool Op36(uint32_t) {
    int face = static_cast<int>(ReadScriptWord());
    int size = static_cast<int>(ReadScriptWord());
    int weight = static_cast<int>(ReadScriptWord());
    if (size < 1 || size > 32) return true;
    g_FontFace = static_cast<uint8_t>(face);
    g_FontSize = size;
    g_FontWeight = weight > 900 ? 900 : weight;
    if (g_SceneRenderer)
        g_SceneRenderer->SetTextStyle(g_FontFace, g_FontSize, g_FontWeight, g_TextColour, g_TextShadowColour);
    g_ClickIconOffsetX = size * 27 - (size * 3 + 6) / 2 + 52;
    g_ClickIconOffsetY = size * 3 + 4;
    return true;
}

// The decimal number that follows an item's letter (at most three digits).
int DecimalAfterLetter(const char* item) {
    int n = 0;
    for (int i = 1; i <= 3 && item[i] >= '0' && item[i] <= '9'; ++i) n = n * 10 + (item[i] - '0');
    return n;
}

// 80: the message. Until the reading of pages comes, its text lines are shown at once, a speaker item
// shows the name plate and a wait item of 2 or more waits; page ends do not wait for a click.
bool Op80(uint32_t) {
    uint32_t count = ReadScriptWord();
    int line = 0;
    for (uint32_t i = 0; i < count && !g_ScriptFault; ++i) {
        char item[256];
        ReadScriptString(item);
        switch (item[0]) {
            case '@':
                break;
            case 'M':
            case 'm':
                FlushMessageText();
                line = 0;
                break;
            case 'N':
            case 'n':
                g_SpeakerSlot = DecimalAfterLetter(item);
                ShowSpeakerName(g_SpeakerSlot);
                break;
            case 'V':
            case 'v':
                ReadScriptWord();
                ReadScriptDword();
                break;
            case 'W':
            case 'w':
                if (int n = DecimalAfterLetter(item); n >= 2 && !IsFastForwarding()) {
                    WaitForDeadline(0, n * 100);
                    WaitForDeadline(1, 0);
                }
                break;
            default:
                PrintMessageLine(item, line & 3);
                ++line;
                break;
        }
    }
    return true;
}

}  // namespace

void InstallMessageOpcodes() {
    SetOpcodeHandler(36, Op36);
    SetOpcodeHandler(80, Op80);
}
