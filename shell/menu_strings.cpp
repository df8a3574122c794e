/*
 * Loads "ms.mhu", unpacks it into one heap buffer and cuts that buffer in place, so the string
 * globals below are pointers into g_MenuStringText, not copies. ReadMenuStringFile checks the
 * sizes, runs the Decompressor and hands the text to ParseMenuStrings, which walks the fields as a
 * flat list of headers, values and "//END" marks. The globals are cleared before a parse and
 * before the buffer is freed, so that none of them points into freed text. Failures in
 * ReadMenuStringFile leave through Fail.
 */
#include "shell/menu_strings.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "script/layout_state.h"
#include "shell/decompressor.h"
#include "shell/utilities.h"

char* g_MenuStringText = nullptr;
const char* g_GameTitle = "";
const char* g_GameStem = "";
const char* g_ScenarioFileName = "";
const char* g_OptionFileStem = "";
const char* g_SaveIdentity = "";
int g_SaveIdentityLength = 0;
int g_SaveFileSize = 0;
const char* g_SoundPrefix = "";
const char* g_VoicePrefix = "";
char g_MenuStringField11[17];
char g_MenuStringField12[17];
int g_WindowX = 0;
int g_WindowY = 0;
int g_WindowWidth = 0;
int g_WindowHeight = 0;
int g_TextAreaX = 0;
int g_TextAreaY = 0;
const char* g_SpeakerNames[SPEAKER_NAME_COUNT];
const char* g_PictureNames[PICTURE_NAME_COUNT];
int g_PictureNameCount = 0;
int g_EndingFlagCount = 0;

namespace {

enum class Section { None, Name, ChkName, Ending, Other };

// The Other headers store nothing, but they must be recognised: they change the section, so the
// entries after them are not taken as speaker or picture names.
Section SectionOf(const char* field) {
    static const char* const kOther[] = {"//OmakeMenuStr", "//HSinMenuStr", "//BGMMenuStr",
                                         "//VCharMenuStr", "//VoiceMenuStr", "//SaveLoadStr"};
    if (std::strcmp(field, "//NameStr") == 0) return Section::Name;
    if (std::strcmp(field, "//ChkNameStr") == 0) return Section::ChkName;
    if (std::strcmp(field, "//EndingStr") == 0) return Section::Ending;
    for (const char* other : kOther)
        if (std::strcmp(field, other) == 0) return Section::Other;
    return Section::None;
}

// Cuts a value field at its comment: from the first ';' on, with the blanks and tabs before it.
void StripComment(char* field) {
    char* semicolon = std::strchr(field, ';');
    if (!semicolon) return;
    *semicolon = '\0';
    while (semicolon > field && (semicolon[-1] == ' ' || semicolon[-1] == '\t')) *--semicolon = '\0';
}

// Copies at most 16 bytes, cut at a character boundary.
void CopyShortField(char (&destination)[17], const char* source) {
    int n = 0;
    // Stops before a character that would pass byte 16: after 15 single bytes, a two-byte
    // character would make 17, so 15 bytes are kept and the last byte of the array stays free for
    // the NUL.
    for (int length; (length = CharLengthAt(source + n)) != 0 && n + length <= 16; n += length) {
    }
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// Strings go back to "" so that they can still be printed, but the name tables go back to null,
// which lets ParseMenuStrings find the slots that no field filled.
void ClearValues() {
    g_GameTitle = g_GameStem = g_ScenarioFileName = g_OptionFileStem = g_SaveIdentity = "";
    g_SoundPrefix = g_VoicePrefix = "";
    g_SaveIdentityLength = g_SaveFileSize = 0;
    g_MenuStringField11[0] = g_MenuStringField12[0] = '\0';
    g_WindowX = g_WindowY = g_WindowWidth = g_WindowHeight = g_TextAreaX = g_TextAreaY = 0;
    for (auto& name : g_SpeakerNames) name = nullptr;
    for (auto& name : g_PictureNames) name = nullptr;
    g_PictureNameCount = 0;
    g_EndingFlagCount = 0;
}

bool Fail() {
    FreeMenuStringText();
    plat::ShowSystemMessageBox(plat::Sjis("メニュー用ファイルのオープンに失敗しました！"), nullptr, plat::MB_OK);
    return false;
}

}  // namespace

bool ParseMenuStrings(char* text) {
    ClearValues();
    static char* fields[MENU_STRING_MAX_FIELDS];
    int count = SplitFields(fields, text);
    if (count > MENU_STRING_MAX_FIELDS) return false;  // nothing was taken yet
    Section section = Section::None;
    // The position of a field within its section. "//END" sets it to -2 and the loop step makes
    // that -1 for the next header, so the first entry after it gets 0. A header right behind a
    // "//SinNo" block that opens the text has index 0, so its first entry gets 1.
    int index = -1;
    for (int i = 0; i < count; ++i, ++index) {
        char* field = fields[i];
        if (std::strcmp(field, "//SinNo") == 0) {
            // The block needs fields i + 1 to i + 18; with "//SinNo" as field 0, the text must
            // have at least 19 fields.
            if (i + 18 >= count) {
                ClearValues();  // a refused text leaves no values half taken
                return false;
            }
            char** v = fields + i;  // v[1] to v[18]
            // v[18] needs no cut, because atoi stops at the first character after the digits.
            for (int k = 1; k <= 17; ++k) StripComment(v[k]);
            g_GameTitle = v[2];
            g_GameStem = v[3];
            g_ScenarioFileName = v[4];
            g_OptionFileStem = v[5];
            g_SaveIdentity = v[6];
            g_SaveIdentityLength = std::atoi(v[7]);
            g_SaveFileSize = std::atoi(v[8]);
            g_SoundPrefix = v[9];
            g_VoicePrefix = v[10];
            CopyShortField(g_MenuStringField11, v[11]);
            CopyShortField(g_MenuStringField12, v[12]);
            g_WindowX = std::atoi(v[13]);
            g_WindowY = std::atoi(v[14]);
            g_WindowWidth = std::atoi(v[15]);
            g_WindowHeight = std::atoi(v[16]);
            g_TextAreaX = std::atoi(v[17]);
            g_TextAreaY = std::atoi(v[18]);
            for (int k = 0; k < 6; ++k) g_AltWindowSaved[k] = -1;
            // Steps over the values, so that none of them can be taken for a header.
            i += 18;
            continue;
        }
        if (std::strcmp(field, "//END") == 0) {
            if (section == Section::ChkName) {
                // The index of "//END" is the number of entries: names at 0, 1 and 2 put it at 3.
                // It is limited to the table's 657 slots, as entries past them are dropped.
                g_PictureNameCount = index < 0 ? 0 : index > PICTURE_NAME_COUNT ? PICTURE_NAME_COUNT : index;
            }
            if (section == Section::Ending) g_EndingFlagCount = 27;
            section = Section::None;
            index = -2;
            continue;
        }
        Section header = SectionOf(field);
        if (header != Section::None) {
            section = header;
            continue;
        }
        if (index < 0) continue;
        if (section == Section::Name && index < SPEAKER_NAME_COUNT) g_SpeakerNames[index] = field;
        if (section == Section::ChkName && index < PICTURE_NAME_COUNT) g_PictureNames[index] = field;
    }
    // Every picture below the count has a name, if an empty one (the header's own index leaves a gap).
    for (int i = 0; i < g_PictureNameCount; ++i)
        if (!g_PictureNames[i]) g_PictureNames[i] = "";
    return true;
}

bool ReadMenuStringFile() {
    FreeMenuStringText();
    plat::File file;
    if (!file.Open("ms.mhu", plat::File::kRead, plat::File::kOpenExisting)) return Fail();
    int64_t size = file.Size();
    uint8_t sizeBytes[4];
    uint32_t got = 0;
    if (size < 4 || !file.Read(sizeBytes, 4, &got) || got != 4) return Fail();
    // The size word is little-endian; its top byte is widened to unsigned before the shift, so
    // that a set high bit does not overflow an int.
    int32_t word = static_cast<int32_t>(sizeBytes[0] | sizeBytes[1] << 8 | sizeBytes[2] << 16 |
                                        static_cast<uint32_t>(sizeBytes[3]) << 24);
    uint32_t unpacked = Decompressor::UnpackedSize(word);
    // Both sizes are checked before anything is allocated, so a damaged size word cannot ask for a
    // huge buffer.
    if (unpacked > MENU_STRING_MAX_SIZE || size - 4 > static_cast<int64_t>(MENU_STRING_MAX_SIZE)) return Fail();
    size_t packedSize = static_cast<size_t>(size - 4);
    uint8_t* packed = new (std::nothrow) uint8_t[packedSize + 1];
    if (!packed) return Fail();
    bool read = file.Read(packed, static_cast<uint32_t>(packedSize), &got) && got == packedSize;
    file.Close();
    // The extra zeroed byte ends the text with a NUL even when the decoder fills all the unpacked
    // bytes. A failed read gives null as well, so both failures share the branch that frees the
    // packed data.
    g_MenuStringText = read ? new (std::nothrow) char[unpacked + 1]() : nullptr;
    if (!g_MenuStringText) {
        delete[] packed;
        return Fail();
    }
    Decompressor decompressor(packed, packedSize, reinterpret_cast<uint8_t*>(g_MenuStringText), unpacked, word);
    bool decoded = decompressor.Decode();
    delete[] packed;
    if (!decoded || !ParseMenuStrings(g_MenuStringText)) return Fail();
    return true;
}

void FreeMenuStringText() {
    ClearValues();
    delete[] g_MenuStringText;
    g_MenuStringText = nullptr;
}
