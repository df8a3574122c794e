// The installer of event sounds: a sound file becomes the current sound of one event of the user's sound
// scheme.
#include <cstdio>

#include "platform/system.h"
#include "sound/sound_manager.h"

namespace {

constexpr const char* SCHEME_APPS = "AppEvents\\Schemes\\Apps\\";
constexpr const char* CURRENT_SOUND = "\\.current";
constexpr int RECYCLE_BIN_EVENT = 17;

// The system events 0 to 16, by the names of their keys in the scheme.
constexpr const char* EVENT_NAMES[RECYCLE_BIN_EVENT] = {
    "SystemStart",       "SystemExit",     "AppGPFault",     "Open",        "Close",     "SystemHand",
    "SystemExclamation", "SystemAsterisk", "SystemQuestion", "MenuCommand", "MenuPopup", ".Default",
    "RestoreUp",         "RestoreDown",    "Minimize",       "Maximize",    "MailBeep",
};

}  // namespace

void InstallEventSound(int event, const char* path) {
    plat::HKEY key = nullptr;
    // The scheme in use becomes the current one.
    if (plat::RegOpenKey(plat::HKEY_CURRENT_USER, "AppEvents\\Schemes", &key)) {
        plat::RegSetValue(key, ".current");
        plat::RegCloseKey(key);
    }
    char name[260];
    if (event == RECYCLE_BIN_EVENT) {
        std::snprintf(name, sizeof name, "%sExplorer\\EmptyRecycleBin%s", SCHEME_APPS, CURRENT_SOUND);
    } else if (event >= 0 && event < RECYCLE_BIN_EVENT) {
        std::snprintf(name, sizeof name, "%s.Default\\%s%s", SCHEME_APPS, EVENT_NAMES[event], CURRENT_SOUND);
    } else {
        return;
    }
    // The event's key is never made: an event the scheme does not know keeps no sound.
    if (!plat::RegOpenKey(plat::HKEY_CURRENT_USER, name, &key)) return;
    plat::RegSetValue(key, path ? path : "");
    plat::RegCloseKey(key);
}
