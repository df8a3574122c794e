#include "screens/screen_stand_ins.h"

#include "screens/menu_screen.h"
#include "script/read_flags.h"

namespace {

// Pictures per picture-gallery group, in the order of the picture-seen flags.
constexpr int CG_GROUP_COUNT = 30;
constexpr int CG_GROUP_SIZES[CG_GROUP_COUNT] = {19, 14, 32, 28, 24, 23, 19, 30, 22, 15, 25, 33, 24, 17, 15,
                                                24, 22, 21, 22, 27, 23, 36, 3,  13, 27, 21, 16, 18, 20, 24};

}  // namespace

MenuScreen* CreateSystemOptionScreen() {
    return nullptr;
}
MenuScreen* CreateSoundOptionScreen() {
    return nullptr;
}

uint8_t g_GalleryCells[20] = {254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
                              254, 254, 254, 254, 254, 254, 254, 254, 254, 254};
int32_t g_GalleryPageIndex = 0;
int32_t g_CgGroupFirst[CG_GROUP_COUNT] = {0,   19,  33,  65,  93,  117, 140, 159, 189, 211, 226, 251, 284, 308, 325,
                                          340, 364, 386, 407, 429, 456, 479, 515, 518, 531, 558, 579, 595, 613, 633};
uint8_t g_CgPageFirstGroup[2] = {0, 20};
int32_t g_SceneIds[26] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                          14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

int FindNextSeenCg(int group, int after) {
    if (group < 0 || group >= CG_GROUP_COUNT) return 0;
    int first = 0;
    for (int g = 0; g < group; ++g) first += CG_GROUP_SIZES[g];
    int count = CG_GROUP_SIZES[group];
    int start = 0;
    if (after != -1) {
        start = count;
        for (int i = 0; i < count; ++i)
            if (first + i == after) start = i + 1;
    }
    for (int j = start; j < count; ++j)
        if (first + j < PICTURE_FLAG_COUNT && g_PictureSeenFlags[first + j] != 0) return first + j;
    return 0;
}

MenuScreen* CreateCgGalleryScreen(int) {
    return new MenuScreen();
}
MenuScreen* CreateSceneGalleryScreen(int) {
    return new MenuScreen();
}
MenuScreen* CreateCgViewerPanel() {
    return new MenuScreen();
}
void GalleryScreenPlayPageTransition(MenuScreen*, int) {}
