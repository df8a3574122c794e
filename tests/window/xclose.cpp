// Asks an X window to close the way a window manager does when its close box is clicked:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent straight to the window.
// Usage: xclose WINDOW-ID (decimal, or hexadecimal with 0x). Uses $DISPLAY.
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool g_failed = false;

int NoteError(Display*, XErrorEvent* error) {
    std::fprintf(stderr, "xclose: X error %d (request %d)\n", error->error_code, error->request_code);
    g_failed = true;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xclose WINDOW-ID\n");
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long id = std::strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
        std::fprintf(stderr, "xclose: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xclose: cannot open display %s\n", XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(NoteError);
    Window window = static_cast<Window>(id);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) {
        std::fprintf(stderr, "xclose: sending to window 0x%lx failed\n", id);
        g_failed = true;
    }
    XSync(display, False);  // flushes the request and collects any error it raised (for instance a bad window)
    XCloseDisplay(display);
    return g_failed ? 1 : 0;
}
