// Rewinding the demo headless, as a player would: the rewind command steps back a page and the clicks that
// follow replay forward to where the player was, through an answered choice without asking it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/image.h"
#include "test_support.h"

namespace {

struct Shot {
    plat::DecodedImage image;
    uint32_t At(int x, int y) const {
        return image.argb[static_cast<size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
};

bool ReadShot(const std::string& path, Shot* shot) {
    std::string png = test::ReadFile(path);
    return plat::DecodePng(png.data(), png.size(), &shot->image);
}

// Pixels that differ, leaving out the click-wait icon's corner, whose animation runs on.
int DifferingPixels(const Shot& a, const Shot& b) {
    if (a.image.width != b.image.width || a.image.height != b.image.height) return -1;
    int differing = 0;
    for (int y = 0; y < a.image.height; ++y)
        for (int x = 0; x < a.image.width; ++x) {
            if (x >= 730 && y >= 490 && y < 560) continue;
            if (a.At(x, y) != b.At(x, y)) ++differing;
        }
    return differing;
}

// The replay draws its text in the rewind colour and read text in the read colour; the test gives both
// the colour of new text, so that a replayed page is the same picture as the page first shown.
void OneTextColour(const std::string& folder) {
    std::string options = test::ReadFile(folder + "/DYOMITE.INI");
    ASSERT_FALSE(options.empty());
    auto valueOf = [&](const std::string& key) {
        size_t at = options.find("\n" + key + "=");
        EXPECT_NE(at, std::string::npos) << key;
        size_t start = at + key.size() + 2;
        return options.substr(start, options.find('\r', start) - start);
    };
    auto set = [&](const std::string& key, const std::string& value) {
        size_t at = options.find("\n" + key + "=");
        size_t start = at + key.size() + 2;
        options.replace(start, options.find('\r', start) - start, value);
    };
    std::string colour = valueOf("CCOLOR");
    set("RCOLOR", colour);
    set("KCOLCHG", "0");
    test::WriteFile(folder + "/DYOMITE.INI", options);
}

}  // namespace

TEST(RewindEndToEnd, RewindStepsBackAPageAndClicksReplayThroughTheAnsweredChoice) {
    test::TempDir dir;
    const std::string game = dir.path() + "/game";
    ASSERT_TRUE(test::MakeDemoFolder(game));
    OneTextColour(game);
    const std::map<std::string, int> shots = {
        {"page2", 9500},   {"page3", 12000},    {"rewound2", 13500}, {"replayed3", 15500}, {"choice", 18900},
        {"answer", 21500}, {"rewound3", 23500}, {"passing", 25000},  {"replayed", 27500},
    };
    std::string script =
        // The second and third lines, then the rewind and a click that replays the third.
        "7500 click 400 300\n10500 click 400 300\n12200 menu 32928\n14000 click 400 300\n"
        // On through the choice, the second answer and its line; back over the choice, and forward again.
        "16000 click 400 300\n19000 click 400 296\n22000 menu 32928\n24000 click 400 300\n"
        "25500 click 400 300\n";
    std::map<int, std::string> ordered;
    for (auto& [name, at] : shots) ordered[at] = name;
    for (auto& [at, name] : ordered)
        script += std::to_string(at) + " shot " + dir.path() + "/" + name + ".png\n";
    script += "28000 end\n";
    test::WriteFile(dir.path() + "/run.txt", script);
    ASSERT_EQ(test::RunYomite(game, dir.path() + "/run.txt", dir.path() + "/run.log"), 0)
        << test::ReadFile(dir.path() + "/run.log");
    std::map<std::string, Shot> s;
    for (auto& [name, at] : shots) ASSERT_TRUE(ReadShot(dir.path() + "/" + name + ".png", &s[name])) << name;

    EXPECT_GT(DifferingPixels(s["page2"], s["page3"]), 500) << "two different lines";
    EXPECT_EQ(DifferingPixels(s["rewound2"], s["page2"]), 0) << "the rewind shows the second line again";
    EXPECT_EQ(DifferingPixels(s["replayed3"], s["page3"]), 0) << "a click replays the third";
    EXPECT_EQ(DifferingPixels(s["rewound3"], s["page3"]), 0)
        << "back over the choice: the third line, with her";
    // Where the choice window stood the first time, the replay shows the scene: it asks nothing.
    EXPECT_NE(s["choice"].At(400, 224), s["answer"].At(400, 224));
    EXPECT_EQ(s["passing"].At(400, 224), s["answer"].At(400, 224));
    EXPECT_EQ(DifferingPixels(s["replayed"], s["answer"]), 0)
        << "the replay takes the second answer again without asking, and shows its line";
}
