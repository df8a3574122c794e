// The player's commands in the demo, headless, as a player gives them: the buttons of the strip under the
// message window, the menu's accelerator keys and a menu command, each watched from outside through shots,
// the files the game writes and the boxes it shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image.h"
#include "test_support.h"

namespace {

// The first page waits at its click from about 7 s on; every command is given on it at COMMAND_MS.
constexpr int COMMAND_MS = 10000;

// The strip's looks (the button sheet "WAKUB" of demo/pictures.txt): a button at rest, greyed, the lock
// button's locked look, and the strip's own background, which also shows in the 2-pixel margin around
// each look.
constexpr uint32_t BUTTON_REST = 0x405080, BUTTON_GREYED = 0x303030, LOCKED_REST = 0x806040;
constexpr uint32_t STRIP_BACKGROUND = 0x101830;
// The slot screens: their background, and the look of the button of the screen's own mode (save at the
// left of the second row, load next to it).
constexpr uint32_t SLOT_SCREEN_BACKGROUND = 0x101830, CURRENT_MODE_BUTTON = 0x806020;
constexpr int SAVE_BUTTON_X = 76, LOAD_BUTTON_X = 208, MODE_BUTTONS_Y = 64;
// The slot screen's close button, and the slot shown as 2 (empty, so a double click saves at once).
constexpr const char* CLOSE_SLOT_SCREEN = "click 660 28";
constexpr const char* SAVE_IN_EMPTY_SLOT = "dblclick 460 228";
// What the quick load asks before it loads.
constexpr const char* QUICK_LOAD_QUESTION = "にクイックセーブしたデータを";
// A quick-save file: the game's identity and one record.
constexpr size_t SAVE_RECORD_BYTES = 155563;

struct Frame {
    plat::DecodedImage image;
    bool valid = false;
    uint32_t At(int x, int y) const {
        return image.argb[static_cast<size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
};

// A demo game folder and runs of it. Run scripts name their shots "@/NAME.png", @ being a folder of the
// test's own.
class Demo {
  public:
    // The demo's option file, with a short auto speed (auto mode types and waits at it, so that it turns
    // the pages within a run), Shift as the skip key (Ctrl, the default, is held for the accelerators) and
    // the given further settings.
    explicit Demo(const std::string& settings = "") {
        std::string arguments = "options " + test::Quote(Game() + "/DYOMITE.INI");
        std::istringstream demoOptions(test::ReadFile(std::string(YOMITE_SOURCE_DIR) + "/demo/options.txt"));
        for (std::string line; std::getline(demoOptions, line);)
            if (!line.empty() && line[0] != '#') arguments += " " + test::Quote(line);
        m_ok = test::MakeDemoFolder(Game()) &&
               test::RunMkgame(arguments + " ASPEED=30 SKIPKEY=16 " + settings) == 0;
    }
    bool ok() const { return m_ok; }
    std::string Game() const { return m_dir.path() + "/game"; }

    // Plays the script; returns the log, or the exit status and the log when the run failed.
    std::string Play(std::string script) {
        for (size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at))
            script.replace(at, 1, m_dir.path());
        test::WriteFile(m_dir.path() + "/run.txt", script);
        int status = test::RunYomite(Game(), m_dir.path() + "/run.txt", m_dir.path() + "/run.log");
        std::string log = test::ReadFile(m_dir.path() + "/run.log");
        return status == 0 ? log : "exit status " + std::to_string(status) + ": " + log;
    }
    Frame Shot(const std::string& name) const {
        Frame frame;
        std::string png = test::ReadFile(m_dir.path() + "/" + name + ".png");
        frame.valid = plat::DecodePng(png.data(), png.size(), &frame.image) && frame.image.width == 800 &&
                      frame.image.height == 600;
        return frame;
    }
    std::string File(const std::string& name) const { return test::ReadFile(Game() + "/" + name); }

  private:
    test::TempDir m_dir;
    bool m_ok = false;
};

std::string At(int ms, const std::string& event) {
    return std::to_string(ms) + " " + event + "\n";
}

// The pages of the demo's start as a clicking player sees them: the first three pages and the choice,
// told apart by the name plate's corner of the message window.
class Pages {
  public:
    static const Pages& Get() {
        static const Pages pages;
        return pages;
    }
    bool ok() const { return m_frames.size() == 4; }
    const Frame& Page(int n) const { return m_frames.at(n - 1); }
    // 1 to 4 for the page a frame shows, 0 for none of them.
    int Of(const Frame& frame) const {
        if (!frame.valid) return 0;
        for (size_t i = 0; i < m_frames.size(); ++i)
            if (SameCorner(frame, m_frames[i])) return static_cast<int>(i) + 1;
        return 0;
    }

  private:
    Pages() {
        Demo demo;
        if (!demo.ok()) return;
        demo.Play(At(7400, "shot @/page1.png") + At(7500, "click 400 300") + At(10000, "shot @/page2.png") +
                  At(10500, "click 400 300") + At(12800, "shot @/page3.png") + At(13000, "click 400 300") +
                  At(16000, "shot @/page4.png") + At(16100, "end"));
        for (const char* name : {"page1", "page2", "page3", "page4"}) {
            Frame frame = demo.Shot(name);
            if (!frame.valid) return;
            m_frames.push_back(frame);
        }
    }
    static bool SameCorner(const Frame& a, const Frame& b) {
        for (int y = 424; y < 456; ++y)
            for (int x = 0; x < 240; ++x)
                if (a.At(x, y) != b.At(x, y)) return false;
        return true;
    }
    std::vector<Frame> m_frames;
};

// What a command does, seen from outside: what its run does before it, the events after it (the run ends
// there) and the check.
struct Outcome {
    std::string before;
    // Settings of the option file the run starts with.
    std::string settings;
    std::string after;
    std::function<void(const Demo&, const std::string& log)> check;
};

// The slot screen in save (or load) mode, and its close button back to the first page.
Outcome SlotScreen(bool load) {
    return {load ? At(7400, "key F10") + At(7800, SAVE_IN_EMPTY_SLOT) + At(8400, CLOSE_SLOT_SCREEN) : "", "",
            At(COMMAND_MS + 400, "shot @/screen.png") + At(COMMAND_MS + 600, CLOSE_SLOT_SCREEN) +
                At(COMMAND_MS + 800, "move 400 300") + At(COMMAND_MS + 1000, "shot @/back.png") +
                At(COMMAND_MS + 1100, "end"),
            [load](const Demo& demo, const std::string& log) {
                EXPECT_EQ(log, "");
                Frame screen = demo.Shot("screen");
                ASSERT_TRUE(screen.valid);
                EXPECT_EQ(screen.At(10, 10), SLOT_SCREEN_BACKGROUND) << "the slot screen is up";
                EXPECT_EQ(screen.At(LOAD_BUTTON_X, MODE_BUTTONS_Y) == CURRENT_MODE_BUTTON, load);
                EXPECT_EQ(screen.At(SAVE_BUTTON_X, MODE_BUTTONS_Y) == CURRENT_MODE_BUTTON, !load);
                EXPECT_EQ(Pages::Get().Of(demo.Shot("back")), 1) << "its close button returns to the page";
            }};
}

Outcome QuickSave() {
    return {"", "",
            At(COMMAND_MS + 400, "move 400 300") + At(COMMAND_MS + 600, "shot @/back.png") +
                At(COMMAND_MS + 700, "end"),
            [](const Demo& demo, const std::string& log) {
                EXPECT_EQ(log, "");
                EXPECT_GT(demo.File("SAVE/SaveData.QSV").size(), SAVE_RECORD_BYTES) << "it holds a record";
                EXPECT_EQ(Pages::Get().Of(demo.Shot("back")), 1) << "the page stays";
            }};
}

Outcome QuickLoad() {
    // Quick saved from the strip: its click makes the slot file too, which the quick load needs.
    return {At(7400, "move 436 590") + At(7600, "click 436 590") + At(7800, "move 400 300"), "",
            At(COMMAND_MS + 400, "end"), [](const Demo&, const std::string& log) {
                EXPECT_NE(log.find(QUICK_LOAD_QUESTION), std::string::npos) << "it asks first: " << log;
            }};
}

// Auto mode and skipping both end at the choice; without them the first page would still wait. The demo's
// pages carry no message ids, so none counts as read: skipping runs with MIDOKU (skip unread text) on.
Outcome PagesTurnToTheChoice(bool skip) {
    int seen = skip ? COMMAND_MS + 2500 : COMMAND_MS + 8000;
    return {"", skip ? "MIDOKU=1" : "",
            At(COMMAND_MS + 200, "move 400 300") + At(seen, "shot @/later.png") + At(seen + 100, "end"),
            [](const Demo& demo, const std::string& log) {
                EXPECT_EQ(log, "");
                EXPECT_EQ(Pages::Get().Of(demo.Shot("later")), 4)
                    << "the pages turn up to the choice unclicked";
            }};
}

Outcome HideWindow() {
    return {"", "",
            At(COMMAND_MS + 400, "shot @/hidden.png") + At(COMMAND_MS + 600, "click 400 300") +
                At(COMMAND_MS + 1000, "shot @/back.png") + At(COMMAND_MS + 1100, "end"),
            [](const Demo& demo, const std::string& log) {
                EXPECT_EQ(log, "");
                Frame hidden = demo.Shot("hidden");
                ASSERT_TRUE(hidden.valid);
                EXPECT_EQ(Pages::Get().Of(hidden), 0);
                // The meadow shows where the window's body was.
                EXPECT_NE(hidden.At(10, 500), Pages::Get().Page(1).At(10, 500));
                EXPECT_EQ(Pages::Get().Of(demo.Shot("back")), 1)
                    << "a click brings the window back, same page";
            }};
}

Outcome LockTheBar() {
    return {"", "",
            At(COMMAND_MS + 200, "move 400 300") + At(COMMAND_MS + 400, "shot @/away.png") +
                At(COMMAND_MS + 500, "end"),
            [](const Demo& demo, const std::string&) {
                Frame away = demo.Shot("away");
                ASSERT_TRUE(away.valid);
                EXPECT_EQ(away.At(10, 590), LOCKED_REST) << "the bar stays, its lock button locked";
                EXPECT_EQ(away.At(160, 590), BUTTON_REST);
                EXPECT_NE(demo.File("DYOMITE.INI").find("WAKUBTNLOCK=1"), std::string::npos);
            }};
}

Outcome SwitchBacklogType() {
    return {"", "",
            At(COMMAND_MS + 200, "move 400 300") + At(COMMAND_MS + 400, "shot @/back.png") +
                At(COMMAND_MS + 500, "end"),
            [](const Demo& demo, const std::string&) {
                EXPECT_NE(demo.File("DYOMITE.INI").find("BACKLOGTYPE=1"), std::string::npos);
                EXPECT_EQ(Pages::Get().Of(demo.Shot("back")), 1) << "the page stays";
            }};
}

// The system option page covers the picture; its close button closes it, and the game goes on with the
// next click.
Outcome SystemOptions() {
    return {"", "",
            At(COMMAND_MS + 400, "shot @/taken.png") + At(COMMAND_MS + 600, "click 650 28") +
                At(COMMAND_MS + 1000, "click 400 300") + At(COMMAND_MS + 3000, "shot @/next.png") +
                At(COMMAND_MS + 3100, "end"),
            [](const Demo& demo, const std::string& log) {
                EXPECT_EQ(log, "");
                Frame taken = demo.Shot("taken");
                ASSERT_TRUE(taken.valid);
                EXPECT_EQ(taken.At(10, 590), 0x182030u) << "the page's background";
                EXPECT_EQ(Pages::Get().Of(demo.Shot("next")), 2);
            }};
}

// Plays one command's run in a fresh demo folder and checks its outcome.
void PlayCommand(const Outcome& outcome, const std::string& command) {
    ASSERT_TRUE(Pages::Get().ok());
    Demo demo(outcome.settings);
    ASSERT_TRUE(demo.ok());
    std::string log = demo.Play(outcome.before + command + outcome.after);
    EXPECT_EQ(log.find("exit status"), std::string::npos) << log;
    outcome.check(demo, log);
}

// The demo's ten script buttons: the nine of the strip at its y, and the hide button at the window's right
// edge.
struct StripButton {
    const char* name;
    int x, y, width;
};
constexpr int STRIP_Y = 580;
constexpr StripButton LOCK = {"lock", 0, STRIP_Y, 48}, BACKLOG_TYPE = {"backlog type", 48, STRIP_Y, 80},
                      SAVE = {"save", 128, STRIP_Y, 56}, LOAD = {"load", 184, STRIP_Y, 56},
                      SYSTEM_OPTIONS = {"system options", 240, STRIP_Y, 56},
                      SKIP = {"skip", 296, STRIP_Y, 56}, AUTO = {"auto", 352, STRIP_Y, 56},
                      QUICK_SAVE = {"quick save", 408, STRIP_Y, 56},
                      QUICK_LOAD = {"quick load", 464, STRIP_Y, 56}, HIDE = {"hide window", 776, 480, 24};

// A move onto the button and, a moment later, the click in its middle.
std::string ClickOn(const StripButton& b) {
    std::string point = std::to_string(b.x + b.width / 2) + " " + std::to_string(b.y + 10);
    return At(COMMAND_MS - 200, "move " + point) + At(COMMAND_MS, "click " + point);
}

}  // namespace

TEST(CommandsEndToEnd, EachStripButtonIsDrawnOverItsRectangle) {
    Demo demo;
    ASSERT_TRUE(demo.ok());
    // The pointer on the strip's empty right part brings the bar up.
    ASSERT_EQ(demo.Play(At(COMMAND_MS, "move 700 590") + At(COMMAND_MS + 400, "shot @/bar.png") +
                        At(COMMAND_MS + 500, "end")),
              "");
    Frame bar = demo.Shot("bar");
    ASSERT_TRUE(bar.valid);
    // Without any save, load and quick load are greyed.
    const struct {
        StripButton button;
        uint32_t look;
    } cases[] = {
        {LOCK, BUTTON_REST},   {BACKLOG_TYPE, BUTTON_REST},   {SAVE, BUTTON_REST},
        {LOAD, BUTTON_GREYED}, {SYSTEM_OPTIONS, BUTTON_REST}, {SKIP, BUTTON_REST},
        {AUTO, BUTTON_REST},   {QUICK_SAVE, BUTTON_REST},     {QUICK_LOAD, BUTTON_GREYED},
    };
    for (const auto& c : cases) {
        const StripButton& b = c.button;
        for (int y : {b.y + 2, b.y + 10, b.y + 17}) {
            EXPECT_EQ(bar.At(b.x + 1, y), STRIP_BACKGROUND) << b.name << " left margin, y " << y;
            EXPECT_EQ(bar.At(b.x + 2, y), c.look) << b.name << " left edge, y " << y;
            EXPECT_EQ(bar.At(b.x + b.width - 3, y), c.look) << b.name << " right edge, y " << y;
            EXPECT_EQ(bar.At(b.x + b.width - 2, y), STRIP_BACKGROUND) << b.name << " right margin, y " << y;
        }
    }
    // The strip's part right of the buttons is bare.
    EXPECT_EQ(bar.At(700, 590), STRIP_BACKGROUND);
}

// One test a button, so that each run of the demo is a test of its own (they are slow under the sanitizers).
struct ButtonCase {
    StripButton button;
    Outcome (*outcome)();
};
const ButtonCase BUTTON_CASES[] = {
    {LOCK, LockTheBar},
    {BACKLOG_TYPE, SwitchBacklogType},
    {SAVE, [] { return SlotScreen(false); }},
    {LOAD, [] { return SlotScreen(true); }},
    {SYSTEM_OPTIONS, SystemOptions},
    {SKIP, [] { return PagesTurnToTheChoice(true); }},
    {AUTO, [] { return PagesTurnToTheChoice(false); }},
    {QUICK_SAVE, QuickSave},
    {QUICK_LOAD, QuickLoad},
    {HIDE, HideWindow},
};

class StripButtonRuns : public ::testing::TestWithParam<int> {};

TEST_P(StripButtonRuns, ItsCommand) {
    const ButtonCase& c = BUTTON_CASES[GetParam()];
    SCOPED_TRACE(c.button.name);
    PlayCommand(c.outcome(), ClickOn(c.button));
}

// Test names from the button's name: letters and digits only.
std::string CaseName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) out += *p;
    return out;
}

INSTANTIATE_TEST_SUITE_P(CommandsEndToEnd, StripButtonRuns,
                         ::testing::Range(0, static_cast<int>(std::size(BUTTON_CASES))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return CaseName(BUTTON_CASES[info.param].button.name);
                         });

TEST(CommandsEndToEnd, TheLockedBarTakesClicks) {
    // Locked, the bar stays up when the pointer leaves; a click on it later still runs its button.
    Outcome locked = QuickSave();
    locked.check = [](const Demo& demo, const std::string& log) {
        EXPECT_EQ(log, "");
        EXPECT_GT(demo.File("SAVE/SaveData.QSV").size(), SAVE_RECORD_BYTES);
        Frame back = demo.Shot("back");
        ASSERT_TRUE(back.valid);
        EXPECT_EQ(back.At(10, 590), LOCKED_REST) << "the bar is still up";
    };
    locked.before = At(COMMAND_MS - 2000, "move 24 590") + At(COMMAND_MS - 1800, "click 24 590") +
                    At(COMMAND_MS - 1600, "move 400 300");
    SCOPED_TRACE("quick save on the locked bar");
    PlayCommand(locked, At(COMMAND_MS, "click 436 590"));
}

TEST(CommandsEndToEnd, GreyedStripButtonsDoNothing) {
    // No save yet: load and quick load are greyed, and a click on them neither opens a screen, asks, nor
    // turns the page.
    for (const StripButton& b : {LOAD, QUICK_LOAD}) {
        SCOPED_TRACE(b.name);
        Demo demo;
        ASSERT_TRUE(demo.ok());
        std::string point = std::to_string(b.x + b.width / 2) + " " + std::to_string(b.y + 10);
        EXPECT_EQ(demo.Play(At(COMMAND_MS - 400, "move " + point) + At(COMMAND_MS - 200, "shot @/bar.png") +
                            At(COMMAND_MS, "click " + point) + At(COMMAND_MS + 200, "move 400 300") +
                            At(COMMAND_MS + 600, "shot @/after.png") + At(COMMAND_MS + 700, "end")),
                  "");
        Frame bar = demo.Shot("bar");
        ASSERT_TRUE(bar.valid);
        EXPECT_EQ(bar.At(b.x + b.width / 2, b.y + 10), BUTTON_GREYED);
        EXPECT_EQ(Pages::Get().Of(demo.Shot("after")), 1);
        EXPECT_FALSE(test::Exists(demo.Game() + "/SAVE/SaveData.QSV"));
    }
}

struct KeyCase {
    const char* key;
    Outcome (*outcome)();
};
const KeyCase KEY_CASES[] = {
    {"F9", [] { return SlotScreen(true); }},
    {"Ctrl+O", [] { return SlotScreen(true); }},
    {"F10", [] { return SlotScreen(false); }},
    {"Ctrl+S", [] { return SlotScreen(false); }},
    {"F11", QuickSave},
    {"Ctrl+Q", QuickSave},
    {"F12", QuickLoad},
    {"Ctrl+L", QuickLoad},
    {"F5", [] { return PagesTurnToTheChoice(false); }},
    {"Ctrl+A", [] { return PagesTurnToTheChoice(false); }},
    {"F7", HideWindow},
    {"Ctrl+E", HideWindow},
    {"F8", [] { return PagesTurnToTheChoice(true); }},
    {"Ctrl+F", [] { return PagesTurnToTheChoice(true); }},
};

class AcceleratorRuns : public ::testing::TestWithParam<int> {};

TEST_P(AcceleratorRuns, ItsMenuCommand) {
    const KeyCase& c = KEY_CASES[GetParam()];
    SCOPED_TRACE(c.key);
    PlayCommand(c.outcome(), At(COMMAND_MS, std::string("key ") + c.key));
}

INSTANTIATE_TEST_SUITE_P(CommandsEndToEnd, AcceleratorRuns,
                         ::testing::Range(0, static_cast<int>(std::size(KEY_CASES))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return CaseName(KEY_CASES[info.param].key);
                         });

TEST(CommandsEndToEnd, AcceleratorsOfGreyedItemsDoNothing) {
    // Before any save, the load and quick-load items are greyed.
    ASSERT_TRUE(Pages::Get().ok());
    for (const char* key : {"F9", "Ctrl+O", "F12", "Ctrl+L"}) {
        SCOPED_TRACE(key);
        Demo demo;
        ASSERT_TRUE(demo.ok());
        EXPECT_EQ(demo.Play(At(COMMAND_MS, std::string("key ") + key) +
                            At(COMMAND_MS + 400, "shot @/after.png") + At(COMMAND_MS + 500, "end")),
                  "");
        EXPECT_EQ(Pages::Get().Of(demo.Shot("after")), 1);
    }
}

TEST(CommandsEndToEnd, RestartFromTheMenuGoesBackToTheFirstPage) {
    ASSERT_TRUE(Pages::Get().ok());
    Demo demo;
    ASSERT_TRUE(demo.ok());
    EXPECT_EQ(demo.Play(At(7500, "click 400 300") + At(10000, "shot @/before.png") + At(10200, "menu 32781") +
                        At(17200, "shot @/after.png") + At(17300, "end")),
              "");
    EXPECT_EQ(Pages::Get().Of(demo.Shot("before")), 2);
    EXPECT_EQ(Pages::Get().Of(demo.Shot("after")), 1) << "the scenario starts again";
}
