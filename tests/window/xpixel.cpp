// Prints the colour of one pixel of an X window as RRGGBB (hexadecimal).
// Usage: xpixel WINDOW-ID X Y (window coordinates). Uses $DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: xpixel WINDOW-ID X Y\n");
        return 2;
    }
    unsigned long id = std::strtoul(argv[1], nullptr, 0);
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xpixel: cannot open the display\n");
        return 1;
    }
    XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "xpixel: cannot read the window\n");
        XCloseDisplay(display);
        return 1;
    }
    unsigned long pixel = XGetPixel(image, 0, 0);
    // The masks say where red, green and blue lie (8 bits each at 24 bits).
    auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned>((pixel >> shift) & 0xFF);
    };
    std::printf("%02X%02X%02X\n", channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
