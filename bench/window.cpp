// The windowed benchmark: the real engine in a real X window on a private Xvfb server, playing a fixed
// game folder (bench/window-game/, laid out by mkgame): an 800 x 600 background, two masked characters,
// two lines of text and a click wait; a click starts a 1-second cross-fade that no click cuts short.
//
// Each run measures, for one engine process:
//   - process start to the first frame presented and to the background visible, by polling the X server
//     for known pixels of the window (the window is the engine's viewable top-level window, found by its
//     process id or its caption);
//   - the CPU time (user + system, /proc/PID/stat) up to the moment the background is visible;
//   - the CPU time of 10 s of idling at the click wait, with the click-wait icon animating;
//   - the CPU time of the cross-fade, from the click to the new background visible;
//   - the peak resident memory (VmHWM, /proc/PID/status) at the end, before the engine is ended with
//     SIGTERM.
// The first frame is the first read in which the menu strip above the picture (or the marker square) is
// no longer the black of a window nothing was drawn into; the background is visible when the marker square
// of the morning background reads its colour. CPU times come in the kernel's clock ticks (10 ms at the
// usual 100 ticks a second). The figures printed are the medians of the runs, with the load average before
// and after.
//
// Usage: bench_window [--runs N] [--yomite PATH] [--mkgame PATH] [--game SOURCE-DIR] [--trace]
// Without Xvfb or xdotool on the PATH the benchmark says so and exits with status 0.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;
// The marker square both backgrounds carry at picture (20, 20) to (59, 59), clear of the characters and
// of the message window; its colour tells which background is shown.
constexpr int MARKER_X = 40;
constexpr int MARKER_Y = 40;
constexpr unsigned MORNING_MARKER = 0x20C040;
constexpr unsigned EVENING_MARKER = 0xC04020;
// A window the engine has not drawn into yet shows the server's black; the first frame presented draws the
// menu strip above the picture (or, without a strip, anything but black at the marker).
constexpr unsigned UNPAINTED = 0x000000;
constexpr int STRIP_X = 400;
// The message window's top in the picture (the game's menu strings).
constexpr int MESSAGE_WINDOW_Y = 420;
// Where the benchmark clicks: the middle of the picture, above the message window.
constexpr int CLICK_X = 400;
constexpr int CLICK_Y = 300;
constexpr double IDLE_SECONDS = 10.0;
// Time from the background visible to the idle window: the two lines are typed and the click wait is
// reached well within it at the game's text speed.
constexpr double SETTLE_SECONDS = 3.0;
constexpr double START_TIMEOUT_SECONDS = 20.0;
constexpr double FADE_TIMEOUT_SECONDS = 5.0;
constexpr int POLL_MICROSECONDS = 1000;

bool g_trace = false;

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void SleepSeconds(double seconds) {
    if (seconds <= 0) return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - ts.tv_sec) * 1e9);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// The directory of a path ("." when it has none).
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsExecutable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The full path of a program on the PATH, or empty.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(in, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (IsExecutable(candidate)) return candidate;
    }
    return std::string();
}

std::string SelfDirectory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    buffer[n] = '\0';
    return DirectoryOf(buffer);
}

// A program next to the benchmark's build directory (build/bench/bench_window -> build/NAME), else the
// path the build gave.
std::string FindBuiltProgram(const std::string& name, const char* configured) {
    std::string beside = DirectoryOf(SelfDirectory()) + "/" + name;
    if (IsExecutable(beside)) return beside;
    if (IsExecutable(configured)) return configured;
    return std::string();
}

// Runs a program to its end with its output in a log file; true when it exits with status 0.
bool RunProgram(const std::vector<std::string>& args, const std::string& logPath) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
            close(log);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PrintFile(const std::string& path) {
    std::string text = ReadSmallFile(path);
    if (!text.empty()) std::fprintf(stderr, "%s%s", text.c_str(), text.back() == '\n' ? "" : "\n");
}

// The caption the game's window carries: the third field of its menu strings.
std::string CaptionOf(const std::string& msSource) {
    std::istringstream in(ReadSmallFile(msSource));
    std::string line;
    int field = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        if (++field == 3) return line;
    }
    return std::string();
}

// The CPU time (user + system) of a process in milliseconds, or -1 when it cannot be read.
double CpuMilliseconds(pid_t pid) {
    std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name is in parentheses and may hold blanks: the fields are counted after its end.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (!in) return -1;
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmHWM of a process in MiB, or -1.
double PeakResidentMiB(pid_t pid) {
    std::istringstream in(ReadSmallFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

std::string LoadAverage() {
    std::string text = ReadSmallFile("/proc/loadavg");
    std::istringstream in(text);
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

bool ProcessAlive(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Ends a process with SIGTERM, then SIGKILL when it has not ended within the grace time; reaps it.
void EndProcess(pid_t pid, double grace) {
    int status;
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    kill(pid, SIGTERM);
    double limit = Now() + grace;
    while (Now() < limit) {
        if (waitpid(pid, &status, WNOHANG) != 0) return;
        SleepSeconds(0.01);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// A private Xvfb server: the display number it picked is read from -displayfd.
class XvfbServer {
  public:
    ~XvfbServer() {
        if (m_display) XCloseDisplay(m_display);
        if (m_pid > 0) EndProcess(m_pid, 2.0);
    }

    bool Start(const std::string& program, const std::string& logPath, std::string& error) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "cannot make a pipe";
            return false;
        }
        m_pid = fork();
        if (m_pid < 0) {
            error = "cannot fork";
            return false;
        }
        if (m_pid == 0) {
            close(fds[0]);
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
                close(log);
            }
            std::string fd = std::to_string(fds[1]);
            execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        double limit = Now() + 10.0;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (Now() < limit) {
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                number.append(buffer, static_cast<size_t>(n));
                if (number.find('\n') != std::string::npos) break;
                continue;
            }
            if (n == 0) break;
            if (!ProcessAlive(m_pid)) break;
            SleepSeconds(0.01);
        }
        close(fds[0]);
        number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }),
                     number.end());
        if (number.empty()) {
            error = "Xvfb did not report a display";
            return false;
        }
        m_name = ":" + number;
        m_display = XOpenDisplay(m_name.c_str());
        if (!m_display) {
            error = "cannot open the display " + m_name;
            return false;
        }
        XSetErrorHandler(IgnoreXError);
        return true;
    }

    Display* GetDisplay() const { return m_display; }
    const std::string& GetName() const { return m_name; }

  private:
    pid_t m_pid = -1;
    std::string m_name;
    Display* m_display = nullptr;
};

// The engine's window on the server: its id and where the 800 x 600 picture lies inside it (the menu
// strip, when there is one, is above the picture).
struct GameWindow {
    Window id = 0;
    int pictureX = 0;
    int pictureY = 0;
};

std::string WindowCaption(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string caption;
    if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        caption.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!caption.empty()) return caption;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        caption = name;
        XFree(name);
    }
    return caption;
}

long WindowPid(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The engine's viewable top-level window, found by its process id or its caption.
std::optional<GameWindow> FindGameWindow(Display* display, pid_t pid, const std::string& caption) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<GameWindow> found;
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (attributes.width < SCREEN_WIDTH || attributes.height < SCREEN_HEIGHT) continue;
        if (WindowPid(display, children[i]) != pid && WindowCaption(display, children[i]) != caption)
            continue;
        GameWindow window;
        window.id = children[i];
        window.pictureX = (attributes.width - SCREEN_WIDTH) / 2;
        window.pictureY = attributes.height - SCREEN_HEIGHT;
        found = window;
    }
    if (children) XFree(children);
    return found;
}

// The colour of one pixel of a window as 0xRRGGBB, or nothing while the window cannot be read.
std::optional<unsigned> ReadPixel(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    unsigned long pixel = XGetPixel(image, 0, 0);
    auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned>((pixel >> shift) & 0xFF);
    };
    unsigned rgb =
        channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
    XDestroyImage(image);
    return rgb;
}

// Whether the message window's pixels change within half a second (the click-wait icon turning), read
// before the idle window so that the reads cost the engine nothing while it is measured.
bool MessageWindowChanges(Display* display, const GameWindow& window) {
    std::vector<char> first;
    for (int i = 0; i < 5; ++i) {
        XImage* image = XGetImage(display, window.id, window.pictureX, window.pictureY + MESSAGE_WINDOW_Y,
                                  SCREEN_WIDTH, SCREEN_HEIGHT - MESSAGE_WINDOW_Y, AllPlanes, ZPixmap);
        if (!image) return false;
        std::vector<char> bytes(image->data,
                                image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        if (i == 0)
            first = std::move(bytes);
        else if (bytes != first)
            return true;
        SleepSeconds(0.12);
    }
    return false;
}

struct RunFigures {
    bool iconAnimating = false;
    double firstFrameMs = -1;
    double backgroundMs = -1;
    double cpuToSceneMs = -1;
    double peakMiB = -1;
    double idleCpuMs = -1;
    double fadeCpuMs = -1;
    double fadeSeconds = -1;
};

struct Setup {
    std::string yomite;
    std::string mkgame;
    std::string xdotool;
    std::string gameSource;
    std::string caption;
    std::string work;
};

class EngineRun {
  public:
    EngineRun(const Setup& setup, XvfbServer& server) : m_setup(setup), m_server(server) {}
    ~EngineRun() {
        if (m_pid > 0) EndProcess(m_pid, 5.0);
    }

    bool Play(int index, RunFigures& figures, std::string& error) {
        std::string game = m_setup.work + "/game" + std::to_string(index);
        std::string runtime = m_setup.work + "/runtime" + std::to_string(index);
        m_log = m_setup.work + "/engine" + std::to_string(index) + ".out";
        if (!RunProgram({m_setup.mkgame, "folder", m_setup.gameSource, game}, m_setup.work + "/mkgame.out")) {
            PrintFile(m_setup.work + "/mkgame.out");
            error = "mkgame could not lay out the game";
            return false;
        }
        mkdir(runtime.c_str(), 0700);
        Display* display = m_server.GetDisplay();

        double start = Now();
        m_pid = fork();
        if (m_pid < 0) {
            error = "cannot fork";
            return false;
        }
        if (m_pid == 0) {
            int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
                close(log);
            }
            if (chdir(game.c_str()) != 0) _exit(127);
            for (const char* name : {"YOMITE_BACKEND", "YOMITE_SCRIPT", "YOMITE_MAX_MS", "WAYLAND_DISPLAY"})
                unsetenv(name);
            setenv("DISPLAY", m_server.GetName().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(m_setup.yomite.c_str(), m_setup.yomite.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }

        // Start-up: the first frame is the first time the window shows anything but its unpainted
        // content (black where the marker will be), and the background is the morning marker.
        std::optional<GameWindow> window;
        bool focused = false;
        double limit = start + START_TIMEOUT_SECONDS;
        unsigned last = 0xFFFFFFFF;
        while (figures.backgroundMs < 0) {
            if (!ProcessAlive(m_pid)) {
                m_pid = -1;
                PrintFile(m_log);
                error = "the engine exited during start-up";
                return false;
            }
            if (Now() > limit) {
                error =
                    "the background did not show within " + std::to_string(int(START_TIMEOUT_SECONDS)) + " s";
                return false;
            }
            if (!window) window = FindGameWindow(display, m_pid, m_setup.caption);
            if (window && !focused) {
                // There is no window manager: the window is given the input focus, so that the engine
                // counts itself active and draws its transitions instead of jumping to their ends.
                XSetInputFocus(display, window->id, RevertToParent, CurrentTime);
                XSync(display, False);
                focused = true;
            }
            std::optional<unsigned> pixel, strip;
            if (window) {
                pixel =
                    ReadPixel(display, window->id, window->pictureX + MARKER_X, window->pictureY + MARKER_Y);
                if (window->pictureY > 0)
                    strip = ReadPixel(display, window->id, STRIP_X, window->pictureY / 2);
            }
            double now = Now();
            if (!pixel) {
                window.reset();
                focused = false;
            } else {
                unsigned seen = *pixel ^ (strip ? *strip : 0) << 1;
                if (g_trace && seen != last)
                    std::fprintf(stderr, "  %7.1f ms  marker %06X, strip %06X\n", (now - start) * 1e3, *pixel,
                                 strip ? *strip : 0);
                last = seen;
                bool drawn = *pixel != UNPAINTED || (strip && *strip != UNPAINTED);
                if (figures.firstFrameMs < 0 && drawn) figures.firstFrameMs = (now - start) * 1e3;
                if (*pixel == MORNING_MARKER) {
                    figures.cpuToSceneMs = CpuMilliseconds(m_pid);
                    figures.backgroundMs = (now - start) * 1e3;
                    if (figures.firstFrameMs < 0) figures.firstFrameMs = figures.backgroundMs;
                }
            }
            usleep(POLL_MICROSECONDS);
        }

        // The text is typed and the click wait reached; then 10 s of idling with the icon animating.
        SleepSeconds(SETTLE_SECONDS);
        window = FindGameWindow(display, m_pid, m_setup.caption);
        figures.iconAnimating = window && MessageWindowChanges(display, *window);
        double idleStart = CpuMilliseconds(m_pid);
        SleepSeconds(IDLE_SECONDS);
        double idleEnd = CpuMilliseconds(m_pid);
        if (!ProcessAlive(m_pid)) {
            m_pid = -1;
            PrintFile(m_log);
            error = "the engine exited at the click wait";
            return false;
        }
        figures.idleCpuMs = (idleEnd - idleStart) * 10.0 / IDLE_SECONDS;

        // A click passes the click wait and starts the cross-fade; the fade ends when the evening marker
        // is on the screen.
        window = FindGameWindow(display, m_pid, m_setup.caption);
        if (!window) {
            error = "the window is gone at the click wait";
            return false;
        }
        double fadeCpuStart = CpuMilliseconds(m_pid);
        double fadeStart = Now();
        if (!Click(*window)) {
            error = "xdotool could not click";
            return false;
        }
        limit = Now() + FADE_TIMEOUT_SECONDS;
        last = 0xFFFFFFFF;
        while (true) {
            std::optional<unsigned> pixel =
                ReadPixel(display, window->id, window->pictureX + MARKER_X, window->pictureY + MARKER_Y);
            double now = Now();
            if (pixel && g_trace && *pixel != last)
                std::fprintf(stderr, "  %7.1f ms  fade marker %06X\n", (now - fadeStart) * 1e3, *pixel);
            if (pixel) last = *pixel;
            if (pixel && *pixel == EVENING_MARKER) {
                figures.fadeCpuMs = CpuMilliseconds(m_pid) - fadeCpuStart;
                figures.fadeSeconds = now - fadeStart;
                break;
            }
            if (now > limit) {
                error = "the cross-fade did not end within " + std::to_string(int(FADE_TIMEOUT_SECONDS)) +
                        " s of the click (marker " +
                        (pixel ? std::to_string(*pixel) : std::string("unreadable")) + ")";
                return false;
            }
            usleep(POLL_MICROSECONDS);
        }

        figures.peakMiB = PeakResidentMiB(m_pid);
        EndProcess(m_pid, 5.0);
        m_pid = -1;
        return true;
    }

  private:
    bool Click(const GameWindow& window) {
        std::string id = std::to_string(window.id);
        std::string x = std::to_string(window.pictureX + CLICK_X),
                    y = std::to_string(window.pictureY + CLICK_Y);
        std::string display = m_server.GetName();
        pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execl(m_setup.xdotool.c_str(), m_setup.xdotool.c_str(), "mousemove", "--window", id.c_str(),
                  x.c_str(), y.c_str(), "click", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    const Setup& m_setup;
    XvfbServer& m_server;
    pid_t m_pid = -1;
    std::string m_log;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    if (n == 0) return -1;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintFigure(const char* name, const char* unit, const char* format, const std::vector<RunFigures>& runs,
                 double RunFigures::*field) {
    std::vector<double> values;
    for (const RunFigures& run : runs) values.push_back(run.*field);
    char median[32];
    std::snprintf(median, sizeof median, format, Median(values));
    std::string each;
    for (double v : values) {
        char text[32];
        std::snprintf(text, sizeof text, format, v);
        each += (each.empty() ? "" : ", ") + std::string(text);
    }
    std::printf("  %-52s %9s %-5s (runs: %s)\n", name, median, unit, each.c_str());
}

void RemoveTree(const std::string& path) {
    if (path.size() < 6) return;
    RunProgram({"/bin/rm", "-rf", path}, "/dev/null");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    Setup setup;
    setup.yomite = FindBuiltProgram("yomite", YOMITE_BINARY);
    setup.mkgame = FindBuiltProgram("mkgame", YOMITE_MKGAME);
    setup.gameSource = YOMITE_BENCH_GAME;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--yomite" && i + 1 < argc) {
            setup.yomite = argv[++i];
        } else if (arg == "--mkgame" && i + 1 < argc) {
            setup.mkgame = argv[++i];
        } else if (arg == "--game" && i + 1 < argc) {
            setup.gameSource = argv[++i];
        } else if (arg == "--trace") {
            g_trace = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--runs N] [--yomite PATH] [--mkgame PATH] [--game SOURCE-DIR] [--trace]\n",
                argv[0]);
            return 2;
        }
    }
    if (runs < 1 || runs > 100) {
        std::fprintf(stderr, "bench_window: --runs takes 1 to 100\n");
        return 2;
    }
    std::string xvfb = FindOnPath("Xvfb");
    setup.xdotool = FindOnPath("xdotool");
    if (xvfb.empty() || setup.xdotool.empty()) {
        std::printf("bench_window: skipped: %s is not installed\n", xvfb.empty() ? "Xvfb" : "xdotool");
        return 0;
    }
    if (!IsExecutable(setup.yomite) || !IsExecutable(setup.mkgame)) {
        std::fprintf(stderr, "bench_window: cannot find the engine or mkgame (give --yomite and --mkgame)\n");
        return 1;
    }
    setup.caption = CaptionOf(setup.gameSource + "/ms.txt");

    char work[] = "/tmp/yomite-bench-window.XXXXXX";
    if (!mkdtemp(work)) {
        std::fprintf(stderr, "bench_window: cannot make a work folder\n");
        return 1;
    }
    setup.work = work;
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    std::string loadBefore = LoadAverage();
    std::vector<RunFigures> results;
    {
        XvfbServer server;
        std::string error;
        if (!server.Start(xvfb, setup.work + "/xvfb.out", error)) {
            PrintFile(setup.work + "/xvfb.out");
            std::fprintf(stderr, "bench_window: %s\n", error.c_str());
            status = 1;
        }
        for (int i = 0; status == 0 && i < runs; ++i) {
            RunFigures figures;
            EngineRun run(setup, server);
            if (!run.Play(i, figures, error)) {
                std::fprintf(stderr, "bench_window: run %d: %s\n", i + 1, error.c_str());
                status = 1;
                break;
            }
            if (g_trace)
                std::fprintf(stderr, "run %d: fade took %.2f s from the click\n", i + 1, figures.fadeSeconds);
            if (!figures.iconAnimating)
                std::fprintf(stderr,
                             "bench_window: run %d: the message window did not change at the click wait "
                             "(is the click-wait icon shown?)\n",
                             i + 1);
            results.push_back(figures);
        }
    }
    std::string loadAfter = LoadAverage();
    RemoveTree(setup.work);
    if (status != 0) return status;

    std::printf("bench_window: the engine in a 1024 x 768 x 24 Xvfb window, medians of %d run%s\n", runs,
                runs == 1 ? "" : "s");
    std::printf("  load average (1, 5, 15 min): %s before, %s after\n", loadBefore.c_str(),
                loadAfter.c_str());
    PrintFigure("process start to the first frame presented", "ms", "%.0f", results,
                &RunFigures::firstFrameMs);
    PrintFigure("process start to the background visible", "ms", "%.0f", results, &RunFigures::backgroundMs);
    PrintFigure("CPU time up to the scene", "ms", "%.0f", results, &RunFigures::cpuToSceneMs);
    PrintFigure("peak resident memory", "MiB", "%.1f", results, &RunFigures::peakMiB);
    PrintFigure("CPU while idle at the click wait, per 10 s", "ms", "%.0f", results, &RunFigures::idleCpuMs);
    PrintFigure("CPU for the 1 s cross-fade (click to new background)", "ms", "%.0f", results,
                &RunFigures::fadeCpuMs);
    PrintFigure("time of the cross-fade (click to new background)", "s", "%.2f", results,
                &RunFigures::fadeSeconds);
    return 0;
}
