#include "message/message_window.h"

// The message window comes with the text output; until then there is no plate to show.
void ShowSpeakerName(int) {}

void HideMessageFrame() {}
