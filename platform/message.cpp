/*
 * Keeps the message queue of one window and hands its messages to one window procedure. Producers
 * put posted messages, input and sent messages into a shared Queue, while quit, paint and timers
 * are state from which PeekMessage builds a message only when it is asked. The thread that owns
 * the queue pumps the event source, runs the sent messages, takes the next message and dispatches
 * it, sleeping in the event source when nothing is there. Other threads may post, or send and
 * block for the answer. Termination signals enter through a flag and a pipe and come out as an
 * ordinary message.
 */
#include "platform/message.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/clock.h"

namespace plat {
namespace {

// Lives on the stack of the sending thread; the queue holds only a pointer to it. The queue's
// mutex guards result and done.
struct SentMessage {
    Msg msg;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    uint32_t interval = 0;
    // The 32-bit sum of a time and the interval may wrap, so due times are compared through
    // TimeDiff and not with a plain less-than.
    uint32_t due = 0;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable sentDone;
    std::deque<Msg> posted;
    std::deque<Msg> input;
    std::deque<SentMessage*> sent;
    std::map<uintptr_t, Timer> timers;
    bool quit = false;
    int quitCode = 0;
    // A flag and not a queue entry, so any number of invalidations before the next paint give one
    // WM_PAINT.
    bool paint = false;
    HWND window = nullptr;
    WindowProc proc = nullptr;
    EventSource* source = nullptr;
    // At first the thread that touches the queue first; SetWindowProc and ResetMessageQueue hand
    // the queue to their caller.
    std::thread::id owner = std::this_thread::get_id();
    uint32_t messageTime = 0;
    bool endSignalPosted = false;
};

Queue& Q() {
    static Queue queue;
    return queue;
}

// The termination signals. The handler only sets the flag and writes a byte to the pipe, whose reader
// thread wakes the event source; the queue turns the flag into WM_RUN_END on its own thread.
constexpr int END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// A signal handler may touch an atomic only if it takes no lock.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_endSignal{false};
int g_signalPipe[2] = {-1, -1};

// write may change errno, and the interrupted code may be about to read it, hence the save and
// restore.
void OnEndSignal(int) {
    int saved = errno;
    g_endSignal.store(true);
    if (g_signalPipe[1] >= 0) {
        char byte = 1;
        ssize_t written = write(g_signalPipe[1], &byte, 1);
        static_cast<void>(written);  // a full pipe already holds a wake-up
    }
    errno = saved;
}

// Runs in the child after a fork. With the handler still in place, a signal to the child would
// write into the pipe it shares with the parent and wake the parent's queue.
void RestoreDefaultSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : END_SIGNALS) sigaction(sig, &action, nullptr);
}

void WakeQueueSource();

// A thread of its own because waking the source takes the queue's mutex, which a signal handler
// must not do. Up to 16 waiting bytes merge into one wake-up; end of file or an error other than
// EINTR ends the thread.
void WatchSignalPipe() {
    for (;;) {
        char bytes[16];
        ssize_t count = read(g_signalPipe[0], bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        WakeQueueSource();
    }
}

// A range of 0 to 0 means no filter; otherwise both ends are included.
bool InRange(uint32_t message, uint32_t low, uint32_t high) {
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

// Runs the messages other threads sent, on the queue's thread.
void RunSentMessages() {
    Queue& q = Q();
    for (;;) {
        SentMessage* sent = nullptr;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.sent.empty()) return;
            sent = q.sent.front();
            q.sent.pop_front();
        }
        // Called without the mutex, because the procedure may itself post messages or set timers,
        // and those lock it again.
        LRESULT result = q.proc ? q.proc(sent->msg.window, sent->msg.message, sent->msg.wParam, sent->msg.lParam) : 0;
        std::lock_guard<std::mutex> lock(q.mutex);
        sent->result = result;
        // Once done is set and the mutex released, the sender may return and its SentMessage is
        // gone, so nothing may touch it after this block.
        sent->done = true;
        q.sentDone.notify_all();
    }
}

// Takes the oldest message in range; those skipped keep their places. The caller holds the queue's
// mutex.
bool TakeFrom(std::deque<Msg>& list, Msg* msg, uint32_t low, uint32_t high, bool remove) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!InRange(it->message, low, high)) continue;
        *msg = *it;
        if (remove) list.erase(it);
        return true;
    }
    return false;
}

void WakeQueueSource() {
    EventSource* source;
    {
        std::lock_guard<std::mutex> lock(Q().mutex);
        source = Q().source;
    }
    if (source) source->Wake();
}

}  // namespace

void CatchEndSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The pipe comes before the handlers, so that a signal finds it ready. If it can't be
        // made, the handler still sets the flag, and the next PeekMessage sees it.
        if (pipe2(g_signalPipe, O_CLOEXEC) == 0) {
            // Only the write end is non-blocking: the handler must not hang on a full pipe, while
            // the reader thread should sleep in read.
            fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
            std::thread(WatchSignalPipe).detach();
        }
        pthread_atfork(nullptr, nullptr, RestoreDefaultSignals);
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default after the first delivery, so a second SIGTERM ends a
        // process whose loop no longer answers.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (int sig : END_SIGNALS) sigaction(sig, &action, nullptr);
    });
}

bool EndSignalArrived() { return g_endSignal.load(); }

void SetEventSource(EventSource* source) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().source = source;
}

void SetWindowProc(HWND window, WindowProc proc) {
    Queue& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.window = window;
    q.proc = proc;
    q.owner = std::this_thread::get_id();
}

HWND GetQueueWindow() { return Q().window; }

bool IsQueueThread() { return std::this_thread::get_id() == Q().owner; }

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Queue& q = Q();
    EventSource* source;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.posted.push_back(Msg{window, message, wParam, lParam, GetTimeMs()});
        source = q.source;
    }
    // The queue's own thread can't be asleep in the source while it runs this, so only other
    // threads need to wake it.
    if (!IsQueueThread()) {
        // A worker's post: a headless clock that jumps ahead stops where it came.
        NoteMessagePosted();
        if (source) source->Wake();
    }
    return true;
}

// Input has its own list, which PeekMessage looks at only after the posted messages, and is
// addressed to the registered window.
void PostInputMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    Queue& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.input.push_back(Msg{q.window, message, wParam, lParam, GetTimeMs()});
}

// On the queue's thread this is a plain call that passes by everything queued. From another thread
// it blocks until the queue's thread next runs the sent messages, so the caller must hold no lock
// the window procedure needs.
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Queue& q = Q();
    if (IsQueueThread()) return q.proc ? q.proc(window, message, wParam, lParam) : 0;
    SentMessage sent;
    sent.msg = Msg{window, message, wParam, lParam, GetTimeMs()};
    EventSource* source;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.sent.push_back(&sent);
        source = q.source;
    }
    if (source) source->Wake();
    std::unique_lock<std::mutex> lock(q.mutex);
    // The predicate is tested before sleeping, so an answer that came before the wait is not
    // missed.
    q.sentDone.wait(lock, [&] { return sent.done; });
    return sent.result;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().quit = true;
    Q().quitCode = exitCode;
}

// On the virtual clock, time passes only in waits; a loop that only pumps (a script that jumps to itself)
// would stop it. Every so many looks at the queue without a wait count as one millisecond.
constexpr int PEEKS_PER_VIRTUAL_MS = 256;
static int g_peeksWithoutWait = 0;

// The keys as the key messages taken so far left them (GetKeyState): the state at the message being
// handled, not at the moment of asking.
static bool g_keyStateAtMessage[256] = {};
// Gets only messages that were removed from the queue. Codes outside 1 to 255 are ignored, which
// keeps the index within the table.
static void NoteKeyMessage(const Msg& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN &&
        msg.message != WM_SYSKEYUP)
        return;
    if (msg.wParam > 0 && msg.wParam < 256)
        g_keyStateAtMessage[msg.wParam] = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
}

bool PeekMessage(Msg* msg, uint32_t low, uint32_t high, bool remove) {
    // The queue is the window thread's: a pump on a worker only throws away the worker's thread messages.
    if (!IsQueueThread()) {
        DiscardThreadMessages();
        return false;
    }
    Queue& q = Q();
    if (IsVirtualClock() && ++g_peeksWithoutWait >= PEEKS_PER_VIRTUAL_MS) {
        g_peeksWithoutWait = 0;
        AdvanceVirtualClock(1);
    }
    // Pumped before the mutex is taken, since PostInputMessage and PostMessage lock it themselves.
    if (q.source) q.source->Pump();
    RunSentMessages();
    std::lock_guard<std::mutex> lock(q.mutex);
    // Turns the signal flag into one message behind those already posted; endSignalPosted stops a
    // repeat until the queue is reset.
    if (!q.endSignalPosted && g_endSignal.load()) {
        q.endSignalPosted = true;
        q.posted.push_back(Msg{q.window, WM_RUN_END, 0, 0, GetTimeMs()});
    }
    bool found = TakeFrom(q.posted, msg, low, high, remove) || TakeFrom(q.input, msg, low, high, remove);
    // Quit shows only when no posted or input message matches, so the work queued before it is
    // handled first. It stays pending until a call removes it.
    if (!found && q.quit && InRange(WM_QUIT, low, high)) {
        *msg = Msg{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTimeMs()};
        if (remove) q.quit = false;
        found = true;
    }
    // Counts messages outside the asked range too: with a key waiting in the input, a peek for
    // WM_PAINT alone finds nothing.
    bool othersPending = !q.posted.empty() || !q.input.empty();
    if (!found && !othersPending && q.paint && InRange(WM_PAINT, low, high)) {
        *msg = Msg{q.window, WM_PAINT, 0, 0, GetTimeMs()};
        if (remove) q.paint = false;
        found = true;
    }
    if (!found && !othersPending && InRange(WM_TIMER, low, high)) {
        uint32_t now = GetTimeMs();
        const std::pair<const uintptr_t, Timer>* earliest = nullptr;
        for (auto& entry : q.timers) {
            if (TimeDiff(now, entry.second.due) < 0) continue;
            // The timer longest overdue wins; for equal due times the strict comparison keeps the
            // lower id, as the map is ordered by id.
            if (!earliest || TimeDiff(entry.second.due, earliest->second.due) < 0) earliest = &entry;
        }
        if (earliest) {
            *msg = Msg{q.window, WM_TIMER, earliest->first, 0, now};
            // Counted from now and not from the old due time, so missed ticks are dropped: an
            // interval of 50 due at 1000 but taken at 1180 is next due at 1230.
            if (remove) q.timers[earliest->first].due = now + earliest->second.interval;
            found = true;
        }
    }
    // A mere look changes neither the message time nor the key state.
    if (found && remove) {
        q.messageTime = msg->time;
        NoteKeyMessage(*msg);
    }
    return found;
}

int16_t GetKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return 0;
    // 0x8000 is the sign bit of the result, so a key that is down gives a negative value.
    return g_keyStateAtMessage[virtualKey] ? static_cast<int16_t>(0x8000) : 0;
}

namespace {

// Waits for the event source up to `limit` ms (-1: none) or the next timer, whichever comes first.
void WaitForEvents(int limit) {
    int timeout = limit;
    uint32_t due = 0;
    // Shortens the wait to the next timer: with a limit of 100 or of -1 and a timer due in 30 ms
    // it becomes 30, and an overdue timer makes it 0.
    if (NextTimerDue(&due)) {
        int32_t left = TimeDiff(due, GetTimeMs());
        if (left < 0) left = 0;
        if (timeout < 0 || left < timeout) timeout = left;
    }
    if (!IsQueueThread()) {
        // A wait on a worker only waits; the event source and the virtual clock are the window thread's.
        SleepMs(timeout < 0 ? 1 : static_cast<uint32_t>(timeout));
        return;
    }
    g_peeksWithoutWait = 0;
    if (Q().source) {
        Q().source->Wait(timeout);
    } else {
        // Without a source nothing could end an endless wait, so it sleeps 1 ms and leaves the
        // caller to look again.
        SleepMs(timeout < 0 ? 1 : static_cast<uint32_t>(timeout));
    }
}

}  // namespace

int GetMessage(Msg* msg, uint32_t low, uint32_t high) {
    for (;;) {
        if (PeekMessage(msg, low, high, true)) return msg->message == WM_QUIT ? 0 : 1;
        WaitForEvents(-1);
    }
}

// For these four keys (backspace, tab, enter, escape) the key code equals the character code, so
// wParam passes unchanged. As posted messages go before input, the WM_CHAR arrives ahead of the
// next key waiting in the input.
void TranslateMessage(const Msg& msg) {
    if (msg.message != WM_KEYDOWN) return;
    switch (msg.wParam) {
        case 0x08:
        case 0x09:
        case 0x0D:
        case 0x1B: PostMessage(msg.window, WM_CHAR, msg.wParam, msg.lParam); break;
        default: break;
    }
}

LRESULT DispatchMessage(const Msg& msg) {
    Queue& q = Q();
    LRESULT result = 0;
    if (q.proc && msg.message != WM_QUIT) result = q.proc(msg.window, msg.message, msg.wParam, msg.lParam);
    if (msg.message == WM_PAINT) ValidateWindow();
    return result;
}

uint32_t GetMessageTime() { return Q().messageTime; }

void WaitForInput(uint32_t timeoutMs) {
    Msg msg;
    // Looks without removing, so the message is still there for the caller's next PeekMessage;
    // sent messages are run on the way.
    if (PeekMessage(&msg, 0, 0, false)) return;
    WaitForEvents(static_cast<int>(timeoutMs));
}

// Setting an id again replaces its timer and restarts the period. The window is ignored, so ids
// are shared by the whole queue.
bool SetTimer(HWND, uintptr_t id, uint32_t intervalMs) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().timers[id] = Timer{intervalMs, GetTimeMs() + intervalMs};
    return true;
}

bool KillTimer(HWND, uintptr_t id) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    return Q().timers.erase(id) > 0;
}

// Writes due only when a timer exists; on false it is left as it was.
bool NextTimerDue(uint32_t* due) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    bool any = false;
    for (auto& [id, timer] : Q().timers) {
        if (!any || TimeDiff(timer.due, *due) < 0) *due = timer.due;
        any = true;
    }
    return any;
}

void InvalidateWindow() {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().paint = true;
}

void ValidateWindow() {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().paint = false;
}

// The window, its procedure, the event source and the sent messages stay; dropping a sent message
// would leave its sender waiting forever.
void ResetMessageQueue() {
    Queue& q = Q();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.posted.clear();
    q.input.clear();
    q.timers.clear();
    q.quit = false;
    q.paint = false;
    q.messageTime = 0;
    for (bool& key : g_keyStateAtMessage) key = false;
    q.endSignalPosted = false;
    g_endSignal.store(false);
    q.owner = std::this_thread::get_id();
}

}  // namespace plat
