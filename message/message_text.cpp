#include "message/message_text.h"

#include <cstring>

#include "script/game_state.h"

// The page's lines go; the text reveal comes with the message output.
void ClearMessagePage(int) { std::memset(g_MessageLines, 0, sizeof g_MessageLines); }
