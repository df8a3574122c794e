// Saving and loading the demo through its menu commands and the slot screen, headless, as a player would:
// save in a slot, quit, start again, load the slot, and find the same picture and the same game state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/image.h"
#include "test_support.h"

namespace {

constexpr size_t RECORD_BYTES = 155563;
constexpr size_t STATE_OFFSET = 69154;  // the scene caption: what a load reads back starts here
constexpr size_t VARIABLES_OFFSET = 69320;

// Byte offset of a slot's record in the slot file.
size_t SlotOffset(const std::string& file, int slot, size_t identityLength) {
    (void)file;
    return identityLength + static_cast<size_t>(slot) * RECORD_BYTES;
}

bool ReadShot(const std::string& path, plat::DecodedImage* image) {
    std::string png = test::ReadFile(path);
    return plat::DecodePng(png.data(), png.size(), image);
}

// Pixels that differ, leaving out the click-wait icon's corner, whose animation runs on.
int DifferingPixels(const plat::DecodedImage& a, const plat::DecodedImage& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (x >= 730 && y >= 490 && y < 560) continue;
            size_t i = static_cast<size_t>(y) * a.width + x;
            if ((a.argb[i] & 0xFFFFFFu) != (b.argb[i] & 0xFFFFFFu)) ++differing;
        }
    return differing;
}

// The first offset at which two byte ranges differ, -1 when they are the same.
long FirstDifference(const std::string& a, size_t aAt, const std::string& b, size_t bAt, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (aAt + i >= a.size() || bAt + i >= b.size()) return static_cast<long>(i);
        if (a[aAt + i] != b[bAt + i]) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace

TEST(SaveEndToEnd, ASlotSavedBeforeQuittingLoadsBackTheSameSceneAndState) {
    test::TempDir dir;
    const std::string game = dir.path() + "/game";
    ASSERT_TRUE(test::MakeDemoFolder(game));

    // First run: a click for the second line, the save command, a double click on the slot shown as 7 (an
    // empty slot saves at once), the close button, a shot of the game, and the end of the run.
    test::WriteFile(dir.path() + "/first.txt",
                    "8100 click 400 300\n"
                    "10000 menu 32925\n"
                    "10500 shot " +
                        dir.path() +
                        "/save-screen.png\n"
                        "11000 dblclick 460 228\n"
                        "11500 shot " +
                        dir.path() +
                        "/saved.png\n"
                        "12000 click 660 28\n"
                        "13000 shot " +
                        dir.path() +
                        "/before.png\n"
                        "13500 end\n");
    ASSERT_EQ(test::RunYomite(game, dir.path() + "/first.txt", dir.path() + "/first.log"), 0)
        << test::ReadFile(dir.path() + "/first.log");
    const std::string slots = test::ReadFile(game + "/SAVE/SaveData.SAV");
    ASSERT_GT(slots.size(), RECORD_BYTES * 200);
    const size_t identity = slots.size() - RECORD_BYTES * 200;
    const size_t slot6 = SlotOffset(slots, 6, identity);
    uint16_t year = 0;
    std::memcpy(&year, slots.data() + slot6 + 69120, 2);
    EXPECT_GE(year, 2000) << "the slot shown as 7 holds the save";
    for (int slot : {0, 5, 7})
        EXPECT_EQ(slots.substr(SlotOffset(slots, slot, identity), RECORD_BYTES),
                  std::string(RECORD_BYTES, '\0'))
            << "slot " << slot << " stays empty";

    // Second run: still at the first line, the load command, a double click on the same slot; the shot after
    // the load; then the save command again into the slot shown as 8, so that the two records can be
    // compared.
    test::WriteFile(dir.path() + "/second.txt",
                    "8500 menu 32822\n"
                    "9000 shot " +
                        dir.path() +
                        "/load-screen.png\n"
                        "9500 dblclick 460 228\n"
                        "11500 shot " +
                        dir.path() +
                        "/after.png\n"
                        "12000 menu 32925\n"
                        "12500 dblclick 460 324\n"
                        "13000 click 660 28\n"
                        "14000 end\n");
    ASSERT_EQ(test::RunYomite(game, dir.path() + "/second.txt", dir.path() + "/second.log"), 0)
        << test::ReadFile(dir.path() + "/second.log");

    plat::DecodedImage before, after;
    ASSERT_TRUE(ReadShot(dir.path() + "/before.png", &before));
    ASSERT_TRUE(ReadShot(dir.path() + "/after.png", &after));
    EXPECT_EQ(DifferingPixels(before, after), 0) << "the loaded game shows the saved scene and text";

    const std::string again = test::ReadFile(game + "/SAVE/SaveData.SAV");
    ASSERT_EQ(again.size(), slots.size());
    const size_t slot7 = SlotOffset(again, 7, identity);
    EXPECT_EQ(FirstDifference(again, slot6, slots, slot6, RECORD_BYTES), -1) << "the first save is kept";
    EXPECT_EQ(FirstDifference(again, slot7 + VARIABLES_OFFSET, again, slot6 + VARIABLES_OFFSET, 2048), -1)
        << "the loaded game has the saved variables";
    // Saving the loaded game again gives the same game state. Left out: what the load itself rebuilds or
    // what the save's screen sets (the scene record's derived paths and positions, the screen result, the
    // text face the reveal leaves behind).
    struct Range {
        const char* name;
        size_t offset, size;
    } ranges[] = {
        {"caption, opcode values and menu-string fields", 69154, 166},
        {"variables", VARIABLES_OFFSET, 2048},
        {"call stack, resume position, pending opcode, message items", 71368, 541},
        {"text colours, speeds and font", 71931, 28},
        {"message lines and speaker", 71960, 389},
        {"scene names", 72351 + 4, 16},
        {"rewind history", 73923, 67360},
        {"replay index, backlog, layout values, voice names, counters", 141283, 12428},
        {"overlay, message voice, picture effects, background and character positions", 153711, 1852},
    };
    for (const Range& range : ranges)
        EXPECT_EQ(FirstDifference(again, slot7 + range.offset, again, slot6 + range.offset, range.size), -1)
            << range.name;
}
