// The demo's ending played headless to its last frame: the shake, the sepia evening, the night wiped in
// through the rule picture, the firework animation and the credits slide, watched through shots.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/image.h"
#include "test_support.h"

namespace {

constexpr uint32_t EVENING_SUN = 0xF0A040, MOON = 0xF0F0D0, NIGHT_SKY_TOP = 0x081028;
constexpr uint32_t BURST[4] = {0xFF4040, 0xFFA040, 0xFFFF40, 0x40FF80};
constexpr uint32_t CREDITS_TITLE = 0xE0C060;

struct Shot {
    plat::DecodedImage image;
    uint32_t At(int x, int y) const {
        return image.argb[static_cast<size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
};

int Red(uint32_t c) {
    return c >> 16 & 0xFF;
}
int Green(uint32_t c) {
    return c >> 8 & 0xFF;
}
int Blue(uint32_t c) {
    return c & 0xFF;
}

}  // namespace

TEST(EffectsEndToEnd, TheDemoEndsWithItsSceneEffectsAndTheCreditsRoll) {
    test::TempDir dir;
    ASSERT_TRUE(test::MakeDemoFolder("game"));
    // Clicks through the three lines, the first answer and its line; then the ending plays by itself until
    // the credits roll, which a click ends.
    const std::map<std::string, int> times = {
        {"still", 21400},  {"shake0", 22000}, {"shake1", 22040}, {"shake2", 22080}, {"sepia", 23500},
        {"wipe", 25350},   {"night", 27000},  {"burst0", 27620}, {"burst1", 27870}, {"burst2", 28120},
        {"burst3", 28370}, {"slide", 31000},  {"end", 32500},
    };
    std::string script =
        "7500 click 400 300\n10500 click 400 300\n13000 click 400 300\n16500 click 400 224\n19500 click 400 "
        "300\n";
    std::map<int, std::string> ordered;
    for (auto& [name, at] : times) ordered[at] = name;
    for (auto& [at, name] : ordered)
        script += std::to_string(at) + " shot " + dir.path() + "/" + name + ".png\n";
    // A click ends the roll once its slide has been seen (its whole length is thousands of frames).
    script += "31100 click 400 300\n32600 end\n";
    test::WriteFile("run.txt", script);
    ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log"), 0);
    EXPECT_EQ(test::ReadFile(dir.path() + "/run.log"), "");
    std::map<std::string, Shot> s;
    for (auto& [name, at] : times) {
        std::string png = test::ReadFile(dir.path() + "/" + name + ".png");
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &s[name].image)) << name;
    }

    // The evening at rest: the sun spans x 120 to 259 on its middle row.
    EXPECT_EQ(s["still"].At(121, 370), EVENING_SUN);
    EXPECT_EQ(s["still"].At(258, 370), EVENING_SUN);
    // Shaking sideways by 12 pixels: in three steps the sun is moved off each of its edges once.
    int offLeft = 0, offRight = 0;
    for (const char* name : {"shake0", "shake1", "shake2"}) {
        offLeft += s[name].At(121, 370) != EVENING_SUN;
        offRight += s[name].At(258, 370) != EVENING_SUN;
        EXPECT_EQ(s[name].At(190, 370), EVENING_SUN) << name;
    }
    EXPECT_EQ(offLeft, 1);
    EXPECT_EQ(offRight, 1);

    // Sepia: every colour turns to a brown tone, red over green over blue, the violet sky included.
    EXPECT_GT(Blue(s["still"].At(400, 50)), Green(s["still"].At(400, 50)));
    for (auto [x, y] : {std::pair{400, 50}, {190, 370}, {400, 300}, {5, 100}}) {
        uint32_t c = s["sepia"].At(x, y);
        EXPECT_GT(Red(c), Green(c)) << x << "," << y;
        EXPECT_GT(Green(c), Blue(c)) << x << "," << y;
    }
    EXPECT_NE(s["sepia"].At(190, 370), EVENING_SUN);

    // The wipe goes up the screen: the night below, the evening (its colours back) still at the top.
    uint32_t top = s["wipe"].At(400, 50), middle = s["wipe"].At(400, 300);
    EXPECT_EQ(top, s["still"].At(400, 50));
    EXPECT_GT(Blue(middle), Red(middle));
    EXPECT_NE(middle, s["still"].At(400, 300));
    // Its end: the night with the moon.
    EXPECT_EQ(s["night"].At(600, 120), MOON);
    EXPECT_LT(Red(s["night"].At(400, 5)), 0x10);
    EXPECT_NE(s["night"].At(190, 370), EVENING_SUN);

    // The four frames of the firework in turn, on the night's colour.
    for (int i = 0; i < 4; ++i) {
        const Shot& f = s["burst" + std::to_string(i)];
        EXPECT_EQ(f.At(400, 200), BURST[i]) << i;
        EXPECT_EQ(f.At(10, 590), NIGHT_SKY_TOP) << i;
    }
    EXPECT_EQ(s["burst0"].At(400, 150), NIGHT_SKY_TOP);  // the first burst is small
    EXPECT_EQ(s["burst3"].At(400, 50), BURST[3]);        // the last one wide

    // The credits slide, faded in on black: the title bar and a line of names.
    EXPECT_EQ(s["slide"].At(300, 254), CREDITS_TITLE);
    EXPECT_EQ(s["slide"].At(400, 305), 0xFFFFFFu);
    EXPECT_EQ(s["slide"].At(10, 10), 0u);
    // After the roll: black, and the run ended as the player closed it.
    EXPECT_EQ(s["end"].At(400, 300), 0u);
    EXPECT_EQ(s["end"].At(300, 254), 0u);
}
