#include "screens/message_box.h"

#include "platform/system.h"

int ShowGameMessageBox(const char* text, const char* caption, unsigned style) {
    return plat::ShowSystemMessageBox(text, caption, style);
}
