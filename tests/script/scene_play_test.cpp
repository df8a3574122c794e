// The picture opcodes played by the engine itself, headless, and watched through the run script's shots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/image.h"
#include "test_support.h"

namespace {

struct Frame {
    plat::DecodedImage image;
    uint32_t At(int x, int y) const {
        return image.argb[static_cast<size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
    // The first x and the count of pixels of a colour on a row.
    std::pair<int, int> Span(uint32_t colour, int y) const {
        int first = -1, count = 0;
        for (int x = 0; x < image.width; ++x)
            if (At(x, y) == colour) {
                if (first < 0) first = x;
                ++count;
            }
        return {first, count};
    }
};

constexpr uint32_t YUMI = 0xD05070, TAKESHI = 0x3050A0, MORNING_SUN = 0xFFF0A0, EVENING_SUN = 0xF0A040;

// A game folder "game" with the demo's menu strings and pictures and the scenario given.
void MakeGame(const std::string& dir, const std::string& scenario) {
    std::string source = dir + "/source";
    mkdir(source.c_str(), 0755);
    std::string demo = std::string(YOMITE_SOURCE_DIR) + "/demo/";
    test::WriteFile(source + "/ms.txt", test::ReadFile(demo + "ms.txt"));
    test::WriteFile(source + "/pictures.txt", test::ReadFile(demo + "pictures.txt"));
    test::WriteFile(source + "/scenario.txt", scenario);
    ASSERT_EQ(test::RunMkgame("folder " + test::Quote(source) + " game"), 0);
}

}  // namespace

TEST(ScenePlay, CharactersEnterLeaveAndGoWithTheCrossFade) {
    test::TempDir dir;
    MakeGame(dir.path(), test::ReadFile(std::string(YOMITE_SOURCE_DIR) + "/tests/script/scene_play.txt"));
    // The start-up frame, the background, the entrance (three frames of it), both standing, the fold,
    // one centred, the evening.
    const int times[] = {150, 1700, 2520, 2580, 2640, 3700, 4500, 5500, 7600};
    std::string script;
    for (int i = 0; i < 9; ++i)
        script += std::to_string(times[i]) + " shot " + dir.path() + "/f" + std::to_string(i) + ".png\n";
    script += "9000 end\n";
    test::WriteFile("run.txt", script);
    ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log"), 0);
    std::vector<Frame> f(9);
    for (int i = 0; i < 9; ++i) {
        std::string png = test::ReadFile(dir.path() + "/f" + std::to_string(i) + ".png");
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &f[i].image)) << i;
    }
    EXPECT_EQ(f[0].At(400, 0), 0x101828u);  // "BASE"
    EXPECT_EQ(f[1].At(645, 105), MORNING_SUN);
    EXPECT_EQ(f[1].Span(YUMI, 400).second, 0);
    // Walking in from the left: the body's right edge moves right frame by frame.
    int last = -1000;
    for (int i = 2; i <= 4; ++i) {
        auto span = f[i].Span(YUMI, 400);
        int right = span.second ? span.first + span.second : -1;
        EXPECT_GT(right, last) << i;
        last = right;
    }
    // Both standing at -200 and 180: the figures centred at 200 and 580.
    EXPECT_EQ(f[5].At(200, 400), YUMI);
    EXPECT_EQ(f[5].At(580, 400), TAKESHI);
    auto whole = f[5].Span(YUMI, 400);
    // Folding: narrower, about the same centre line.
    auto folding = f[6].Span(YUMI, 400);
    EXPECT_GT(folding.second, 0);
    EXPECT_LT(folding.second, whole.second);
    EXPECT_NEAR(folding.first + folding.second / 2.0, whole.first + whole.second / 2.0, 2);
    // The one left is centred.
    EXPECT_EQ(f[7].Span(YUMI, 400).second, 0);
    EXPECT_EQ(f[7].At(400, 400), TAKESHI);
    EXPECT_EQ(f[7].At(580 + 100, 400) == TAKESHI, false);
    // The evening, without the character.
    EXPECT_EQ(f[8].At(190, 370), EVENING_SUN);
    EXPECT_EQ(f[8].Span(TAKESHI, 400).second, 0);
    EXPECT_EQ(test::ReadFile(dir.path() + "/run.log"), "");
}

TEST(ScenePlay, AClickCutsAWaitOfAClickKindShort) {
    test::TempDir dir;
    // Ten seconds of waiting that a click may end, then the evening at once.
    MakeGame(
        dir.path(),
        "timed_effect_wait 0 0 0 0 800 600 0 0 100 1 v0\ncrossfade_background \"BG02\" 0 0 v0\nword 0\n");
    for (bool click : {false, true}) {
        std::string shot = dir.path() + "/shot.png";
        test::WriteFile(
            "run.txt", std::string(click ? "1000 click 10 10\n" : "") + "1500 shot " + shot + "\n1600 end\n");
        ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log"), 0);
        Frame frame;
        std::string png = test::ReadFile(shot);
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &frame.image));
        EXPECT_EQ(frame.At(190, 370) == EVENING_SUN, click) << click;
    }
}

// The demo as a player sees it: the message window with its frame, the speaker's name on the plate and
// the line in the text area; the narration without a name.
TEST(ScenePlay, TheDemoTalksInItsMessageWindow) {
    test::TempDir dir;
    ASSERT_TRUE(test::MakeDemoFolder("game"));
    // A click at each click wait.
    test::WriteFile("run.txt", "5000 shot " + dir.path() +
                                   "/talk.png\n7500 click 400 300\n10500 click 400 300\n" + "12000 shot " +
                                   dir.path() + "/narration.png\n12500 end\n");
    ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log"), 0);
    Frame talk, narration;
    for (auto [frame, name] : {std::pair{&talk, "talk"}, std::pair{&narration, "narration"}}) {
        std::string png = test::ReadFile(dir.path() + "/" + name + ".png");
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &frame->image)) << name;
    }
    auto brightIn = [](const Frame& f, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t p = f.At(x, y);
                if ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200) ++n;
            }
        return n;
    };
    // The frame: the meadow below the window is darkened by its translucent body.
    uint32_t body = talk.At(780, 560);
    EXPECT_LT(body >> 8 & 0xFF, 0x50u);
    EXPECT_GT(brightIn(talk, 8, 428, 80, 452), 20) << "the name plate";
    EXPECT_GT(brightIn(talk, 20, 460, 500, 486), 100) << "the line";
    EXPECT_EQ(brightIn(narration, 8, 428, 80, 452), 0) << "no name for the narration";
    EXPECT_GT(brightIn(narration, 20, 460, 500, 486), 100);
    EXPECT_EQ(test::ReadFile(dir.path() + "/run.log"), "");
}

// Three pages clicked through mark their messages read in "SAVE\f_mess.flg"; played again after a
// restart, the first page is drawn in the read colour (KCOLOR, grey) instead of the normal one (white).
TEST(ScenePlay, PagesClickedThroughAreReadOnTheNextPass) {
    test::TempDir dir;
    MakeGame(dir.path(),
             "set_message_id 8\nmessage [ \"N1\" \"ABCDEFGHIJ\" \"M\" ]\n"
             "set_message_id 9\nmessage [ \"N2\" \"KLMNOPQRST\" \"M\" ]\n"
             "set_message_id 10\nmessage [ \"UVWXYZ\" \"M\" ]\n"
             "set_message_id 11\nword 0\n");
    auto brightest = [](const Frame& f) {
        uint32_t best = 0;
        for (int y = 460; y < 490; ++y)
            for (int x = 20; x < 400; ++x) best = std::max(best, f.At(x, y) & 0xFF);
        return best;
    };
    uint32_t seen[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        std::string shot = dir.path() + "/page" + std::to_string(pass) + ".png";
        test::WriteFile("run.txt", "2000 shot " + shot + "\n2500 click 400 300\n4500 click 400 300\n" +
                                       "6500 click 400 300\n8000 end\n");
        ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log"), 0);
        Frame frame;
        std::string png = test::ReadFile(shot);
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &frame.image));
        seen[pass] = brightest(frame);
        std::string flags = test::ReadFile("game/SAVE/f_mess.flg");
        ASSERT_EQ(flags.size(), 10240u);
        EXPECT_EQ(static_cast<uint8_t>(flags[1]), 0x07) << "ids 8, 9 and 10";
        EXPECT_EQ(flags.find_first_not_of('\0', 2), std::string::npos);
        EXPECT_EQ(flags[0], '\0');
    }
    EXPECT_EQ(seen[0], 0xFFu) << "unread: white";
    EXPECT_EQ(seen[1], 0xC0u) << "read: the read colour";
}

// A choice reached while the skip key is held: skipping stops while the choice is up, the answer clicked
// takes the script down its branch, and the held key skips on after it (the branch's pages pass unclicked).
TEST(ScenePlay, AChoiceStopsTheSkipAndItsAnswerTakesTheScriptDownItsBranch) {
    test::TempDir dir;
    MakeGame(dir.path(),
             "set_choice_layout 150 200 500 48 72 3 24 700\n"
             "message [ \"N0\" \"ABCDEFGHIJ\" \"M\" ]\n"
             "choice_texts [ \"FIRST\" \"SECOND\" ]\n"
             "choice v20\n"
             "if v20 == 1\n"
             "goto second\n"
             "message [ \"N0\" \"KLMNOPQRST\" \"M\" ]\n"
             "message [ \"N0\" \"UVWXYZ\" \"M\" ]\n"
             "crossfade_background \"BG01\" 10 0 v0\n"
             "word 0\n"
             "second:\n"
             "message [ \"N0\" \"KLMNOPQRST\" \"M\" ]\n"
             "crossfade_background \"BG02\" 10 0 v0\n"
             "word 0\n");
    // The skip key skips unread pages too.
    ASSERT_EQ(test::RunMkgame("options game/DYOMITE.INI MIDOKU=1"), 0);
    for (int answer = 0; answer < 2; ++answer) {
        SCOPED_TRACE(answer);
        std::string up = dir.path() + "/up.png", after = dir.path() + "/after.png";
        int y = 200 + 24 + 72 * answer;
        // The key goes down once the first page is up (a key pressed while a page is being revealed does not
        // count), and repeats after the click, as a held key does.
        test::WriteFile("run.txt", "2000 keydown Ctrl\n3000 shot " + up + "\n3500 click 400 " +
                                       std::to_string(y) + "\n4000 keydown Ctrl\n7000 shot " + after +
                                       "\n7500 keyup Ctrl\n8000 end\n");
        ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log"), 0);
        Frame shown, later;
        std::string png = test::ReadFile(up);
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &shown.image));
        png = test::ReadFile(after);
        ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &later.image));
        // Both choices' frames are up, held by the choice although the skip key is down.
        EXPECT_EQ(shown.At(151, 224), 0xC8D0E8u);
        EXPECT_EQ(shown.At(151, 296), 0xC8D0E8u);
        // The branch's pages went by with the key still down, and its background is there.
        if (answer == 0) {
            EXPECT_EQ(later.At(645, 105), MORNING_SUN);
        } else {
            EXPECT_EQ(later.At(190, 370), EVENING_SUN);
        }
        EXPECT_NE(later.At(151, 224), 0xC8D0E8u) << "the choice is gone";
    }
}
