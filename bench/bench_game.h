// A game for the drawing benchmarks, set up the way the engine starts one: a temporary game folder with the
// option file and the pictures built by the game builder, the option file read, the headless main window
// and the SceneRenderer on it. The message window's place and the speakers' names are those of the demo's
// menu strings.
//
// The pictures: two backgrounds (CG\BGA, CG\BGB), six characters as wide as the screen with a figure in
// the middle (CG\CH0A to CG\CH5A in the character archive, each with its mask), the message-window frame
// (CG\WAKU10, 800 x 180, a body the option file's translucency applies to).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/message.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/picture.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/window_state.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/pictures.h"

constexpr int BENCH_WIDTH = 800;
constexpr int BENCH_HEIGHT = 600;

inline std::string BenchPictureSource() {
    std::string source = R"(
picture a 800 600
gradient 0 0 800 420 4070C0 B0D8F0
gradient 0 420 800 180 508030 305018
ellipse 600 60 90 90 FFF0A0
store iaf CG\BGA
picture b 800 600
gradient 0 0 800 420 302050 E08050
gradient 0 420 800 180 403018 201808
ellipse 120 300 140 140 F0A040
store iaf CG\BGB
picture frame 800 180
rect 16 0 768 180 C8D0E8
rect 0 16 800 148 C8D0E8
ellipse 0 0 32 32 C8D0E8
ellipse 768 0 32 32 C8D0E8
ellipse 0 148 32 32 C8D0E8
ellipse 768 148 32 32 C8D0E8
rect 16 3 768 174 182848FE
rect 3 16 794 148 182848FE
store iaf CG\WAKU10 mask=yes
)";
    for (int i = 0; i < 6; ++i) {
        char text[400];
        std::snprintf(
            text, sizeof text,
            "picture c%d 800 600\nellipse 250 180 300 420 %02X80%02X\nellipse 325 30 150 175 E8C8A8\n"
            "rect 340 40 120 45 202020\nstore stbase BASE%d x=0 y=0\nstore st CH%dA\n",
            i, 40 * i, 200 - 30 * i, i, i);
        source += text;
    }
    return source;
}

// The page the benchmarks show: four lines of 27 double-byte characters, kana and kanji mixed.
inline const char* BenchPageLine(int slot) {
    static const char* const LINES[4] = {
        plat::Sjis("夕暮れの坂道を並んで歩きながら、彼女はふと足を止めた。"),
        plat::Sjis("「ねえ、明日の朝もこの道を通って学校へ行くんでしょ？」"),
        plat::Sjis("風に揺れる桜の枝の向こうで、遠い踏切が鳴り始めていた。"),
        plat::Sjis("僕は答えに迷い、鞄を持ち直してから黙って空を見上げた。"),
    };
    return LINES[slot & 3];
}

class BenchGame {
  public:
    BenchGame() = default;
    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;
    ~BenchGame() {
        delete g_SceneRenderer;
        g_SceneRenderer = nullptr;
        if (g_MainWindow) plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        if (!m_folder.empty()) std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    // False with a message on stderr when the game cannot be made.
    bool Build() {
        char pattern[] = "/tmp/yomite-bench-XXXXXX";
        if (!mkdtemp(pattern) || chdir(pattern) != 0) return Fail("cannot make the game folder");
        m_folder = pattern;
        std::string options, error;
        if (!BuildOptionFile({}, options, error)) return Fail(error);
        g_OptionFileStem = "BENCH";
        if (!WriteBinaryFile("DBENCH", options.data(), options.size()) || ReadOptionFile() != 1)
            return Fail("cannot write or read the option file");
        if (!BuildPictures(BenchPictureSource(), ".", ".", error)) return Fail(error);
        SetStartOfGameState();
        g_WindowX = 0;
        g_WindowY = 420;
        g_WindowWidth = 800;
        g_WindowHeight = 180;
        g_TextAreaX = 40;
        g_TextAreaY = 450;
        g_SpeakerNames[1] = plat::Sjis("ゆみ");
        g_FullScreen = g_CentreOnScreen = 0;
        g_ClientWidth = BENCH_WIDTH;
        g_ClientHeight = BENCH_HEIGHT;
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("bench", 0, 0, BENCH_WIDTH, BENCH_HEIGHT);
        g_AppActive = 1;
        g_SceneRenderer = new SceneRenderer(g_MainWindow, BENCH_WIDTH, BENCH_HEIGHT);
        if (!g_SceneRenderer->IsUsable()) return Fail("no device");
        g_SceneRenderer->ResetScene(0);
        return true;
    }

  private:
    bool Fail(const std::string& why) {
        std::fprintf(stderr, "bench game: %s\n", why.c_str());
        return false;
    }
    std::string m_folder;
};

// The scene the player reads on: the background, three characters (left, centre, right) and the
// message window with speaker 1's name and a full page, each through the engine's own calls.
inline void ShowReadingScene(const char* background, int firstCharacter) {
    SceneRenderer* r = g_SceneRenderer;
    TransitionRecord now{};
    r->SetBackground(background, &now);
    char names[3][32];
    for (int i = 0; i < 3; ++i) std::snprintf(names[i], sizeof names[i], "CG\\CH%dA", firstCharacter + i);
    TransitionRecord place{};
    place.y = 1;  // destination codes: left, centre, right
    place.height = 3;
    place.word7 = 5;
    r->ShowCharacters(names[0], names[1], names[2], &place);
    ShowMessageFrame(1);
    ShowSpeakerName(1);
    for (int slot = 0; slot < 4; ++slot) PrintMessageLine(BenchPageLine(slot), slot);
}

// Loads three characters into the back set at the left, centre and right places, as a scene change
// prepares them.
inline void PrepareBackCharacters(int firstCharacter) {
    SceneRenderer* r = g_SceneRenderer;
    const int places[3] = {g_CharacterPositions[0], g_CharacterPositions[2], g_CharacterPositions[4]};
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CG\\CH%dA", firstCharacter + i);
        SceneRecordEntry entry = g_SceneRecord[i];
        r->LoadSceneImage(name, i, &entry);
        Picture* picture = r->BackCharacter(i);
        picture->LoadNamed(g_Device, name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, places[i], 0, 0, 0);
        picture->m_zOrder = i + 1;
    }
}

// True when the front set holds three characters and the window shows its name plate and text.
inline bool ReadingSceneShown() {
    int slots[3];
    const MessageWindow& w = g_SceneRenderer->m_messageWindow;
    return CollectFrontCharacters(slots) == 3 && w.m_shown && w.m_namePlateShown && g_MessageLines[3][0];
}
