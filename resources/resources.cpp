/*
 * Holds the main window's menu, keyboard shortcuts and icon as tables in code. Menu entries and
 * shortcuts meet only in their command numbers: 32925 stands on the save entry, on F10 and on
 * Ctrl+S, so a renumbered command has to change in both tables. The tables are built on the first
 * call and handed out by reference to the same object afterwards.
 */
#include "resources/resources.h"

#include "platform/window.h"

using plat::FCONTROL;
using plat::FVIRTKEY;

const std::vector<plat::MenuDef>& MainMenuDefinition() {
    // The key names in the third column are plain text; the key bindings themselves stand in
    // MainAccelerators, so the two have to be kept in step by hand.
    static const std::vector<plat::MenuDef> menu = {
        {"ファイル",
         {{32781, "最初に戻る", ""},
          {32924, "メニューに戻る", ""},
          {0, "", ""},
          {32925, "セーブする...", "F10"},
          {32822, "ロードする...", "F9"},
          {32827, "クイックセーブ", "F11"},
          {32840, "クイックロード", "F12"},
          {0, "", ""},
          {32823, "ゲームの終了", ""}}},
        {"メッセージ",
         {{32927, "自動送り", "→"}, {32928, "巻き戻し", "↑"}, {32926, "枠消去", "←"}, {32920, "SKIP", "F8"}}},
        {"オプション", {{32842, "設定画面１", "F2"}, {32923, "設定画面２", "F3"}, {32846, "Direct3D HAL 使用する", ""}}},
        {"画面サイズ", {{32813, "フルスクリーン", "Alt+Enter"}}},
        {"ヘルプ",
         {{32824, "ヘルプ", "F1"},
          {32819, "Wendal web site", ""},
          {32815, "BMPファイルを作成する", ""},
          {32818, "パラメータ表示", ""},
          {32825, "メニューに戻る", ""}}},
    };
    return menu;
}

const std::vector<plat::Accel>& MainAccelerators() {
    // Function keys have consecutive virtual key codes, so VK_F1 + 8 is F9; a letter key has the
    // code of its capital letter.
    static const std::vector<plat::Accel> table = {
        {FVIRTKEY, plat::VK_F10, 32925},         {FVIRTKEY | FCONTROL, 'S', 32925},
        {FVIRTKEY, plat::VK_F1 + 8, 32822},      {FVIRTKEY | FCONTROL, 'O', 32822},
        {FVIRTKEY, plat::VK_F1 + 10, 32827},     {FVIRTKEY | FCONTROL, 'Q', 32827},
        {FVIRTKEY, plat::VK_F12, 32840},         {FVIRTKEY | FCONTROL, 'L', 32840},
        {FVIRTKEY, plat::VK_F1 + 4, 32927},      {FVIRTKEY | FCONTROL, 'A', 32927},
        {FVIRTKEY, plat::VK_F1 + 5, 32928},      {FVIRTKEY | FCONTROL, 'R', 32928},
        {FVIRTKEY, plat::VK_F1 + 6, 32926},      {FVIRTKEY | FCONTROL, 'E', 32926},
        {FVIRTKEY, plat::VK_F1 + 7, 32920},      {FVIRTKEY | FCONTROL, 'F', 32920},
        {FVIRTKEY, plat::VK_F1 + 1, 32842},      {FVIRTKEY | FCONTROL, 'D', 32842},
        {FVIRTKEY, plat::VK_F1 + 2, 32923},      {FVIRTKEY | FCONTROL, 'V', 32923},
        {FVIRTKEY | plat::FALT, plat::VK_RETURN, 32813}, {FVIRTKEY, plat::VK_F1, 32824},
    };
    return table;
}

const std::vector<uint32_t>& MainIconPixels() {
    // An open book in the engine's colours, drawn from a 16 by 16 pattern at twice the size.
    static const char* const kPattern[16] = {
        "................", "................", "..###......###..", ".#aaa#....#aaa#.", ".#aaaa#..#aaaa#.",
        ".#a--a#..#a--a#.", ".#aaaa#..#aaaa#.", ".#a--a#..#a--a#.", ".#aaaa#..#aaaa#.", ".#a--a#..#a--a#.",
        ".#aaaa#..#aaaa#.", ".#aaaaa##aaaaa#.", ".##############.", "..############..", "................",
        "................"};
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(MAIN_ICON_SIZE * MAIN_ICON_SIZE, 0);
        for (int y = 0; y < MAIN_ICON_SIZE; ++y) {
            for (int x = 0; x < MAIN_ICON_SIZE; ++x) {
                // Halving both coordinates turns a pattern cell into a 2 by 2 block: x 6 and 7
                // both read column 3. A MAIN_ICON_SIZE above 32 would index past the 16 by 16
                // pattern.
                char c = kPattern[y / 2][x / 2];
                // A dot falls through to 0, whose alpha is 0, so the background of the icon is
                // transparent.
                p[y * MAIN_ICON_SIZE + x] = c == '#' ? 0xFF5A2D82u : c == 'a' ? 0xFFFFF8E7u : c == '-' ? 0xFF9E9E9Eu : 0;
            }
        }
        return p;
    }();
    return pixels;
}
