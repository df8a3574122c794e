// The music gallery: twenty track buttons in two columns over a full-picture background, and the buttons
// that hand control back to the script. A click on a track plays its music endlessly and keeps it
// selected; a click on one of the buttons stops the music and answers the waiting music gallery opcode
// with the button's number (index + 1). The opcode creates the gallery, fades it in and deletes it.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"

constexpr int BGM_GALLERY_ITEMS = 28;
constexpr int BGM_GALLERY_TRACKS = 20;

// The music number of each track button.
extern const int32_t g_MusicTracks[BGM_GALLERY_TRACKS];

class BgmGalleryScreen : public MenuScreen {
  public:
    // No track chosen yet; builds the screen (visible).
    BgmGalleryScreen();
    ~BgmGalleryScreen() override = default;

    // The background with its blits, the items and the selection of the last track chosen. Also after a
    // device reset.
    void Rebuild() override;
    // A track plays its music and answers 0, as does a click on nothing or on the selected track; a button
    // answers its item index.
    int OnClick(int x, int y);

    // The track button chosen last, -1 none.
    int32_t m_lastTrack = -1;
};

MenuScreen* CreateBgmGalleryScreen();
// The button-up handler while the gallery is open: a button's answer stops the music and resumes the
// interpreter with the answer in g_ScreenResult.
void OnBgmGalleryClick(int x, int y);
