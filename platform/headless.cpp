/*
 * Runs the program without a display, following a timed text script instead of a user.
 * InitPlatform reads the environment and has LoadRunScript parse the script into a list sorted by
 * time; the headless event source then replays that list against the virtual clock, turning due
 * entries into posted window messages, key state changes or screenshots. Waiting moves the clock
 * forward to the next thing of interest, so Wait and Pump share the list, the position in it and
 * the end flags. A run ends by script, time limit or signal, and is cut off if it lingers. Log
 * lines and message box answers go through one mutex.
 */
#include "platform/headless.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/image.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"

namespace plat {
namespace {

// Guards the answer queue as well as the log file. It is not recursive, so code holding it must
// not call WriteLogLine, QueueBoxAnswer or TakeBoxAnswer.
std::mutex g_logMutex;
std::deque<int> g_boxAnswers;

enum class Kind { Click, RightClick, MiddleClick, DoubleClick, Move, Press, Release, Wheel, Key, KeyDown, KeyUp,
                  Text, Compose, Menu, Answer, Shot, Close, End };

struct Event {
    // Milliseconds on the virtual clock, compared with VirtualNow().
    uint64_t time = 0;
    Kind kind = Kind::End;
    // Not always a coordinate: a wheel event keeps its notch count here, a menu event its command
    // id and an answer event its ID value.
    int x = 0;
    int y = 0;
    std::vector<int> keys;  // modifiers first, then the key
    std::string text;
};

std::vector<Event> g_events;
// Index of the first event not yet injected; it only means something once the list is sorted.
size_t g_nextEvent = 0;
// Set once an end has been asked for by script, time limit or signal. It keeps the time limit from
// posting another end and makes Wait run on to the cut-off time.
bool g_endPosted = false;
uint64_t g_timeLimit = 600000;
// A run that was asked to end and did not is cut off this long after: after its time limit, or after a
// termination signal when that came first.
constexpr uint64_t CUT_OFF_MS = 5000;
// UINT64_MAX means no signal has been noticed yet, which also lets it drop out of the minimum in
// CutOffTime.
uint64_t g_signalCutOff = UINT64_MAX;

// With the default limit of 600000 the cut-off is 605000; a signal noticed at 20000 brings it
// forward to 25000.
uint64_t CutOffTime() { return std::min(g_timeLimit + CUT_OFF_MS, g_signalCutOff); }

// Names are case-sensitive except for single letters, where "a" and "A" give the same key. On
// failure *vk is left alone.
bool KeyByName(const std::string& name, int* vk) {
    static const struct {
        const char* name;
        int vk;
    } kNames[] = {{"Enter", VK_RETURN}, {"Esc", VK_ESCAPE},   {"Space", VK_SPACE},   {"Tab", VK_TAB},
                  {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"Ctrl", VK_CONTROL}, {"Shift", VK_SHIFT},
                  {"Alt", VK_MENU},      {"Up", VK_UP},         {"Down", VK_DOWN},     {"Left", VK_LEFT},
                  {"Right", VK_RIGHT},   {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT}, {"Home", VK_HOME},
                  {"End", VK_END}};
    for (auto& entry : kNames) {
        if (name == entry.name) {
            *vk = entry.vk;
            return true;
        }
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = std::atoi(name.c_str() + 1);
        // Converting the number back to text refuses spellings atoi would let through, such as
        // "F01" or "F1x". "F5" gives VK_F1 + 4.
        if (n >= 1 && n <= 12 && std::to_string(n) == name.substr(1)) {
            *vk = VK_F1 + n - 1;
            return true;
        }
    }
    if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) {
        *vk = name[0];
        return true;
    }
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
        *vk = std::toupper(static_cast<unsigned char>(name[0]));
        return true;
    }
    return false;
}

// Splits at each plus sign, so "Ctrl+Shift+S" gives three keys in that order. An empty part, as in
// "Ctrl+", is no key name and fails the whole combination.
bool ParseKeys(const std::string& combination, std::vector<int>& keys) {
    keys.clear();
    size_t start = 0;
    for (;;) {
        size_t plus = combination.find('+', start);
        std::string part = combination.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        int vk = 0;
        if (!KeyByName(part, &vk)) return false;
        keys.push_back(vk);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // All keys but the last must be modifiers: "S+Ctrl" is refused, while a modifier alone is
    // accepted.
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (keys[i] != VK_CONTROL && keys[i] != VK_MENU && keys[i] != VK_SHIFT) return false;
    return !keys.empty();
}

// Reads the time, then the event name, then whatever arguments that name takes. On failure the
// reason is filled in and the event may be half set, so the caller must drop it.
bool ParseLine(const std::string& line, Event& event, std::string& reason) {
    std::istringstream in(line);
    long long time = -1;
    std::string name;
    if (!(in >> time) || time < 0) {
        reason = "no time";
        return false;
    }
    if (!(in >> name)) {
        reason = "no event";
        return false;
    }
    event.time = static_cast<uint64_t>(time);
    auto point = [&]() {
        if (in >> event.x >> event.y) return true;
        reason = name + " needs X Y";
        return false;
    };
    // Takes the remainder of the line without its leading spaces; inner and trailing spaces stay.
    // The result may be empty, which text and compose accept and shot does not.
    auto rest = [&]() {
        std::string text;
        std::getline(in, text);
        size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first);
    };
    static const struct {
        const char* name;
        Kind kind;
    } kPointEvents[] = {{"click", Kind::Click},   {"rclick", Kind::RightClick}, {"mclick", Kind::MiddleClick},
                        {"dblclick", Kind::DoubleClick}, {"move", Kind::Move}, {"press", Kind::Press},
                        {"release", Kind::Release}};
    for (auto& entry : kPointEvents) {
        if (name == entry.name) {
            event.kind = entry.kind;
            return point();
        }
    }
    if (name == "wheel") {
        event.kind = Kind::Wheel;
        if (in >> event.x) return true;
        reason = "wheel needs N";
        return false;
    }
    if (name == "key" || name == "keydown" || name == "keyup") {
        event.kind = name == "key" ? Kind::Key : name == "keydown" ? Kind::KeyDown : Kind::KeyUp;
        std::string combination;
        if (in >> combination && ParseKeys(combination, event.keys)) return true;
        reason = "unknown key: " + combination;
        return false;
    }
    if (name == "text" || name == "compose") {
        event.kind = name == "text" ? Kind::Text : Kind::Compose;
        event.text = rest();
        return true;
    }
    if (name == "menu") {
        event.kind = Kind::Menu;
        // Keeps the id within 1 to 65535, the range of a 16-bit command id.
        if (in >> event.x && event.x > 0 && event.x < 65536) return true;
        reason = "menu needs an id";
        return false;
    }
    if (name == "answer") {
        event.kind = Kind::Answer;
        std::string answer;
        in >> answer;
        if (answer == "yes") event.x = IDYES;
        else if (answer == "no") event.x = IDNO;
        else if (answer == "ok") event.x = IDOK;
        else if (answer == "cancel") event.x = IDCANCEL;
        else {
            reason = "answer must be yes, no, ok or cancel";
            return false;
        }
        return true;
    }
    if (name == "shot") {
        event.kind = Kind::Shot;
        event.text = rest();
        if (!event.text.empty()) return true;
        reason = "shot needs a file";
        return false;
    }
    if (name == "close" || name == "end") {
        event.kind = name == "close" ? Kind::Close : Kind::End;
        return true;
    }
    reason = "unknown event: " + name;
    return false;
}

// Builds the mask from the current key state, so callers must update that state before asking for
// it.
WPARAM MouseKeys() {
    WPARAM keys = 0;
    if (GetAsyncKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    return keys;
}

// The state changes before the message is built, so a press carries its own button in the mask and
// a release does not. The position is the pointer's, which is why Inject calls MoveTo first.
void Button(int vk, bool down, bool doubleClick = false) {
    SetKeyDown(vk, down);
    uint32_t base = vk == VK_LBUTTON ? WM_LBUTTONDOWN : vk == VK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    int x, y;
    GetPointer(&x, &y);
    // Each button's messages are numbered in a row: down, up, double click.
    PostInputMessage(down ? (doubleClick ? base + 2 : base) : base + 1, MouseKeys(), MakePointParam(x, y));
}

void MoveTo(int x, int y) {
    SetPointer(x, y);
    PostInputMessage(WM_MOUSEMOVE, MouseKeys(), MakePointParam(x, y));
}

void KeyEvent(int vk, bool down) {
    // Must be read before SetKeyDown changes the state, or every press would look like a repeat.
    bool wasDown = GetAsyncKeyState(vk) < 0;
    SetKeyDown(vk, down);
    // When Alt itself is released its state is already up, so that case is added by hand to keep
    // the release a system key message.
    bool alt = GetAsyncKeyState(VK_MENU) < 0 || (vk == VK_MENU && !down);
    // Alt+F4 asks the window to close and posts no key-down message for F4.
    if (down && vk == VK_F4 && GetAsyncKeyState(VK_MENU) < 0) {
        PostMessage(GetMainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    bool system = alt || vk == VK_F10;
    // Bit 0 is a repeat count of one, bit 29 means Alt is held, bit 30 that the key was down
    // before, and bit 31 that it is being released. Pressing X with Alt held gives 0x20000001, and
    // releasing it 0xE0000001.
    LPARAM lParam = 1;
    if (alt && vk != VK_MENU) lParam |= 1 << 29;
    if (wasDown) lParam |= 1 << 30;
    if (!down) lParam |= static_cast<LPARAM>(3) << 30;
    uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    PostInputMessage(message, static_cast<WPARAM>(vk), lParam);
}

void Inject(const Event& event) {
    HWND window = GetMainWindow();
    switch (event.kind) {
        case Kind::Click:
        case Kind::RightClick:
        case Kind::MiddleClick: {
            int vk = event.kind == Kind::Click ? VK_LBUTTON : event.kind == Kind::RightClick ? VK_RBUTTON : VK_MBUTTON;
            MoveTo(event.x, event.y);
            Button(vk, true);
            Button(vk, false);
            break;
        }
        case Kind::DoubleClick:
            MoveTo(event.x, event.y);
            Button(VK_LBUTTON, true);
            Button(VK_LBUTTON, false);
            // The second press goes out as the double-click message in place of a plain
            // button-down.
            Button(VK_LBUTTON, true, true);
            Button(VK_LBUTTON, false);
            break;
        case Kind::Move: MoveTo(event.x, event.y); break;
        case Kind::Press:
            MoveTo(event.x, event.y);
            Button(VK_LBUTTON, true);
            break;
        case Kind::Release:
            MoveTo(event.x, event.y);
            Button(VK_LBUTTON, false);
            break;
        case Kind::Wheel: {
            int x, y;
            GetPointer(&x, &y);
            // The wheel message carries screen coordinates, unlike the other mouse messages here,
            // which use client ones.
            ClientToScreen(&x, &y);
            PostInputMessage(WM_MOUSEWHEEL,
                             MakeWParam(static_cast<uint16_t>(MouseKeys()), static_cast<uint16_t>(event.x * WHEEL_DELTA)),
                             MakePointParam(x, y));
            break;
        }
        case Kind::Key:
            for (int vk : event.keys) KeyEvent(vk, true);
            // Releases run backwards, so for Ctrl+S the S goes up while Ctrl is still held.
            for (auto it = event.keys.rbegin(); it != event.keys.rend(); ++it) KeyEvent(*it, false);
            break;
        case Kind::KeyDown:
            for (int vk : event.keys) KeyEvent(vk, true);
            break;
        case Kind::KeyUp:
            for (auto it = event.keys.rbegin(); it != event.keys.rend(); ++it) KeyEvent(*it, false);
            break;
        case Kind::Text: DeliverText(event.text); break;
        case Kind::Compose: DeliverComposition(event.text); break;
        case Kind::Menu: ChooseMenuCommand(window, static_cast<uint32_t>(event.x)); break;
        case Kind::Answer: break;  // taken by the next system message box
        case Kind::Shot: {
            std::vector<uint32_t> frame;
            int width = 0, height = 0;
            GetPresentedFrame(frame, &width, &height);
            // A picture that cannot be written only leaves a log line; the run goes on.
            if (!WritePng(event.text, frame.data(), width, height)) LogFatal("cannot write " + event.text);
            break;
        }
        case Kind::Close: PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case Kind::End:
            g_endPosted = true;
            PostMessage(window, WM_RUN_END, 0, 0);
            break;
    }
}

class HeadlessEventSource : public EventSource {
public:
    void Pump() override {
        uint64_t now = VirtualNow();
        // The queue hands out the end a signal asks for; the run stops following its script.
        if (EndSignalArrived() && g_signalCutOff == UINT64_MAX) {
            // Entered once, as the cut-off is set just below. Marking the end as posted keeps the
            // time limit from adding a second one.
            g_endPosted = true;
            g_signalCutOff = now + CUT_OFF_MS;
        }
        // Injects everything due, in list order, so a large clock jump skips no event.
        while (!EndSignalArrived() && g_nextEvent < g_events.size() && g_events[g_nextEvent].time <= now)
            Inject(g_events[g_nextEvent++]);
        if (!g_endPosted && now >= g_timeLimit) {
            g_endPosted = true;
            PostMessage(GetMainWindow(), WM_RUN_END, 0, 0);
        }
        if (now >= CutOffTime()) {
            LogFatal("the run did not end");
            // _exit does not flush C streams, so they are flushed by hand first.
            std::fflush(nullptr);
            _exit(3);
        }
    }
    void Wait(int timeoutMs) override {
        uint64_t now = VirtualNow();
        // A negative timeout means no timeout; the event and limit bounds below then decide how
        // far the clock moves.
        uint64_t target = timeoutMs < 0 ? UINT64_MAX : now + static_cast<uint64_t>(timeoutMs);
        if (g_nextEvent < g_events.size() && !EndSignalArrived())
            target = std::min(target, std::max(now, g_events[g_nextEvent].time));
        uint64_t limit = g_endPosted ? CutOffTime() : g_timeLimit;
        // Taking at least now keeps the clock from being sent backwards when the limit has passed.
        // For example, at 1000 with a timeout of 500 and an event due at 1200, the target is 1200,
        // and Pump then injects that event.
        target = std::min(target, std::max(now, limit));
        // A sound worker's end message is seen at its due time, not after the whole jump.
        AdvanceVirtualClockUntilPosted(target);
        Pump();
    }
    void Wake() override {}
};

HeadlessEventSource g_headlessSource;

}  // namespace

bool IsHeadless() {
    const char* backend = std::getenv("YOMITE_BACKEND");
    return backend && std::strcmp(backend, "headless") == 0;
}

// Replaces the previous script even when it fails: the lines before the bad one stay loaded,
// unsorted, with their answers queued. The time limit is not reset.
bool LoadRunScript(const std::string& text, std::string* error) {
    g_events.clear();
    g_nextEvent = 0;
    g_endPosted = false;
    g_signalCutOff = UINT64_MAX;
    {
        // The lock ends with this block because QueueBoxAnswer takes the same mutex during
        // parsing.
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_boxAnswers.clear();
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error matches the script as an
        // editor shows it.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        Event event;
        std::string reason;
        if (!ParseLine(line.substr(first), event, reason)) {
            if (error) *error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
        // Answers are queued at load time, in file order; their times do not decide which box gets
        // them.
        if (event.kind == Kind::Answer) QueueBoxAnswer(event.x);
        g_events.push_back(event);
    }
    // A stable sort keeps events with equal times in the order they were written.
    std::stable_sort(g_events.begin(), g_events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    return true;
}

void InitPlatform() {
    CatchEndSignals();
    if (!IsHeadless()) return;
    if (const char* limit = std::getenv("YOMITE_MAX_MS")) {
        long long value = std::atoll(limit);
        // Zero, negative or non-numeric values leave the default limit in place.
        if (value > 0) g_timeLimit = static_cast<uint64_t>(value);
    }
    const char* name = std::getenv("YOMITE_SCRIPT");
    // Without a script the run has no events and goes on until something else or the time limit
    // ends it.
    if (!name || !*name) return;
    std::ifstream in(name, std::ios::binary);
    std::string error;
    if (!in) {
        error = std::string("cannot read the run script ") + name;
    } else {
        std::stringstream text;
        text << in.rdbuf();
        // Success returns here; an unreadable file and a bad line both fall through to the report
        // and exit status 2.
        if (LoadRunScript(text.str(), &error)) return;
    }
    LogFatal("run script: " + error);
    std::fprintf(stderr, "yomite: run script: %s\n", error.c_str());
    std::exit(2);
}

void StartHeadlessInput() { SetEventSource(&g_headlessSource); }

uint64_t RunTimeLimit() { return g_timeLimit; }

// Opens, appends and closes for each line, so lines already written survive an abrupt exit.
// Without a log name, or when the file cannot be opened, the line is dropped silently.
void WriteLogLine(std::string_view utf8) {
    const char* name = std::getenv("YOMITE_LOG");
    if (!name || !*name) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (FILE* f = std::fopen(name, "ab")) {
        std::fwrite(utf8.data(), 1, utf8.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

void LogMessageBox(std::string_view caption, std::string_view text) {
    std::string line = "box ";
    line.append(caption);
    line += ": ";
    // Line feeds in the text become a backslash and an n, and carriage returns vanish, so a
    // multi-line text still takes one log line.
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    WriteLogLine(line);
}

// Only logs; ending the process is left to the caller.
void LogFatal(std::string_view text) {
    std::string line = "fatal ";
    line.append(text);
    WriteLogLine(line);
}

void QueueBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_boxAnswers.push_back(answer);
}

// Hands out answers first in, first out, each one once. When none is left it returns false and
// leaves *answer untouched.
bool TakeBoxAnswer(int* answer) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_boxAnswers.empty()) return false;
    *answer = g_boxAnswers.front();
    g_boxAnswers.pop_front();
    return true;
}

}  // namespace plat
